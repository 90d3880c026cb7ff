#!/usr/bin/env bash
# Search threads at work: time to depth and nodes per second at 1, 2, 4 and 8 threads on the
# bench's positions.
#
# Usage: bench/smp.sh [--depth D] [--threads "1 2 4 8"] [--rounds R] [--memory MB] [ZOBU]
#   --depth D      search each position to depth D with "sd" (default 12)
#   --threads L    the thread counts, sent as "cores N" (default "1 2 4 8")
#   --rounds R     go through the thread counts R times, taking turns (default 1)
#   --memory MB    the tables' memory, sent as "memory MB" (default: none sent, Zobu's own)
#   ZOBU           the engine binary (default build/zobu)
# One Zobu process per thread count and round, under the xboard protocol, in an empty directory it
# may not write: without a learn file it has no book and plants no learned scores. Every position
# starts with "new", which clears the table and the learning tables, as the bench does. Each
# position's figures are those of its last thinking line: the time when the last iteration ended
# (a mate may end the search before depth D) and the nodes of all threads until then. Per thread count: the total time to depth, the speed-up against the first count,
# and the nodes per second (all threads' nodes over that time). On a shared machine the figures
# hold only as far as the machine had the cores free.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
depth=12
threads="1 2 4 8"
rounds=1
memory=""
zobu=""
while [ $# -gt 0 ]; do
    case "$1" in
        --depth) depth=${2:?}; shift 2 ;;
        --threads) threads=${2:?}; shift 2 ;;
        --rounds) rounds=${2:?}; shift 2 ;;
        --memory) memory=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "smp.sh: unknown option $1" >&2; exit 2 ;;
        *) zobu=$1; shift ;;
    esac
done
zobu=$(realpath "${zobu:-$root/build/zobu}")
[ -x "$zobu" ] || { echo "smp.sh: no Zobu binary at $zobu" >&2; exit 2; }

# The bench's positions, read from its source so that the two never differ.
mapfile -t positions < <(sed -n '/benchPositions\[\] = {/,/^};/p' "$root/src/protocol/bench.cpp" |
    sed -n 's/^ *"\(.*\)",$/\1/p')
[ ${#positions[@]} -gt 0 ] || { echo "smp.sh: no positions found in bench.cpp" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-smp.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

# run N R: every position to the depth with N threads; prints "centiseconds nodes" summed.
run() {
    local n=$1 line last totalTime=0 totalNodes=0
    mkdir -p "$work/$n-$2" && chmod a-w "$work/$n-$2" && cd "$work/$n-$2" || exit 2
    coproc ENGINE { exec "$zobu" 2>&1; }
    printf 'xboard\nprotover 2\ncores %s\n' "$n" >&"${ENGINE[1]}"
    [ -z "$memory" ] || printf 'memory %s\n' "$memory" >&"${ENGINE[1]}"
    local k=0 ping
    for fen in "${positions[@]}"; do
        # A ping read during the search is answered once the move is made, one read before it
        # (it may arrive with the go) at once: the second ping, sent after the first pong, comes
        # back only when the search is over. A position without a legal move answers both at once.
        k=$((k + 2))
        printf 'new\nforce\nsd %s\nsetboard %s\ngo\nping %s\n' "$depth" "$fen" "$k" >&"${ENGINE[1]}"
        last=""
        for ping in "$k" "$((k + 1))"; do
            [ "$ping" = "$k" ] || printf 'ping %s\n' "$ping" >&"${ENGINE[1]}"
            while IFS= read -r line <&"${ENGINE[0]}"; do
                [ "$line" = "pong $ping" ] && break
                # A thinking line: depth, score, centiseconds, nodes, variation.
                if [[ $line =~ ^[0-9]+\ -?[0-9]+\ ([0-9]+)\ ([0-9]+) ]]; then
                    last="${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
                fi
            done
        done
        read -r cs nodes <<<"${last:-0 0}"
        totalTime=$((totalTime + cs))
        totalNodes=$((totalNodes + nodes))
    done
    echo quit >&"${ENGINE[1]}"
    wait "$ENGINE_PID" 2>/dev/null
    cd "$root" || exit 2
    echo "$totalTime $totalNodes"
}

echo "${#positions[@]} positions to depth $depth; threads: $threads; rounds: $rounds${memory:+; memory $memory MB}"
declare -A timeOf nodesOf
for ((r = 1; r <= rounds; r++)); do
    for n in $threads; do
        read -r cs nodes <<<"$(run "$n" "$r")"
        echo "round $r, $n threads: $(awk -v c="$cs" 'BEGIN { printf "%.2f", c / 100 }') s, $nodes nodes"
        timeOf[$n]="${timeOf[$n]:-} $cs"
        nodesOf[$n]="${nodesOf[$n]:-} $nodes"
    done
done
# Medians over the rounds.
median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
first=""
for n in $threads; do
    cs=$(median <<<"${timeOf[$n]}")
    nodes=$(median <<<"${nodesOf[$n]}")
    first=${first:-$cs}
    awk -v n="$n" -v c="$cs" -v f="$first" -v k="$nodes" 'BEGIN {
        printf "%d threads: time to depth %.2f s (speed-up %.2f), %.2f M nodes/s\n",
            n, c / 100, (c > 0 ? f / c : 0), (c > 0 ? k / c / 10000 : 0) }'
done
