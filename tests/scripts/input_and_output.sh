#!/usr/bin/env bash
# What a search reads and writes while it runs: every line waiting is read at each look at the
# input (a flood of isready during go infinite is answered, and the stop behind it ends the
# search), and a standard output whose reader has gone ends the engine, as the end of input does,
# whatever it was doing: searching, analysing, counting or waiting for a line. A termination
# signal stops the bench.
# Arguments: the zobu binary, the source directory.
set -u
zobu=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/engine_session.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# 10,000 isready sent during go infinite, then stop: every one answered, then the bestmove.
mkdir flood
start_session flood
say uci "setoption name OwnBook value false" "position startpos" "go infinite"
await "info depth 3 " || fail "flood: the search did not start"
yes isready | head -n 10000 >&7
say stop
await bestmove || fail "flood: no bestmove after stop"
say quit
end_session || fail "flood: exit status $?"
ready=$(grep -c '^readyok$' flood/engine.out)
[ "$ready" -eq 10000 ] || fail "flood: $ready readyok for 10000 isready"
[ "$(grep -c '^bestmove ' flood/engine.out)" -eq 1 ] || fail "flood: not one bestmove"

# The engine's output read by "head -1", its input held open: each run must end by itself once
# the reader has gone (timeout only turns a run that never ends into a failure).
mkdir closed
: >closed/BaseLine.pgn
mkfifo closed/in
check_closed() {
    local what=$1 input=$2
    (cd closed && timeout -k 5 60 "$zobu" <in | head -n 1 >/dev/null; exit "${PIPESTATUS[0]}") &
    local pid=$!
    exec 8>closed/in
    printf '%b' "$input" >&8
    wait "$pid"
    local status=$?
    exec 8>&-
    [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "closed: $what went on with no reader"
}
check_closed "go infinite" 'uci\nposition startpos\ngo infinite\n'
check_closed "analyze" 'xboard\nanalyze\n'
check_closed "a long perft" 'xboard\nperft 9\n'
check_closed "an idle xboard engine" 'xboard\n'
check_closed "an idle console" 'force\n'

# A termination signal stops the bench, which reads no input, before its next position: the
# engine starts with the signal already pending (blocked, it survives exec), so the bench meets
# it at once, and the engine then dies of it.
if command -v python3 >/dev/null; then
    mkdir bench
    : >bench/BaseLine.pgn
    pending='import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
os.kill(os.getpid(), signal.SIGTERM)
os.execv(sys.argv[1], sys.argv[1:])'
    (cd bench && printf 'xboard\nbench\n' |
        timeout -k 5 120 python3 -c "$pending" "$zobu" >engine.out 2>&1)
    status=$?
    [ "$status" -eq 143 ] || fail "bench: exit status $status, not 143"
    grep -q "^Stopped$" bench/engine.out || fail "bench: not stopped: $(tail -2 bench/engine.out)"
    grep -q "^Nodes searched" bench/engine.out && fail "bench: a count after the signal"
fi

[ "$failed" -eq 0 ] && echo "input and output: all cases passed"
exit "$failed"
