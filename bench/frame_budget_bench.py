#!/usr/bin/env python3
"""The frame budget of the whole game, through the real host and the autoplay.

  1. window: a --frames-long autoplay run (default 10,000) in a window under
     Xvfb with Mesa llvmpipe, at the host's normal frame pacing (no --frames:
     ended by SIGTERM once enough frames are recorded);
  2. offscreen: the same autoplay headless, every frame drawn by the GL
     renderer offscreen (--offscreen), as fast as it goes;
  3. memory: a headless autoplay of --runs runs (default 100), the process's
     resident set read from /proc after each run's summary line (the launcher
     runs the JVM with a serial collector and an 8 MiB young generation, so
     the Java side's garbage is collected within the runs; with the JVM's
     own defaults it did not collect once in 100 runs and its young
     generation filled the resident set as it went);
  4. start-up: --startups launches (default 7) of each kind, from the launch
     to the presentation of the first drawn frame (the logo).

Each run writes the host's frame statistics (--frame-stats FILE); the figures
here are computed from its per-frame lines. Goals are printed next to the
figures (PASS / MISS): 60 frames a second held (frame time p99 <= 16.7 ms;
for the window the time between frame starts, for the unpaced offscreen run
the busy time, i.e. whether the frame fits the budget), tick + draw list p99
< 2 ms, resident set growth < 5 % from the end of the first run to the end
of the last.

  bench/frame_budget_bench.py [--build build/default] [--frames 10000] [--runs 100]
                              [--startups 7] [--seed 1] [--only window,offscreen,memory,startup]
                              [--keep DIR]

Without a display it runs itself under xvfb-run -a (Xvfb and llvmpipe come
with tools/bootstrap.sh).
"""

import argparse
import csv
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BUDGET_MS = 1000.0 / 60
TICK_GOAL_MS = 2.0
RSS_GOAL = 0.05
PARTS = ("window", "offscreen", "memory", "startup")


def percentile(values, q):
    """Nearest rank, as the host's own summary."""
    if not values:
        return float("nan")
    ordered = sorted(values)
    rank = max(1, min(len(ordered), int(-(-q * len(ordered) // 1))))
    return ordered[rank - 1]


def verdict(ok):
    return "PASS" if ok else "MISS"


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


def read_stats(path, limit=None):
    """The per-frame rows and the epoch time of the first drawn frame."""
    rows, first_drawn = [], None
    with open(path, encoding="utf-8") as f:
        lines = []
        for line in f:
            if line.startswith("# first drawn frame"):
                first_drawn = float(line.split(" at ")[1].split()[0]) / 1e6
            elif not line.startswith("#"):
                lines.append(line)
    for r in csv.DictReader(lines):
        rows.append(r)
        if limit and len(rows) >= limit:
            break
    return rows, first_drawn


def count_rows(path):
    try:
        with open(path, "rb") as f:
            return sum(1 for line in f if line[:1].isdigit())
    except FileNotFoundError:
        return 0


def game_env(display):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    if display:
        env["DISPLAY"] = display
        env.setdefault("LIBGL_ALWAYS_SOFTWARE", "1")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    return env


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def frame_figures(name, rows, paced):
    def col(key):
        return [float(r[key]) for r in rows if r[key] != ""]

    interval, busy = col("interval_ms"), col("busy_ms")
    tickdraw = [float(r["tick_ms"]) + float(r["drawlist_ms"]) for r in rows]
    tickdraw_cpu = col("tickdraw_cpu_ms")
    render, present = col("render_ms"), col("present_ms")
    calls = [int(r["draw_calls"]) for r in rows]
    tex = [int(r["texture_kib"]) for r in rows]
    rss = [int(r["rss_kib"]) for r in rows]
    slowest = max(rows, key=lambda r: float(r["interval_ms"] or 0))
    print("%s: %d frames (%s)" % (name, len(rows), load()))
    for label, v in (("frame time (start to start)", interval), ("busy (without the pacing wait)", busy),
                     ("tick + draw list", tickdraw), ("tick + draw list, CPU time", tickdraw_cpu),
                     ("render (GL submit)", render), ("present (swap)", present)):
        print("  %-32s median %7.2f  p99 %7.2f  max %7.2f ms" %
              (label, percentile(v, 0.5), percentile(v, 0.99), max(v)))
    late = sum(1 for v in interval if v > 1.5 * BUDGET_MS)
    print("  frames over 1.5 x budget: %d; the slowest is frame %s (%s ms, tick %s, render %s)" %
          (late, slowest["frame"], slowest["interval_ms"], slowest["tick_ms"], slowest["render_ms"]))
    print("  draw calls per frame: median %d, mean %.1f, max %d" %
          (percentile(calls, 0.5), sum(calls) / len(calls), max(calls)))
    print("  texture memory: %.1f MiB at the end, peak %.1f MiB (%s textures at the end)" %
          (tex[-1] / 1024, max(tex) / 1024, rows[-1]["textures"]))
    print("  resident set: %.1f MiB at frame 1, %.1f MiB at the end" % (rss[0] / 1024, rss[-1] / 1024))
    frame_p99 = percentile(interval if paced else busy, 0.99)
    print("  goal 60 frames/s held: %s p99 %.2f ms (<= %.1f) %s" %
          ("frame time" if paced else "busy", frame_p99, BUDGET_MS, verdict(frame_p99 <= BUDGET_MS + 1e-9)))
    td99 = percentile(tickdraw, 0.99)
    print("  goal tick + draw list p99 %.2f ms (< %.1f) %s" % (td99, TICK_GOAL_MS, verdict(td99 < TICK_GOAL_MS)))


def run_window(args, launcher, tmp, display):
    stats = os.path.join(tmp, "window.csv")
    data = os.path.join(tmp, "window-data")
    cmd = [launcher, "--autoplay", "--seed", str(args.seed), "--quiet", "--data", data, "--frame-stats", stats]
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=game_env(display))
    deadline = time.time() + args.frames / 60.0 * 3 + 120
    while proc.poll() is None and count_rows(stats) < args.frames + 1 and time.time() < deadline:
        time.sleep(0.5)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=60)
    rows, _ = read_stats(stats, args.frames)
    if len(rows) < args.frames:
        sys.exit("bench: the window run stopped after %d frames" % len(rows))
    frame_figures("window (Xvfb, llvmpipe, paced)", rows, paced=True)


def run_offscreen(args, launcher, tmp):
    stats = os.path.join(tmp, "offscreen.csv")
    data = os.path.join(tmp, "offscreen-data")
    cmd = [launcher, "--autoplay", "--offscreen", "--seed", str(args.seed), "--quiet", "--data", data,
           "--frames", str(args.frames), "--frame-stats", stats]
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=game_env(None), check=True)
    rows, _ = read_stats(stats)
    frame_figures("offscreen (EGL, llvmpipe, unpaced)", rows, paced=False)


def run_memory(args, launcher, tmp, java_opts=None, label="memory: headless autoplay", judge=True):
    data = os.path.join(tmp, "memory-data" + ("-opts" if java_opts else ""))
    cmd = [launcher, "--autoplay", "--headless", "--seed", str(args.seed), "--quiet", "--data", data,
           "--runs", str(args.runs)]
    start = time.time()
    env = game_env(None)
    if java_opts:
        env["RIBBO_JAVA_OPTS"] = (env.get("RIBBO_JAVA_OPTS", "") + " " + java_opts).strip()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)
    early = []

    def sample_start():  # the resident set a second after the launch
        time.sleep(1.0)
        early.append(rss_kib(proc.pid))

    threading.Thread(target=sample_start, daemon=True).start()
    after = {}
    for line in proc.stdout:
        if line.startswith("autoplay: run ") and ": " in line[len("autoplay: run "):]:
            number = int(line[len("autoplay: run "):].split(":")[0])
            after[number] = rss_kib(proc.pid)
    proc.wait()
    took = time.time() - start
    if len(after) < args.runs:
        sys.exit("bench: the memory run ended after %d of %d runs" % (len(after), args.runs))
    print("%s, %d runs in %.0f s (%s)" % (label, args.runs, took, load()))
    if early:
        print("  resident set 1 s after the launch: %.1f MiB" % (early[0] / 1024))
    marks = sorted(({1, 2, 5, 10, 25, 75, args.runs} | set(range(50, args.runs + 1, 50))) & set(after))
    for n in marks:
        print("  after run %3d: %.1f MiB" % (n, after[n] / 1024))
    first, last = after[1], after[args.runs]
    growth = (last - first) / first
    tenth = after.get(10)
    if tenth:
        print("  growth from run 10 to run %d: %+.1f %%" % (args.runs, 100.0 * (last - tenth) / tenth))
    if judge:
        print("  goal resident set growth from run 1 to run %d: %+.1f %% (< %d %%) %s" %
              (args.runs, 100.0 * growth, int(RSS_GOAL * 100), verdict(growth < RSS_GOAL)))
    else:
        print("  growth from run 1 to run %d: %+.1f %%" % (args.runs, 100.0 * growth))


def run_startup(args, launcher, tmp, display):
    kinds = [("window (Xvfb)", ["--frames", "30"], display),
             ("offscreen", ["--offscreen", "--frames", "30"], None),
             ("headless (no GL)", ["--headless", "--frames", "30"], None)]
    if not display:
        kinds = kinds[1:]
    times = {name: [] for name, _, _ in kinds}
    for i in range(args.startups + 1):  # the first round warms the file cache
        for name, extra, disp in kinds:
            stats = os.path.join(tmp, "startup.csv")
            data = tempfile.mkdtemp(prefix="data", dir=tmp)  # a first start every time
            cmd = [launcher, "--data", data, "--frame-stats", stats] + extra
            launched = time.time()
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=game_env(disp),
                           check=True)
            _, drawn = read_stats(stats)
            if drawn is None:
                sys.exit("bench: %s drew nothing" % name)
            if i > 0:
                times[name].append((drawn - launched) * 1e3)
    print("start-up to the first drawn frame (the logo), %d launches each (%s)" % (args.startups, load()))
    for name, t in times.items():
        print("  %-18s median %6.0f ms, best %6.0f ms, worst %6.0f ms" %
              (name, percentile(t, 0.5), min(t), max(t)))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(root, "build", "default"))
    parser.add_argument("--frames", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--startups", type=int, default=7)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", default=",".join(PARTS))
    parser.add_argument("--keep", help="keep the frame statistics files in this folder")
    args = parser.parse_args()
    parts = [p for p in args.only.split(",") if p]
    for p in parts:
        if p not in PARTS:
            parser.error("unknown part %s (one of %s)" % (p, ", ".join(PARTS)))

    display = os.environ.get("DISPLAY")
    needs_display = "window" in parts or "startup" in parts
    if needs_display and not display:
        if os.environ.get("RIBBO_BENCH_UNDER_XVFB") or not shutil.which("xvfb-run"):
            sys.exit("bench: no display, and xvfb-run could not give one (tools/bootstrap.sh installs it)")
        env = dict(os.environ, RIBBO_BENCH_UNDER_XVFB="1")
        os.execvpe("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env)

    launcher = os.path.join(args.build, "host", "ribbojump")
    print("frame budget bench: %d cores, %s, seed %d" % (os.cpu_count(), load(), args.seed))
    with tempfile.TemporaryDirectory(prefix="ribbo_frame_budget_") as scratch:
        tmp = scratch
        if args.keep:
            tmp = os.path.abspath(args.keep)
            os.makedirs(tmp, exist_ok=True)
        if "startup" in parts:
            run_startup(args, launcher, tmp, display)
        if "window" in parts:
            run_window(args, launcher, tmp, display)
        if "offscreen" in parts:
            run_offscreen(args, launcher, tmp)
        if "memory" in parts:
            run_memory(args, launcher, tmp)


if __name__ == "__main__":
    main()
