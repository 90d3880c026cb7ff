#!/usr/bin/env bash
# Long imports run as scripts expect: merge and the import of BaseLine.pgn at creation run to the
# end of their file whatever is queued behind them (quit and the end of input too: those lines
# wait and run after, in order), "." is answered meanwhile, SIGTERM stops them between games,
# and neither blocks on a file that is not a regular one.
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

# quit sent with the command waits for the whole merge; so does the end of input. A line after
# quit never runs.
for how in quit eof; do
    mkdir "$how"
    run "$how" 'quit\n'
    input='xboard\nmerge ../games/big.pgn\n'
    [ "$how" = quit ] && input+='quit\npr 0\n'
    run "$how" "$input"
    has "$how" "Merged 1000 games, "
    grep -q "stopped before" "$how/engine.out" && fail "$how: the merge was stopped"
    grep -q "Record 0" "$how/engine.out" && fail "$how: a line after quit was executed"
    consistent "$how"
done

# A script's merge and learn stats: the report and the tree say what learn.dat holds.
mkdir stats
run stats 'merge ../games/big.pgn\nlearn stats\nquit\n'
has stats "Merged 1000 games, " "Games learned: 1000 "
consistent stats
# Without a learn file the games are not read at all, rather than counted and kept nowhere.
mkdir nofile
echo "no learn file" >nofile/learn.dat
run nofile 'merge ../games/big.pgn\nquit\n'
has nofile "Error (no learn file): ../games/big.pgn"
grep -q "^Merged" nofile/engine.out && fail "nofile: games reported merged into no file"

# "." is answered during the merge; another line waits for its end, then runs. The input stays
# open meanwhile.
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

# SIGTERM ends the merge at its next look at the input, not in the middle of a game; the line
# kept meanwhile still runs, then the signal ends the engine. The engine is held stopped while
# the merge and the signal are sent, so that the signal is there when the merge begins.
mkdir terminated
run terminated 'quit\n'
start_session terminated
say xboard "ping 1"
await "pong 1" || fail "terminated: no pong"
engine=$(pgrep -P "$session_pid")
kill -STOP "$engine"
say "merge ../games/big.pgn" "pr 1"
kill -TERM "$engine"
kill -CONT "$engine"
await "Record 1 " || fail "terminated: pr 1 never ran"
end_session
has terminated "Merged 1 game, 60 new positions, 0 with an illegal move; stopped before the end of the file"
tail -1 terminated/engine.out | grep -q "^Record 1 " || fail "terminated: pr 1 did not run last"
consistent terminated

# A file of no games is looked at every 64 kB too: "." is answered inside it, and quit waits.
mkdir junk
run junk 'quit\n'
head -c 30000000 /dev/zero | tr '\0' 'x' >junk/junk.pgn
run junk 'xboard\nmerge junk.pgn\n.\nquit\n'
has junk "Merging: 0 games, 0 new positions, 0 with an illegal move so far" \
    "Merged 0 games, 0 new positions, 0 with an illegal move"
grep -q "stopped before" junk/engine.out && fail "junk: the merge was stopped"

# BaseLine.pgn at creation is imported whole, whatever waits behind it, in every mode: the
# README's own console example, xboard and UCI all leave a learn.dat of the 1000 games.
for mode in console xboard uci; do
    mkdir "baseline_$mode"
    cp games/big.pgn "baseline_$mode/BaseLine.pgn"
done
run baseline_console 'e2e4\nd7d5\nperft 1\n'
has baseline_console "Merged 1000 games, " "Nodes searched: 31"
run baseline_xboard 'xboard\nquit\n'
has baseline_xboard "feature done=0" "Merged 1000 games, "
run baseline_uci 'uci\nisready\nquit\n'
has baseline_uci "info string Merged 1000 games, " "uciok" "readyok"
for mode in console xboard uci; do
    grep -q "stopped before" "baseline_$mode/engine.out" && fail "baseline_$mode: import stopped"
    consistent "baseline_$mode"
done
session baseline_xboard again xboard "learn stats" "?Games learned" quit
grep -q "Games learned: 1000 " baseline_xboard/again.out || fail "baseline: the tree is not whole"
grep -q "^Merged" baseline_xboard/again.out && fail "baseline: imported again"

# SIGTERM stops the import at creation and leaves no learn.dat, so that the next run imports it
# whole; the line waiting still runs. The engine starts with the signal already pending (blocked,
# it survives exec), so the import finds it at its first look, however fast the machine is.
if command -v python3 >/dev/null; then
mkdir import_terminated
cp games/big.pgn import_terminated/BaseLine.pgn
pending='import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
os.kill(os.getpid(), signal.SIGTERM)
os.execv(sys.argv[1], sys.argv[1:])'
(cd import_terminated && printf 'xboard\npr 1\n' |
    timeout -k 5 60 python3 -c "$pending" "$zobu" >engine.out 2>&1)
status=$?
[ "$status" -eq 143 ] || fail "import_terminated: exit status $status, not 143"
has import_terminated "Merged 1 game, 60 new positions, 0 with an illegal move; stopped before the end of the file" \
    "Error (no such record): 1"
[ -e import_terminated/learn.dat ] && fail "import_terminated: a stopped import left learn.dat"
fi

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
