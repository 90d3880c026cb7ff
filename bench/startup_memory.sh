#!/usr/bin/env bash
# Zobu's start-up time and resident size: at the console, on a pipe, and over a whole game.
#
# Usage: bench/startup_memory.sh [--runs N] [--no-game] [ZOBU]     (ZOBU defaults to build/zobu)
#   --runs N     hyperfine runs per measurement (default 10)
#   --no-game    skip the game under xboard (the resident size over a whole game)
#
# Start-up at the console: Zobu on a pseudo-terminal, timed to its first prompt (with python3; else
# script(1) runs it with "quit" already typed, which adds the quit and script's own cost); at a
# console the engine waits out its 600 ms for an interface. On a pipe: "xboard" arrives at once and ends that wait. Both run in a
# directory whose learn.dat exists; "creating learn.dat" is the first run in an empty one.
# Resident size: the maximum RSS (/usr/bin/time -v) of those sessions and the peak of a
# running engine over one game against Fairy-Max under xboard (tests/e2e/gui_match.sh).
set -u

runs=10
game=1
zobu=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=${2:?}; shift 2 ;;
        --no-game) game=0; shift ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "startup_memory: unknown option $1" >&2; exit 2 ;;
        *) zobu=$1; shift ;;
    esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
zobu=${zobu:-build/zobu}
[ -x "$zobu" ] || { echo "startup_memory: no Zobu binary at $zobu" >&2; exit 2; }
zobu=$(cd "$(dirname "$zobu")" && pwd)/$(basename "$zobu")

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
command -v script >/dev/null || missing+=(bsdutils)
if [ ${#missing[@]} -gt 0 ]; then
    echo "startup_memory: installing ${missing[*]}"
    if [ "$(id -u)" -ne 0 ] || ! { DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null &&
            DEBIAN_FRONTEND=noninteractive apt-get -y -q install "${missing[@]}" >/dev/null; }; then
        echo "startup_memory: cannot install ${missing[*]}" >&2
        exit 2
    fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-startup.XXXXXX") || exit 2
keepWork=0
trap '[ "$keepWork" -eq 1 ] || rm -rf "$work"' EXIT
cd "$work" || exit 2
printf 'quit\n' >console.in
printf 'xboard\nquit\n' >pipe.in
console="script -qec '$zobu' /dev/null <console.in >/dev/null"
pipe="'$zobu' <pipe.in >/dev/null"
"$zobu" <pipe.in >/dev/null   # creates learn.dat

# Median of one hyperfine measurement in milliseconds.
medianMs() {  # medianMs NAME COMMAND [hyperfine options...]
    local name=$1 command=$2
    shift 2
    hyperfine --style none --runs "$runs" --export-json "$work/$name.json" "$@" "$command" \
        >"$work/$name.log" 2>&1 || { echo "startup_memory: $name failed; see below" >&2; cat "$work/$name.log" >&2; return 1; }
    python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' \
        "$work/$name.json" 2>/dev/null ||
        awk '/Time \(mean/ { print $5, $6 }' "$work/$name.log"
}

# Start-up to the first console prompt, timed on a pseudo-terminal from the fork to the prompt.
promptMs() {
    python3 - "$zobu" "$runs" <<'PY'
import os, pty, select, statistics, sys, time
times = []
for _ in range(int(sys.argv[2])):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.argv[1], [sys.argv[1]])
    seen = b""
    while b"White<" not in seen and b"Black<" not in seen:
        ready, _, _ = select.select([fd], [], [], 10)
        chunk = os.read(fd, 4096) if ready else b""
        if not chunk:
            sys.exit("no prompt")
        seen += chunk
    times.append(1000 * (time.monotonic() - start))
    os.write(fd, b"quit\n")
    os.waitpid(pid, 0)
    os.close(fd)
print("%.1f" % statistics.median(times))
PY
}

echo "startup_memory: $zobu, $runs runs each (medians)"
if command -v python3 >/dev/null; then
    echo "console start-up to the first prompt:     $(promptMs) ms"
else
    overhead=$(medianMs overhead "script -qec true /dev/null </dev/null >/dev/null" --warmup 1)
    echo "console start-up to the prompt and quit:  $(medianMs console "$console" --warmup 1) ms" \
         "(script(1) itself: $overhead ms)"
fi
echo "pipe start-up with \"xboard\" and quit:     $(medianMs pipe "$pipe" --warmup 1) ms"
echo "pipe start-up creating learn.dat:        $(medianMs create "$pipe" --prepare 'rm -f learn.dat') ms"

maxRss() {  # maximum resident size in kB of a shell command
    /usr/bin/time -v -o "$work/time.txt" sh -c "$1" >/dev/null 2>&1
    awk -F': *' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}
echo "max RSS, console start-up and quit:       $(maxRss "$console") kB"
echo "max RSS, pipe start-up and quit:          $(maxRss "$pipe") kB"
printf 'xboard\nprotover 2\nnew\nsd 8\ngo\n' >search.in
echo "max RSS, start-up and a depth-8 search:   $(maxRss "cat search.in | '$zobu'") kB"

if [ "$game" -eq 1 ]; then
    bash "$root/tests/e2e/gui_match.sh" --games 1 --level "0 0:30 0" --out "$work/game" "$zobu" \
        >"$work/game.log" 2>&1
    rc=$?
    peak=$(sed -n 's/^note: first Zobu peak resident size \([0-9]*\) kB/\1/p' "$work/game.log")
    echo "peak RSS over one game under xboard:      ${peak:-?} kB$([ "$rc" -ne 0 ] && echo " (the game had problems: see below)")"
    if [ "$rc" -ne 0 ]; then cat "$work/game.log"; keepWork=1; fi
fi
exit 0
