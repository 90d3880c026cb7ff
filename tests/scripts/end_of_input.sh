#!/usr/bin/env bash
# The end of standard input ends the engine, also while it analyses or ponders: an interface
# that closes the pipe must never leave an engine searching on for ever.
set -u
zobu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
: >BaseLine.pgn  # a new learn file starts empty
fail=0
check() {
    local name=$1 script=$2
    printf '%b' "$script" | timeout 60 "$zobu" >/dev/null 2>&1
    local status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: $name: exit status $status (124 = still running after 60 s)"
        fail=1
    else
        echo "ok: $name"
    fi
}
check "analysis" 'xboard\nnew\nanalyze\n'
check "pondering" 'xboard\nnew\nhard\nsd 3\ngo\n'
check "thinking on its own move" 'xboard\nnew\nst 2\ngo\n'
check "console analysis" 'new\nanalyze\n'
exit $fail
