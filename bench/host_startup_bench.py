#!/usr/bin/env python3
"""Whole-process start-up and exit of the Java host, against a bare JVM.

Runs, interleaved round by round so machine load hits all alike:
  - a bare JVM running a hello-world class (compiled here with javac),
  - the host launcher: build/<preset>/host/ribbojump --headless --frames 1
    (the game's start-up) and the same with --sample (the engine's sample scene),
  - the native launcher ribbo_sample --headless --frames 1.
Prints each one's median and best wall time and the host's ratio to the bare
JVM (goal: the host within 5x).

  bench/host_startup_bench.py [--build build/default] [--rounds 15]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HELLO = 'public class Hello { public static void main(String[] a) { System.out.println("hello"); } }\n'


def java_of(launcher):
    # The launcher names the java it starts; use the same one for the bare run.
    with open(launcher, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            for prefix in ('java="', 'exec "'):
                if line.startswith(prefix):
                    named = line[len(prefix):].split('"')[0]
                    if os.access(named, os.X_OK):
                        return named
    return shutil.which("java") or "java"


def wall(cmd, env):
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("bench: %s exited with %d" % (" ".join(cmd), done.returncode))
    return took


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(root, "build", "default"))
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    launcher = os.path.join(args.build, "host", "ribbojump")
    native = os.path.join(args.build, "engine", "ribbo_sample")
    java = java_of(launcher)
    javac = os.path.join(os.path.dirname(java), "javac")

    with tempfile.TemporaryDirectory(prefix="ribbo_startup_") as tmp:
        with open(os.path.join(tmp, "Hello.java"), "w", encoding="utf-8") as f:
            f.write(HELLO)
        subprocess.run([javac, "-d", tmp, os.path.join(tmp, "Hello.java")], check=True)
        data = os.path.join(tmp, "data")
        os.makedirs(data)
        env = dict(os.environ)
        env.pop("DISPLAY", None)  # headless either way; no window system probing
        runs = {
            "bare JVM (hello)": [java, "-cp", tmp, "Hello"],
            "host, game": [launcher, "--headless", "--frames", "1", "--data", data],
            "host, sample": [launcher, "--headless", "--frames", "1", "--data", data, "--sample"],
            "native ribbo_sample": [native, "--headless", "--frames", "1"],
        }
        times = {name: [] for name in runs}
        for name, cmd in runs.items():  # warm the file cache once
            wall(cmd, env)
        for _ in range(args.rounds):
            for name, cmd in runs.items():
                times[name].append(wall(cmd, env))

    bare = statistics.median(times["bare JVM (hello)"])
    print("whole process, %d interleaved rounds (seconds)" % args.rounds)
    print("%-22s %8s %8s %8s" % ("run", "median", "best", "x bare"))
    for name, t in times.items():
        med = statistics.median(t)
        print("%-22s %8.3f %8.3f %8.2f" % (name, med, min(t), med / bare))
    ratio = statistics.median(times["host, game"]) / bare
    print("ratio host (game) / bare JVM: %.2f (goal <= 5)" % ratio)
    print("ratio host (sample) / bare JVM: %.2f" % (statistics.median(times["host, sample"]) / bare))


if __name__ == "__main__":
    main()
