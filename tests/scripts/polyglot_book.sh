#!/usr/bin/env bash
# The learn tree exported as a Polyglot book, read by the format's own readers: python-chess's
# chess.polyglot finds every move of the tree's first 20 plies with the weight the games give it
# (the half-points the move brought its mover, added up over move orders that meet), and Debian's
# polyglot dump-book follows the lines of both sides, castling, promotion and transpositions
# included.
# Arguments: the zobu binary, the source directory. Skipped (77) without python-chess or polyglot.
set -u
zobu=$(realpath "$1")
source=$(realpath "$2")
build=$(dirname "$zobu")
here=$(cd "$(dirname "$0")" && pwd)
. "$source/tests/clients/find_python_chess.sh" || exit 77
polyglot=$(command -v polyglot || echo /usr/games/polyglot)
if [ ! -x "$polyglot" ]; then
    echo "skipped: polyglot is not installed"
    exit 77
fi
source "$here/engine_session.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

mkdir tree
cat >tree/games.pgn <<'EOF'
[Event "castles short"]
[Result "1-0"]

1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 O-O 1-0

[Event "one order"]
[Result "0-1"]

1. Nf3 d5 2. d4 Nf6 3. c4 e6 0-1

[Event "the other order"]
[Result "1/2-1/2"]

1. d4 d5 2. Nf3 Nf6 3. c4 c6 1/2-1/2

[Event "promotes"]
[Result "1-0"]

1. e4 d5 2. exd5 c6 3. dxc6 Nf6 4. cxb7 Nbd7 5. bxa8=N Qc7 1-0

[Event "castles long"]
[Result "0-1"]

1. d4 d5 2. Nc3 Nc6 3. Bf4 Bf5 4. Qd2 Qd7 5. O-O-O O-O-O 6. e3 e6 7. Bb5 Bb4 8. Nf3 Nf6
9. Ne5 Ne4 10. Nxc6 Qxc6 11. Bxc6 bxc6 12. Qe1 Rhe8 0-1
EOF
session tree engine xboard "merge games.pgn" "?Merged" "learn export book.bin" \
    "?Learn tree written" quit
grep -q "^Merged 5 games, .*, 0 with an illegal move$" tree/engine.out ||
    fail "merge: $(cat tree/engine.out)"
grep -q "^Learn tree written to book.bin" tree/engine.out || fail "export: $(cat tree/engine.out)"
"$build/learncheck" -q tree/learn.dat || fail "learn.dat is inconsistent"

# Every (position, move) of the games' first 20 plies, with the points the games gave its mover;
# the book must hold exactly these, each found where a reader looks for it.
python3 - tree/games.pgn tree/book.bin <<'EOF' || fail "python-chess reads another tree in the book"
import sys
import chess, chess.pgn, chess.polyglot

expected = {}
with open(sys.argv[1]) as f:
    while (game := chess.pgn.read_game(f)) is not None:
        assert not game.errors, game.errors
        result = game.headers["Result"]
        board = game.board()
        for ply, move in enumerate(game.mainline_moves()):
            if ply >= 20:
                break
            mover_won = result == ("1-0" if board.turn == chess.WHITE else "0-1")
            points = 2 if mover_won else 1 if result == "1/2-1/2" else 0
            key = (chess.polyglot.zobrist_hash(board), move)
            expected[key] = expected.get(key, 0) + points
            expected.setdefault(("fen", key[0]), board.fen())
            board.push(move)

faults = 0
entries = 0
with chess.polyglot.open_reader(sys.argv[2]) as reader:
    entries = len(reader)
    for (key, move), points in expected.items():
        if key == "fen":
            continue
        board = chess.Board(expected[("fen", key)])
        found = [e for e in reader.find_all(board, minimum_weight=0) if e.move == move]
        if len(found) != 1 or found[0].weight != points:
            got = [(str(e.move), e.weight) for e in found]
            print(f"{board.fen()} {move}: {got}, want {points}")
            faults += 1
    weighted = reader.weighted_choice(chess.Board())
    if weighted.move not in (chess.Move.from_uci("e2e4"), chess.Move.from_uci("d2d4")):
        print(f"a weighted choice at the start chose {weighted.move}")
        faults += 1
moves = sum(1 for k in expected if k[0] != "fen")
if entries != moves:
    print(f"{entries} entries in the book, {moves} moves in the games")
    faults += 1
sys.exit(1 if faults else 0)
EOF

# polyglot's own reader walks the book's lines for each side: the knight promotion, both
# castlings, and the position two move orders reach, whose replies add up (e6 won 2 points,
# c6 drew 1).
(cd tree && "$polyglot" dump-book -bin book.bin -color white -out white.txt >/dev/null 2>&1)
(cd tree && "$polyglot" dump-book -bin book.bin -color black -out black.txt >/dev/null 2>&1)
for line in "4. O-O{100%}" "5. bxa8=N{100%}"; do
    grep -q -F -- "$line" tree/white.txt || fail "white's lines lack $line: $(cat tree/white.txt)"
done
for line in "5. O-O-O O-O-O{100%}" "3. c4 e6{67%}" "3. c4 c6{33%}" "trans:"; do
    grep -q -F -- "$line" tree/black.txt || fail "black's lines lack $line: $(cat tree/black.txt)"
done

[ "$failed" -eq 0 ] && echo "polyglot book: all cases passed"
exit "$failed"
