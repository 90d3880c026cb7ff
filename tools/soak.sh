#!/usr/bin/env bash
# Soak test: a long series of games under xboard (headless, match mode, one game per xboard run
# through tests/e2e/gui_match.sh), Zobu against Fairy-Max and against itself, at a fast time
# control, with pondering in some games, learning on, and some games from set-up positions. After
# every game learncheck checks each Zobu's learn.dat.
#
# Usage: tools/soak.sh [games, default 200] [lanes run side by side, default 3]
#                      [build directory, default build-robust]
# Environment: SOAK_LEVEL (default "0 0:06 0.1": six seconds plus 0.1 s a move, as in level),
#              SOAK_QUIT_DELAY (default 500): ms xboard waits between the result and quit, so
#              that the engines learn the game before xboard kills them (0: xboard's default),
#              SOAK_OUT (default a new directory under /tmp) keeps every game's PGN and logs.
# Prints one line per game and a summary; exit status 0 when no game showed a problem.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
games=${1:-200}
lanes=${2:-3}
build=$(realpath "${3:-$root/build-robust}")
level=${SOAK_LEVEL:-0 0:06 0.1}
quitDelay=${SOAK_QUIT_DELAY:-500}
zobu=$build/zobu
check=$build/learncheck
match=$root/tests/e2e/gui_match.sh
out=${SOAK_OUT:-$(mktemp -d /tmp/zobu-soak-XXXXXX)}
mkdir -p "$out"
out=$(realpath "$out")
xboard=$(command -v xboard || echo /usr/games/xboard)
for need in "$zobu" "$check" "$match" "$xboard"; do
    [ -e "$need" ] || { echo "soak.sh: $need is missing" >&2; exit 2; }
done

# Set-up positions for the position games, one drawn at random a game: openings, middle games,
# endings with promotions and castling rights.
cat >"$out/positions.fen" <<'EOF'
r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3
r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1
rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5
8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1
r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10
8/8/4k3/8/2P5/8/5K2/8 w - - 0 1
6k1/5ppp/8/8/8/8/1q3PPP/3R2K1 b - - 0 1
r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7
4k3/P7/8/8/8/8/7p/4K3 w - - 0 1
rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2
EOF
positions=$(wc -l <"$out/positions.fen")

# Game kinds, cycled: white (the first engine), black, ponder, from a set-up position.
kinds=("zobu fairymax - -" "fairymax zobu - -" "zobu zobu - -" "zobu fairymax ponder -"
    "fairymax zobu ponder -" "zobu zobu ponder -" "zobu fairymax - position"
    "fairymax zobu - position")

# lane N: plays games N, N + lanes, ... and writes one result line per game to lane-N.log.
lane() {
    local n=$1 dir=$out/lane-$n g opponent first ponder position args rc name status
    mkdir -p "$dir/zobu-main" "$dir/zobu-self"
    for ((g = n; g <= games; g += lanes)); do
        read -r first opponent ponder position <<<"${kinds[$(((g - 1) % ${#kinds[@]}))]}"
        name=$(printf 'game-%04d' "$g")
        args=(-n 1 -l "$level" -o "$opponent" -f "$first" --out "$dir/$name")
        [ "$ponder" = ponder ] && args+=(-p)
        # The main Zobu learns across all its games against Fairy-Max and as white against itself.
        if [ "$first" = zobu ]; then
            args+=(-d "$dir/zobu-main" --dir2 "$dir/zobu-self")
        else
            args+=(--dir2 "$dir/zobu-main")
        fi
        mkdir -p "$dir/$name/bin"
        if [ "$position" = position ]; then
            sed -n "$((RANDOM % positions + 1))p" "$out/positions.fen" >"$dir/$name/position.fen"
            args+=(--positions "$dir/$name/position.fen")
        fi
        # Each game is a whole xboard session, and at its end xboard sends the result, then quit
        # and at once SIGTERM: without a pause before quit the engines would be killed while they
        # learn the game. The option goes through an xboard of our own first on the PATH (xboard
        # reads its settings file from the account's home, not from HOME).
        printf '#!/bin/sh\nexec %s "$@" -delayBeforeQuit %d\n' "$xboard" "$quitDelay" \
            >"$dir/$name/bin/xboard"
        chmod +x "$dir/$name/bin/xboard"
        PATH=$dir/$name/bin:$PATH bash "$match" "${args[@]}" "$zobu" >"$dir/$name.txt" 2>&1
        rc=$?
        status=ok
        [ "$rc" -ne 0 ] && status="FAIL($rc)"
        for learn in "$dir"/zobu-main/learn.dat "$dir"/zobu-self/learn.dat; do
            [ -f "$learn" ] || continue
            if ! "$check" -q "$learn" >>"$dir/$name.txt" 2>&1; then
                status="$status LEARN-INCONSISTENT($learn)"
                cp "$learn" "$dir/$name-damaged-learn.dat"
            fi
        done
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$first" "$opponent" "$ponder" "$position" \
            "$status" "$(grep -m1 '^game ' "$dir/$name.txt")" >>"$out/lane-$n.log"
        grep '^FAIL' "$dir/$name.txt" | sed "s/^/$name: /" >>"$out/problems.log"
    done
}

echo "soak: $games games in $lanes lanes, level \"$level\", output in $out"
start=$(date +%s)
for ((n = 1; n <= lanes; n++)); do
    lane "$n" &
done
wait
seconds=$(($(date +%s) - start))

sort "$out"/lane-*.log >"$out/games.log"
cut -f1-7 "$out/games.log"
played=$(wc -l <"$out/games.log")
failing=$(grep -vc "$(printf '\tok\t')" "$out/games.log")
echo
echo "soak: $played games in ${seconds}s; $failing with a problem"
# Zobu's score by opponent (for Zobu against itself, the white side's), from the game line
# "game R: White - Black  result  (N plies)  {...}".
awk -F'\t' '{
    n = split($7, part, "  "); result = (n >= 2) ? part[2] : "?"
    self = ($2 == "zobu" && $3 == "zobu")
    key = self ? "Zobu vs Zobu, score of white" : "Zobu vs Fairy-Max, score of Zobu"
    games[key]++
    if (result == "1/2-1/2") d[key]++
    else if (result != "1-0" && result != "0-1") u[key]++
    else if ((result == "1-0") == (self || $2 == "zobu")) w[key]++
    else l[key]++
} END { for (k in games) printf "%s: %d games, +%d -%d =%d, %d without result\n", k, games[k], w[k], l[k], d[k], u[k] }' \
    "$out/games.log"
if [ -s "$out/problems.log" ]; then
    echo "problems:"
    sort "$out/problems.log" | sed 's/^/  /'
    echo "problems by kind:"
    for kind in "illegal" "on time" "false .*claim" "learned [0-9]* of" "exited|not running|killed|did not leave" \
        "without a result|did not finish|hang"; do
        printf '  %-45s %d\n' "$kind" "$(grep -ciE "$kind" "$out/problems.log")"
    done
fi
printf '  %-45s %d\n' "learn file inconsistent after a game" "$(grep -c 'LEARN-INCONSISTENT' "$out/games.log")"
echo "soak: output in $out"
[ "$failing" -eq 0 ]
