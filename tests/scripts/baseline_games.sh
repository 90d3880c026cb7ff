#!/usr/bin/env bash
# The baseline game maker against Stockfish at a few milliseconds a move: the games it writes are
# read back whole by its import-style reader and learned by the engine. Skipped without Stockfish.
# Arguments: the zobu binary, the source directory. The tools are built beside zobu.
set -u
zobu=$(realpath "$1")
tool=$(dirname "$zobu")/baseline_games
check=$(dirname "$zobu")/learncheck
engine=${STOCKFISH:-/usr/games/stockfish}
[ -x "$engine" ] || { echo "skipped: no Stockfish at $engine"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0

"$tool" 3 7 "$engine" 20 5 >BaseLine.pgn 2>log.txt || { echo "FAIL: the tool failed"; cat log.txt; exit 1; }
cat log.txt
[ "$(grep -c '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]' BaseLine.pgn)" -eq 3 ] || { echo "FAIL: not 3 finished games"; fail=1; }
[ "$(grep -c '^\[Round "[123]"\]' BaseLine.pgn)" -eq 3 ] || { echo "FAIL: rounds are not 1..3"; fail=1; }
"$tool" stats BaseLine.pgn || { echo "FAIL: the games do not read back"; fail=1; }
# The input stays open until the import has ended: quit or the end of input would stop it.
source "$(dirname "$0")/engine_session.bash"
session . engine xboard "?Merged" quit
out=$(cat engine.out)
grep -q "^Merged 3 games, [0-9]* new positions, 0 with an illegal move$" <<<"$out" ||
    { echo "FAIL: the import did not take the games: $(grep '^Merged' <<<"$out")"; fail=1; }
"$check" learn.dat || fail=1
exit $fail
