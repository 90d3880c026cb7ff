#!/usr/bin/env bash
# tools/make_baseline.sh: makes data/BaseLine.pgn, the games a new learn file is seeded with.
#
# How the shipped file was made: "tools/make_baseline.sh" with its defaults (2000 games, 8 lanes,
# seeds 1..8). Each game is Debian's /usr/games/stockfish against itself, two instances over UCI,
# the version as the engine reports it: "id name Stockfish 15.1". Both run at full strength with
# Threads 1 and Hash 16, "go movetime 200" for the 60 plies that are recorded and "go movetime 50"
# after them. In the first K plies of a game (K drawn per game from 8 to 12) the engine to move
# searches with MultiPV 4 and the move is drawn among the lines within 30 cp of the best; after
# that it plays its best move with MultiPV 1. Zobu's own move generation checks every move and
# judges the end: mate, stalemate, threefold repetition, fifty moves, bare kings or a lone minor,
# or adjudication (8 plies in a row beyond 600 cp for one side win; 12 plies in a row within
# 15 cp after ply 100 draw; ply 400 draws). Each game keeps its first 60 plies and its result;
# games whose 60 plies repeat another, or whose text the import would not read back move for move
# (its reader takes no check sign after a castling), are dropped. That run played 2008 games,
# dropped 8 for an O-O-O+ and none as repeats, and took 63 minutes on the shared machine.
#
# Usage: tools/make_baseline.sh [GAMES [LANES [SEED]]]   (defaults 2000, 8, 1; lane i uses
#        seed SEED+i-1, a top-up run after them the next free seed)
# Environment: STOCKFISH (engine path), MOVETIME and LATETIME (ms), OUT (default data/BaseLine.pgn).
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
games=${1:-2000}
lanes=${2:-8}
seed=${3:-1}
engine=${STOCKFISH:-/usr/games/stockfish}
moveTime=${MOVETIME:-200}
lateTime=${LATETIME:-50}
out=${OUT:-$source/data/BaseLine.pgn}
tool=$source/build/baseline_games

[ -x "$engine" ] || { echo "make_baseline.sh: no engine at $engine" >&2; exit 2; }
cmake -S "$source" -B "$source/build" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$source/build" --target baseline_games -j 6 >/dev/null ||
    { echo "make_baseline.sh: building baseline_games failed" >&2; exit 2; }
version=$(printf 'uci\nquit\n' | "$engine" 2>/dev/null | sed -n 's/^id name //p')
echo "engine: $version ($engine), movetime $moveTime ms, later $lateTime ms"
echo "$games games in $lanes lanes"

work=$(mktemp -d /tmp/zobu-baseline-XXXXXX)
start=$(date +%s)

# run_lane NAME GAMES SEED: one tool run, its games in NAME.pgn, its report in NAME.log.
run_lane() {
    "$tool" "$2" "$3" "$engine" "$moveTime" "$lateTime" >"$work/$1.pgn" 2>"$work/$1.log"
}

# merge: the lanes' games in order, each game whose movetext (its 60 plies) was seen already left
# out, the first $games kept and numbered again; prints how many were kept.
merge() {
    cat "$work"/lane*.pgn | awk -v limit="$games" -v out="$out" '
        BEGIN { RS = ""; kept = 0 }
        /^\[/ { header = $0; next }
        {
            text = $0
            gsub(/\n/, " ", text)
            sub(/ (1-0|0-1|1\/2-1\/2)$/, "", text)
            if ((text in seen) || kept >= limit) next
            seen[text] = 1
            ++kept
            sub(/\[Round "[0-9]+"\]/, "[Round \"" kept "\"]", header)
            printf "%s\n\n%s\n\n", header, $0 >out
        }
        END { print kept }'
}

mkdir -p "$(dirname "$out")"
perLane=$(((games + lanes - 1) / lanes))
pids=()
for ((i = 1; i <= lanes; ++i)); do
    run_lane "lane$i" "$perLane" $((seed + i - 1)) &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || { echo "make_baseline.sh: a lane failed; see $work/*.log" >&2; exit 1; }

# Games that repeat another lane's leave the file short: top it up from further seeds.
next=$((seed + lanes))
kept=$(merge)
while [ "$kept" -lt "$games" ]; do
    echo "$((games - kept)) games short after dropping repeats; topping up with seed $next"
    run_lane "lane$next" $((games - kept)) "$next" || { echo "make_baseline.sh: top-up failed" >&2; exit 1; }
    next=$((next + 1))
    kept=$(merge)
done
elapsed=$(($(date +%s) - start))

echo "--- $out"
"$tool" stats "$out"
played=$(grep -h '^game ' "$work"/lane*.log | wc -l)
repeats=$(grep -h '^game .*repeats an earlier' "$work"/lane*.log | wc -l)
unreadable=$(grep -h '^game .*does not read back' "$work"/lane*.log | wc -l)
echo "games played $played; left out: $repeats repeating a game of their lane, $unreadable whose" \
    "text the import would not read back; $((played - repeats - unreadable - kept)) repeating" \
    "another lane's or beyond $games; kept $kept"
grep -h '^ply .*does not read back' "$work"/lane*.log | sed 's/^ply [0-9]*: //' | sort | uniq -c
echo "endings of the games played:"
grep -h '^game ' "$work"/lane*.log | grep -v 'left out' | sed 's/.* plies, //' | sort | uniq -c | sort -rn
grep -h '^engine:' "$work"/lane*.log | sed 's/;.*//' | sort | uniq -c
printf 'time %d min %d s\n' $((elapsed / 60)) $((elapsed % 60))
rm -rf "$work"
