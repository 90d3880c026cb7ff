#!/usr/bin/env python3
"""Zobu's rating on the peer ladder: games against Debian's engines from set-up openings, and a fit
of Zobu's rating with the peers' ratings held fixed.

Usage: tools/ladder.py [options]
  -n, --games N        games to play (default 100); each opening is played twice, Zobu white
                       in the first game of the pair and black in the second, against one peer
  -T, --threads N      Zobu's search threads, the UCI option Threads (default 1)
  -H, --hash MB        Zobu's Hash in MB (default: its own 24 MB)
  -z, --zobu PATH      the binary (default build/zobu); copied into DIR first, so that a
                       rebuild during the series changes nothing
  -k, --concurrent K   games at once (default 2); a game has one engine thinking at a time, so
                       it takes one core with one thread, N cores while Zobu thinks with N
  -p, --peers LIST     comma-separated peers (default toga2,glaurung,gnuchess,phalanx,
                       stockfish2000), played in turn, each pair of games against the next
  -t, --tc B+I         time control in seconds (default 20+0.2)
  -e, --openings FILE  the openings, an EPD whose c0 holds the moves in SAN from the start
                       position (default tools/ladder_openings.epd)
  -o, --out DIR        output directory (default /tmp/ladder-<time>): games.jsonl, games.pgn,
                       report.txt. An existing games.jsonl is resumed: its games are not played
                       again
      --report         only write the report from what DIR holds

The peers play as tools/pool_engines.py sets them up: book and learning off, one thread each,
no pondering. Zobu plays under UCI with its book and learning off (its UCI defaults) and Hash
and Threads as given, each game slot in a directory of its own. The clocks are kept here.

The fit: Zobu's rating R is the one under which its expected score against the peers, each game
scored 1 / (1 + 10^((peer - R) / 400)), equals its real score (the maximum of the likelihood
that counts a draw as half a win and half a loss); the 95 % interval is that of 2000 bootstrap
resamples of the game pairs (an opening's two games go together), with a fixed seed. The peers'
ratings are those of the earlier ladder: Toga II 2237, Glaurung 2180, GNU Chess 2134, Phalanx
2118, Stockfish at UCI_Elo 2000 2007 (another UCI_Elo counts as itself).

Time: a game at 20 s + 0.2 s takes about 45-70 s; 100 games at two at a time take about 45
minutes.
"""

import argparse
import concurrent.futures
import json
import math
import os
import random
import shutil
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
VENDOR = os.path.join(os.path.dirname(ROOT), "shared", "vendor", "python-chess")
for candidate in (VENDOR, "/work/shared/vendor/python-chess"):
    if os.path.isdir(candidate):
        sys.path.insert(0, candidate)
        break

import chess  # noqa: E402

import pool_engines  # noqa: E402

RATINGS = {"toga2": 2237, "glaurung": 2180, "gnuchess": 2134, "phalanx": 2118,
           "stockfish2000": 2007}
DEFAULT_PEERS = ["toga2", "glaurung", "gnuchess", "phalanx", "stockfish2000"]
BOOTSTRAP = 2000
FIT_MARGIN = 800  # the fit stays within this of the peers' ratings (all won or all lost)


def rating_of(name: str) -> float:
    if name in RATINGS:
        return RATINGS[name]
    if name.startswith("stockfish") and name[9:].isdigit():
        return int(name[9:])
    raise KeyError(f"no rating for peer {name}")


# --------------------------------------------------------------------------------------------
# Openings and schedule


def read_openings(path: str) -> list:
    """Each line's moves (UCI) from its c0, checked against the position the line gives."""
    openings = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            board, ops = chess.Board.from_epd(line)
            start = chess.Board()
            moves = []
            for san in str(ops.get("c0", "")).split():
                moves.append(start.push_san(san).uci())
            if start.epd() != board.epd():
                raise ValueError(f"{path}:{number}: c0's moves do not reach the position")
            openings.append(moves)
    if not openings:
        raise ValueError(f"{path}: no openings")
    return openings


def schedule(i: int, peers: list, openings: int):
    """Game i: its peer, its opening's index and whether Zobu is white. Pair p = i // 2 takes
    opening p in turn; its peer moves on by one each pair and by one more each round of the
    openings, so that every opening meets every peer in time."""
    p = i // 2
    return peers[(p + p // openings) % len(peers)], p % openings, i % 2 == 0


# --------------------------------------------------------------------------------------------
# The fit


def expected(r: float, peer: float) -> float:
    return 1.0 / (1.0 + 10.0 ** ((peer - r) / 400.0))


def fit(games: list) -> float:
    """Zobu's rating from (peer rating, score) pairs: the root of score - expected score."""
    if not games:
        return float("nan")
    low = min(g[0] for g in games) - FIT_MARGIN
    high = max(g[0] for g in games) + FIT_MARGIN
    total = sum(g[1] for g in games)
    for _ in range(60):
        mid = (low + high) / 2
        if sum(expected(mid, g[0]) for g in games) < total:
            low = mid
        else:
            high = mid
    return (low + high) / 2


def interval(pairs: list, seed: int = 1):
    """The 95 % bootstrap interval of the fit over groups of games (resampled whole)."""
    rng = random.Random(seed)
    fits = []
    for _ in range(BOOTSTRAP):
        sample = []
        for _ in range(len(pairs)):
            sample.extend(pairs[rng.randrange(len(pairs))])
        fits.append(fit(sample))
    fits.sort()
    return fits[int(0.025 * BOOTSTRAP)], fits[int(0.975 * BOOTSTRAP) - 1]


def zobu_score(rec: dict, zobu_white: bool) -> float:
    result = rec["result"]
    if result == "1/2-1/2":
        return 0.5
    return 1.0 if (result == "1-0") == zobu_white else 0.0


# --------------------------------------------------------------------------------------------
# Series


def load(path: str) -> list:
    games = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.strip():
                    games.append(json.loads(line))
    return games


def report(out: str, args) -> str:
    games = [g for g in load(os.path.join(out, "games.jsonl")) if g["result"] != "*"]
    if not games:
        return "no games\n"
    # What the games were played with, as their records say (a report alone has no options).
    threads = sorted({g["threads"] for g in games})
    tcs = sorted({g["tc"] for g in games})
    lines = [f"Zobu with {'/'.join(map(str, threads))} thread(s) at {'/'.join(tcs)}, "
             f"{len(games)} games"]
    by_peer = {}
    for g in games:
        by_peer.setdefault(g["peer"], []).append(g)
    lines.append("peer            rating   games   +   =   -   score")
    for name in sorted(by_peer, key=lambda n: -rating_of(n)):
        gs = by_peer[name]
        w = sum(1 for g in gs if g["score"] == 1.0)
        d = sum(1 for g in gs if g["score"] == 0.5)
        lose = len(gs) - w - d
        lines.append(f"{name:<15} {rating_of(name):6.0f} {len(gs):7d} {w:3d} {d:3d} {lose:3d}"
                     f"  {100.0 * (w + 0.5 * d) / len(gs):5.1f} %")
    points = [(rating_of(g["peer"]), g["score"]) for g in games]
    pairs = {}
    for g in games:
        pairs.setdefault(g["index"] // 2, []).append((rating_of(g["peer"]), g["score"]))
    r = fit(points)
    low, high = interval(list(pairs.values()))
    total = sum(p[1] for p in points)
    lines.append(f"score {total:g} / {len(games)} ({100.0 * total / len(games):.1f} %)")
    lines.append(f"rating {r:.0f} (95 % interval {low:.0f}-{high:.0f}, {BOOTSTRAP} bootstrap "
                 f"resamples of {len(pairs)} opening pairs)")
    flags = sum(1 for g in games if g.get("flag") == "zobu")
    crashes = sum(1 for g in games if g.get("crash") == "zobu" or g.get("illegal") == "zobu")
    peer_faults = sum(1 for g in games if g.get("flag") == "peer" or g.get("crash") == "peer"
                      or g.get("illegal") == "peer")
    lines.append(f"Zobu's time forfeits {flags}, crashes or illegal moves {crashes}; "
                 f"the peers' faults {peer_faults}")
    return "\n".join(lines) + "\n"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-n", "--games", type=int, default=100)
    ap.add_argument("-T", "--threads", type=int, default=1)
    ap.add_argument("-H", "--hash", type=int, default=0)
    ap.add_argument("-z", "--zobu", default=os.path.join(ROOT, "build", "zobu"))
    ap.add_argument("-k", "--concurrent", type=int, default=2)
    ap.add_argument("-p", "--peers", default=",".join(DEFAULT_PEERS))
    ap.add_argument("-t", "--tc", default="20+0.2")
    ap.add_argument("-e", "--openings", default=os.path.join(HERE, "ladder_openings.epd"))
    ap.add_argument("-o", "--out", default=f"/tmp/ladder-{time.strftime('%Y%m%d-%H%M%S')}")
    ap.add_argument("--report", action="store_true")
    args = ap.parse_args()

    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    if args.report:
        text = report(out, args)
        sys.stdout.write(text)
        return 0
    peers = args.peers.split(",")
    for name in peers:
        rating_of(name)
        if not pool_engines.available(name):
            print(f"ladder: peer {name} is not installed", file=sys.stderr)
            return 2
    openings = read_openings(args.openings)
    base, inc = (float(x) for x in args.tc.split("+"))
    zobu = os.path.join(out, "zobu")
    if not os.path.exists(zobu):
        shutil.copy2(args.zobu, zobu)

    jsonl = os.path.join(out, "games.jsonl")
    done = {g["index"] for g in load(jsonl) if g["result"] != "*"}
    todo = [i for i in range(args.games) if i not in done]
    lock = threading.Lock()
    slots = list(range(args.concurrent))

    def play(i: int) -> None:
        with lock:
            slot = slots.pop()
        try:
            peer_name, k, zobu_white = schedule(i, peers, len(openings))
            workdir = os.path.join(out, f"slot{slot}")
            os.makedirs(workdir, exist_ok=True)
            options = {"Threads": args.threads, "OwnBook": False, "Learning": False}
            if args.hash:
                options["Hash"] = args.hash
            me = pool_engines.Player("zobu", [zobu], "uci", options, cwd=workdir)
            peer = pool_engines.peer(peer_name)
            white, black = (me, peer) if zobu_white else (peer, me)
            rec = pool_engines.play_game(white, black, base, inc, game_id=i,
                                         opening=openings[k])
            side = "white" if zobu_white else "black"
            for key in ("flag", "crash", "illegal"):
                if rec[key] is not None:
                    rec[key] = "zobu" if rec[key] == side else "peer"
            rec.update(index=i, peer=peer_name, opening_index=k, zobu_white=zobu_white,
                       threads=args.threads, tc=args.tc,
                       score=zobu_score(rec, zobu_white) if rec["result"] != "*" else None)
            with lock:
                with open(jsonl, "a") as f:
                    f.write(json.dumps(rec) + "\n")
                with open(os.path.join(out, "games.pgn"), "a") as f:
                    f.write(pool_engines.pgn_of(rec, "ladder", i))
                print(f"game {i}: {rec['white']} - {rec['black']} {rec['result']} "
                      f"({rec['reason']})", flush=True)
        finally:
            with lock:
                slots.append(slot)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.concurrent) as pool:
        for future in [pool.submit(play, i) for i in todo]:
            future.result()
    text = report(out, args)
    with open(os.path.join(out, "report.txt"), "w") as f:
        f.write(text)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
