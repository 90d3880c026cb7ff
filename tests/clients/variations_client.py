"""Every variation Zobu prints, replayed by python-chess, in both protocols.

Usage: python3 variations_client.py ZOBU WORKDIR
Analyses mates in one (given and taken), positions at the fifty-move point, a game that can end
in a repetition and a few busy ones, under UCI and under the xboard protocol. Every thinking line
the engine sends is read back from python-chess's own log of the exchange and replayed on a board
that holds the game played so far: each move must be legal in python-chess, and none may follow
a mate, a stalemate, the fifty-move point or a third occurrence. python-chess itself must not
report a variation it could not read ("Exception parsing pv from info"). Exit status 0 when all of
it held.
"""
import asyncio
import logging
import sys

import chess
import chess.engine

POSITIONS = [
    # (what, FEN or None for the start position, moves played from it, depth)
    ("mate in one", "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", [], 5),
    ("back-rank mate", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", [], 5),
    ("mated in one", "1k6/8/1K6/8/8/8/8/7R b - - 0 1", [], 5),
    ("fool's mate", None, ["f2f3", "e7e5", "g2g4"], 5),
    ("four plies to fifty", "8/8/8/4k3/8/8/3QK3/8 w - - 96 80", [], 9),
    ("one ply to fifty", "8/8/8/3k4/8/8/2R1K3/8 w - - 99 80", [], 7),
    ("a repetition ahead", None, ["g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"], 6),
    ("busy middle game", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     [], 8),
    ("pawn ending", "8/8/1p1k4/p1p5/P1P5/1P2K3/8/8 w - - 0 1", [], 12),
]


class Exchange(logging.Handler):
    """python-chess's log of what the engine sent, and the errors it reported."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.received = []
        self.errors = []

    def emit(self, record):
        message = record.getMessage()
        if record.levelno >= logging.ERROR:
            self.errors.append(message)
        if ": >> " in message:
            self.received.append(message.split(": >> ", 1)[1])


def game_over(board):
    return (board.is_checkmate() or board.is_stalemate() or board.halfmove_clock >= 100
            or board.is_repetition(3))


def variation_of(line):
    """The moves of a thinking line: after "pv" under UCI, after four numbers under xboard."""
    tokens = line.split()
    if tokens[:1] == ["info"]:
        return tokens[tokens.index("pv") + 1:] if "pv" in tokens else None
    if len(tokens) < 5 or not all(t.lstrip("-").isdigit() for t in tokens[:4]):
        return None
    return tokens[4:]


def fault(board, moves):
    replay = board.copy()
    for move in moves:
        if game_over(replay):
            return f"goes on after the game's end with {move}"
        try:
            replay.push_uci(move)
        except ValueError:
            return f"{move} is no legal move"
    return None


async def analyse_all(engine, exchange, protocol):
    faults = []
    lines = 0
    for what, fen, moves, depth in POSITIONS:
        board = chess.Board(fen) if fen else chess.Board()
        for move in moves:
            board.push_uci(move)
        if game_over(board):
            raise AssertionError(f"{what}: the test position is over already")
        first = len(exchange.received)
        limit = chess.engine.Limit(depth=depth)
        if protocol == "uci":
            await engine.analyse(board, limit, game=what)
        else:
            # A search for a move (an analysis that runs out of depth by itself would then meet
            # the protocol's status requests, which is not what this is about).
            await engine.play(board, limit, game=what, info=chess.engine.INFO_ALL)
        await engine.ping()
        for line in exchange.received[first:]:
            variation = variation_of(line)
            if not variation:
                continue
            lines += 1
            problem = fault(board, variation)
            if problem:
                faults.append(f"{protocol}, {what}: {problem}: {line}")
    if lines < len(POSITIONS):
        faults.append(f"{protocol}: only {lines} thinking lines read")
    return faults


async def run(zobu, workdir, protocol, exchange):
    popen = chess.engine.popen_uci if protocol == "uci" else chess.engine.popen_xboard
    transport, engine = await popen([zobu], cwd=workdir)
    try:  # the working directory's tree is empty: no book move answers in place of a search
        return await analyse_all(engine, exchange, protocol)
    finally:
        await engine.quit()


def main(zobu, workdir):
    exchange = Exchange()
    log = logging.getLogger("chess.engine")
    log.addHandler(exchange)
    log.setLevel(logging.DEBUG)
    faults = []
    for protocol in ("uci", "xboard"):
        faults += asyncio.run(run(zobu, workdir, protocol, exchange))
    faults += [f"python-chess: {e}" for e in exchange.errors if "parsing" in e]
    for f in faults:
        print(f)
    if faults:
        sys.exit(1)
    print("python-chess: every variation replayed, in both protocols")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
