#!/usr/bin/env bash
# Two games of Zobu in UCI mode, behind Debian's polyglot, against Fairy-Max under xboard at 20
# seconds a side: the suite's check that a UCI interface can play whole games with Zobu.
# Arguments: the zobu binary, the source directory.
set -u
zobu=${1:?usage: gui_match_uci.sh ZOBU SOURCE_DIR}
source=${2:?usage: gui_match_uci.sh ZOBU SOURCE_DIR}

bash "$source/tests/e2e/gui_match.sh" --games 2 --level "0 0:20 0" --first zobu-uci \
    --opponent fairymax "$zobu"
rc=$?
if [ "$rc" -eq 77 ]; then
    echo "skipped: xboard, Xvfb, polyglot or Fairy-Max are missing and cannot be installed"
    exit 77
fi
exit "$rc"
