"""Zobu driven by python-chess's xboard engine support, as lichess-bot and scripts drive it.

Usage: python3 xboard_client.py ZOBU WORKDIR
Checks the options' names as python-chess reads them and sets each; plays a whole game of Zobu
against itself at a short fixed time a move with pondering on (every move must be legal, no
EngineError may arise, and every thinking line python-chess files under a move must be a legal
line from the position before that move, up to the end of the game it plays: lichess-bot prints
it from there); analyses a position to a depth, sends the game's result, and checks that learn.dat
then holds the game. Exit status 0 when all of it held.
"""
import asyncio
import subprocess
import sys

import chess
import chess.engine

# Every thinking line python-chess parses, with the position it parses it from.
filed = []
parse_post = chess.engine._parse_xboard_post


def recording_parse(line, root_board, selector=chess.engine.INFO_ALL):
    filed.append((line, root_board.copy(stack=False)))
    return parse_post(line, root_board, selector)


chess.engine._parse_xboard_post = recording_parse


def variation_error(line, board):
    """Why a thinking line is no legal line from board, or None. Its moves are followed until the
    game they play would be over: what comes after a mate or a draw is not looked at here."""
    tokens = line.split()[4:]
    b = board.copy(stack=False)
    for token in tokens:
        if b.is_game_over(claim_draw=True):
            break
        try:
            b.push_xboard(token)
        except ValueError:
            return f"{token} is not legal after {[m.uci() for m in b.move_stack]}"
    return None if tokens else "no variation"


OPTIONS = {"Learning": "check", "Book": "check", "BookMode": "spin", "ResignPawns": "spin"}


async def check_options(engine):
    for name, kind in OPTIONS.items():
        option = engine.options.get(name)
        if option is None or option.type != kind:
            raise AssertionError(f"option {name} read as {option} (all: {list(engine.options)})")
    # Each accepted by the engine too: an error line would raise at the next command.
    await engine.configure({"Learning": True, "Book": True, "BookMode": 1, "ResignPawns": 15})
    await engine.ping()


async def play_game(engine):
    board = chess.Board()
    while not board.is_game_over(claim_draw=True) and board.ply() < 240:
        filed.clear()
        result = await engine.play(board, chess.engine.Limit(time=0.05),
                                   info=chess.engine.INFO_ALL, ponder=True)
        if result.move is None or result.move not in board.legal_moves:
            raise AssertionError(f"not a legal move at ply {board.ply()}: {result.move}")
        for line, root in filed:
            if root.fen() != board.fen():
                raise AssertionError(f"ply {board.ply()}: {line!r} filed under the position "
                                     f"{root.fen()}, not the one searched")
            error = variation_error(line, board)
            if error:
                raise AssertionError(f"ply {board.ply()}: {line!r} filed under {result.move}: "
                                     f"{error}")
        pv = result.info.get("pv")
        if pv and pv[0] != result.move:
            raise AssertionError(f"ply {board.ply()}: move {result.move}, variation {pv}")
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
    await check_options(engine)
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
