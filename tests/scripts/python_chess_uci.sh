#!/usr/bin/env bash
# Zobu under python-chess's UCI support (tests/clients/uci_client.py): a game on clocks, analyses,
# a game that ends in mate learned, a game at the weakest strength level, and games with pondering
# whose guesses miss and hit, each learned once. Skipped (status 77) where python-chess cannot be
# found.
#
# Usage: tests/scripts/python_chess_uci.sh ZOBU SOURCE_DIR
set -u
zobu=${1:?usage: python_chess_uci.sh ZOBU SOURCE_DIR}
source=${2:?usage: python_chess_uci.sh ZOBU SOURCE_DIR}
case "$zobu" in /*) ;; *) zobu=$PWD/$zobu ;; esac
. "$source/tests/clients/find_python_chess.sh" || exit 77

work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-pychess.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
timeout 300 python3 "$source/tests/clients/uci_client.py" "$zobu" "$work"
