#!/usr/bin/env bash
# Every variation Zobu prints replayed by python-chess, under UCI and the xboard protocol
# (tests/clients/variations_client.py). Skipped (status 77) where python-chess cannot be found.
#
# Usage: tests/scripts/python_chess_variations.sh ZOBU SOURCE_DIR
set -u
zobu=${1:?usage: python_chess_variations.sh ZOBU SOURCE_DIR}
source=${2:?usage: python_chess_variations.sh ZOBU SOURCE_DIR}
case "$zobu" in /*) ;; *) zobu=$PWD/$zobu ;; esac
. "$source/tests/clients/find_python_chess.sh" || exit 77

work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-pychess.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
: >"$work/BaseLine.pgn"  # an empty tree: nothing to import, no book
timeout 300 python3 "$source/tests/clients/variations_client.py" "$zobu" "$work"
