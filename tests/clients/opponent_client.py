"""Zobu told whom it plays through python-chess, as a bot's engine is told: UCI_Opponent under
UCI, `name` and `computer` under xboard.

Usage: python3 opponent_client.py ZOBU WORKDIR
In book mode 7, from an empty tree: games against a computer, under UCI (ended in mate on the
board) and under xboard (ended by the result sent), each learned once into learn.dat and once
into the opponent's own learn-NAME.dat; a human's game into learn.dat alone; and a hostile name
gives a file in the working directory, nowhere else. Exit status 0 when all of it held.
"""
import asyncio
import os
import re
import subprocess
import sys

import chess
import chess.engine


def learned_games(zobu, workdir):
    out = subprocess.run([zobu], input="learn stats\nquit\n", capture_output=True, text=True,
                         cwd=workdir, timeout=60).stdout
    found = re.search(r"Games learned: (\d+)", out)
    if found is None:
        raise AssertionError(f"no learn stats: {out}")
    return int(found.group(1))


def tree_games(path):
    """The games of a learn file: the counters of its first moves, record 1 and its siblings."""
    if not os.path.exists(path):
        return None
    data = open(path, "rb").read()
    games, node = 0, 1
    while 0 < node < len(data) // 28:
        r = data[node * 28:(node + 1) * 28]
        games += sum(int.from_bytes(r[i:i + 4], "little") for i in (16, 20, 24))
        node = int.from_bytes(r[0:4], "little")
    return games


async def uci_mate(zobu, workdir, opponent, game):
    """Fool's mate with Zobu as black: the mate ends the game on the board."""
    transport, engine = await chess.engine.popen_uci([zobu], cwd=workdir)
    await engine.configure({"BookMode": 7})
    await engine.send_opponent_information(opponent=opponent)
    board = chess.Board()
    for uci in ("f2f3", "e7e5", "g2g4"):
        board.push_uci(uci)
    result = await engine.play(board, chess.engine.Limit(depth=3), game=game)
    if result.move != chess.Move.from_uci("d8h4"):
        raise AssertionError(f"missed the mate in one: {result.move}")
    board.push(result.move)
    await engine.play(board, chess.engine.Limit(depth=2), game=game)
    await engine.quit()


async def xboard_game(zobu, workdir, opponent):
    """Four moves of Zobu's, then the result sent: white won."""
    transport, engine = await chess.engine.popen_xboard([zobu], cwd=workdir)
    await engine.configure({"BookMode": 7})
    await engine.send_opponent_information(opponent=opponent)
    board = chess.Board()
    for _ in range(4):
        result = await engine.play(board, chess.engine.Limit(depth=2), game="xboard")
        board.push(result.move)
        board.push(sorted(board.legal_moves, key=str)[0])
    await engine.send_game_result(board, chess.WHITE, "adjudicated")
    await engine.quit()


async def main(zobu, workdir):
    peer = chess.engine.Opponent("Peer One", "BOT", 2000, True)
    expected = []  # (learn.dat games, learn-peer_one.dat games) after each step
    await uci_mate(zobu, workdir, peer, "first")
    expected.append((1, 1))
    await uci_mate(zobu, workdir, peer, "second")
    expected.append((2, 2))
    # python-chess sends xboard the title before the name ("name BOT Peer One"): the same opponent
    await xboard_game(zobu, workdir, peer)
    expected.append((3, 3))
    await uci_mate(zobu, workdir, chess.engine.Opponent("Some Human", None, 1500, False), "h")
    expected.append((4, 3))
    got = (learned_games(zobu, workdir), tree_games(os.path.join(workdir, "learn-peer_one.dat")))
    if got != expected[-1]:
        raise AssertionError(f"games learned (learn.dat, the opponent's) {got}, "
                             f"expected {expected[-1]}")
    if tree_games(os.path.join(workdir, "learn-some_human.dat")) is not None:
        raise AssertionError("a human's games got a tree of their own")
    # a name that tries to leave the working directory
    inner = os.path.join(workdir, "inner")
    os.mkdir(inner)
    open(os.path.join(inner, "BaseLine.pgn"), "w").close()
    await uci_mate(zobu, inner, chess.engine.Opponent("../evil", None, None, True), "evil")
    if tree_games(os.path.join(inner, "learn-evil.dat")) != 1:
        raise AssertionError(f"no learn-evil.dat in the working directory: {os.listdir(inner)}")
    if any("evil" in name for name in os.listdir(workdir)):
        raise AssertionError(f"a file outside the working directory: {os.listdir(workdir)}")
    print("python-chess opponents: all checks held")


if __name__ == "__main__":
    zobu_path, work = sys.argv[1], sys.argv[2]
    open(os.path.join(work, "BaseLine.pgn"), "w").close()  # an empty tree to count games in
    asyncio.run(main(zobu_path, work))
