#!/usr/bin/env bash
# Plays Zobu under Debian's xboard, headless on a private Xvfb display, and checks every game.
#
# Usage: tests/e2e/gui_match.sh [options] [ZOBU]     (ZOBU defaults to build/zobu)
#   -n, --games N         games to play, colours alternating (default 2)
#   -l, --level "M B I"   time control as in the protocol's level command: M moves per
#                         session (0 = whole game), B base minutes or MIN:SEC, I increment
#                         in seconds (default "40 1 0"; "0 1 1" is one minute plus one second)
#   -p, --ponder          let the engines think on the opponent's time (default off)
#   -o, --opponent NAME   fairymax (default) or zobu (a second Zobu in its own directory)
#   -f, --first NAME      the first engine (white in odd games): zobu (default) or fairymax;
#                         fairymax against fairymax checks the harness itself
#   -d, --dir DIR         Zobu's working directory, where its learn.dat lives (default: a new
#                         empty directory under the output directory)
#       --dir2 DIR        the same for the second Zobu when it plays itself
#       --positions FILE  start the games from the FEN positions in FILE, one a line, taken in
#                         turn (xboard's -loadPositionFile with an auto-incremented index)
#       --out DIR         keep the PGN and logs here (default: a temporary directory, removed
#                         when every check passed)
#       --timeout SEC     give up on the whole match after SEC seconds (default: from the
#                         time control)
#       --quit-delay MS   have xboard wait MS ms before it sends quit and its SIGTERM (xboard's
#                         -delayBeforeQuit; default 0, as xboard ships)
#
# Checks: every game finished with a result, none by an illegal move, a time forfeit, a false
# claim or a lost engine; Zobu never refused a move of xboard's, was running at every game's end,
# left with exit status 0 after xboard's quit (or died of the SIGTERM xboard sends with it), and
# and learned every game (the counters of learn.dat's first moves grew by one a game) unless
# learning is off or the games began from set-up positions.
# Exit status: 0 all checks passed, 1 a check failed, 2 bad usage, 77 the tools are missing and
# cannot be installed.

# The whole script is one block, read before it runs: editing the file cannot upset a match
# that is already under way.
{
set -u

games=2
level="40 1 0"
ponder=0
opponent=fairymax
first=zobu
zobuDir=""
zobuDir2=""
outDir=""
positionFile=""
quitDelay=0
timeoutSec=""
zobu=""

usage() {  # usage STATUS
    sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//'
    exit "$1"
}

while [ $# -gt 0 ]; do
    case "$1" in
        -n|--games) games=${2:?}; shift 2 ;;
        -l|--level) level=${2:?}; shift 2 ;;
        -p|--ponder) ponder=1; shift ;;
        --no-ponder) ponder=0; shift ;;
        -o|--opponent) opponent=${2:?}; shift 2 ;;
        -f|--first) first=${2:?}; shift 2 ;;
        -d|--dir) zobuDir=${2:?}; shift 2 ;;
        --dir2) zobuDir2=${2:?}; shift 2 ;;
        --out) outDir=${2:?}; shift 2 ;;
        --positions) positionFile=${2:?}; shift 2 ;;
        --timeout) timeoutSec=${2:?}; shift 2 ;;
        --quit-delay) quitDelay=${2:?}; shift 2 ;;
        -h|--help) usage 0 ;;
        -*) echo "gui_match: unknown option $1" >&2; usage 2 ;;
        *) zobu=$1; shift ;;
    esac
done

case "$opponent" in fairymax|zobu) ;; *) echo "gui_match: opponent must be fairymax or zobu" >&2; exit 2 ;; esac
case "$first" in fairymax|zobu) ;; *) echo "gui_match: first must be fairymax or zobu" >&2; exit 2 ;; esac
case "$games" in ''|*[!0-9]*|0) echo "gui_match: games must be a positive number" >&2; exit 2 ;; esac

# The level: moves per session, base time, increment.
read -r levelMoves levelBase levelInc extra <<<"$level"
if [ -z "${levelInc:-}" ] || [ -n "${extra:-}" ]; then
    echo "gui_match: level must be three fields, e.g. \"40 1 0\"" >&2; exit 2
fi
case "$levelBase" in
    *:*) baseSeconds=$(( 10#${levelBase%%:*} * 60 + 10#${levelBase#*:} )) ;;
    *) baseSeconds=$(( 10#$levelBase * 60 )) ;;
esac
incSeconds=$(awk -v i="$levelInc" 'BEGIN { printf "%d", i + 0.999 }')

# --- Tools: install what is missing from Debian's packages --------------------------------------
findTool() {  # prints the path of a program that may live in /usr/games, off most PATHs
    command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; }
}

missing=()
[ -n "$(findTool xboard)" ] || missing+=(xboard)
[ -n "$(findTool Xvfb)" ] || missing+=(xvfb)
if [ "$first" = fairymax ] || [ "$opponent" = fairymax ]; then
    [ -n "$(findTool fairymax)" ] || missing+=(fairymax)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "gui_match: installing ${missing[*]}"
    asRoot=()
    [ "$(id -u)" -eq 0 ] || asRoot=(sudo -n)
    if ! { "${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null &&
           "${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q install "${missing[@]}" >/dev/null; }; then
        echo "gui_match: cannot install ${missing[*]}" >&2
        exit 77
    fi
fi
xboardBin=$(findTool xboard)
xvfbBin=$(findTool Xvfb)
fairymaxBin=$(findTool fairymax)
if [ -z "$xboardBin" ] || [ -z "$xvfbBin" ]; then
    echo "gui_match: xboard or Xvfb still missing after the install" >&2
    exit 77
fi

if [ "$first" = zobu ] || [ "$opponent" = zobu ]; then
    zobu=${zobu:-build/zobu}
    if [ ! -x "$zobu" ]; then echo "gui_match: no Zobu binary at $zobu" >&2; exit 2; fi
    zobu=$(cd "$(dirname "$zobu")" && pwd)/$(basename "$zobu")
fi

# --- Working directories ------------------------------------------------------------------------
if [ -n "$outDir" ]; then
    mkdir -p "$outDir" || exit 2
    outDir=$(cd "$outDir" && pwd)
    keepOut=1
else
    outDir=$(mktemp -d "${TMPDIR:-/tmp}/zobu-gui-match.XXXXXX") || exit 2
    keepOut=0
fi
pgn=$outDir/games.pgn
debugLog=$outDir/xboard.debug
xboardLog=$outDir/xboard.out
endsLog=$outDir/game-ends.log
rm -f "$pgn" "$debugLog" "$xboardLog" "$endsLog" "$outDir"/engine-*.log "$outDir"/engine-*.peak
mkdir -p "$outDir/home" "$outDir/engines"

# Builds a wrapper that runs Zobu for xboard and records its pid, the signals xboard sends it
# and its exit status. xboard signals the process it started (SIGINT before it sends a move,
# SIGTERM after quit), so the wrapper passes both on; the engine starts with both at their
# defaults, as under a desktop. It is C: a shell's traps are not safe enough for this.
wrapperSource='
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t child = 0, interrupts = 0, terminations = 0;

static void pass(int sig) {
    if (child > 0) kill(child, sig);
    if (sig == SIGINT) interrupts++; else terminations++;
}

static void note(int fd, const char* what, long pid, int status) {
    char line[128];
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int n = status < 0 ? snprintf(line, sizeof line, "%s %ld %ld.%09ld\n", what, pid, (long)now.tv_sec, now.tv_nsec)
                       : snprintf(line, sizeof line, "%s %ld %d %ld.%09ld\n", what, pid, status, (long)now.tv_sec, now.tv_nsec);
    if (write(fd, line, n) < 0) {}
}

int main(int argc, char** argv) {
    int log = open(LOG_PATH, O_WRONLY | O_CREAT | O_APPEND, 0644);
    struct sigaction forward;
    memset(&forward, 0, sizeof forward);
    forward.sa_handler = pass;
    sigaction(SIGINT, &forward, 0);
    sigaction(SIGTERM, &forward, 0);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        close(log);
        argv[0] = ENGINE_PATH;
        execv(ENGINE_PATH, argv);
        _exit(127);
    }
    child = pid;
    note(log, "start", pid, -1);
    int status = 0, seenInt = 0, seenTerm = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, 0);
        while (seenInt < interrupts) { seenInt++; note(log, "sigint", pid, -1); }
        while (seenTerm < terminations) { seenTerm++; note(log, "sigterm", pid, -1); }
        if (done == pid) break;
        if (done < 0 && errno != EINTR) { status = 255 << 8; break; }
    }
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    note(log, "exit", pid, rc);
    return rc;
}
'
cc=$(command -v cc || command -v gcc || command -v clang)
[ -n "$cc" ] || { echo "gui_match: a C compiler is needed for the engine wrapper" >&2; exit 2; }
makeWrapper() {  # makeWrapper NAME LOG: prints the wrapper's path
    local wrapper=$outDir/engines/$1/zobu
    mkdir -p "$outDir/engines/$1"
    printf '%s' "$wrapperSource" >"$outDir/engines/wrapper.c"
    "$cc" -O1 -o "$wrapper" -DLOG_PATH="\"$2\"" -DENGINE_PATH="\"$zobu\"" "$outDir/engines/wrapper.c" ||
        { echo "gui_match: cannot build the engine wrapper" >&2; return 1; }
    echo "$wrapper"
}

# Engine slots: command, directory, PGN name, computer string, wrapper log (Zobu only).
engineSetup() {  # engineSetup SLOT KIND
    local slot=$1 kind=$2 dir cmd name log=""
    if [ "$kind" = zobu ]; then
        log=$outDir/engine-$slot.log
        cmd=$(makeWrapper "$slot" "$log") || exit 2
        if [ "$slot" = first ]; then dir=${zobuDir:-$outDir/zobu-first}; name=Zobu
        else dir=${zobuDir2:-$outDir/zobu-second}; name=Zobu-2; fi
        [ "$first" = zobu ] && [ "$opponent" = zobu ] || name=Zobu
    else
        cmd=$fairymaxBin
        dir=$outDir/fairymax-$slot
        name=""
    fi
    mkdir -p "$dir" || exit 2
    dir=$(cd "$dir" && pwd)
    printf '%s\n%s\n%s\n%s\n' "$cmd" "$dir" "$name" "$log"
}
mapfile -t firstSlot < <(engineSetup first "$first")
mapfile -t secondSlot < <(engineSetup second "$opponent")
[ -x "${firstSlot[0]:-}" ] && [ -x "${secondSlot[0]:-}" ] || exit 2
if [ "$first" = zobu ] && [ "$opponent" = zobu ] && [ "${firstSlot[1]}" = "${secondSlot[1]}" ]; then
    echo "gui_match: the two Zobus need different directories (--dir, --dir2)" >&2; exit 2
fi

xboardArgs=(-noGUI -matchMode true -mg "$games" -xexit -saveSettingsOnExit false
    -soundProgram "" -autoflag -debug -nameOfDebugFile "$debugLog" -sgf "$pgn"
    -fcp "${firstSlot[0]}" -fd "${firstSlot[1]}" -scp "${secondSlot[0]}" -sd "${secondSlot[1]}"
    -tc "$levelBase")
if [ "$levelMoves" -eq 0 ]; then xboardArgs+=(-inc "$levelInc")
else xboardArgs+=(-mps "$levelMoves"); fi
if [ "$ponder" -eq 1 ]; then xboardArgs+=(-ponder); else xboardArgs+=(-xponder); fi
[ "$quitDelay" -gt 0 ] && xboardArgs+=(-delayBeforeQuit "$quitDelay")
[ -n "${firstSlot[2]}" ] && xboardArgs+=(-fn "${firstSlot[2]}")
[ -n "${secondSlot[2]}" ] && xboardArgs+=(-sn "${secondSlot[2]}")
if [ -n "$positionFile" ]; then
    [ -r "$positionFile" ] || { echo "gui_match: cannot read $positionFile" >&2; exit 2; }
    xboardArgs+=(-loadPositionFile "$(cd "$(dirname "$positionFile")" && pwd)/$(basename "$positionFile")"
        -loadPositionIndex -1)
fi
# Fairy-Max crashes at random on xboard's "computer" command.
[ "$first" = fairymax ] && xboardArgs+=(-firstComputerString "")
[ "$opponent" = fairymax ] && xboardArgs+=(-secondComputerString "")

# Whole-match deadline: both clocks of a long game (250 moves a side), plus start-up slack.
if [ -z "$timeoutSec" ]; then
    if [ "$levelMoves" -gt 0 ]; then perSide=$(( baseSeconds * (1 + 250 / levelMoves) ))
    else perSide=$(( baseSeconds + 250 * incSeconds )); fi
    timeoutSec=$(( games * (2 * perSide + 20) + 10 ))
fi

# Games counted in a learn file: every learned game with a result adds one to the win, loss or
# draw counter of its first move, and the first moves are the chain from record 1. Records are
# 28 bytes of little-endian fields: sib, chd, fs ts t f, depth s score, w, l, draws.
learnedGames() {  # learnedGames FILE
    local record=1 total=0 steps=0 sib w l draws _
    [ -f "$1" ] || { echo 0; return; }
    while [ "$record" -gt 0 ] && [ "$steps" -lt 1000 ]; do
        read -r sib _ _ _ w l draws < <(od -An -v -w28 -t d4 -j $((record * 28)) -N 28 "$1")
        [ -n "${draws:-}" ] || break
        total=$((total + w + l + draws))
        record=$sib
        steps=$((steps + 1))
    done
    echo "$total"
}
learningSwitch() {  # learningSwitch FILE: "off" when the header's t byte switches learning off
    local t
    t=$(od -An -t u1 -j 10 -N 1 "$1" 2>/dev/null | tr -d ' ')
    if [ "${t:-0}" -ne 0 ]; then echo off; else echo on; fi
}
declare -A learnedBefore=(
    [first]=$(learnedGames "${firstSlot[1]}/learn.dat")
    [second]=$(learnedGames "${secondSlot[1]}/learn.dat"))

# --- Display, match and the watch over Zobu -----------------------------------------------------
xvfbPid=""
xboardPid=""
cleanup() {
    [ -n "$xboardPid" ] && kill "$xboardPid" 2>/dev/null
    [ -n "$xvfbPid" ] && kill "$xvfbPid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM

"$xvfbBin" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$outDir/display" \
    >"$outDir/xvfb.out" 2>&1 &
xvfbPid=$!
for _ in $(seq 100); do [ -s "$outDir/display" ] && break; sleep 0.1; done
display=$(head -n 1 "$outDir/display" 2>/dev/null)
if [ -z "$display" ]; then
    echo "gui_match: Xvfb did not start; see $outDir/xvfb.out" >&2
    exit 1
fi

zobuPids() {  # pids of every Zobu the wrappers started, with the log's slot
    local log
    for log in "$outDir"/engine-*.log; do
        [ -f "$log" ] || continue
        awk -v slot="$(basename "$log" .log)" '$1 == "start" { print slot, $2 }' "$log"
    done
}

peakOf() {  # peak resident size in kB of a running process, or nothing
    local key value _
    while read -r key value _; do
        [ "$key" = VmHWM: ] && { echo "$value"; return; }
    done 2>/dev/null <"/proc/$1/status"
}

# Notes, at each game's end, whether every Zobu is alive; keeps each Zobu's peak resident size
# (sampled, as the process is gone when xboard's quit ends the last game).
watchGameEnds() {
    local seen=0 count slot pid state peak more=1
    while [ "$more" -eq 1 ]; do
        # One last look after xboard has gone, for the game that ended just before it.
        kill -0 "$xboardPid" 2>/dev/null || more=0
        while read -r slot pid; do
            peak=$(peakOf "$pid")
            [ -n "$peak" ] && echo "$peak" >"$outDir/$slot.peak"
        done < <(zobuPids)
        count=$(grep -c '^\[Result ' "$pgn" 2>/dev/null)
        while [ "${count:-0}" -gt "$seen" ]; do
            seen=$((seen + 1))
            while read -r slot pid; do
                if kill -0 "$pid" 2>/dev/null; then state=alive; else state=gone; fi
                echo "game $seen $slot pid $pid $state" >>"$endsLog"
            done < <(zobuPids)
        done
        sleep 0.1
    done
}

echo "gui_match: $games games, ${firstSlot[2]:-fairymax} against ${secondSlot[2]:-fairymax}," \
     "level $level, ponder $([ "$ponder" -eq 1 ] && echo on || echo off), logs in $outDir"
startSeconds=$(date +%s)
# env resets SIGINT: started in the background of a script, xboard and its engines would
# otherwise inherit it ignored, unlike under a desktop.
HOME=$outDir/home DISPLAY=":$display" env --default-signal=INT,TERM \
    "$xboardBin" "${xboardArgs[@]}" >"$xboardLog" 2>&1 &
xboardPid=$!
watchGameEnds &
watchPid=$!
timedOut=0
while kill -0 "$xboardPid" 2>/dev/null; do
    if [ $(( $(date +%s) - startSeconds )) -ge "$timeoutSec" ]; then
        timedOut=1
        kill "$xboardPid" 2>/dev/null
        break
    fi
    sleep 0.5
done
wait "$xboardPid" 2>/dev/null
xboardRc=$?
xboardPid=""
wait "$watchPid" 2>/dev/null
matchSeconds=$(( $(date +%s) - startSeconds ))

# Zobu has a few seconds to leave after xboard's quit; one that stays is a fault of its own.
lingering=()
for _ in $(seq 50); do
    lingering=()
    while read -r slot pid; do
        kill -0 "$pid" 2>/dev/null && lingering+=("$slot:$pid")
    done < <(zobuPids)
    [ ${#lingering[@]} -eq 0 ] && break
    sleep 0.1
done
for entry in "${lingering[@]}"; do kill -KILL "${entry#*:}" 2>/dev/null; done

# --- Checks ---------------------------------------------------------------------------------------
problems=()
problem() { problems+=("$*"); }

[ "$timedOut" -eq 1 ] && problem "the match did not finish within ${timeoutSec}s (a hang?)"
[ "$xboardRc" -ne 0 ] && [ "$timedOut" -eq 0 ] && problem "xboard exited with status $xboardRc"
grep -q 'exited unexpectedly' "$xboardLog" 2>/dev/null &&
    problem "xboard: $(grep -m1 'exited unexpectedly' "$xboardLog")"

# One summary line per game: round, white, black, result, plies, last comment.
gameLines=$(awk '
    function flush() {
        if (round == "") return
        text = moves; last = ""
        while (match(text, /\{[^}]*\}/)) { last = substr(text, RSTART + 1, RLENGTH - 2); text = substr(text, RSTART + RLENGTH) }
        gsub(/\{[^}]*\}/, " ", moves)
        n = split(moves, tok, /[ \t]+/); plies = 0
        for (i = 1; i <= n; i++) if (tok[i] ~ /^[a-hKQRBNO]/) plies++
        print round "\t" white "\t" black "\t" result "\t" plies "\t" last
    }
    /^\[Event / { flush(); round = "?"; moves = ""; white = black = result = ""; next }
    /^\[Round / { round = $0; gsub(/^\[Round "|"\]$/, "", round); next }
    /^\[White / { white = $0; gsub(/^\[White "|"\]$/, "", white); next }
    /^\[Black / { black = $0; gsub(/^\[Black "|"\]$/, "", black); next }
    /^\[Result / { result = $0; gsub(/^\[Result "|"\]$/, "", result); next }
    /^\[/ { next }
    { moves = moves " " $0 }
    END { flush() }' "$pgn" 2>/dev/null)

played=0
while IFS=$'\t' read -r round white black result plies comment; do
    [ -n "$round" ] || continue
    played=$((played + 1))
    echo "game $round: $white - $black  $result  ($plies plies)  {$comment}"
    case "$result" in
        1-0|0-1|1/2-1/2) ;;
        *) problem "game $round ended without a result ($result) {$comment}" ;;
    esac
    if grep -qiE 'on time|forfeit|illegal|false .*claim|exited|error|disconnect|crash|abort|killed|xboard exit' <<<"$comment"; then
        # A loss by time, illegal move or false claim is a fault of the loser; only Zobu's count.
        loser=""
        [ "$result" = 1-0 ] && loser=$black
        [ "$result" = 0-1 ] && loser=$white
        case "$loser" in
            Zobu*|"") problem "game $round: $comment" ;;
            *) echo "note: game $round was lost by $loser: $comment" ;;
        esac
    fi
done <<<"$gameLines"
[ "$played" -eq "$games" ] || problem "$played of $games games were played"

# What Zobu said to xboard that shows a disagreement: a refused move, or a move taken for a command.
for slot in first second; do
    kind=$first; [ "$slot" = second ] && kind=$opponent
    [ "$kind" = zobu ] || continue
    tag=$(printf '%-6s' "$slot")
    said=$(sed -n "s/^[0-9]* <$tag: //p" "$debugLog" 2>/dev/null)
    while read -r line; do
        [ -n "$line" ] && problem "$slot Zobu refused a move: $line"
    done < <(grep '^Illegal move' <<<"$said")
    while read -r line; do
        [ -n "$line" ] && problem "$slot Zobu took a move for a command: $line"
    done < <(grep -E '^Error \(unknown command\): [a-h][1-8][a-h][1-8]' <<<"$said")
    # Zobu learns each game when xboard reports its result. xboard stops listening at quit, so
    # the learn file, not the "Game Over" lines, tells whether the last game was learned.
    dir=${firstSlot[1]}; [ "$slot" = second ] && dir=${secondSlot[1]}
    gained=$(( $(learnedGames "$dir/learn.dat") - ${learnedBefore[$slot]} ))
    if [ -n "$positionFile" ]; then
        echo "note: $slot Zobu learned $gained games (set-up positions are not learned)"
    elif [ "$(learningSwitch "$dir/learn.dat")" = off ]; then
        echo "note: $slot Zobu learned $gained games (its learning is switched off)"
    elif [ "$gained" -ne "$played" ]; then
        results=$(grep -c "^[0-9]* >$tag: result" "$debugLog")
        problem "$slot Zobu learned $gained of the $played games (xboard sent $results results," \
            "Zobu answered $(grep -c '^Game Over' <<<"$said") with \"Game Over\" before quit)"
    fi
    unknown=$(sed -n 's/^Error (unknown command): //p' <<<"$said" | sort -u | tr '\n' ' ')
    [ -n "$unknown" ] && echo "note: $slot Zobu answered these interface words as unknown: $unknown"

    log=$outDir/engine-$slot.log
    lastRound=$played
    while read -r _ pid; do
        status=$(awk -v p="$pid" '$1 == "exit" && $2 == p { print $3 }' "$log")
        signals=$(awk -v p="$pid" '$1 ~ /^sig/ && $2 == p' "$log" | wc -l)
        echo "note: $slot Zobu pid $pid received $signals signals from xboard, exit status ${status:-none}"
        for entry in "${lingering[@]}"; do
            [ "$entry" = "$slot:$pid" ] && problem "$slot Zobu (pid $pid) was still running after xboard quit"
        done
        # xboard sends SIGTERM straight after quit to an engine that did not decline it.
        if [ "$status" = 143 ] && grep -q "^[0-9]* >$tag: quit" "$debugLog"; then
            echo "note: $slot Zobu (pid $pid) was ended by xboard's SIGTERM after quit"
        elif [ -z "$status" ]; then
            problem "$slot Zobu (pid $pid) did not leave after quit: xboard killed it and its wrapper"
        elif [ "$status" -ne 0 ]; then
            problem "$slot Zobu (pid $pid) exited with status $status$( [ "$status" -gt 128 ] && echo " (signal $((status - 128)))")"
        fi
        for round in $(seq "$played"); do
            state=$(awk -v r="$round" -v p="$pid" '$2 == r && $5 == p { print $6 }' "$endsLog" 2>/dev/null | head -n 1)
            # After the last game Zobu may already have obeyed quit.
            if [ "$state" = gone ] && [ "$round" -lt "$lastRound" ]; then
                problem "$slot Zobu (pid $pid) was not running at the end of game $round"
            fi
        done
    done < <(awk '$1 == "start" { print "start", $2 }' "$log" 2>/dev/null)
    [ -s "$outDir/engine-$slot.peak" ] &&
        echo "note: $slot Zobu peak resident size $(cat "$outDir/engine-$slot.peak") kB"
done

echo "gui_match: $played games in ${matchSeconds}s, ${#problems[@]} problems"
if [ ${#problems[@]} -gt 0 ]; then
    for p in "${problems[@]}"; do echo "FAIL: $p"; done
    echo "gui_match: PGN and logs kept in $outDir"
    exit 1
fi
if [ "$keepOut" -eq 0 ]; then rm -rf "$outDir"; fi
exit 0
}
