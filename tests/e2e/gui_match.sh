#!/usr/bin/env bash
# Plays Zobu under Debian's xboard, headless on a private Xvfb display, and checks every game.
#
# Usage: tests/e2e/gui_match.sh [options] [ZOBU]     (ZOBU defaults to build/zobu)
#   -n, --games N         games to play, colours alternating (default 2)
#   -l, --level "M B I"   time control as in the protocol's level command: M moves per
#                         session (0 = whole game), B base minutes or MIN:SEC, I increment
#                         in seconds (default "40 1 0"; "0 1 1" is one minute plus one second)
#   -p, --ponder          let the engines think on the opponent's time (default off)
#   -o, --opponent NAME   fairymax (default), phalanx (no book, no learn file), gnuchess (its
#                         UCI mode behind polyglot), hoichess, stockfish (behind polyglot, one
#                         thread, 16 MB hash), stockfish:ELO (the same at UCI_Elo ELO, 1350 or
#                         more), or zobu (a second Zobu in its own directory)
#       --opponent-binary PATH   the opponent's program instead of the installed one (for zobu:
#                         another Zobu binary, e.g. an older build)
#   -f, --first NAME      the first engine (white in odd games): zobu (default), zobu-uci (Zobu
#                         in UCI mode behind polyglot, which learns from the games' ends) or any
#                         opponent name; fairymax against fairymax checks the harness itself
#       --zobu-baseline empty|shipped   a new learn.dat starts empty (default: an empty
#                         BaseLine.pgn is put in its directory) or from the BaseLine.pgn Zobu ships
#       --zobu-learning on|off   on (default): every Zobu keeps its learn.dat as it is; off: each
#                         Zobu first runs once in its directory with learn_off and book_off,
#                         which its learn.dat keeps, so it neither learns nor plays book moves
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
# learned every game (the counters of learn.dat's first moves grew by one a game) unless
# learning is off, the games began from set-up positions or Zobu spoke UCI (which has no result
# command). The same faults of the opponent, and its exit status, are reported as notes
# ("note: opponent fault: ..."): they spoil a game, but are not Zobu's.
# Besides the PGN and xboard's debug log, the output directory holds "slots": one line per engine
# slot, "first|second KIND NAME", which tools/clock_report.sh reads.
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
zobuBaseline=empty
outDir=""
positionFile=""
quitDelay=0
timeoutSec=""
zobu=""
opponentBinary=""
zobuLearning=on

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
        --opponent-binary) opponentBinary=${2:?}; shift 2 ;;
        -f|--first) first=${2:?}; shift 2 ;;
        --zobu-learning) zobuLearning=${2:?}; shift 2 ;;
        -d|--dir) zobuDir=${2:?}; shift 2 ;;
        --dir2) zobuDir2=${2:?}; shift 2 ;;
        --zobu-baseline) zobuBaseline=${2:?}; shift 2 ;;
        --out) outDir=${2:?}; shift 2 ;;
        --positions) positionFile=${2:?}; shift 2 ;;
        --timeout) timeoutSec=${2:?}; shift 2 ;;
        --quit-delay) quitDelay=${2:?}; shift 2 ;;
        -h|--help) usage 0 ;;
        -*) echo "gui_match: unknown option $1" >&2; usage 2 ;;
        *) zobu=$1; shift ;;
    esac
done

# An engine kind is a peer's name, zobu or zobu-uci; stockfish:ELO is Stockfish held to ELO.
validKind() {  # validKind KIND
    case "$1" in
        fairymax|phalanx|gnuchess|hoichess|stockfish|zobu|zobu-uci) return 0 ;;
        stockfish:*) [[ ${1#stockfish:} =~ ^[0-9]+$ ]] ;;
        *) return 1 ;;
    esac
}
isZobu() { [ "$1" = zobu ] || [ "$1" = zobu-uci ]; }
validKind "$opponent" && [ "$opponent" != zobu-uci ] ||
    { echo "gui_match: opponent must be fairymax, phalanx, gnuchess, hoichess, stockfish[:ELO] or zobu" >&2; exit 2; }
validKind "$first" ||
    { echo "gui_match: first must be zobu, zobu-uci or an opponent's name" >&2; exit 2; }
case "$games" in ''|*[!0-9]*|0) echo "gui_match: games must be a positive number" >&2; exit 2 ;; esac
case "$zobuLearning" in on|off) ;; *) echo "gui_match: --zobu-learning takes on or off" >&2; exit 2 ;; esac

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

# Per kind: the program and its Debian package, its arguments, and whether it speaks UCI and so
# runs behind polyglot. Phalanx plays without its book and without its shared learn file.
kindProgram() {  # kindProgram KIND: prints "PROGRAM PACKAGE"
    case "$1" in
        zobu|zobu-uci) echo "zobu -" ;;
        stockfish*) echo "stockfish stockfish" ;;
        *) echo "$1 $1" ;;
    esac
}
kindArgs() {  # kindArgs KIND
    case "$1" in
        phalanx) echo "-b- -l-" ;;
        gnuchess) echo "-u" ;;
        *) echo "" ;;
    esac
}
isUci() { case "$1" in gnuchess|stockfish*|zobu-uci) return 0 ;; *) return 1 ;; esac; }

missing=()
[ -n "$(findTool xboard)" ] || missing+=(xboard)
[ -n "$(findTool Xvfb)" ] || missing+=(xvfb)
for slot in first second; do
    kind=$first; [ "$slot" = second ] && kind=$opponent
    read -r program package <<<"$(kindProgram "$kind")"
    # A program given by --opponent-binary needs no package.
    if [ "$package" != - ] && ! { [ "$slot" = second ] && [ -n "$opponentBinary" ]; }; then
        [ -n "$(findTool "$program")" ] || missing+=("$package")
    fi
    if isUci "$kind"; then [ -n "$(findTool polyglot)" ] || missing+=(polyglot); fi
done
if [ ${#missing[@]} -gt 0 ]; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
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
polyglotBin=$(findTool polyglot)
if [ -z "$xboardBin" ] || [ -z "$xvfbBin" ]; then
    echo "gui_match: xboard or Xvfb still missing after the install" >&2
    exit 77
fi
if { isUci "$first" || isUci "$opponent"; } && [ -z "$polyglotBin" ]; then
    echo "gui_match: polyglot still missing after the install" >&2
    exit 77
fi

absolute() {  # absolute PATH: the path from /
    echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}
if isZobu "$first" || [ "$opponent" = zobu ]; then
    zobu=${zobu:-build/zobu}
    if [ ! -x "$zobu" ]; then echo "gui_match: no Zobu binary at $zobu" >&2; exit 2; fi
    zobu=$(absolute "$zobu")
fi
if [ -n "$opponentBinary" ]; then
    if [ ! -x "$opponentBinary" ]; then echo "gui_match: no program at $opponentBinary" >&2; exit 2; fi
    opponentBinary=$(absolute "$opponentBinary")
fi
kindBinary() {  # kindBinary KIND SLOT: the program that plays KIND in SLOT
    local program package
    if [ "$2" = second ] && [ -n "$opponentBinary" ]; then echo "$opponentBinary"; return; fi
    isZobu "$1" && { echo "$zobu"; return; }
    read -r program package <<<"$(kindProgram "$1")"
    findTool "$program"
}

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

# Builds a wrapper that runs an engine for xboard and records its pid, the signals xboard sends it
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
printf '%s' "$wrapperSource" >"$outDir/engines/wrapper.c"
makeWrapper() {  # makeWrapper NAME LOG ENGINE: prints the path of a wrapper that runs ENGINE
    local wrapper
    wrapper=$outDir/engines/$1/$(basename "$3")  # xboard names an engine after its command
    mkdir -p "$outDir/engines/$1"
    "$cc" -O1 -o "$wrapper" -DLOG_PATH="\"$2\"" -DENGINE_PATH="\"$3\"" "$outDir/engines/wrapper.c" ||
        { echo "gui_match: cannot build the engine wrapper" >&2; return 1; }
    echo "$wrapper"
}

# Engine slots, first and second: kind, program, command for xboard, directory, PGN name (empty:
# the engine's own). Every process is started through a wrapper whose log records it; a UCI engine
# has two, polyglot facing xboard (engine-SLOT.log) and the engine behind it (engine-SLOT-uci.log).
# logOwner maps each log's name to "SLOT ROLE LABEL": role zobu for a Zobu or the polyglot that
# speaks for one, peer for the opponent's processes.
declare -A slotKind slotBinary slotCmd slotDir slotName logOwner
engineSetup() {  # engineSetup SLOT KIND
    local slot=$1 kind=$2 dir name="" binary args role=peer label ini inner outer
    binary=$(kindBinary "$kind" "$slot")
    [ -n "$binary" ] || { echo "gui_match: no program for $kind" >&2; exit 77; }
    args=$(kindArgs "$kind")
    if isZobu "$kind"; then
        role=zobu
        if [ "$slot" = first ]; then dir=${zobuDir:-$outDir/zobu-first}; name=Zobu
        else dir=${zobuDir2:-$outDir/zobu-second}; name=Zobu-2; fi
        isZobu "$first" && [ "$opponent" = zobu ] || name=Zobu
    else
        dir=$outDir/${kind%%:*}-$slot
        case "$kind" in stockfish:*) name="Stockfish Elo ${kind#stockfish:}" ;; esac
    fi
    mkdir -p "$dir" || exit 2
    dir=$(cd "$dir" && pwd)
    # A new learn file starts empty unless the shipped BaseLine.pgn is asked for: an empty
    # BaseLine.pgn in the directory says so.
    if [ "$role" = zobu ] && [ "$zobuBaseline" = empty ] && [ ! -e "$dir/learn.dat" ] &&
        [ ! -e "$dir/BaseLine.pgn" ]; then : >"$dir/BaseLine.pgn"; fi
    label="$slot ${name:-${kind%%:*}}"
    if isUci "$kind"; then
        inner=$(makeWrapper "$slot-uci" "$outDir/engine-$slot-uci.log" "$binary") || exit 2
        outer=$(makeWrapper "$slot" "$outDir/engine-$slot.log" "$polyglotBin") || exit 2
        ini=$outDir/engines/$slot/polyglot.ini
        {
            echo "[PolyGlot]"
            [ -n "$name" ] && echo "EngineName = $name"
            echo "EngineDir = $dir"
            echo "EngineCommand = $inner${args:+ $args}"
            echo "Log = true"
            echo "LogFile = $outDir/polyglot-$slot.log"
            echo "Book = false"
            echo "Resign = false"
            echo "[Engine]"
            case "$kind" in
                stockfish*) printf 'Threads = 1\nHash = 16\n' ;;
            esac
            case "$kind" in
                stockfish:*) printf 'UCI_LimitStrength = true\nUCI_Elo = %s\n' "${kind#stockfish:}" ;;
            esac
        } >"$ini"
        slotCmd[$slot]="$outer $ini"
        logOwner[engine-$slot-uci]="$slot $role $label"
        logOwner[engine-$slot]="$slot $role $label's polyglot"
    else
        outer=$(makeWrapper "$slot" "$outDir/engine-$slot.log" "$binary") || exit 2
        slotCmd[$slot]="$outer${args:+ $args}"
        logOwner[engine-$slot]="$slot $role $label"
    fi
    slotKind[$slot]=$kind
    slotBinary[$slot]=$binary
    slotDir[$slot]=$dir
    slotName[$slot]=$name
    echo "$slot $kind ${name:-${kind%%:*}}" >>"$outDir/slots"
}
rm -f "$outDir/slots"
engineSetup first "$first"
engineSetup second "$opponent"
if isZobu "$first" && [ "$opponent" = zobu ] && [ "${slotDir[first]}" = "${slotDir[second]}" ]; then
    echo "gui_match: the two Zobus need different directories (--dir, --dir2)" >&2; exit 2
fi

# Learning off: one short run of each Zobu in its directory stores both switches in learn.dat's
# header. Zobu drops what arrives before "xboard" while it finds out who is talking to it.
for slot in first second; do
    isZobu "${slotKind[$slot]}" && [ "$zobuLearning" = off ] || continue
    (cd "${slotDir[$slot]}" && printf 'xboard\nlearn_off\nbook_off\nquit\n' | "${slotBinary[$slot]}" >/dev/null 2>&1)
    switches=$(od -An -t u1 -j 10 -N 2 "${slotDir[$slot]}/learn.dat" 2>/dev/null | tr -s ' ')
    if [ "$switches" != " 1 1" ]; then
        echo "gui_match: $slot Zobu did not store learn_off and book_off in ${slotDir[$slot]}/learn.dat" >&2
        exit 1
    fi
done

xboardArgs=(-noGUI -matchMode true -mg "$games" -xexit -saveSettingsOnExit false
    -soundProgram "" -autoflag -debug -nameOfDebugFile "$debugLog" -sgf "$pgn"
    -fcp "${slotCmd[first]}" -fd "${slotDir[first]}" -scp "${slotCmd[second]}" -sd "${slotDir[second]}"
    -tc "$levelBase")
if [ "$levelMoves" -eq 0 ]; then xboardArgs+=(-inc "$levelInc")
else xboardArgs+=(-mps "$levelMoves"); fi
if [ "$ponder" -eq 1 ]; then xboardArgs+=(-ponder); else xboardArgs+=(-xponder); fi
[ "$quitDelay" -gt 0 ] && xboardArgs+=(-delayBeforeQuit "$quitDelay")
[ -n "${slotName[first]}" ] && xboardArgs+=(-fn "${slotName[first]}")
[ -n "${slotName[second]}" ] && xboardArgs+=(-sn "${slotName[second]}")
if [ -n "$positionFile" ]; then
    [ -r "$positionFile" ] || { echo "gui_match: cannot read $positionFile" >&2; exit 2; }
    xboardArgs+=(-loadPositionFile "$(absolute "$positionFile")" -loadPositionIndex -1)
fi
# xboard sizes the hash of every engine that accepts "memory" (polyglot does for Stockfish) and
# passes its table-base paths on; Stockfish is to play with 16 MB and without them.
case "$first $opponent" in
    *stockfish*) xboardArgs+=(-defaultHashSize 16 -defaultCacheSizeEGTB 0 -egtFormats "") ;;
esac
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
    [first]=$(learnedGames "${slotDir[first]}/learn.dat")
    [second]=$(learnedGames "${slotDir[second]}/learn.dat"))

# --- Display, match and the watch over the engines-------------------------------------------------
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

enginePids() {  # pids of every engine the wrappers started, with the log's name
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

# Notes, at each game's end, whether every engine is alive; keeps each one's peak resident size
# (sampled, as the process is gone when xboard's quit ends the last game).
watchGameEnds() {
    local seen=0 count slot pid state peak more=1
    while [ "$more" -eq 1 ]; do
        # One last look after xboard has gone, for the game that ended just before it.
        kill -0 "$xboardPid" 2>/dev/null || more=0
        while read -r slot pid; do
            peak=$(peakOf "$pid")
            [ -n "$peak" ] && echo "$peak" >"$outDir/$slot.peak"
        done < <(enginePids)
        count=$(grep -c '^\[Result ' "$pgn" 2>/dev/null)
        while [ "${count:-0}" -gt "$seen" ]; do
            seen=$((seen + 1))
            while read -r slot pid; do
                if kill -0 "$pid" 2>/dev/null; then state=alive; else state=gone; fi
                echo "game $seen $slot pid $pid $state" >>"$endsLog"
            done < <(enginePids)
        done
        sleep 0.1
    done
}

echo "gui_match: $games games, ${slotName[first]:-${first%%:*}} against ${slotName[second]:-${opponent%%:*}}," \
     "level $level, ponder $([ "$ponder" -eq 1 ] && echo on || echo off), logs in $outDir"
startSeconds=$(date +%s)
startEpoch=$(date +%s.%N)  # the debug log's times are ms from about here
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

# An engine has a few seconds to leave after xboard's quit; one that stays is a fault of its own.
lingering=()
for _ in $(seq 50); do
    lingering=()
    while read -r slot pid; do
        kill -0 "$pid" 2>/dev/null && lingering+=("$slot:$pid")
    done < <(enginePids)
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
            *) echo "note: opponent fault: game $round was lost by $loser: $comment" ;;
        esac
    fi
done <<<"$gameLines"
[ "$played" -eq "$games" ] || problem "$played of $games games were played"

# What Zobu said to xboard that shows a disagreement: a refused move, or a move taken for a
# command (a Zobu behind polyglot does not talk to xboard itself), and whether it learned.
for slot in first second; do
    kind=${slotKind[$slot]}
    isZobu "$kind" || continue
    tag=$(printf '%-6s' "$slot")
    said=$(sed -n "s/^[0-9]* <$tag: //p" "$debugLog" 2>/dev/null)
    if [ "$kind" = zobu ]; then
        while read -r line; do
            [ -n "$line" ] && problem "$slot Zobu refused a move: $line"
        done < <(grep '^Illegal move' <<<"$said")
        while read -r line; do
            [ -n "$line" ] && problem "$slot Zobu took a move for a command: $line"
        done < <(grep -E '^Error \(unknown command\): [a-h][1-8][a-h][1-8]' <<<"$said")
    fi
    # Zobu learns each game when xboard reports its result. xboard stops listening at quit, so
    # the learn file, not the "Game Over" lines, tells whether the last game was learned.
    dir=${slotDir[$slot]}
    gained=$(( $(learnedGames "$dir/learn.dat") - ${learnedBefore[$slot]} ))
    if [ "$kind" = zobu-uci ]; then
        echo "note: $slot Zobu learned $gained games (UCI tells an engine no results)"
    elif [ -n "$positionFile" ]; then
        echo "note: $slot Zobu learned $gained games (set-up positions are not learned)"
    elif [ "$(learningSwitch "$dir/learn.dat")" = off ]; then
        echo "note: $slot Zobu learned $gained games (its learning is switched off)"
    elif [ "$gained" -ne "$played" ]; then
        results=$(grep -c "^[0-9]* >$tag: result" "$debugLog")
        problem "$slot Zobu learned $gained of the $played games (xboard sent $results results," \
            "Zobu answered $(grep -c '^Game Over' <<<"$said") with \"Game Over\" before quit)"
    fi
    if [ "$kind" = zobu ]; then
        unknown=$(sed -n 's/^Error (unknown command): //p' <<<"$said" | sort -u | tr '\n' ' ')
        [ -n "$unknown" ] && echo "note: $slot Zobu answered these interface words as unknown: $unknown"
    fi
done

# Every process a wrapper started: how it ended, and whether it ran until the last game ended.
# A fault of Zobu's side (Zobu, or the polyglot in front of it) fails the match; the opponent's
# is a note, as xboard itself never notices an engine that died.
for log in "$outDir"/engine-*.log; do
    [ -f "$log" ] || continue
    name=$(basename "$log" .log)
    read -r slot role label <<<"${logOwner[$name]:-? peer $name}"
    fault() {
        if [ "$role" = zobu ]; then problem "$*"; else echo "note: opponent fault: $*"; fi
    }
    tag=$(printf '%-6s' "$slot")
    lastRound=$played
    while read -r _ pid; do
        status=$(awk -v p="$pid" '$1 == "exit" && $2 == p { print $3 }' "$log")
        signals=$(awk -v p="$pid" '$1 ~ /^sig/ && $2 == p' "$log" | wc -l)
        echo "note: $label pid $pid received $signals signals, exit status ${status:-none}"
        for entry in "${lingering[@]}"; do
            [ "$entry" = "$name:$pid" ] && fault "$label (pid $pid) was still running after xboard quit"
        done
        # xboard sends SIGTERM straight after quit to an engine that did not decline it.
        if [ "$status" = 143 ] && grep -q "^[0-9]* >$tag: quit" "$debugLog"; then
            echo "note: $label (pid $pid) was ended by a SIGTERM after xboard's quit"
        elif [ -z "$status" ]; then
            fault "$label (pid $pid) did not leave after quit: xboard killed it and its wrapper"
        elif [ "$status" -ne 0 ]; then
            # Gone after xboard's quit (with a little slack for the clocks): it failed on its way
            # out, not during a game.
            when=""
            awk -v t0="$startEpoch" -v p="$pid" -v tag=">$tag:" '
                FILENAME == ARGV[1] && quit == "" && substr($0, length($1) + 2) == tag " quit" { quit = t0 + $1 / 1000 }
                FILENAME == ARGV[2] && $1 == "exit" && $2 == p { exitAt = $4 }
                END { exit !(quit != "" && exitAt != "" && exitAt + 0.05 >= quit) }' \
                "$debugLog" "$log" && when=" at quit"
            fault "$label (pid $pid) exited with status $status$( [ "$status" -gt 128 ] && echo " (signal $((status - 128)))")$when"
        fi
        for round in $(seq "$played"); do
            state=$(awk -v r="$round" -v p="$pid" '$2 == r && $5 == p { print $6 }' "$endsLog" 2>/dev/null | head -n 1)
            # After the last game the engine may already have obeyed quit.
            if [ "$state" = gone ] && [ "$round" -lt "$lastRound" ]; then
                fault "$label (pid $pid) was not running at the end of game $round"
            fi
        done
    done < <(awk '$1 == "start" { print "start", $2 }' "$log" 2>/dev/null)
    [ -s "$outDir/$name.peak" ] && echo "note: $label peak resident size $(cat "$outDir/$name.peak") kB"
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
