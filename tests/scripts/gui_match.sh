#!/usr/bin/env bash
# Two games of Zobu against Fairy-Max under xboard at 30 seconds a side; the suite's real-use check.
# Arguments: the zobu binary, the source directory.
set -u
zobu=${1:?usage: gui_match.sh ZOBU SOURCE_DIR}
source=${2:?usage: gui_match.sh ZOBU SOURCE_DIR}

bash "$source/tests/e2e/gui_match.sh" --games 2 --level "0 0:30 0" --opponent fairymax "$zobu"
rc=$?
if [ "$rc" -eq 77 ]; then
    # Only a machine that cannot install xboard, Xvfb and Fairy-Max gets here.
    echo "skipped: xboard, Xvfb or Fairy-Max are missing and cannot be installed"
    exit 77
fi
exit "$rc"
