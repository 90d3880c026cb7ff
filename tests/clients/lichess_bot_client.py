"""Zobu as a lichess-bot engine, in one game against lichess-bot's own mock of the lichess.org server.

Usage: python3 lichess_bot_client.py ZOBU LICHESS_BOT_DIR WORKDIR xboard|uci
The bot's configuration is the one a new bot owner starts from (config.yml.default: pondering on),
with Zobu as its engine over the protocol given and options Zobu has in place of the default's
Stockfish options. The mock server plays white with random legal moves (a fixed seed) until the
game is over on the board; Zobu plays black. Every move of Zobu's must be legal, and lichess-bot's
log must hold no error and no exception: it logs one, and starts the engine again, when a move's
thinking line cannot be read from the position before the move. Exit status 0 when all of it held.
"""
import logging
import os
import queue
import random
import re
import sys
import threading
from multiprocessing import Manager

zobu, vendor_dir, work, protocol = sys.argv[1:5]


def lichess_bot_view(vendor, folder):
    """The vendored lichess-bot seen through links, with the lib/versioning.yml that its snapshot
    lacks (its .gitignore leaves out every .yml) and that lichess-bot reads beside its modules."""
    os.makedirs(os.path.join(folder, "lib"), exist_ok=True)
    for name in os.listdir(vendor):
        if name != "lib" and not os.path.exists(os.path.join(folder, name)):
            os.symlink(os.path.join(vendor, name), os.path.join(folder, name))
    for name in os.listdir(os.path.join(vendor, "lib")):
        link = os.path.join(folder, "lib", name)
        if not os.path.exists(link):
            os.symlink(os.path.join(vendor, "lib", name), link)
    with open(os.path.join(folder, "lib", "versioning.yml"), "w") as f:
        f.write("lichess_bot_version: 2026.8.1.1\nminimum_python_version: '3.9'\n"
                "deprecated_python_version: '3.8'\ndeprecation_date: 2030-01-01\n")
    return folder


lichess_bot_dir = lichess_bot_view(vendor_dir, os.path.join(work, "lichess-bot"))
sys.path.insert(0, lichess_bot_dir)
os.chdir(work)  # lichess-bot keeps its logs and records under the working directory

import chess  # noqa: E402
import yaml  # noqa: E402

import test_bot.lichess  # noqa: E402
from lib import config, lichess_bot  # noqa: E402
from lib.timer import Timer, seconds  # noqa: E402

OPTIONS = {
    "xboard": {"BookMode": 1, "ResignPawns": 12},
    "uci": {"Hash": 64, "Threads": 1, "BookMode": 1},
}


def simulate_lichess(move_queue, board_queue, clock_queue, results):
    """The server's side of the game, as lichess-bot's own test has it, with a random white."""
    rng = random.Random(20)
    board = chess.Board()
    clocks = {chess.WHITE: seconds(10), chess.BLACK: seconds(10)}
    increment = seconds(0.1)
    failure = None
    while not board.is_game_over() and failure is None:
        timer = Timer()
        if board.turn == chess.WHITE:
            board.push(rng.choice(sorted(board.legal_moves, key=chess.Move.uci)))
            board_queue.put(board)
            clock_queue.put((clocks[chess.WHITE], clocks[chess.BLACK], increment))
        else:
            while (move := move_queue.get()) is None:
                board_queue.put(board)
                clock_queue.put((clocks[chess.WHITE], clocks[chess.BLACK], increment))
                move_queue.task_done()
            move_queue.task_done()
            if move not in board.legal_moves:
                failure = f"illegal move {move} in {board.fen()}"
                break
            board.push(move)
            if len(board.move_stack) > 2:
                clocks[chess.BLACK] += increment - timer.time_since_reset()
    board_queue.put(board)
    clock_queue.put((clocks[chess.WHITE], clocks[chess.BLACK], increment))
    results.put((failure, board.ply(), board.result()))


PV_ERROR = re.compile(r"Exception parsing pv from info: '.* pv (?P<pv>[a-h1-8qrbn ]+)', "
                      r"position at root: (?P<fen>[^\n]+)")


def past_the_end(record):
    """Whether the record is python-chess's complaint about a variation that goes on after the end
    of the game it plays (a mate, a draw): what comes after the end is for the variation's own
    tests; a variation illegal before it is an error here."""
    match = PV_ERROR.search(record)
    if not match:
        return False
    board = chess.Board(match["fen"])
    for token in match["pv"].split():
        if board.is_game_over(claim_draw=True):
            return True
        try:
            board.push_uci(token)
        except ValueError:
            return False
    return False


def main():
    with open(os.path.join(vendor_dir, "config.yml.default")) as f:
        raw = yaml.safe_load(f)
    raw["token"] = ""
    raw["engine"]["dir"] = os.path.dirname(zobu)
    raw["engine"]["name"] = os.path.basename(zobu)
    raw["engine"]["working_dir"] = work
    raw["engine"]["protocol"] = protocol
    raw["engine"][f"{protocol}_options"] = OPTIONS[protocol]
    # No game record: with this python-chess, lichess-bot fails writing one for any engine.
    raw.pop("pgn_directory", None)
    config.insert_default_values(raw)
    cfg = config.Configuration(raw)
    if not cfg.engine.ponder:
        raise AssertionError("the default configuration no longer ponders")

    log = os.path.join(work, "lichess-bot.log")
    lichess_bot.logging_configurer(logging.DEBUG, log, True)
    lichess_bot.disable_restart()
    manager = Manager()
    board_queue, clock_queue = manager.Queue(), manager.Queue()
    move_queue, results = manager.Queue(), manager.Queue()
    li = test_bot.lichess.Lichess(move_queue, board_queue, clock_queue)
    server = threading.Thread(target=simulate_lichess,
                              args=[move_queue, board_queue, clock_queue, results])
    server.start()
    lichess_bot.start(li, li.get_profile(), cfg, logging.DEBUG, log, True, one_game=True)
    try:
        failure, plies, result = results.get(timeout=1)
    except queue.Empty:
        failure, plies, result = "the game did not end", 0, "*"
    server.join(timeout=1)

    with open(log, encoding="utf-8") as f:
        text = f.read()
    records = re.split(r"\n(?=\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d+ )", text)
    bad = [r for r in records if (" ERROR " in r.split("\n")[0] or " CRITICAL " in r.split("\n")[0]
                                  or "Traceback" in r) and not past_the_end(r)]
    if bad:
        failure = failure or "lichess-bot logged errors"
        print("\n".join(bad[:5]))
    played = "Zobu" in text
    print(f"{protocol}: game of {plies} plies, {result}")
    if failure:
        print(f"FAIL: {failure}")
        return 1
    if not played:
        print("FAIL: the log does not show Zobu")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
