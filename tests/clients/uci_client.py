"""Zobu driven by python-chess's UCI engine support, as lichess-bot and tournament scripts drive it.

Usage: python3 uci_client.py ZOBU WORKDIR
A whole game of Zobu against itself on clocks that must never run out (with a move overhead
configured), an analysis to a depth with score, nodes, time and variation, an infinite analysis
stopped, a node-limited search, an analysis of three lines, and a game that ends in mate, which
learn.dat must then hold and play as its book, with a score and a reply to ponder on. In a
directory of its own, a game at the weakest strength level set through UCI_LimitStrength and
UCI_Elo. Then, in another, a series of games with pondering on, against an opponent that never plays
the move Zobu ponders on, one that always does, and one that does every other move: each game
must be learned once, with its result. Exit status 0 when all of it held.
"""
import asyncio
import os
import random
import re
import subprocess
import sys
import time

import chess
import chess.engine

BASE = 3.0          # seconds on each clock
INCREMENT = 0.05    # seconds added after each move


async def clock_game(engine):
    board = chess.Board()
    clocks = {chess.WHITE: BASE, chess.BLACK: BASE}
    while not board.is_game_over(claim_draw=True) and board.ply() < 160:
        limit = chess.engine.Limit(white_clock=clocks[chess.WHITE], black_clock=clocks[chess.BLACK],
                                   white_inc=INCREMENT, black_inc=INCREMENT)
        begin = time.monotonic()
        result = await engine.play(board, limit, game="clock game")
        used = time.monotonic() - begin
        clocks[board.turn] -= used
        if clocks[board.turn] < 0:
            raise AssertionError(f"the clock ran out at ply {board.ply()} ({clocks[board.turn]:.3f} s)")
        clocks[board.turn] += INCREMENT
        if result.move not in board.legal_moves:
            raise AssertionError(f"not a legal move at ply {board.ply()}: {result.move}")
        board.push(result.move)
    return board, min(clocks.values())


async def analyses(engine):
    board = chess.Board("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3")
    info = await engine.analyse(board, chess.engine.Limit(depth=7))
    for key in ("depth", "score", "nodes", "time", "pv"):
        if key not in info:
            raise AssertionError(f"analysis without {key}: {info}")
    if info["depth"] < 7 or info["pv"][0] not in board.legal_moves:
        raise AssertionError(f"analysis: {info}")
    with await engine.analysis(board) as analysis:
        seen = 0
        async for _ in analysis:
            seen += 1
            if seen == 5:
                break
        analysis.stop()
        best = await analysis.wait()
    if best.move not in board.legal_moves:
        raise AssertionError(f"stopped analysis gave {best.move}")
    result = await engine.play(board, chess.engine.Limit(nodes=20000), info=chess.engine.INFO_ALL)
    if result.info.get("nodes", 0) > 20000 * 1.2 or result.move not in board.legal_moves:
        raise AssertionError(f"node-limited search: {result.info.get('nodes')} nodes, {result.move}")


async def several_lines(engine):
    """multipv=3: three lines, each a legal variation beginning with another move."""
    board = chess.Board("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3")
    infos = await engine.analyse(board, chess.engine.Limit(depth=6), multipv=3)
    if len(infos) != 3:
        raise AssertionError(f"multipv=3 gave {len(infos)} lines: {infos}")
    firsts = set()
    for info in infos:
        line = board.copy()
        for move in info.get("pv", []):
            if move not in line.legal_moves:
                raise AssertionError(f"an illegal move in a line: {info}")
            line.push(move)
        if "score" not in info or not info.get("pv"):
            raise AssertionError(f"a line without score or variation: {info}")
        firsts.add(info["pv"][0])
    if len(firsts) != 3:
        raise AssertionError(f"the lines do not begin with three moves: {infos}")


async def mate_game(engine):
    board = chess.Board()
    for uci in ("f2f3", "e7e5", "g2g4"):
        board.push_uci(uci)
    result = await engine.play(board, chess.engine.Limit(depth=3), game="mate game")
    if result.move != chess.Move.from_uci("d8h4"):
        raise AssertionError(f"missed the mate in one: {result.move}")
    board.push(result.move)
    await engine.play(board, chess.engine.Limit(depth=2), game="mate game")


async def main(zobu, workdir):
    transport, engine = await chess.engine.popen_uci([zobu], cwd=workdir)
    if engine.id.get("name") != "Zobu 1.0":
        raise AssertionError(f"engine name {engine.id.get('name')!r}")
    await engine.configure({"OwnBook": False, "Move Overhead": 30})
    board, lowest = await clock_game(engine)
    await analyses(engine)
    await several_lines(engine)
    await mate_game(engine)
    await engine.quit()
    print(f"clock game of {board.ply()} plies, lowest clock {lowest:.2f} s")


async def book_move(zobu, workdir):
    """The learned mate as a book: after f2f3 the book answers e7e5 with a scored info line, and
    expects g2g4 as the reply to ponder on."""
    transport, engine = await chess.engine.popen_uci([zobu], cwd=workdir)
    await engine.configure({"OwnBook": True})  # switched off by the games before, in learn.dat
    board = chess.Board()
    board.push_uci("f2f3")
    result = await engine.play(board, chess.engine.Limit(depth=4), info=chess.engine.INFO_ALL)
    await engine.quit()
    if result.move != chess.Move.from_uci("e7e5") or "score" not in result.info:
        raise AssertionError(f"book move {result.move} with {result.info}")
    if result.ponder != chess.Move.from_uci("g2g4"):
        raise AssertionError(f"book move without the learned reply to ponder on: {result.ponder}")


WEAKEST_NODES = 1500  # the weakest level's nodes a move
# The node count is checked at full-width nodes, so a search ends a little past its nodes, and in
# a position full of captures at a few times them; a full search on these clocks takes far more.
TYPICAL_RUN_ON = 1.2
WORST_RUN_ON = 20
WEAK_PLY_CAP = 60


async def weakened_game(zobu, workdir):
    """The weakest level set through the options: a game on clocks whose moves are legal, some of
    them not the best line's, and whose searches keep to the level's nodes; with the switch off
    again a search goes past those nodes."""
    transport, engine = await chess.engine.popen_uci([zobu], cwd=workdir)
    elo = engine.options["UCI_Elo"]
    await engine.configure({"OwnBook": False, "UCI_LimitStrength": True, "UCI_Elo": elo.min})
    board = chess.Board()
    counts, other = [], 0
    while not board.is_game_over(claim_draw=True) and board.ply() < WEAK_PLY_CAP:
        limit = chess.engine.Limit(white_clock=60, black_clock=60, white_inc=1, black_inc=1)
        result = await engine.play(board, limit, game="weakened game",
                                   info=chess.engine.INFO_BASIC | chess.engine.INFO_PV)
        if result.move not in board.legal_moves:
            raise AssertionError(f"not a legal move at ply {board.ply()}: {result.move}")
        counts.append(result.info.get("nodes", 0))
        other += 1 if result.info.get("pv", [result.move])[0] != result.move else 0
        board.push(result.move)
    typical = sorted(counts)[len(counts) // 2]
    if typical > WEAKEST_NODES * TYPICAL_RUN_ON or max(counts) > WEAKEST_NODES * WORST_RUN_ON:
        raise AssertionError(f"level {elo.min} searched {typical} nodes a move (median), "
                             f"{max(counts)} at most")
    if other == 0:
        raise AssertionError(f"level {elo.min} always played its best line: {board.move_stack}")
    await engine.configure({"UCI_LimitStrength": False})
    info = await engine.analyse(chess.Board(), chess.engine.Limit(depth=8))
    await engine.quit()
    if info.get("nodes", 0) <= WEAKEST_NODES * TYPICAL_RUN_ON:
        raise AssertionError(f"full strength searched only {info.get('nodes')} nodes to depth 8")
    print(f"weakened game of {board.ply()} plies, {typical} nodes a move (median), "
          f"{other} moves off the best line")


PONDER_DEPTH = 3      # Zobu's searches in the series: quick, and strong enough to win
PONDER_PLY_CAP = 500  # a game this long has gone wrong


def opponent_move(board, guess, rng, hit):
    """A legal move that does not end the game (when there is one): Zobu's guess when the
    opponent plays it, any other move when it does not, chosen at random."""
    moves = list(board.legal_moves)
    rng.shuffle(moves)

    def ends(move):
        board.push(move)
        over = board.is_game_over()
        board.pop()
        return over

    going_on = [m for m in moves if not ends(m)] or moves
    if guess in going_on and hit:
        return guess
    return next((m for m in going_on if m != guess), going_on[0])


async def ponder_game(engine, number, hits, rng):
    """A game from the start to an end on the board, Zobu playing white with ponder on; hits(k)
    says whether the opponent plays Zobu's k-th guess."""
    board = chess.Board()
    guesses = played = 0
    while not board.is_game_over():
        if board.ply() >= PONDER_PLY_CAP:
            raise AssertionError(f"ponder game {number} reached ply {board.ply()}")
        result = await engine.play(board, chess.engine.Limit(depth=PONDER_DEPTH), ponder=True,
                                   game=f"ponder game {number}")
        if result.move not in board.legal_moves:
            raise AssertionError(f"not a legal move at ply {board.ply()}: {result.move}")
        board.push(result.move)
        if board.is_game_over():
            break
        hit = hits(guesses)
        guesses += 1 if result.ponder is not None else 0
        move = opponent_move(board, result.ponder, rng, hit)
        played += 1 if move == result.ponder else 0
        board.push(move)
    return board, guesses, played


async def ponder_series(zobu, workdir):
    transport, engine = await chess.engine.popen_uci([zobu], cwd=workdir)
    await engine.configure({"OwnBook": False})
    rng = random.Random(20)
    results = []
    for number, hits in enumerate([lambda k: False, lambda k: True, lambda k: k % 2 == 0]):
        board, guesses, played = await ponder_game(engine, number, hits, rng)
        if not board.is_game_over() or board.turn == chess.WHITE and board.is_checkmate():
            raise AssertionError(f"ponder game {number} did not end with Zobu's move: "
                                 f"{board.fen()}")
        results.append(board.result())
        print(f"ponder game {number}: {board.ply()} plies, {board.result()}, "
              f"{played} of {guesses} guesses played")
    await engine.quit()
    return results


def learned_games(zobu, workdir):
    out = subprocess.run([zobu], input="learn stats\nquit\n", capture_output=True, text=True,
                         cwd=workdir, timeout=60).stdout
    found = re.search(r"Games learned: (\d+) \(white won (\d+), drawn (\d+), white lost (\d+)\)",
                      out)
    if found is None:
        raise AssertionError(f"no learn stats: {out}")
    return tuple(int(n) for n in found.groups())


def learned_mate(zobu, workdir):
    out = subprocess.run([zobu], input="xboard\nbk\nquit\n", capture_output=True, text=True,
                         cwd=workdir, timeout=60).stdout
    return any(line.startswith(" f2f3 ") and "-1" in line for line in out.splitlines())


if __name__ == "__main__":
    zobu_path, work = sys.argv[1], sys.argv[2]
    asyncio.run(main(zobu_path, work))
    if not learned_mate(zobu_path, work):
        print("the game that ended in mate was not learned")
        sys.exit(1)
    asyncio.run(book_move(zobu_path, work))
    weak = os.path.join(work, "weakened")
    os.mkdir(weak)
    open(os.path.join(weak, "BaseLine.pgn"), "w").close()
    asyncio.run(weakened_game(zobu_path, weak))
    # A directory of its own, with an empty tree to count the series' games in.
    series = os.path.join(work, "ponder-series")
    os.mkdir(series)
    open(os.path.join(series, "BaseLine.pgn"), "w").close()
    results = asyncio.run(ponder_series(zobu_path, series))
    expected = (len(results), results.count("1-0"), results.count("1/2-1/2"), results.count("0-1"))
    learned = learned_games(zobu_path, series)
    if learned != expected:
        print(f"learned (games, white won, drawn, white lost) {learned}, played {expected}")
        sys.exit(1)
    print("python-chess UCI client: all checks held")
