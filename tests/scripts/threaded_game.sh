#!/usr/bin/env bash
# A whole game under xboard with Zobu searching on four threads (tools/with_cores.py sends it
# "cores 4"), against Fairy-Max at ten seconds plus 0.1 s a move: every check of
# tests/e2e/gui_match.sh must pass. Exit status 77 (skipped) when xboard or its display cannot be
# had.
set -u
zobu=$(realpath "$1")
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ZOBU_CORES=4 ZOBU_BINARY=$zobu bash "$source/tests/e2e/gui_match.sh" -n 2 -l "0 0:10 0.1" \
    "$source/tools/with_cores.py" >"$work/match.txt" 2>&1 </dev/null
status=$?
case "$status" in
    0) echo "ok: two games under xboard with 4 threads" ;;
    77) echo "skip: xboard or Xvfb missing"; exit 77 ;;
    *) echo "FAIL: games under xboard with 4 threads (gui_match status $status):"
       cat "$work/match.txt"; exit 1 ;;
esac
