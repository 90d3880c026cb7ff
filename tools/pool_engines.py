"""The pool of peer engines Zobu's series play against, and one game between two engines.

Imported by tools/pool_series.py and by any tool that plays Zobu (or anything else) against
Debian's engines: a rating ladder, a gauntlet. Each peer plays with its own book and learning off
and exactly one search thread, pondering off, as an opponent a bot meets on a server would.

    PEERS            name -> Player: the peers' command lines, protocols and options
    Player           how to start one engine: command, protocol, options, directory, raw lines
    play_game(...)   one game from the start position (or after a set-up opening's moves) with
                     the clocks kept here; returns a record (result, reason, moves, each side's
                     book moves, flags, errors)

The game is judged as an interface judges it, with python-chess: mate, stalemate, dead material,
fivefold repetition and the 75-move rule end it at once; threefold repetition and the fifty-move
rule are claimed for the players; a game longer than max_plies is adjudicated a draw. A player
that runs out of time loses on time; an illegal move or a silent engine loses the game. A game in
which an engine crashed (GNU Chess aborts now and then) has no result ("*"): the other engine is
told so, and learns nothing from it. At the end an xboard engine gets the result (python-chess's
send_game_result sends `result`);
a UCI engine gets nothing, as UCI has no word for it, and is told to quit.

Needs python-chess on the path (PYTHONPATH=../shared/vendor/python-chess from the project).
"""

import asyncio
import dataclasses
import logging
import os
import time
from typing import Dict, List, Optional

import chess
import chess.engine

# Peers chatter (Phalanx's "tellics whisper ..."); python-chess would log every such line.
logging.getLogger("chess.engine").setLevel(logging.ERROR)

# --------------------------------------------------------------------------------------------
# The peers


@dataclasses.dataclass
class Player:
    name: str
    command: List[str]
    protocol: str = "uci"                 # "uci" or "xboard"
    options: Dict[str, object] = dataclasses.field(default_factory=dict)
    cwd: Optional[str] = None             # working directory (Zobu's learn.dat lives there)
    env: Optional[Dict[str, str]] = None  # extra environment variables
    init_lines: List[str] = dataclasses.field(default_factory=list)  # raw lines after start-up
    opponent: Optional[str] = None        # the opponent's name, told to the engine as a computer's


# Single-threaded, book and learning off. Glaurung would take seven threads by default and Toga II
# reads its own option name; GNU Chess and Stockfish search with one thread unless told more.
# Behind polyglot an xboard `cores N` becomes Threads N: this pool speaks UCI to them directly.
PEERS: Dict[str, Player] = {
    "phalanx": Player("phalanx", ["/usr/games/phalanx", "-b-", "-l-"], "xboard"),
    "gnuchess": Player("gnuchess", ["/usr/games/gnuchess", "--uci"], "uci",
                       {"OwnBook": False}),
    "glaurung": Player("glaurung", ["/usr/games/glaurung"], "uci",
                       {"OwnBook": False, "Threads": 1}),
    "stockfish2000": Player("stockfish2000", ["/usr/games/stockfish"], "uci",
                            {"Threads": 1, "UCI_LimitStrength": True, "UCI_Elo": 2000}),
    "toga2": Player("toga2", ["/usr/games/toga2"], "uci",
                    {"OwnBook": False, "Number of Threads": 1}),
}
POOL = ["phalanx", "gnuchess", "glaurung", "stockfish2000", "toga2"]


def peer(name: str) -> Player:
    """A peer by name; stockfishNNNN is Stockfish limited to UCI_Elo NNNN."""
    if name in PEERS:
        return dataclasses.replace(PEERS[name], options=dict(PEERS[name].options))
    if name.startswith("stockfish") and name[9:].isdigit():
        p = peer("stockfish2000")
        p.name = name
        p.options["UCI_Elo"] = int(name[9:])
        return p
    raise KeyError(name)


def available(name: str) -> bool:
    try:
        return os.access(peer(name).command[0], os.X_OK)
    except KeyError:
        return False


# --------------------------------------------------------------------------------------------
# One game


def _open(p: Player) -> chess.engine.SimpleEngine:
    env = None
    if p.env:
        env = dict(os.environ)
        env.update(p.env)
    kwargs = {"cwd": p.cwd, "env": env, "timeout": 60.0}
    if p.protocol == "xboard":
        eng = chess.engine.SimpleEngine.popen_xboard(p.command, **kwargs)
    else:
        eng = chess.engine.SimpleEngine.popen_uci(p.command, **kwargs)
    opts = {k: v for k, v in p.options.items() if k in eng.options}
    if opts:
        eng.configure(opts)
    for line in p.init_lines:
        send_raw(eng, line)
    if p.opponent:
        # UCI: UCI_Opponent at once and after each ucinewgame; xboard: `name` and `computer`
        # after the game's `new`, as python-chess sends them to a bot's engine.
        eng.send_opponent_information(
            opponent=chess.engine.Opponent(p.opponent, None, None, True))
    return eng


def send_raw(eng: chess.engine.SimpleEngine, line: str) -> None:
    """Send one line to the engine as it is (a command python-chess has no word for)."""
    async def send() -> None:
        eng.protocol.send_line(line)
    asyncio.run_coroutine_threadsafe(send(), eng.protocol.loop).result()


def _book_move(info: dict, protocol: str) -> bool:
    """A move announced without a search: no thinking line, or UCI's `info string book move`."""
    if protocol == "uci" and "book" in str(info.get("string", "")):
        return True
    return "depth" not in info


def play_game(white: Player, black: Player, base: float = 10.0, inc: float = 0.1,
              max_plies: int = 600, game_id: object = None,
              opening: Optional[List[str]] = None) -> dict:
    """Play one game; the record says who won, how, and what each side did. An opening (moves in
    UCI notation from the start position) is played out before the clocks start: the engines get
    it as the game's first moves, rec["opening"] keeps it and rec["moves"] holds what followed."""
    players = {chess.WHITE: white, chess.BLACK: black}
    clocks = {chess.WHITE: base, chess.BLACK: base}
    rec = {"white": white.name, "black": black.name, "result": "*", "reason": "",
           "moves": [], "book": {"white": 0, "black": 0}, "book_run": {"white": 0, "black": 0},
           "min_clock": {"white": base, "black": base}, "flag": None, "illegal": None,
           "crash": None, "error": "", "plies": 0, "opening": list(opening or [])}
    engines: Dict[bool, chess.engine.SimpleEngine] = {}
    board = chess.Board()
    for u in rec["opening"]:
        board.push_uci(u)
    loser: Optional[bool] = None
    try:
        for colour in (chess.WHITE, chess.BLACK):
            try:
                engines[colour] = _open(players[colour])
            except Exception as e:  # an engine that cannot start loses at once
                rec["crash"] = "white" if colour else "black"
                rec["error"] = f"start: {e!r}"
                rec["reason"] = "not started"  # no game: the result stays "*"
                break
        in_book = {chess.WHITE: True, chess.BLACK: True}
        game = game_id if game_id is not None else object()
        while loser is None and len(engines) == 2:
            outcome = board.outcome(claim_draw=True)
            if outcome is not None:
                rec["result"] = outcome.result()
                rec["reason"] = outcome.termination.name.lower()
                break
            if len(board.move_stack) >= max_plies:
                rec["result"], rec["reason"] = "1/2-1/2", "adjudicated: too long"
                break
            side = board.turn
            key = "white" if side else "black"
            eng = engines[side]
            limit = chess.engine.Limit(white_clock=clocks[chess.WHITE],
                                       black_clock=clocks[chess.BLACK],
                                       white_inc=inc, black_inc=inc, clock_id=game)
            start = time.monotonic()
            try:
                res = eng.play(board, limit, info=chess.engine.INFO_BASIC, ponder=False,
                               game=game)
            except chess.engine.EngineTerminatedError as e:
                rec["crash"], rec["error"], loser = key, f"terminated: {e}", side
                break
            except chess.engine.EngineError as e:
                rec["illegal"], rec["error"], loser = key, f"engine error: {e}", side
                break
            except Exception as e:
                rec["crash"], rec["error"], loser = key, f"{e!r}", side
                break
            used = time.monotonic() - start
            clocks[side] -= used
            rec["min_clock"][key] = min(rec["min_clock"][key], clocks[side])
            if clocks[side] < 0:
                rec["flag"], loser = key, side
                rec["reason"] = "time forfeit"
                break
            clocks[side] += inc
            if res.move is None:
                if res.resigned:
                    loser, rec["reason"] = side, "resigned"
                    break
                rec["crash"], rec["error"], loser = key, "no move", side
                break
            if res.move not in board.legal_moves:
                rec["illegal"], rec["error"], loser = key, f"illegal move {res.move}", side
                break
            if _book_move(res.info, players[side].protocol):
                rec["book"][key] += 1
                if in_book[side]:
                    rec["book_run"][key] += 1
            else:
                in_book[side] = False
            board.push(res.move)
            rec["moves"].append(res.move.uci())
            if res.resigned:  # a move, then resign: the mover gives up after moving
                loser, rec["reason"] = side, "resigned"
                break
        if rec["crash"] is not None:
            rec["result"] = "*"
            rec["reason"] = rec["reason"] or f"crash of {rec['crash']}"
        elif loser is not None:
            rec["result"] = "0-1" if loser == chess.WHITE else "1-0"
            if not rec["reason"]:
                rec["reason"] = "illegal move"
        rec["plies"] = len(board.move_stack)
        winner = None if rec["result"] in ("1/2-1/2", "*") else rec["result"] == "1-0"
        for colour, eng in engines.items():
            crashed = rec["crash"] == ("white" if colour else "black")
            if players[colour].protocol == "xboard" and not crashed:
                try:
                    eng.send_game_result(board, winner, rec["reason"].replace("_", " "),
                                         game_complete=rec["result"] != "*")
                except Exception as e:
                    rec["error"] += f" result to {players[colour].name}: {e!r}"
    finally:
        for eng in engines.values():
            try:
                eng.quit()
            except Exception:
                try:
                    eng.close()
                except Exception:
                    pass
    return rec


def pgn_of(rec: dict, event: str = "pool", round_: object = "?") -> str:
    """The game record as PGN text."""
    game = chess.pgn.Game()
    game.headers["Event"] = event
    game.headers["Round"] = str(round_)
    game.headers["White"] = rec["white"]
    game.headers["Black"] = rec["black"]
    game.headers["Result"] = rec["result"]
    game.headers["Termination"] = rec["reason"]
    node = game
    for u in rec.get("opening", []) + rec["moves"]:
        node = node.add_variation(chess.Move.from_uci(u))
    return str(game) + "\n\n"


import chess.pgn  # noqa: E402  (after chess.engine, used only by pgn_of)
