#!/usr/bin/env bash
# Runs threaded searches under ThreadSanitizer: a Debug build (every make and take back checks the
# whole state) with -fsanitize=thread, driven through a few sessions that use helper threads the
# ways the engine does: several games' moves in a row with 2 and 4 threads, analysis stopped by
# "exit" and followed by "new" (which clears the tables the helpers write), a search stopped by
# the clock, and "quit" and the end of input in the middle of a threaded search.
#
# Usage: tools/tsan.sh [BUILD_DIR]     (default build-tsan; configured and built when needed)
# The transposition and pawn tables are read and written with relaxed atomics by design; any
# other sharing shows as a report. Exit status 0 when every session ended cleanly without a
# report, 1 otherwise. Not part of the test suite: the build alone takes minutes.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZOBU_TSAN=ON >/dev/null || exit 1
cmake --build "$build" -j "${JOBS:-6}" --target zobu >/dev/null || exit 1
zobu=$build/zobu
work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-tsan.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1"
fail=0

# session NAME SECONDS: runs Zobu on the script read from standard input (a line "sleep S" pauses
# the input for S seconds), in a fresh directory; fails on a report, a bad exit or a hang.
session() {
    local name=$1 limit=$2 dir=$work/$1
    mkdir -p "$dir"
    (
        cd "$dir" || exit 1
        while IFS= read -r line; do
            case "$line" in
                sleep\ *) sleep "${line#sleep }" ;;
                *) printf '%s\n' "$line" ;;
            esac
        done | timeout "$limit" "$zobu" >"$dir/out.txt" 2>"$dir/err.txt"
    )
    local status=$? reports
    reports=$(grep -c "WARNING: ThreadSanitizer" "$dir/err.txt")
    if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
        echo "FAIL: $name: exit status $status (124 = hung), $reports reports; see below"
        sed -n '1,80p' "$dir/err.txt"
        fail=1
    else
        echo "ok: $name ($(grep -c '^move ' "$dir/out.txt") moves)"
    fi
}

# Moves in a row, the engine playing both sides, with a hand-over of the root before each.
session "moves with 4 threads" 600 <<'IN'
xboard
new
cores 4
sd 7
force
setboard r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9
go
sleep 20
go
sleep 20
go
sleep 20
quit
IN
session "moves with 2 threads, then 1" 600 <<'IN'
xboard
new
cores 2
sd 6
go
sleep 15
go
sleep 15
cores 1
go
sleep 10
quit
IN
# Stopped by the interface, then a new game clears the tables while the helpers wait.
session "analysis stopped, new game" 300 <<'IN'
xboard
new
cores 3
analyze
sleep 8
exit
new
cores 4
analyze
sleep 5
exit
quit
IN
# Stopped by the clock.
session "a timed move" 300 <<'IN'
xboard
new
cores 4
level 0 0:05 0.1
time 300
otim 300
go
sleep 15
quit
IN
session "quit during a threaded search" 120 <<'IN'
xboard
new
cores 4
analyze
sleep 5
quit
IN
session "end of input during a threaded search" 120 <<'IN'
xboard
new
cores 4
analyze
sleep 5
IN
exit $fail
