#!/usr/bin/env bash
# Threaded searches end with the process: "quit" or the end of input in the middle of a search of
# several threads ends the engine at once, however deep the helpers are.
set -u
zobu=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0

# ends NAME SCRIPT: the script (a line "sleep S" pauses it) must leave Zobu with status 0 within
# 20 seconds; the searches it starts would run for ever.
ends() {
    local name=$1 script=$2
    while IFS= read -r line; do
        case "$line" in
            sleep\ *) sleep "${line#sleep }" ;;
            *) printf '%s\n' "$line" ;;
        esac
    done <<<"$script" | timeout -k 5 20 "$zobu" >/dev/null 2>&1
    local status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: $name: exit status $status (124 or 137 = still running after 20 s)"
        fail=1
    else
        echo "ok: $name"
    fi
}
ends "quit during analysis with 4 threads" $'xboard\nnew\ncores 4\nanalyze\nsleep 2\nquit'
ends "quit during a move's search with 3 threads" $'xboard\nnew\ncores 3\nsd 60\ngo\nsleep 2\nquit'
ends "end of input during analysis with 4 threads" $'xboard\nnew\ncores 4\nanalyze\nsleep 2'
ends "end of input while pondering with 2 threads" $'xboard\nnew\ncores 2\nhard\nsd 3\ngo\nsleep 2'
exit $fail
