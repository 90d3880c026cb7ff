#!/usr/bin/env bash
# Zobu told its opponents by python-chess under UCI and xboard (tests/clients/opponent_client.py):
# in book mode 7 each game against a computer learned once into learn.dat and once into the
# opponent's own tree, a human's into learn.dat alone, a hostile name kept in the working
# directory. Skipped (status 77) where python-chess cannot be found.
#
# Usage: tests/scripts/python_chess_opponents.sh ZOBU SOURCE_DIR
set -u
zobu=${1:?usage: python_chess_opponents.sh ZOBU SOURCE_DIR}
source=${2:?usage: python_chess_opponents.sh ZOBU SOURCE_DIR}
case "$zobu" in /*) ;; *) zobu=$PWD/$zobu ;; esac
. "$source/tests/clients/find_python_chess.sh" || exit 77

work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-opponents.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
timeout 300 python3 "$source/tests/clients/opponent_client.py" "$zobu" "$work"
