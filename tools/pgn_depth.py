#!/usr/bin/env python3
"""Mean depth and time of each engine's moves in a tournament manager's PGN.

Usage: tools/pgn_depth.py GAMES.pgn

Reads the move comments fastchess writes ("{+0.52/13 0.241s}": score/depth time) and prints, for
each player name, the moves counted, their mean and median depth and their mean and median time.
Moves without such a comment (a book move) count for nobody.
"""
import re
import statistics
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[2])
    depths, times = {}, {}
    text = open(sys.argv[1], errors="replace").read()
    for game in re.split(r"\n(?=\[Event )", text):
        white = re.search(r'\[White "([^"]*)"\]', game)
        black = re.search(r'\[Black "([^"]*)"\]', game)
        if not white or not black or "\n\n" not in game:
            continue
        fen = re.search(r'\[FEN "[^"]* ([wb]) ', game)
        side = 1 if fen and fen[1] == "b" else 0
        body = game.split("\n\n", 1)[1]
        for _, comment in re.findall(r"(?:\d+\.+\s*)?([^\s{}]+)\s*\{([^}]*)\}", body):
            m = re.match(r"\s*[+-]?(?:M?[\d.]+)/(\d+) ([\d.]+)s", comment)
            name = (white[1], black[1])[side]
            side ^= 1
            if m:
                depths.setdefault(name, []).append(int(m[1]))
                times.setdefault(name, []).append(float(m[2]))
    for name in depths:
        d, t = depths[name], times[name]
        print("%s: %d moves, depth mean %.2f median %g, time mean %.3f s median %.3f s"
              % (name, len(d), statistics.mean(d), statistics.median(d), statistics.mean(t),
                 statistics.median(t)))


if __name__ == "__main__":
    main()
