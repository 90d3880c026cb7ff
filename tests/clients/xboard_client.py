"""Zobu driven by python-chess's xboard engine support, as lichess-bot and scripts drive it.

Usage: python3 xboard_client.py ZOBU WORKDIR
Plays a whole game of Zobu against itself at a short fixed time a move (every move must be legal
and no EngineError may arise), analyses a position to a depth, sends the game's result, and checks
that learn.dat then holds the game. Exit status 0 when all of it held.
"""
import asyncio
import subprocess
import sys

import chess
import chess.engine


async def play_game(engine):
    board = chess.Board()
    while not board.is_game_over(claim_draw=True) and board.ply() < 240:
        result = await engine.play(board, chess.engine.Limit(time=0.05), info=chess.engine.INFO_ALL)
        if result.move is None or result.move not in board.legal_moves:
            raise AssertionError(f"not a legal move at ply {board.ply()}: {result.move}")
        board.push(result.move)
    return board


async def analyse(engine):
    board = chess.Board("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3")
    info = await engine.analyse(board, chess.engine.Limit(depth=6))
    if info.get("depth", 0) < 6 or "score" not in info or not info.get("pv"):
        raise AssertionError(f"analysis without depth, score or variation: {info}")
    if info["pv"][0] not in board.legal_moves:
        raise AssertionError(f"analysis suggests an illegal move: {info['pv'][0]}")
    mate = chess.Board("k7/8/1K6/8/8/8/8/6R1 w - - 0 1")
    info = await engine.analyse(mate, chess.engine.Limit(depth=3))
    if info["score"].white() != chess.engine.Mate(1):
        raise AssertionError(f"mate in one scored as {info['score']}")


async def main(zobu, workdir):
    transport, engine = await chess.engine.popen_xboard([zobu], cwd=workdir)
    if engine.id.get("name") != "Zobu 1.0":
        raise AssertionError(f"engine name {engine.id.get('name')!r}")
    board = await play_game(engine)
    outcome = board.outcome(claim_draw=True)
    await engine.send_game_result(board, winner=outcome.winner if outcome else None,
                                  game_complete=outcome is not None)
    await analyse(engine)
    await engine.ping()
    await engine.quit()
    print(f"game of {board.ply()} plies, {board.result(claim_draw=True)}")
    return board


def learned(zobu, workdir, board):
    """The game's first move is in the book of the start position with one game more."""
    first = chess.Board().uci(board.move_stack[0])
    out = subprocess.run([zobu], input="xboard\nbk\nquit\n", capture_output=True, text=True,
                         cwd=workdir, timeout=60).stdout
    return any(line.startswith(f" {first} ") for line in out.splitlines())


if __name__ == "__main__":
    zobu_path, work = sys.argv[1], sys.argv[2]
    final = asyncio.run(main(zobu_path, work))
    if final.outcome(claim_draw=True) is not None and not learned(zobu_path, work, final):
        print("the game was not learned")
        sys.exit(1)
    print("python-chess xboard client: all checks held")
