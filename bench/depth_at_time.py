#!/usr/bin/env python3
"""The depth Zobu reaches in a fixed time per move, on the bench's positions.

Usage: bench/depth_at_time.py [options] [ZOBU]
  -T, --threads LIST   thread counts, the UCI option Threads (default "1 4")
  -m, --movetime LIST  times per move in ms, sent as "go movetime" (default "250 1000")
  -r, --rounds N       go through every count and time N times, taking turns (default 1)
  ZOBU                 the engine binary (default build/zobu)

Each position starts with "ucinewgame" (a cleared table, as the bench has it), in an empty
directory, book and learning off. A position's depth is that of its last thinking line with a
variation, which is the voted thread's when the vote took a helper's move. Time to depth under
"sd" (bench/smp.sh) lets every thread end on the same last depth; under a clock the helpers stop
wherever they are, so this measure tells what threads give a game's move of that length: compare
the depth of N threads at T ms with that of one thread at longer times.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def bench_positions():
    # Read from the bench's source, so that the two never differ.
    src = open(os.path.join(ROOT, "src", "protocol", "bench.cpp")).read()
    block = src.split("benchPositions[] = {", 1)[1].split("\n};", 1)[0]
    return re.findall(r'^\s*"(.*)",$', block, re.M)


def run(zobu, threads, movetime, fens):
    with tempfile.TemporaryDirectory() as work:
        p = subprocess.Popen([zobu], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, bufsize=1)

        def send(line):
            p.stdin.write(line + "\n")
            p.stdin.flush()

        def until(word):
            lines = []
            while True:
                line = p.stdout.readline()
                if not line:
                    sys.exit("depth_at_time: the engine ended before '%s'" % word)
                lines.append(line)
                if line.startswith(word):
                    return lines

        send("uci")
        until("uciok")
        for option in ("Threads value %d" % threads, "OwnBook value false",
                       "Learning value false"):
            send("setoption name " + option)
        send("isready")
        until("readyok")
        depths, nodes = [], []
        for fen in fens:
            send("ucinewgame")
            send("position fen " + fen)
            send("go movetime %d" % movetime)
            lines = until("bestmove")
            shown = [line for line in lines if " pv " in line and " depth " in line]
            depths.append(int(re.search(r" depth (\d+)", shown[-1])[1]) if shown else 0)
            counted = [int(m[1]) for line in lines for m in [re.search(r" nodes (\d+)", line)] if m]
            nodes.append(counted[-1] if counted else 0)
        send("quit")
        p.wait()
    return statistics.mean(depths), statistics.median(nodes)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-T", "--threads", default="1 4")
    ap.add_argument("-m", "--movetime", default="250 1000")
    ap.add_argument("-r", "--rounds", type=int, default=1)
    ap.add_argument("zobu", nargs="?", default=os.path.join(ROOT, "build", "zobu"))
    args = ap.parse_args()
    zobu = os.path.realpath(args.zobu)
    if not os.access(zobu, os.X_OK):
        sys.exit("depth_at_time: no Zobu binary at " + zobu)
    fens = bench_positions()
    print("%d positions; threads: %s; movetime: %s ms; rounds: %d"
          % (len(fens), args.threads, args.movetime, args.rounds))
    for r in range(1, args.rounds + 1):
        for ms in (int(x) for x in args.movetime.split()):
            for t in (int(x) for x in args.threads.split()):
                depth, nodes = run(zobu, t, ms, fens)
                print("round %d, %d threads, %d ms: mean depth %.2f, median nodes %d"
                      % (r, t, ms, depth, nodes))


if __name__ == "__main__":
    main()
