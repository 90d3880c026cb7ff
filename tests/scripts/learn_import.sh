#!/usr/bin/env bash
# Long imports stay under control: merge and the import of BaseLine.pgn at creation look at the
# input between games (quit, the end of input and SIGTERM stop them, "." is answered, other lines
# wait), and neither blocks on a file that is not a regular one.
# Arguments: the zobu binary, the source directory. randgame and learncheck are built beside zobu.
set -u
zobu=$(realpath "$1")
build=$(dirname "$zobu")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/engine_session.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
consistent() { "$build/learncheck" -q "$1/learn.dat" || fail "$1: learn.dat is inconsistent"; }
# has DIR TEXT...: the engine's output in DIR holds each text.
has() {
    local dir=$1 text
    shift
    for text in "$@"; do
        grep -q -F -- "$text" "$dir/engine.out" || { fail "$dir: no '$text' in: $(tail -5 "$dir/engine.out")"; return 1; }
    done
}
# run DIR INPUT: the engine in DIR on INPUT, all of it written at once.
run() {
    [ -e "$1/BaseLine.pgn" ] || [ -e "$1/learn.dat" ] || : >"$1/BaseLine.pgn"  # an empty tree
    (cd "$1" && printf '%b' "$2" | timeout -k 5 60 "$zobu" >engine.out 2>&1) || fail "$1: exit status $?"
}
mkdir games
"$build/randgame" pgn 1000 60 31 >games/big.pgn

# quit sent with the command stops the merge after its first game; so does the end of input.
for how in quit eof; do
    mkdir "$how"
    run "$how" 'quit\n'
    input='xboard\nmerge ../games/big.pgn\n'
    [ "$how" = quit ] && input+='quit\npr 0\n'
    run "$how" "$input"
    has "$how" "Merged 1 game, 60 new positions, 0 with an illegal move; stopped before the end of the file"
    grep -q "Record 0" "$how/engine.out" && fail "$how: a line after quit was executed"
    consistent "$how"
done

# "." is answered during the merge; another line waits for its end, then runs. The input stays
# open meanwhile: its end would stop the merge.
mkdir answered
run answered 'quit\n'
start_session answered
say xboard "merge ../games/big.pgn" . "?" "pr 1"
await "Record 1 " || fail "answered: pr 1 never ran"
say quit
end_session
has answered "Merging: 1 game, 60 new positions, 0 with an illegal move so far" "Merged 1000 games, "
[ "$(grep -c "^Merging: " answered/engine.out)" -eq 2 ] || fail "answered: not both . and ? answered"
tail -2 answered/engine.out | head -1 | grep -q "^Merged 1000 games" || fail "answered: pr 1 ran early"
tail -1 answered/engine.out | grep -q "^Record 1 " || fail "answered: pr 1 did not run after the merge"
consistent answered

# SIGTERM ends the merge at its next look at the input, not in the middle of a game.
mkdir terminated
run terminated 'quit\n'
start_session terminated
say xboard "merge ../games/big.pgn" .
await "Merging:" || fail "terminated: the merge did not answer"
kill -TERM "$session_pid"
await "; stopped before the end of the file" || fail "terminated: the merge went on"
end_session
consistent terminated

# A file of no games is looked at every 64 kB too: quit stops it long before its end.
mkdir junk
run junk 'quit\n'
head -c 30000000 /dev/zero | tr '\0' 'x' >junk/junk.pgn
run junk 'xboard\nmerge junk.pgn\nquit\n'
has junk "Merged 0 games, 0 new positions, 0 with an illegal move; stopped before the end of the file"

# BaseLine.pgn at creation: quit stops the import and leaves no learn.dat, so that the next run
# imports it whole.
mkdir baseline
cp games/big.pgn baseline/BaseLine.pgn
run baseline 'xboard\nquit\n'
has baseline "Merged 1 game, 60 new positions, 0 with an illegal move; stopped before the end of the file"
[ -e baseline/learn.dat ] && fail "baseline: a stopped import left learn.dat"
session baseline engine xboard "?Merged" quit
has baseline "Merged 1000 games, "
consistent baseline

# A BaseLine.pgn that is a FIFO without a writer, or a link to /dev/zero, is refused at once.
for kind in fifo zero; do
    mkdir "$kind"
    if [ "$kind" = fifo ]; then mkfifo "$kind/BaseLine.pgn"; else ln -s /dev/zero "$kind/BaseLine.pgn"; fi
    run "$kind" 'xboard\npr 1\nquit\n'
    has "$kind" "Error (not a regular file): BaseLine.pgn" "Record 1 sib 0 chd 0 fs 12 ts 28"
    consistent "$kind"
done

[ "$failed" -eq 0 ] && echo "imports: all cases passed"
exit "$failed"
