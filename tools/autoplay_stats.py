#!/usr/bin/env python3
"""Tuning figures from headless autoplay runs.

Plays RUNS runs (split over JOBS processes with seeds SEED, SEED+1, ...) of the
real game through the Java host, each process in a fresh data folder, and
prints the distribution of run length, height, crystals and the cause of
death, the share of runs that saw every ladder kind and pickup by the first
5,000 height units, and writes a PNG of height over time for a few runs.

  tools/autoplay_stats.py [--runs 200] [--first-runs 60] [--jobs 6] [--seed 1]
                          [--png build/autoplay_height.png] [--assets DIR] [--reaction F] [--tilt-error E]

Besides the RUNS runs of players who play on (and buy upgrades with their
crystals), it plays FIRST_RUNS first runs, each of a new player on fresh data
(the guide first, no upgrades).
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LADDERS = ["normal", "boost", "twinkling", "broken", "fake", "sink"]
ITEMS = ["blow", "recovery", "jump", "magnet", "slow", "unbeatable", "spring", "thorn", "bomb"]
PICKUPS = ["blow", "recovery", "jump", "magnet", "slow", "unbeatable", "spring", "thorn", "bomb", "monster", "crystal"]
SUMMARY = re.compile(r"^autoplay: run (\d+): ([\d.]+) s, score (\d+), height (\d+), crystals (\d+), best (\d+), "
                     r"lives lost: (.*), revived: (.*), ended by: (.*)$")


def play(launcher, seed, runs, workdir, assets, env):
    trace = os.path.join(workdir, "trace_%d_%d.txt" % (seed, runs))
    data = tempfile.mkdtemp(prefix="data_%d_" % seed, dir=workdir)
    cmd = [launcher, "--autoplay", "--headless", "--quiet", "--seed", str(seed), "--runs", str(runs),
           "--trace", trace, "--data", data]
    if assets:
        cmd += ["--assets", assets]
    out = open(os.path.join(workdir, "out_%d_%d.txt" % (seed, runs)), "w+")
    proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL, text=True, env=env)
    return proc, out, trace


def run_all(args, jobs, env):
    """Runs the jobs (seed, runs) at most args.jobs at a time; answers their runs and traces in job order."""
    workdir = tempfile.mkdtemp(prefix="ribbo_autoplay_stats_")
    pending, running, done = list(jobs), [], {}
    while pending or running:
        while pending and len(running) < args.jobs:
            seed, n = pending.pop(0)
            running.append(((seed, n),) + play(args.launcher, seed, n, workdir, args.assets, env))
        job, proc, out, trace = running.pop(0)
        proc.wait()
        out.seek(0)
        done[job] = (out.read(), trace, proc.returncode)
        out.close()
    runs, curves, seen, lost, ladders = [], {}, {}, {}, {}
    for k, job in enumerate(jobs):
        text, trace, rc = done[job]
        first = True
        for line in text.splitlines():
            m = SUMMARY.match(line.strip())
            if not m:
                continue
            key = (k, int(m.group(1)))
            runs.append({"key": key, "first": first, "seconds": float(m.group(2)), "score": int(m.group(3)),
                         "height": int(m.group(4)), "crystals": int(m.group(5)),
                         "lost": [x.strip() for x in m.group(7).split(",") if x.strip() != "none"],
                         "revived": m.group(8), "ended": m.group(9)})
            first = False
        if rc != 0:
            print("seed %d: the game ended with status %d" % (job[0], rc), file=sys.stderr)
        if not os.path.exists(trace):
            continue
        for line in open(trace):
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "seen":
                seen.setdefault((k, int(parts[1])), {})[parts[2]] = float(parts[3])
            elif parts[0] == "lost":
                lost.setdefault((k, int(parts[1])), []).append((float(parts[2]), " ".join(parts[3:])))
            elif parts[0] == "ladders":
                ladders.setdefault((k, int(parts[1])), {})[int(parts[2])] = [int(x) for x in parts[3:]]
            else:
                curves.setdefault((k, int(parts[0])), []).append((float(parts[1]), float(parts[2])))
    shutil.rmtree(workdir, ignore_errors=True)  # the players' data folders and traces
    # Only runs that finished (their summary printed) count.
    keys = set(r["key"] for r in runs)
    return runs, {k: v for k, v in curves.items() if k in keys}, {k: v for k, v in seen.items() if k in keys}, \
        {k: v for k, v in lost.items() if k in keys}, {k: v for k, v in ladders.items() if k in keys}


def percentiles(values, ps=(0, 10, 25, 50, 75, 90, 100)):
    v = sorted(values)
    out = []
    for p in ps:
        i = min(len(v) - 1, max(0, int(round(p / 100.0 * (len(v) - 1)))))
        out.append(v[i])
    return out


def histogram(name, values, edges, unit=""):
    print("%s:" % name)
    counts = [0] * (len(edges) + 1)
    for x in values:
        k = 0
        while k < len(edges) and x >= edges[k]:
            k += 1
        counts[k] += 1
    labels = ["< %g%s" % (edges[0], unit)] + ["%g-%g%s" % (edges[i], edges[i + 1], unit)
                                              for i in range(len(edges) - 1)] + [">= %g%s" % (edges[-1], unit)]
    for label, c in zip(labels, counts):
        print("  %-16s %4d %s" % (label, c, "#" * int(round(60.0 * c / max(1, len(values))))))


# A 3 x 5 pixel font for the axis labels.
GLYPHS = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111", "3": "111001111001111",
    "4": "101101111001001", "5": "111100111001111", "6": "111100111101111", "7": "111001001001001",
    "8": "111101111101111", "9": "111101111001111", "k": "100101110101101", "s": "000111100011110",
    " ": "000000000000000", "x": "000101010101000", "=": "000111000111000", "-": "000000111000000",
    "h": "100100111101101", "t": "010111010010011", "l": "010010010010010", "o": "000111101101111",
    "e": "000111111100111", "i": "010000010010010", "f": "011100110100100", "r": "000111100100100",
    "d": "001001111101111", "a": "000011101101111", "n": "000110101101101", "g": "000111101111001",
    "u": "000101101101111", "c": "000111100100111", "m": "000111111101101", "b": "100100111101111",
    "y": "000101111001111", "p": "000111101111100", "w": "000101101111111", "v": "000101101101010",
}


def write_png(path, series, deaths=None, width=800, height=500):
    """Height over time, one coloured line per run, on a light grid, with a
    black cross where a life was lost."""
    colours = [(220, 50, 47), (38, 139, 210), (133, 153, 0), (211, 54, 130), (181, 137, 0), (42, 161, 152)]
    px = [[(255, 255, 255)] * width for _ in range(height)]
    left, bottom, right, top = 70, 40, 20, 24
    max_t = max(t for s in series for t, _ in s) or 1.0
    max_h = max(h for s in series for _, h in s) or 1.0

    def put(x, y, c):
        if 0 <= x < width and 0 <= y < height:
            px[y][x] = c

    def to_screen(t, h):
        x = left + int((width - left - right) * t / max_t)
        y = height - bottom - int((height - top - bottom) * h / max_h)
        return x, y

    def text(x, y, label, c=(0, 0, 0), scale=2):
        for ch in label:
            g = GLYPHS.get(ch, GLYPHS[" "])
            for i, bit in enumerate(g):
                if bit == "1":
                    for dx in range(scale):
                        for dy in range(scale):
                            put(x + (i % 3) * scale + dx, y + (i // 3) * scale + dy, c)
            x += 4 * scale

    # Grid every 30 s and every 20,000 units; axes.
    t = 0.0
    while t <= max_t:
        x, _ = to_screen(t, 0)
        for y in range(top, height - bottom):
            put(x, y, (225, 225, 225))
        text(x - 6, height - bottom + 8, "%d" % t)
        t += 30.0
    h = 0.0
    while h <= max_h:
        _, y = to_screen(0, h)
        for x in range(left, width - right):
            put(x, y, (225, 225, 225))
        text(left - 8 - 8 * len("%dk" % (h / 1000)), y - 5, "%dk" % (h / 1000))
        h += 20000.0
    for x in range(left, width - right):
        put(x, height - bottom, (0, 0, 0))
    for y in range(top, height - bottom + 1):
        put(left, y, (0, 0, 0))
    for k, s in enumerate(series):
        c = colours[k % len(colours)]
        prev = None
        for t, h in s:
            cur = to_screen(t, h)
            if prev:
                (x0, y0), (x1, y1) = prev, cur
                steps = max(abs(x1 - x0), abs(y1 - y0), 1)
                for i in range(steps + 1):
                    x = x0 + (x1 - x0) * i // steps
                    y = y0 + (y1 - y0) * i // steps
                    for dx in (0, 1):
                        for dy in (0, 1):
                            put(x + dx, y + dy, c)
            prev = cur
    for k, s in enumerate(deaths or []):
        for t, h in s:
            x, y = to_screen(t, h)
            for d in range(-4, 5):
                put(x + d, y + d, (0, 0, 0))
                put(x + d, y - d, (0, 0, 0))
    text(width - right - 8 * 15, height - 14, "time of play s")
    text(left + 8, top - 12, "height  x = a life lost")
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in px)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def pct(values, p):
    return percentiles(values, (p,))[0] if values else float("nan")


def report(title, runs, curves, seen, lost, ladders, band=5000):
    print("== %s: %d runs" % (title, len(runs)))
    if not runs:
        return
    for key, label, unit in (("seconds", "run length", " s"), ("height", "height", ""), ("crystals", "crystals", ""),
                             ("score", "score", "")):
        p = percentiles([r[key] for r in runs])
        print("%-11s min %g  p10 %g  p25 %g  median %g  p75 %g  p90 %g  max %g%s" % ((label,) + tuple(p) + (unit,)))
    secs = [r["seconds"] for r in runs]
    print("runs of 1-3 minutes: %d%% (shorter %d%%, longer %d%%)" % (
        100 * sum(1 for x in secs if 60 <= x <= 180) // len(runs), 100 * sum(1 for x in secs if x < 60) // len(runs),
        100 * sum(1 for x in secs if x > 180) // len(runs)))
    histogram("run length", secs, [30, 60, 120, 180, 300], " s")
    histogram("height at the end", [r["height"] for r in runs], [5000, 10000, 20000, 40000, 80000, 160000])
    ended = {}
    for r in runs:
        ended[r["ended"]] = ended.get(r["ended"], 0) + 1
    print("cause of the last life lost: " + ", ".join("%s %d" % kv for kv in sorted(ended.items())))
    causes = {}
    for events in lost.values():
        for _, why in events:
            causes[why] = causes.get(why, 0) + 1
    print("every life lost: " + ", ".join("%s %d" % kv for kv in sorted(causes.items())))
    revived = sum(1 for r in runs if r["revived"] != "no")
    print("runs with a revival: %d (by crystals %d, by video %d)" % (
        revived, sum(r["revived"].count("crystals") for r in runs), sum(r["revived"].count("video") for r in runs)))

    # Difficulty by height: lives lost per 10,000 units climbed in each band, and the share of
    # trap ladders (twinkling, broken, fake, sink) among the ladders that came onto the screen.
    top = {k: max(h for _, h in c) for k, c in curves.items() if c}
    for r in runs:
        top[r["key"]] = max(top.get(r["key"], 0), r["height"])
    nb = min(12, int(max(top.values()) // band) + 1)
    print("by height band: climbs = runs that climbed into the band; lives lost per 10,000 units climbed; "
          "ladders on screen: move, traps (twinkling+broken+fake+sink), fakes")
    for b in range(nb):
        lo, hi = b * band, (b + 1) * band
        climbed = sum(max(0.0, min(h, hi) - lo) for h in top.values())
        reached = sum(1 for h in top.values() if h > lo)
        deaths = sum(1 for ev in lost.values() for h, _ in ev if lo <= h < hi)
        tally = [0] * 7
        for per in ladders.values():
            for i, n in enumerate(per.get(b, [])):
                tally[i] += n
        total = sum(tally) or 1
        print("  %6d-%-6d climbs %4d  lives lost/10k %5.2f  ladders %5d  move %3d%%  traps %3d%%  fake %3d%%" % (
            lo, hi, reached, 10000.0 * deaths / climbed if climbed else float("nan"), sum(tally),
            100 * tally[2] // total, 100 * sum(tally[3:]) // total, 100 * tally[5] // total))
    if seen:
        print("first seen (median height of runs that saw it; share of runs that saw it by 5,000):")
        for what in LADDERS + PICKUPS:
            hs = [s[what] for s in seen.values() if what in s]
            by5k = sum(1 for s in seen.values() if what in s and s[what] <= 5000)
            print("  %-11s median %7.0f   by 5,000: %3d%%" % (what, pct(hs, 50), 100 * by5k // len(seen)))
        for label, kinds in (("ladder kind", LADDERS), ("item", ITEMS), ("ladder kind and item", LADDERS + ITEMS)):
            every = sum(1 for s in seen.values() if all(w in s and s[w] <= 5000 for w in kinds))
            print("runs that saw every %s by 5,000: %d%%" % (label, 100 * every // len(seen)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=200, help="runs in all, played on by --jobs players")
    ap.add_argument("--first-runs", type=int, default=60, help="first runs, each a new player on fresh data")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--png", default=os.path.join(ROOT, "build", "autoplay_height.png"))
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build", "default", "host", "ribbojump"))
    ap.add_argument("--assets", help="built assets to play with (default: the launcher's)")
    ap.add_argument("--reaction", type=int, help="the player's reaction time in frames (default: the game's)")
    ap.add_argument("--tilt-error", type=float, help="the spread of the player's tilt error (default: the game's)")
    args = ap.parse_args()
    env = dict(os.environ)
    if args.reaction is not None:
        env["RIBBO_AUTOPLAY_REACTION"] = str(args.reaction)
    if args.tilt_error is not None:
        env["RIBBO_AUTOPLAY_TILT_ERROR"] = str(args.tilt_error)

    per = [args.runs // args.jobs + (1 if i < args.runs % args.jobs else 0) for i in range(args.jobs)]
    long_jobs = [(args.seed + i, n) for i, n in enumerate(per) if n > 0]
    first_jobs = [(args.seed + 1000 + i, 1) for i in range(args.first_runs)]
    # The long players first: they take longest.
    got = run_all(args, long_jobs + first_jobs, env)
    runs, curves, seen, lost, ladders = got
    nl = len(long_jobs)
    def part(cond):
        return ([r for r in runs if cond(r["key"][0])],) + tuple({k: v for k, v in d.items() if cond(k[0])}
                                                                for d in (curves, seen, lost, ladders))
    if not runs:
        print("no runs finished", file=sys.stderr)
        return 1
    long_part = part(lambda k: k < nl)
    report("%d players playing on (seeds %d..%d)" % (nl, args.seed, args.seed + nl - 1), *long_part)
    if first_jobs:
        print()
        report("first runs of new players (fresh data, seeds %d..%d)" % (first_jobs[0][0], first_jobs[-1][0]),
               *part(lambda k: k >= nl))

    # The picture: the first runs of a few new players (or of the players playing on without them).
    shown = part(lambda k: k >= nl) if first_jobs else long_part
    keys = sorted(shown[1])[:6]
    curves_shown = [shown[1][k] for k in keys]
    deaths_shown = []
    for k in keys:
        c = shown[1][k]
        marks = []
        for h, _ in shown[3].get(k, []):
            # The time the climb first reached the height of the loss.
            t = next((t for t, ch in c if ch >= h), c[-1][0] if c else 0.0)
            marks.append((t, h))
        deaths_shown.append(marks)
    write_png(args.png, curves_shown, deaths_shown)
    print("\nheight over time (%d %s; grid every 30 s and every 20,000 units): %s" % (
        len(keys), "first runs of new players" if first_jobs else "runs", args.png))
    return 0


if __name__ == "__main__":
    sys.exit(main())
