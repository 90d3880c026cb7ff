#!/usr/bin/env bash
# Zobu as a lichess-bot engine with the default configuration's pondering, one game over xboard and
# one over UCI against lichess-bot's mock of the server (tests/clients/lichess_bot_client.py).
# Skipped (status 77) where lichess-bot, python-chess or lichess-bot's Python packages (Debian's
# python3-requests python3-yaml python3-backoff python3-rich) cannot be found.
#
# Usage: tests/scripts/lichess_bot.sh ZOBU SOURCE_DIR
set -u
zobu=${1:?usage: lichess_bot.sh ZOBU SOURCE_DIR}
source=${2:?usage: lichess_bot.sh ZOBU SOURCE_DIR}
case "$zobu" in /*) ;; *) zobu=$PWD/$zobu ;; esac
. "$source/tests/clients/find_python_chess.sh" || exit 77

# lichess-bot: $ZOBU_LICHESS_BOT, or beside python-chess in the folder it was found in.
bot=${ZOBU_LICHESS_BOT:-}
if [ -z "$bot" ]; then
    chessDir=$(python3 -c 'import chess, os; print(os.path.dirname(os.path.dirname(chess.__file__)))')
    bot=$(dirname "$chessDir")/lichess-bot
fi
if [ ! -f "$bot/test_bot/lichess.py" ]; then
    echo "skipped: lichess-bot is not beside python-chess (set ZOBU_LICHESS_BOT)"
    exit 77
fi
python=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import requests, yaml, backoff, rich, chess.engine' 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "skipped: no python3 with lichess-bot's packages (requests, yaml, backoff, rich)"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-lichess-bot.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
fail=0
for protocol in xboard uci; do
    mkdir "$work/$protocol"
    if ! timeout 300 "$python" "$source/tests/clients/lichess_bot_client.py" "$zobu" "$bot" \
        "$work/$protocol" "$protocol" >"$work/$protocol.out" 2>&1; then
        tail -n 40 "$work/$protocol.out"
        echo "FAIL: lichess-bot over $protocol"
        fail=1
    else
        grep -E '^(xboard|uci): game of' "$work/$protocol.out"
    fi
done
exit $fail
