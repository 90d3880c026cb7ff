#!/usr/bin/env bash
# The shipped data/BaseLine.pgn imports whole: every move reads back as a legal move, a fresh
# learn.dat takes every game as learnable, and the file stays consistent.
# Arguments: the zobu binary, the source directory. The tools are built beside zobu.
set -u
zobu=$(realpath "$1")
source=$(realpath "$2")
tool=$(dirname "$zobu")/baseline_games
check=$(dirname "$zobu")/learncheck
pgn=$source/data/BaseLine.pgn
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0

stats=$("$tool" stats "$pgn" 2>&1) || { echo "FAIL: moves of $pgn do not read back:"; echo "$stats"; exit 1; }
echo "$stats"
games=$(grep -c '^\[Result ' "$pgn")
drawn=$(grep -c '^\[Result "1/2-1/2"\]' "$pgn")
[ "$drawn" -lt "$games" ] || { echo "FAIL: no decisive game"; fail=1; }
[ "$(grep -c '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]' "$pgn")" -eq "$games" ] ||
    { echo "FAIL: a game has a result the import skips"; fail=1; }

cp "$pgn" BaseLine.pgn
out=$(printf 'quit\n' | "$zobu" 2>&1)
# The import reports every game but the last, at 60 plies unless the game ended sooner.
reported=$(grep -c '^Game = ' <<<"$out")
[ "$reported" -eq $((games - 1)) ] || { echo "FAIL: $reported games reported, expected $((games - 1))"; fail=1; }
if grep -q 'Not learning' <<<"$out"; then echo "FAIL: the import refused a game"; fail=1; fi
"$check" learn.dat || fail=1
exit $fail
