#!/usr/bin/env python3
"""How long Zobu's moves take against the time they were given, under threads and load.

Usage: bench/move_times.py [options] [ZOBU]
  -T, --threads N    search threads, the UCI option Threads (default 1)
  -t, --tc B+I       clock games at B seconds + I per move (default 10+0.1)
  -g, --games N      games of Zobu against itself on that clock (default 2)
  -m, --movetime MS  also search this many positions' moves with "go movetime MS" (default 200;
                     0: none), the fixed time of xboard's "st"
  -n, --moves N      moves searched with go movetime (default 40)
  -p, --plies N      a game ends after this many plies if it has not before (default 200)
  -H, --hash MB      the UCI option Hash (default: Zobu's own)
  ZOBU               the engine binary (default build/zobu)

Zobu plays under UCI in an empty directory, book and learning off, from the ladder's openings
(tools/ladder_openings.epd). This tool keeps the clocks: each move's time is the wall time from
"go" to "bestmove", taken off the mover's clock, and the increment is added. Each move's budget
and hard limit are worked out as the engine draws them (for an increment game: the clock over
40 - ply / 10, at least 16, plus the increment while a second is left; the hard limit three
budgets, at most a quarter of the clock, never below the budget), so the figures say how the
moves kept to them: the spread of time / budget, the moves beyond the hard limit (and beyond it
by more than 10 ms, which the clock poll and the pipe may take), and the lowest clock. Under go
movetime the limit is the time itself. The load average before and after goes with the figures:
on a busy machine threads seldom find their cores free.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
for candidate in (os.path.join(os.path.dirname(ROOT), "shared", "vendor", "python-chess"),
                  "/work/shared/vendor/python-chess"):
    if os.path.isdir(candidate):
        sys.path.insert(0, candidate)
        break
import chess  # noqa: E402

TOLERANCE_MS = 10
RESERVE_MS = 1000


def budget_of(clock: int, increment: int, ply: int) -> int:
    if increment > 0:
        share = clock // max(16, 40 - ply // 10)
        return max(share, min(share + increment, clock - RESERVE_MS))
    return clock // max(12, 40 - ply // 10)


def hard_of(clock: int, budget: int) -> int:
    return max(budget, min(3 * budget, clock // 4))


class Engine:
    def __init__(self, path: str, threads: int, hash_mb: int, workdir: str):
        self.proc = subprocess.Popen([path, "--empty-book"], cwd=workdir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.wait("uciok")
        options = [("OwnBook", "false"), ("Learning", "false"), ("Threads", threads)]
        if hash_mb > 0:
            options.append(("Hash", hash_mb))
        for name, value in options:
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.wait("readyok")

    def send(self, line: str) -> None:
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait(self, word: str) -> str:
        for line in self.proc.stdout:
            if line.startswith(word):
                return line.strip()
            if " hashfull " in line:
                self.hashfull = int(line.split(" hashfull ", 1)[1].split()[0])
        raise RuntimeError("the engine ended")

    def move(self, moves: list, go: str) -> tuple:
        """The move and its time in ms; the table's fill (per mille) stays in self.hashfull."""
        self.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        self.hashfull = -1
        start = time.monotonic()
        self.send(go)
        line = self.wait("bestmove")
        return line.split()[1], (time.monotonic() - start) * 1000.0

    def close(self) -> None:
        self.send("quit")
        self.proc.wait(timeout=10)


def openings() -> list:
    found = []
    with open(os.path.join(ROOT, "tools", "ladder_openings.epd")) as f:
        for line in f:
            if 'c0 "' not in line:
                continue
            board = chess.Board()
            sans = line.split('c0 "', 1)[1].split('"', 1)[0].split()
            found.append([board.push_san(san).uci() for san in sans])
    return found


def clock_games(engine: Engine, args, lines: list) -> list:
    base, increment = (float(x) for x in args.tc.split("+"))
    records = []  # (time, budget, hard, clock before, hashfull after)
    for g in range(args.games):
        moves = list(lines[g % len(lines)])
        board = chess.Board()
        for m in moves:
            board.push_uci(m)
        clocks = [int(base * 1000), int(base * 1000)]
        inc = int(increment * 1000)
        engine.send("ucinewgame")
        while not board.is_game_over(claim_draw=True) and len(moves) < args.plies:
            side = 0 if board.turn == chess.WHITE else 1
            clock = clocks[side]
            budget = budget_of(clock, inc, len(moves))
            go = f"go wtime {clocks[0]} btime {clocks[1]} winc {inc} binc {inc}"
            best, ms = engine.move(moves, go)
            records.append((ms, budget, hard_of(clock, budget), clock, engine.hashfull))
            clocks[side] = int(clock - ms) + inc
            if clocks[side] - inc < 0:
                print(f"game {g + 1}: time lost at ply {len(moves)}")
                break
            board.push_uci(best)
            moves.append(best)
    return records


def fixed_moves(engine: Engine, args, lines: list) -> list:
    records = []
    engine.send("ucinewgame")
    for i in range(args.moves):
        moves = list(lines[i % len(lines)])
        _, ms = engine.move(moves, f"go movetime {args.movetime}")
        records.append(ms)
    return records


def percentile(values: list, p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * len(ordered)))]


def load() -> str:
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-T", "--threads", type=int, default=1)
    parser.add_argument("-t", "--tc", default="10+0.1")
    parser.add_argument("-g", "--games", type=int, default=2)
    parser.add_argument("-m", "--movetime", type=int, default=200)
    parser.add_argument("-n", "--moves", type=int, default=40)
    parser.add_argument("-p", "--plies", type=int, default=200)
    parser.add_argument("-H", "--hash", type=int, default=0)
    parser.add_argument("zobu", nargs="?", default=os.path.join(ROOT, "build", "zobu"))
    args = parser.parse_args()
    print(f"threads {args.threads}{f', hash {args.hash} MB' if args.hash else ''}, load before "
          f"{load()}")
    lines = openings()
    with tempfile.TemporaryDirectory(prefix="zobu-movetimes-") as workdir:
        engine = Engine(os.path.abspath(args.zobu), args.threads, args.hash, workdir)
        records = clock_games(engine, args, lines) if args.games > 0 else []
        fixed = fixed_moves(engine, args, lines) if args.movetime > 0 else []
        engine.close()
    if records:
        ratios = [ms / budget for ms, budget, _, _, _ in records if budget > 0]
        over = [ms - hard for ms, _, hard, _, _ in records if ms > hard]
        late = [x for x in over if x > TOLERANCE_MS]
        print(f"clock {args.tc}: {len(records)} moves in {args.games} games; time / budget: median "
              f"{statistics.median(ratios):.2f}, 90 % {percentile(ratios, 0.9):.2f}, most "
              f"{max(ratios):.2f}; total time / total budget "
              f"{sum(r[0] for r in records) / sum(r[1] for r in records):.2f}")
        worst = max(ms / hard for ms, _, hard, _, _ in records if hard > 0)
        print(f"  beyond the hard limit: {len(over)} moves, by more than {TOLERANCE_MS} ms: "
              f"{len(late)}, at most {max(over, default=0):.0f} ms; most time / hard "
              f"{worst:.2f}; lowest clock {min(r[3] for r in records)} ms")
        fills = [r[4] for r in records if r[4] >= 0]
        if fills:
            print(f"  the table's fill after a move (hashfull, per mille): median "
                  f"{statistics.median(fills):.0f}, 10 % {percentile(fills, 0.1)}, 90 % "
                  f"{percentile(fills, 0.9)}")
    if fixed:
        over = [ms - args.movetime for ms in fixed if ms > args.movetime]
        late = [x for x in over if x > TOLERANCE_MS]
        print(f"movetime {args.movetime} ms: {len(fixed)} moves; time / movetime: median "
              f"{statistics.median(fixed) / args.movetime:.2f}, least "
              f"{min(fixed) / args.movetime:.2f}, most {max(fixed) / args.movetime:.2f}; beyond "
              f"it: {len(over)}, by more than {TOLERANCE_MS} ms: {len(late)}")
    print(f"load after {load()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
