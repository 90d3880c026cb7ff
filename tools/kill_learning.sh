#!/usr/bin/env bash
# Crash safety of learning: kill the engine with SIGKILL at random points while it learns a long
# game ("result"), while it grows the learn file, and while it imports a PGN file ("merge"), and
# check the learn file after every kill with learncheck. A record handed out but not linked yet is
# acceptable (learncheck counts it); a link to garbage, a loop or a size that disagrees with the
# header is not. A damaged file is then given to a fresh engine that learns one more game, to see
# whether the engine's next growth or allocation repairs it.
#
# The kill point is exact: strace delivers SIGKILL on entry to the engine's N-th pwrite(2), N drawn
# among the file writes that the same session makes without a kill (every record, and every
# stretch of a new block, reaches the file as one pwrite at its own position). Without strace the
# kill falls back to a random delay, which mostly lands after learning has finished.
#
# Usage: tools/kill_learning.sh [rounds, default 90] [build directory, default build-robust]
# Needs zobu, learncheck and randgame in the build directory, and strace (apt-get install strace).
# Exit status: 0 when every kill left a consistent file, 1 otherwise. Damaged files are kept in
# the work directory printed at the end.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-90}
build=$(realpath "${2:-$root/build-robust}")
zobu=$build/zobu
check=$build/learncheck
randgame=$build/randgame
for tool in "$zobu" "$check" "$randgame"; do
    [ -x "$tool" ] || { echo "kill_learning.sh: $tool is missing; build it first" >&2; exit 2; }
done
useStrace=1
command -v strace >/dev/null || { useStrace=0; echo "no strace: kills are timed, not exact"; }
work=$(mktemp -d /tmp/zobu-kill-XXXXXX)
cd "$work" || exit 2
echo "work directory: $work"

# --- Material: long random games as moves, short ones as PGN ----------------------------------
"$randgame" moves 400 240 $RANDOM >games.txt
"$randgame" pgn 300 70 $RANDOM >merge.pgn
# An empty BaseLine.pgn gives an empty tree: a quit that stopped the shipped base's import
# would leave no learn file at all.
: >BaseLine.pgn
printf 'quit\n' | "$zobu" >/dev/null 2>&1
[ -f learn.dat ] || { echo "zobu did not create learn.dat" >&2; exit 2; }
"$check" -q learn.dat || exit 2
cp learn.dat good.dat

# put32 FILE RECORD OFFSET VALUE: a little-endian int32 into a record, in place.
put32() {
    local v=$(($4 & 0xffffffff))
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) \
        $((v >> 16 & 255)) $((v >> 24 & 255)))" |
        dd of="$1" bs=1 seek=$(($2 * 28 + $3)) conv=notrunc status=none
}
get32() { od -An -t d4 -j $(($2 * 28 + $3)) -N 4 "$1" | tr -d ' '; }

# A file whose every record up to the last is handed out (unlinked), so the next allocation grows.
full_file() {
    local last=$(($(stat -c %s "$1") / 28 - 1)) first
    first=$(get32 "$1" 0 0)
    dd if=/dev/zero of="$1" bs=28 seek="$first" count=$((last - first)) conv=notrunc status=none
    put32 "$1" 0 4 $(($(get32 "$1" 0 4) + last - first))
    put32 "$1" 0 0 "$last"
}

# The session's input: start, the game's moves (result and grow), a marker, the command, quit.
# A merge looks at the input between games and would stop at the quit, or at the end of the
# input: the line after the command is one it keeps for later, and then it reads no more.
make_input() {
    local mode=$1
    printf 'xboard\nprotover 2\nnew\nforce\n'
    [ "$mode" != merge ] && tr ' ' '\n' <<<"$game"
    printf 'zzsync\n'
    if [ "$mode" = merge ]; then printf 'merge merge.pgn\nzzheld\n'; else printf 'result %s\n' "$result"; fi
    printf 'quit\n'
}

# run_traced MODE: the whole session without a kill, its writes listed in trace.txt. Sets
# $before (file writes up to the marker's answer) and $total.
run_traced() {
    make_input "$1" | strace -f -qq -o trace.txt -e trace=write,pwrite64 "$zobu" >out.txt 2>&1
    local marker
    marker=$(grep -n 'zzsync' trace.txt | head -n 1 | cut -d: -f1)
    before=$(head -n "$marker" trace.txt | grep -c 'pwrite64(')
    total=$(grep -c 'pwrite64(' trace.txt)
}

# run_killed MODE N: the same session, killed on entry to its N-th file write.
run_killed() {
    make_input "$1" |
        strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when="$2" \
            "$zobu" >out.txt 2>&1
}

# run_timed MODE MS: the session, killed MS milliseconds after the command was sent.
run_timed() {
    rm -f in
    mkfifo in
    "$zobu" <in >out.txt 2>&1 &
    local pid=$!
    exec 3>in
    make_input "$1" | sed '$d' >&3
    sleep "$(printf '%d.%03d' $(($2 / 1000)) $(($2 % 1000)))"
    kill -9 "$pid" 2>/dev/null
    exec 3>&-
    wait "$pid" 2>/dev/null || true
}

# count WHAT REPORT: a number from learncheck's summary line.
count() { grep -o "$1 [0-9]*" <<<"$2" | grep -o '[0-9]*$' || echo 0; }

declare -A kills=() bad=() finished=() healed=()
extraUnlinked=0
extraBlank=0
for ((round = 1; round <= rounds; round++)); do
    case $((round % 3)) in
        0) mode=merge ;;
        1) mode=result ;;
        2) mode=grow ;;
    esac
    game=$(shuf -n 1 games.txt)
    result=$(shuf -n 1 -e 1-0 0-1 1/2-1/2)
    cp good.dat prepared.dat
    [ "$mode" = grow ] && full_file prepared.dat
    prior=$("$check" prepared.dat) || { echo "prepared file is inconsistent" >&2; exit 2; }

    cp prepared.dat learn.dat
    if [ "$useStrace" -eq 1 ]; then
        run_traced "$mode"
        span=$((total - before))
        # Growth comes with the first allocation: aim at the first hundred writes there.
        [ "$mode" = grow ] && [ "$span" -gt 100 ] && span=100
        point=$((before + 1 + (RANDOM * 32768 + RANDOM) % (span > 0 ? span : 1)))
        cp prepared.dat learn.dat
        (run_killed "$mode" "$point") 2>/dev/null  # without the shell's "Killed" notice
        exitStatus=$?
        where="write $point of $total (learning from write $((before + 1)))"
    else
        limit=20
        [ "$mode" = merge ] && limit=500
        point=$((RANDOM % limit))
        run_timed "$mode" "$point"
        exitStatus=137
        grep -q "Game Over" out.txt && exitStatus=0
        where="$point ms after the command"
    fi
    kills[$mode]=$((${kills[$mode]:-0} + 1))
    [ "$exitStatus" -eq 0 ] && finished[$mode]=$((${finished[$mode]:-0} + 1))

    report=$("$check" learn.dat)
    status=$?
    extraUnlinked=$((extraUnlinked + $(count unlinked "$report") - $(count unlinked "$prior")))
    extraBlank=$((extraBlank + $(count blank "$report") - $(count blank "$prior")))
    if [ "$status" -ne 0 ]; then
        bad[$mode]=$((${bad[$mode]:-0} + 1))
        cp learn.dat "damaged-$round-$mode.dat"
        echo "round $round ($mode, killed at $where): INCONSISTENT"
        sed 's/^/    /' <<<"$report" | head -6
        # Does the next run repair it? Learn one more game on the damaged file.
        game=$(shuf -n 1 games.txt)
        make_input result | "$zobu" >/dev/null 2>&1
        if "$check" -q learn.dat >/dev/null; then
            healed[$mode]=$((${healed[$mode]:-0} + 1))
            echo "    the next learned game repaired it"
        else
            echo "    still inconsistent after the next learned game"
        fi
    elif [ "$mode" != grow ]; then
        cp learn.dat good.dat  # let the tree grow from round to round
    fi
done

failed=0
for mode in result grow merge; do
    printf '%-6s kills %3d, finished before the kill %3d, inconsistent %3d, repaired by the next game %3d\n' \
        "$mode" "${kills[$mode]:-0}" "${finished[$mode]:-0}" "${bad[$mode]:-0}" "${healed[$mode]:-0}"
    [ "${bad[$mode]:-0}" -eq 0 ] || failed=1
done
echo "left by the kills (sound): $extraUnlinked records handed out but not linked," \
    "$extraBlank blank records linked before they were written"
echo "final tree: $("$check" good.dat | sed 's/.*records; //')"
echo "work directory: $work"
exit $failed
