#!/usr/bin/env bash
# One player's result in each game of PGN files, in the order of the games.
#
# Usage: tools/pgn_score.sh [--name NAME] [--count] FILE...     (NAME defaults to Zobu)
# Prints a line per game NAME played: W (won), D (drawn), L (lost) or U (no result, "*"), from
# the White, Black and Result tags; games NAME did not play are skipped. The name must match
# the tag exactly, so "Zobu" is not "Zobu-2". With --count, prints "W D L U" totals instead.

set -u
name=Zobu
count=0
while [ $# -gt 0 ]; do
    case "$1" in
        --name) name=${2:?}; shift 2 ;;
        --count) count=1; shift ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: tools/pgn_score.sh [--name NAME] [--count] FILE..." >&2; exit 2; }
awk -v name="$name" -v count="$count" '
    function tag(line) { sub(/^\[[A-Za-z]+ "/, "", line); sub(/"\][ \t\r]*$/, "", line); return line }
    /^\[Event / { white = black = "" }
    /^\[White / { white = tag($0) }
    /^\[Black / { black = tag($0) }
    /^\[Result / {
        result = tag($0)
        side = (white == name) ? 1 : (black == name) ? -1 : 0
        if (side == 0) next
        if (result == "1/2-1/2") r = "D"
        else if (result == "1-0") r = side > 0 ? "W" : "L"
        else if (result == "0-1") r = side < 0 ? "W" : "L"
        else r = "U"
        n[r]++
        if (!count) print r
    }
    END { if (count) print n["W"] + 0, n["D"] + 0, n["L"] + 0, n["U"] + 0 }' "$@"
