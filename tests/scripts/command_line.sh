#!/usr/bin/env bash
# The command line: --help and --version answer and exit, a word Zobu does not know is an error
# (status 2, a message on standard error, no engine started), and "bench" takes the table's
# megabytes, the threads and the depth, refusing what lies outside their ranges.
#
# Usage: tests/scripts/command_line.sh ZOBU SOURCE_DIR
set -u
zobu=${1:?usage: command_line.sh ZOBU SOURCE_DIR}
case "$zobu" in /*) ;; *) zobu=$PWD/$zobu ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-cmdline.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
: >BaseLine.pgn  # an engine started by mistake makes an empty learn file, not an import
fail=0

# run ARGS...: the engine's status, standard output and standard error into status, out, err.
run() {
    out=$(timeout 60 "$zobu" "$@" </dev/null 2>"$work/err")
    status=$?
    err=$(cat "$work/err")
}

run --help
if [ "$status" -ne 0 ] || ! grep -q '^Usage: zobu' <<<"$out"; then
    echo "FAIL: --help: status $status, output: $out"; fail=1
fi
for word in bench --empty-book --version HASH THREADS DEPTH; do
    grep -q -- "$word" <<<"$out" || { echo "FAIL: --help does not name $word"; fail=1; }
done

run --version
if [ "$status" -ne 0 ] || [ "$out" != "Zobu 1.0" ]; then
    echo "FAIL: --version: status $status, output: $out"; fail=1
fi

# Each refused with status 2, a message naming the word, and nothing on standard output: no
# banner, no console.
refused() {
    local bad=$1
    shift
    run "$@"
    if [ "$status" -ne 2 ] || [ -n "$out" ] || ! grep -q -- "$bad" <<<"$err"; then
        echo "FAIL: zobu $*: status $status, output '$out', error '$err'"; fail=1
    fi
}
refused --frobnicate --frobnicate
refused xboard xboard
refused nonsense --empty-book nonsense
refused 0 bench 0
refused 4097 bench 4097
refused 65 bench 16 65
refused 61 bench 16 1 61
refused 12x bench 16 1 12x
refused 7 bench 16 1 4 7
[ -e learn.dat ] && { echo "FAIL: a refused command line started the engine"; fail=1; }

# A bench with every argument given: the positions searched to that depth with that many
# threads, and a last line that gives the node total and the speed as "N nodes N nps".
run bench 32 2 4
total=$(sed -n 's/^Nodes searched: \([0-9]*\)$/\1/p' <<<"$out")
last=$(tail -n 1 <<<"$out")
if [ "$status" -ne 0 ] || [ -z "$total" ] || ! grep -qE "^$total nodes [1-9][0-9]* nps$" <<<"$last"; then
    echo "FAIL: bench 32 2 4: status $status, total '$total', last line '$last'"; fail=1
fi
if [ "$(grep -c '^Position ' <<<"$out")" -ne 36 ]; then
    echo "FAIL: bench 32 2 4 did not search the 36 positions"; fail=1
fi

[ "$fail" -eq 0 ] && echo "command line: all checks held"
exit $fail
