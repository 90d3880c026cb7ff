#!/usr/bin/env bash
# The shipped data/BaseLine.pgn imports whole: every move reads back as a legal move, a fresh
# learn.dat takes every game as learnable, and the file stays consistent. A new learn file
# takes the shipped base when the directory has none, and only then; --empty-book starts empty.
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
# The input stays open until the import has ended: quit or the end of input would stop it.
source "$(dirname "$0")/engine_session.bash"
session . engine xboard "?Merged" quit
out=$(cat engine.out)
# The import at start-up says in one line how many games it took, and none had an illegal move.
grep -q "^Merged $games games, [0-9]* new positions, 0 with an illegal move$" <<<"$out" ||
    { echo "FAIL: not every game imported: $(grep '^Merged' <<<"$out")"; fail=1; }
"$check" learn.dat || fail=1

# Without a BaseLine.pgn in the directory the shipped one is imported, once, when learn.dat is
# made; --empty-book makes it empty.
# stats DIR [ARG]: "learn stats" of a run in DIR, its input held open until learn.dat exists.
stats() {
    (cd "$1" && { printf 'xboard\n'
                  for _ in $(seq 600); do [ -e learn.dat ] && break; sleep 0.05; done
                  printf 'learn stats\nquit\n'; } | timeout 60 "$zobu" ${2:+"$2"} 2>&1)
}
mkdir shipped empty
first=$(stats shipped)
grep -q "^Merged $games games" <<<"$first" || { echo "FAIL: the shipped base was not imported"; fail=1; }
grep -q "^Games learned: $games " <<<"$first" || { echo "FAIL: shipped: $(grep '^Games' <<<"$first")"; fail=1; }
again=$(stats shipped)
grep -q "^Merged" <<<"$again" && { echo "FAIL: the base was imported into an existing file"; fail=1; }
grep -q "^Games learned: $games " <<<"$again" || { echo "FAIL: the tree changed on a second run"; fail=1; }
none=$(stats empty --empty-book)
grep -q "^Games learned: 0 " <<<"$none" || { echo "FAIL: --empty-book: $(grep '^Games' <<<"$none")"; fail=1; }
exit $fail
