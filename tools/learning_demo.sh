#!/usr/bin/env bash
# tools/learning_demo.sh: Zobu learning across games, as a user sees it.
#
# Usage: tools/learning_demo.sh [ZOBU] [SOURCE_DIR]      (ZOBU defaults to build/zobu)
#
# In a fresh directory Zobu plays a few games against itself under the xboard protocol, white
# searching deeper than black, and the driver sends "result" at the end of each game (a game
# still running after the ply cap is adjudicated from white's last score). A new run then reads
# learn.dat back with "pr": every game's path is in the tree with its counters. Finally Zobu,
# playing white in that new run, follows a line it won straight from its book: those moves are
# announced without any thinking lines before "move ...".
# Exit status 0 when every check passed.
set -u
zobu=$(realpath "${1:-build/zobu}")
games=${DEMO_GAMES:-4}       # games of self-play
plyCap=${DEMO_PLIES:-60}     # a game still running after this many plies is adjudicated
whiteDepth=4                 # white searches deeper, so that it wins lines worth following
blackDepth=1
adjudicate=150               # centipawns of white's last score that decide an unfinished game
timeoutSeconds=60            # longest wait for one line of the engine

work=$(mktemp -d)
failed=0
cleanup() {
    [ -n "${ENGINE_PID:-}" ] && kill "$ENGINE_PID" 2>/dev/null
    cd / && rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
: >BaseLine.pgn  # the demonstration starts from an empty tree

check() {  # check CONDITION-STATUS TEXT
    if [ "$1" -eq 0 ]; then echo "  ok: $2"; else echo "  FAILED: $2"; failed=1; fi
}

# --- Talking to one engine process -----------------------------------------------------------
start() {
    coproc ENGINE { exec "$zobu" 2>&1; }
    send xboard
    sync  # drop the banner
}
send() { printf '%s\n' "$1" >&"${ENGINE[1]}"; }
readLine() {  # the next line into $line; fails on timeout or end of output
    IFS= read -r -t "$timeoutSeconds" line <&"${ENGINE[0]}"
}
syncCount=0
sync() {  # send a marker word; the lines before its error reply go into the array synced
    syncCount=$((syncCount + 1))
    send "sync$syncCount"
    synced=()
    while readLine; do
        [ "$line" = "Error (unknown command): sync$syncCount" ] && return 0
        synced+=("$line")
    done
    echo "engine stopped answering" >&2
    exit 1
}
stop() {
    send quit
    wait "$ENGINE_PID" 2>/dev/null
    ENGINE_PID=
}
isThinking() { [[ "$1" =~ ^\ *[0-9]+\ +-?[0-9]+\ +[0-9]+\ +[0-9]+\  ]]; }

# Wait for the engine's move: sets $move, $thoughts (thinking lines before it) and $score.
awaitMove() {
    thoughts=0
    while readLine; do
        if [[ "$line" == "move "* ]]; then
            move=${line#move }
            return 0
        fi
        if isThinking "$line"; then
            thoughts=$((thoughts + 1))
            read -r _ score _ <<<"$line"
        fi
    done
    echo "no move from the engine" >&2
    exit 1
}

# Record n as printed by "pr": sets the array rec (sib chd fs ts t f d s score w l draws).
prRecord() {
    send "pr $1"
    readLine || exit 1
    read -r -a f <<<"$line"
    rec=("${f[3]}" "${f[5]}" "${f[7]}" "${f[9]}" "${f[11]}" "${f[13]}" "${f[15]}" "${f[17]}"
         "${f[19]}" "${f[21]}" "${f[23]}" "${f[25]}")
    prLine=$line
}
square() { echo $((($(printf '%d' "'${1:1:1}") - 49) * 8 + $(printf '%d' "'${1:0:1}") - 97)); }

# --- Self-play --------------------------------------------------------------------------------
echo "Zobu plays $games games against itself (white depth $whiteDepth, black depth $blackDepth):"
declare -a gameMoves gameResult
start
for ((g = 0; g < games; g++)); do
    send new
    send "rb -400"  # play every game out: no resignation
    moves=() result="" whiteScore=0 book=0
    for ((p = 0; p < plyCap; p++)); do
        depth=$((p % 2 == 0 ? whiteDepth : blackDepth))
        send "sd $depth"
        send go
        awaitMove
        moves+=("$move")
        [ "$thoughts" -eq 0 ] && book=$((book + 1))
        [ $((p % 2)) -eq 0 ] && [ "$thoughts" -gt 0 ] && whiteScore=$score
        sync
        ending=""
        for l in "${synced[@]}"; do
            [[ "$l" =~ ^(1-0|0-1|1/2-1/2)\ \{ ]] && ending=$l && break
        done
        if [ -n "$ending" ]; then
            result=${ending%% *}
            break
        fi
    done
    how="ended by the engine: ${ending#* }"
    if [ -z "$result" ]; then
        if [ "$whiteScore" -gt "$adjudicate" ]; then result=1-0
        elif [ "$whiteScore" -lt "-$adjudicate" ]; then result=0-1
        else result=1/2-1/2; fi
        how="adjudicated at $plyCap plies from white's score $whiteScore"
    fi
    send "result $result"
    sync
    over="${synced[*]}"
    gameMoves[g]="${moves[*]}"
    gameResult[g]=$result
    echo "Game $((g + 1)): $result, ${#moves[@]} plies, $book book moves, $how"
    echo "    ${moves[*]:0:12} ..."
    [ "$over" = "Game Over" ]
    check $? "\"result $result\" was learned (Game Over)"
done
stop

# --- The learn file afterwards -----------------------------------------------------------------
echo
echo "learn.dat after the games: $(stat -c %s learn.dat) bytes"
start
prRecord 0
echo "  header: $prLine"
[ "${rec[1]}" -gt 0 ]
check $? "records were allocated for the games (${rec[1]})"
for ((g = 0; g < games; g++)); do
    read -r -a moves <<<"${gameMoves[g]}"
    node=1 found=0 last=0
    for m in "${moves[@]}"; do
        fs=$(square "${m:0:2}") ts=$(square "${m:2:2}")
        while [ "$node" -ne 0 ]; do
            prRecord "$node"
            [ "${rec[2]}" -eq "$fs" ] && [ "${rec[3]}" -eq "$ts" ] && break
            node=${rec[0]}
        done
        [ "$node" -eq 0 ] && break
        found=$((found + 1)) last=$prLine
        node=${rec[1]}
    done
    [ "$found" -eq "${#moves[@]}" ]
    check $? "game $((g + 1)): all ${#moves[@]} plies are in the tree; its last move: $last"
done
# Every game passed through exactly one first move, so the first moves count all games (each
# first move is counted once per game that used it; the sum over the distinct ones is the total).
firstSum=0
node=1
while [ "$node" -ne 0 ]; do
    prRecord "$node"
    echo "  first move: $prLine"
    firstSum=$((firstSum + rec[9] + rec[10] + rec[11]))
    node=${rec[0]}
done
[ "$firstSum" -eq "$games" ]
check $? "the first-move records count $firstSum games with a result"

# --- A new run follows a won line from the book -----------------------------------------------
won=-1
for ((g = 0; g < games; g++)); do [ "${gameResult[g]}" = "1-0" ] && won=$g && break; done
echo
if [ "$won" -lt 0 ]; then
    check 1 "white won a game whose line the book could follow"
else
    echo "New run: Zobu plays white and follows the lines it won, from its book:"
    send new
    send "sd $whiteDepth"
    send go
    played=() bookMoves=0 searched=0
    while :; do
        awaitMove
        played+=("$move")
        if [ "$thoughts" -eq 0 ]; then
            bookMoves=$((bookMoves + 1))
            echo "    move $move   (from the book, no search)"
        else
            searched=1
            echo "    move $move   (searched: $thoughts thinking lines)"
            break
        fi
        # Answer as black did in a won game that went this way, while there is one.
        reply=""
        for ((g = 0; g < games; g++)); do
            [ "${gameResult[g]}" = "1-0" ] || continue
            read -r -a moves <<<"${gameMoves[g]}"
            [ "${#moves[@]}" -gt "${#played[@]}" ] || continue
            [ "${moves[*]:0:${#played[@]}}" = "${played[*]}" ] || continue
            reply=${moves[${#played[@]}]}
            break
        done
        [ -z "$reply" ] && break
        echo "    black replies $reply"
        played+=("$reply")
        send "$reply"
    done
    sync
    [ "$bookMoves" -ge 3 ]
    check $? "the engine played $bookMoves moves of a won line from its book before searching"
fi
stop
[ "$failed" -eq 0 ] && echo "learning demo: all checks passed"
exit "$failed"
