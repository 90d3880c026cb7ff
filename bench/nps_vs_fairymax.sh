#!/usr/bin/env bash
# Nodes per second of Zobu and of Fairy-Max, side by side on the same positions in one run.
#
# Usage: bench/nps_vs_fairymax.sh [--time SEC] [--rounds N] [ZOBU]
#   --time SEC    analyse each position for SEC seconds ("analyze", then "exit"; default 3)
#   --rounds N    go through the positions N times, the engines taking turns (default 1)
#   ZOBU          the engine binary (default build/zobu)
# Both engines run one search thread under the xboard protocol, one fresh process per position
# (Zobu in an empty directory, so no learn tree answers from its book). Each search's speed is
# the nodes and centiseconds of its last thinking line: a fixed time, not a fixed depth, because
# the two engines count depth differently. Prints one line per position and engine,
# then the medians.
set -u

thinkTime=3
rounds=1
zobu=""
while [ $# -gt 0 ]; do
    case "$1" in
        --time) thinkTime=${2:?}; shift 2 ;;
        --rounds) rounds=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "nps_vs_fairymax: unknown option $1" >&2; exit 2 ;;
        *) zobu=$1; shift ;;
    esac
done
zobu=${zobu:-build/zobu}
[ -x "$zobu" ] || { echo "nps_vs_fairymax: no Zobu binary at $zobu" >&2; exit 2; }
zobu=$(cd "$(dirname "$zobu")" && pwd)/$(basename "$zobu")
fairymax=$(command -v fairymax || { [ -x /usr/games/fairymax ] && echo /usr/games/fairymax; })
if [ -z "$fairymax" ]; then
    echo "nps_vs_fairymax: Fairy-Max is missing (apt-get install fairymax)" >&2
    exit 2
fi

# Openings, middle games and endings; castling rights agree with the men on their home squares
# and no en passant square is set, because Fairy-Max is given each position by edit commands.
positions=(
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
    "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQ - 0 6"
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 b - - 0 13"
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1"
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8"
    "4r1k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-nps.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

# Edit-mode commands that set up FEN placement $1 for an engine without setboard.
editCommands() {
    local placement=${1%% *} side rank=8 file=0 c n files=abcdefgh
    side=$(cut -d' ' -f2 <<<"$1")
    echo new
    echo force
    # The edit command keeps the side to move: one move hands it to black.
    [ "$side" = b ] && echo a2a3
    echo edit
    echo "#"
    local white=() black=()
    local i
    for ((i = 0; i < ${#placement}; i++)); do
        c=${placement:i:1}
        case "$c" in
            /) rank=$((rank - 1)); file=0; continue ;;
            [1-8]) file=$(( ${file:-0} + c )); continue ;;
        esac
        n=${files:${file:-0}:1}$rank
        case "$c" in
            [PNBRQK]) white+=("$c$n") ;;
            *) black+=("$(tr a-z A-Z <<<"$c")$n") ;;
        esac
        file=$(( ${file:-0} + 1 ))
    done
    printf '%s\n' "${white[@]}"
    echo c
    printf '%s\n' "${black[@]}"
    echo .
}

# Runs one search: search ENGINE FEN; prints "depth centiseconds nodes" of its last thinking line.
search() {
    local engine=$1 fen=$2 dir=$work/$1-run out rc=0
    rm -rf "$dir"; mkdir -p "$dir"
    mkfifo "$dir/in"
    local binary=$zobu
    [ "$engine" = fairymax ] && binary=$fairymax
    (cd "$dir" && OMP_NUM_THREADS=1 exec "$binary" <"$dir/in" >"$dir/out" 2>&1) &
    local pid=$!
    exec {toEngine}>"$dir/in"
    {
        echo xboard
        echo "protover 2"
        if [ "$engine" = fairymax ]; then
            editCommands "$fen"
            echo post
        else
            echo new
            echo "setboard $fen"
        fi
        echo analyze
    } >&"$toEngine"
    # Analysis runs until input arrives; the last iteration completed by then counts.
    sleep "$thinkTime"
    echo exit >&"$toEngine" 2>/dev/null
    sleep 0.2
    kill -0 "$pid" 2>/dev/null || rc=1
    echo quit >&"$toEngine" 2>/dev/null
    exec {toEngine}>&-
    for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    # Thinking lines: depth, score, centiseconds, nodes, variation.
    out=$(awk '/^move / { exit } $1 ~ /^[0-9]+$/ && $2 ~ /^-?[0-9]+$/ && $3 ~ /^[0-9]+$/ && $4 ~ /^[0-9]+$/ { last = $1 " " $3 " " $4 } END { print last }' "$dir/out")
    if [ "$rc" -ne 0 ] || [ -z "$out" ]; then
        echo "nps_vs_fairymax: $engine gave no result on \"$fen\"; its output:" >&2
        tail -n 5 "$dir/out" >&2
        return 1
    fi
    echo "$out"
}

median() { sort -n | awk 'NF { v[++n] = $1 } END { if (n == 0) print "-"; else if (n % 2) print v[(n + 1) / 2]; else printf "%.0f\n", (v[n / 2] + v[n / 2 + 1]) / 2 }'; }

echo "nps_vs_fairymax: ${#positions[@]} positions, ${thinkTime}s of analysis each, $rounds round(s)"
printf '%-4s %-9s %5s %8s %12s %10s\n' pos engine depth time_cs nodes nps
zobuNps=()
fairyNps=()
failed=0
for ((r = 1; r <= rounds; r++)); do
    for i in "${!positions[@]}"; do
        # Take turns on who goes first, so a drift in the machine's load hits both alike.
        order=(zobu fairymax)
        (( (i + r) % 2 )) && order=(fairymax zobu)
        for engine in "${order[@]}"; do
            if ! result=$(search "$engine" "${positions[$i]}"); then failed=1; continue; fi
            read -r d cs nodes <<<"$result"
            nps=0
            [ "$cs" -gt 0 ] && nps=$(( nodes * 100 / cs ))
            printf '%-4s %-9s %5s %8s %12s %10s\n' $((i + 1)) "$engine" "$d" "$cs" "$nodes" "$nps"
            if [ "$cs" -ge 10 ]; then
                if [ "$engine" = zobu ]; then zobuNps+=("$nps"); else fairyNps+=("$nps"); fi
            fi
        done
    done
done
zobuMedian=$(printf '%s\n' "${zobuNps[@]}" | median)
fairyMedian=$(printf '%s\n' "${fairyNps[@]}" | median)
echo "median nps: zobu $zobuMedian, fairymax $fairyMedian (searches of at least 0.1 s)"
if [ "$zobuMedian" != - ] && [ "$fairyMedian" != - ] && [ "$fairyMedian" -gt 0 ]; then
    awk -v z="$zobuMedian" -v f="$fairyMedian" 'BEGIN { printf "ratio zobu/fairymax: %.2f\n", z / f }'
fi
exit "$failed"
