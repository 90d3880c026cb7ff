#!/usr/bin/env bash
# A series of games between Zobu and one opponent under xboard, in parallel lanes, with Zobu's
# score, the Elo difference it shows and every problem the games' checks found.
#
# Usage: tools/match.sh [options] [ZOBU]     (ZOBU defaults to build/zobu)
#   -n, --games N          games in all (default 20)
#   -j, --lanes L          lanes side by side (default 2): each is one tests/e2e/gui_match.sh run
#                          of about N/L games on its own display, in its own directories, so
#                          each lane's Zobu learns only from its own games
#   -l, --level "M B I"    time control as in the level command (default "0 0:10 0.1")
#   -o, --opponent NAME    fairymax (default), phalanx, gnuchess, hoichess, stockfish,
#                          stockfish:ELO or zobu (see gui_match.sh)
#       --opponent-binary PATH   the opponent's program; for zobu another Zobu binary, e.g.
#                          a build with other settings against this one
#   -f, --first NAME       zobu (default) or zobu-uci (Zobu in UCI mode behind polyglot)
#   -p, --ponder           let the engines think on the opponent's time
#       --zobu-learning on|off   on (default): Zobu learns and uses its book; off: neither
#       --quit-delay MS    xboard waits MS ms between a lane's last result and quit (default 0)
#       --out DIR          every lane's PGN and logs (lane-N/, lane-N.txt), kept (default: a new
#                          directory under /tmp)
#       --pgn FILE         also write all games, lane after lane, to FILE (always in
#                          OUT/games.pgn)
#
# Zobu's colours alternate within a lane, starting with white, so give each lane an even number
# of games. The score is that of the player named "Zobu" (the second Zobu is "Zobu-2"). Problems
# are those gui_match reports: Zobu's fail its lane, the opponent's are listed apart. Clocks:
# tools/clock_report.sh OUT. Exit status 0 when every lane passed its checks, 1 when one failed,
# 2 on bad usage.

set -u
root=$(cd "$(dirname "$0")/.." && pwd)
match=$root/tests/e2e/gui_match.sh
games=20
lanes=2
level="0 0:10 0.1"
opponent=fairymax
opponentBinary=""
first=zobu
ponder=0
learning=on
quitDelay=0
out=""
pgnCopy=""
zobu=$root/build/zobu

usage() { sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//'; exit "$1"; }
while [ $# -gt 0 ]; do
    case "$1" in
        -n|--games) games=${2:?}; shift 2 ;;
        -j|--lanes) lanes=${2:?}; shift 2 ;;
        -l|--level) level=${2:?}; shift 2 ;;
        -o|--opponent) opponent=${2:?}; shift 2 ;;
        --opponent-binary) opponentBinary=${2:?}; shift 2 ;;
        -f|--first) first=${2:?}; shift 2 ;;
        -p|--ponder) ponder=1; shift ;;
        --zobu-learning) learning=${2:?}; shift 2 ;;
        --quit-delay) quitDelay=${2:?}; shift 2 ;;
        --out) out=${2:?}; shift 2 ;;
        --pgn) pgnCopy=${2:?}; shift 2 ;;
        -h|--help) usage 0 ;;
        -*) echo "match.sh: unknown option $1" >&2; usage 2 ;;
        *) zobu=$1; shift ;;
    esac
done
for n in "$games" "$lanes"; do
    case "$n" in ''|*[!0-9]*|0) echo "match.sh: games and lanes must be positive numbers" >&2; exit 2 ;; esac
done
[ "$lanes" -le "$games" ] || lanes=$games
case "$first" in zobu|zobu-uci) ;; *) echo "match.sh: first must be zobu or zobu-uci" >&2; exit 2 ;; esac
[ -x "$zobu" ] || { echo "match.sh: no Zobu binary at $zobu" >&2; exit 2; }
zobu=$(realpath "$zobu")
[ -z "$opponentBinary" ] || opponentBinary=$(realpath "$opponentBinary")
out=${out:-$(mktemp -d /tmp/zobu-match-XXXXXX)}
mkdir -p "$out" || exit 2
out=$(realpath "$out")
rm -rf "$out"/lane-* "$out/games.pgn"

laneArgs=(-l "$level" -o "$opponent" -f "$first" --zobu-learning "$learning" --quit-delay "$quitDelay")
[ -n "$opponentBinary" ] && laneArgs+=(--opponent-binary "$opponentBinary")
[ "$ponder" -eq 1 ] && laneArgs+=(-p)

echo "match: $games games of Zobu against $opponent in $lanes lanes, level \"$level\"," \
     "ponder $([ "$ponder" -eq 1 ] && echo on || echo off), learning $learning, output in $out"
start=$(date +%s)
for ((n = 1; n <= lanes; n++)); do
    count=$(( games / lanes + (n <= games % lanes ? 1 : 0) ))
    [ $((count % 2)) -eq 0 ] || echo "match: note: lane $n plays $count games, one more with Zobu white"
    (
        bash "$match" -n "$count" "${laneArgs[@]}" --out "$out/lane-$n" "$zobu" >"$out/lane-$n.txt" 2>&1
        echo $? >"$out/lane-$n.rc"
    ) &
done
wait
seconds=$(( $(date +%s) - start ))

# --- Games and score ------------------------------------------------------------------------------
for ((n = 1; n <= lanes; n++)); do
    [ -f "$out/lane-$n/games.pgn" ] && cat "$out/lane-$n/games.pgn"
done >"$out/games.pgn"
[ -n "$pgnCopy" ] && cp "$out/games.pgn" "$pgnCopy"

for ((n = 1; n <= lanes; n++)); do
    sed -n "s/^game /lane $n game /p" "$out/lane-$n.txt"
done

# Wins, draws, losses and unfinished games of the player named Zobu.
read -r wins draws losses unfinished < <(bash "$root/tools/pgn_score.sh" --count "$out/games.pgn")
played=$((wins + draws + losses))

echo
echo "match: $played games with a result in ${seconds}s$([ "$unfinished" -gt 0 ] && echo ", $unfinished without")"
if [ "$played" -gt 0 ]; then
    echo "Zobu against $opponent${opponentBinary:+ ($opponentBinary)}: $(bash "$root/tools/elo.sh" "$wins" "$draws" "$losses")"
fi

# --- Problems -------------------------------------------------------------------------------------
failedLanes=0
: >"$out/problems.log"
for ((n = 1; n <= lanes; n++)); do
    rc=$(cat "$out/lane-$n.rc" 2>/dev/null || echo none)
    [ "$rc" = 0 ] || failedLanes=$((failedLanes + 1))
    [ "$rc" = 0 ] || [ "$rc" = 1 ] || echo "lane $n: gui_match ended with status $rc" >>"$out/problems.log"
    sed -n "s/^FAIL: /lane $n: Zobu: /p; s/^note: opponent fault: /lane $n: opponent: /p" \
        "$out/lane-$n.txt" >>"$out/problems.log"
    grep -q '^gui_match: [0-9]* games in' "$out/lane-$n.txt" ||
        tail -n 3 "$out/lane-$n.txt" | sed "s/^/lane $n: did not finish: /" >>"$out/problems.log"
done
tally() {  # tally SIDE: problems of Zobu or of the opponent, by kind
    local lines
    lines=$(grep "^lane [0-9]*: $1: " "$out/problems.log")
    count() { grep -ciE "$1" <<<"$lines" || true; }
    printf 'illegal moves %s, time losses %s, false claims %s, crashes in play %s, failed exits %s' \
        "$(count 'illegal|refused a move|took a move for a command')" "$(count 'on time|forfeit')" \
        "$(count 'false .*claim')" \
        "$(grep -viE ' at quit$' <<<"$lines" | grep -ciE 'exited|not running|did not leave|killed|disconnect|crash')" \
        "$(count 'exited with status .* at quit$|still running after xboard quit')"
    [ "$1" = Zobu ] && printf ', games not learned %s' "$(count 'learned [0-9]* of')"
    echo
}
echo "problems of Zobu:         $(tally Zobu)"
echo "problems of the opponent: $(tally opponent)"
if [ -s "$out/problems.log" ]; then
    sed 's/^/  /' "$out/problems.log"
fi
echo "match: $failedLanes of $lanes lanes failed a check; PGN in $out/games.pgn"
[ "$failedLanes" -eq 0 ]
