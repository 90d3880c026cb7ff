#!/usr/bin/env bash
# The arithmetic of the match tools, without playing a game: the Elo and error of tools/elo.sh on
# a table of W/D/L with answers worked out by hand, Zobu's results read from a PGN by
# tools/pgn_score.sh, and tools/clock_report.sh on a made-up xboard debug log.
# Arguments: the zobu binary (unused), the source directory.
set -u
source=${2:?usage: match_tools.sh ZOBU SOURCE_DIR}
tools=$source/tools
failed=0
expect() {  # expect WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then echo "ok: $1"
    else printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"; failed=1; fi
}
work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-match-tools.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# --- Elo and its error ------------------------------------------------------------------------
# W D L | fields. 5-0-5: s = 0.5, SE = sqrt(0.25 / 10) = 0.1581, s + 1.96 SE = 0.8099, Elo 251.8.
# 6-2-2: s = 0.7, variance (6 * 0.09 + 2 * 0.04 + 2 * 0.49) / 10 = 0.16, SE 0.1265, bounds 0.452
# and 0.948. All draws: no spread, no error. A clean sweep or a whitewash: infinite.
while IFS='|' read -r counts want; do
    expect "elo.sh $counts" "$want" "$(bash "$tools/elo.sh" --fields $counts)"
done <<'EOF'
5 0 5|games=10 score=0.5000 elo=0.0 low=-251.8 high=251.8 error=251.8
6 2 2|games=10 score=0.7000 elo=147.2 low=-33.4 high=504.0 error=268.7
2 2 6|games=10 score=0.3000 elo=-147.2 low=-504.0 high=33.4 error=268.7
30 40 30|games=100 score=0.5000 elo=0.0 low=-53.2 high=53.2 error=53.2
13 5 2|games=20 score=0.7750 elo=214.8 low=91.3 high=428.1 error=168.4
0 10 0|games=10 score=0.5000 elo=0.0 low=0.0 high=0.0 error=0.0
10 0 0|games=10 score=1.0000 elo=inf low=inf high=inf error=inf
0 0 3|games=3 score=0.0000 elo=-inf low=-inf high=-inf error=inf
EOF
# The difference of two independent series: 147.2 - 0 = 147.2, sqrt(134.35^2 + 251.8^2) = 368.3
# with the half-widths of 6-2-2 and 5-0-5.
expect "elo.sh diff" "elo=147.2 error=368.3" "$(bash "$tools/elo.sh" --fields diff 6 2 2 5 0 5)"
expect "elo.sh diff with a sweep" "elo=inf error=inf" "$(bash "$tools/elo.sh" --fields diff 4 0 0 5 0 5)"
bash "$tools/elo.sh" 0 0 0 2>/dev/null
expect "elo.sh refuses no games" 2 $?
bash "$tools/elo.sh" 1 x 2 2>/dev/null
expect "elo.sh refuses a word" 2 $?

# --- Zobu's results from a PGN ---------------------------------------------------------------
# Zobu white and black, a draw, an unfinished game, a game of Zobu-2 that is not Zobu's.
game() {  # game WHITE BLACK RESULT
    printf '[Event "test"]\n[White "%s"]\n[Black "%s"]\n[Result "%s"]\n\n1. e4 e5 %s\n\n' "$1" "$2" "$3" "$3"
}
{
    game Zobu Peer 1-0; game Peer Zobu 1-0; game Zobu Peer 0-1; game Peer Zobu 0-1
    game Zobu Peer 1/2-1/2; game Peer Zobu '*'; game Zobu-2 Peer 1-0
} >"$work/games.pgn"
expect "pgn_score per game" "W L L W D U" "$(bash "$tools/pgn_score.sh" "$work/games.pgn" | tr '\n' ' ' | sed 's/ $//')"
expect "pgn_score totals" "2 1 2 1" "$(bash "$tools/pgn_score.sh" --count "$work/games.pgn")"
expect "pgn_score of another name" "W" "$(bash "$tools/pgn_score.sh" --name Zobu-2 "$work/games.pgn")"

# --- The clock report ------------------------------------------------------------------------
# Zobu is the second engine (the slots file says so). Game 1: 85 moves, its clock 10 s less 0.1 s a
# move: 6.00 s at move 40, 2.10 s at move 79, 1.50 s at move 85. Game 2: 30 moves with a dip to
# 0.40 s at move 20. Game 3: 45 moves, 3.00 s at move 40. The first engine's clock and "otim"
# lines must not count.
mkdir -p "$work/series/lane-1" "$work/series/lane-2"
printf 'first fairymax Fairy-Max\nsecond zobu Zobu\n' >"$work/series/lane-1/slots"
printf 'first fairymax Fairy-Max\nsecond zobu Zobu\n' >"$work/series/lane-2/slots"
awk 'BEGIN {
    print "New game (1): fairymax-zobu (w)"
    for (m = 1; m <= 85; m++) {
        printf "%d >first : time 1\n%d >second: otim 2\n%d >second: time %d\n%d <second: move a2a3\n", m, m, m, 1000 - 10 * m, m
    }
    print "New game (2): fairymax-zobu (b)"
    for (m = 1; m <= 30; m++) printf "%d >second: time %d\n", m, m == 20 ? 40 : 900
}' >"$work/series/lane-1/xboard.debug"
awk 'BEGIN {
    print "New game (1): fairymax-zobu (w)"
    for (m = 1; m <= 45; m++) printf "%d >second: time %d\n", m, m == 40 ? 300 : 700
}' >"$work/series/lane-2/xboard.debug"
report=$(bash "$tools/clock_report.sh" "$work/series")
expect "clock report, a long game" \
    "lane-1 game 1: 85 moves, clock at move 40 6.00 s, lowest before move 80 2.10 s, lowest 1.50 s" \
    "$(sed -n 1p <<<"$report")"
expect "clock report, a game in time trouble" \
    "lane-1 game 2: 30 moves, clock at move 40 -, lowest before move 80 0.40 s, lowest 0.40 s  BELOW 0.5 s" \
    "$(sed -n 2p <<<"$report")"
expect "clock report, the total" \
    "total: 3 games, median clock at move 40 4.50 s (2 games reached it), lowest before move 80 0.40 s, lowest 0.40 s, 1 games below 0.5 s before move 80" \
    "$(sed -n 4p <<<"$report")"
expect "clock report, the slot given by hand" \
    "lane-1 game 1: 85 moves, clock at move 40 0.01 s, lowest before move 80 0.01 s, lowest 0.01 s  BELOW 0.5 s" \
    "$(bash "$tools/clock_report.sh" --slot first "$work/series" | sed -n 1p)"
bash "$tools/clock_report.sh" "$work/nothing-here" 2>/dev/null
expect "clock report without a log" 2 $?

exit "$failed"
