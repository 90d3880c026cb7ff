#!/usr/bin/env bash
# The bench's node total is the search's signature: "zobu bench" must report exactly the total
# recorded in tests/bench_signature.txt, and so must "zobu bench 24 1 10", its defaults written
# out. A change that alters it on purpose updates that file and says "Bench: N (was M)" in its
# commit message. OpenBench reads the same total and a speed from the output its own way.
#
# Usage: tests/scripts/bench_signature.sh ZOBU SOURCE_DIR
set -u
zobu=${1:?usage: bench_signature.sh ZOBU SOURCE_DIR}
source=${2:?usage: bench_signature.sh ZOBU SOURCE_DIR}
case "$zobu" in /*) ;; *) zobu=$PWD/$zobu ;; esac
expected=$(tr -d '[:space:]' <"$source/tests/bench_signature.txt")

work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-signature.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
output=$(cd "$work" && "$zobu" bench </dev/null) || { echo "zobu bench failed with status $?"; exit 1; }
actual=$(printf '%s\n' "$output" | sed -n 's/^Nodes searched: \([0-9]*\)$/\1/p')

if [ -z "$actual" ]; then
    echo "no \"Nodes searched\" line in the bench output:"
    printf '%s\n' "$output"
    exit 1
fi
if [ "$actual" != "$expected" ]; then
    printf '%s\n' "$output"
    echo "bench signature changed: $actual (recorded: $expected)"
    exit 1
fi

# OpenBench's reading: every character but letters, digits and blanks removed (or made a blank),
# upper case, then the lines from the last one up searched for "N NODES" or "NODES N" and for
# "N NPS" or "NPS N", the first match of each taken.
openbench() {
    local pattern=$2
    printf '%s\n' "$output" | sed "s/[^a-zA-Z0-9 ]\{1,\}/$1/g" | tr a-z A-Z | tac |
        grep -oE "$pattern" | head -n 1 | grep -oE '[0-9]+'
}
for blank in '' ' '; do
    nodes=$(openbench "$blank" '([0-9]+ NODES)|(NODES[ ]+[0-9]+)')
    speed=$(openbench "$blank" '([0-9]+ NPS)|(NPS[ ]+[0-9]+)')
    if [ "$nodes" != "$expected" ] || [ -z "$speed" ] || [ "$speed" -eq 0 ]; then
        printf '%s\n' "$output"
        echo "OpenBench would read ${nodes:-no} nodes and ${speed:-no} nodes a second"
        exit 1
    fi
done

written=$(cd "$work" && "$zobu" bench 24 1 10 </dev/null | sed -n 's/^Nodes searched: \([0-9]*\)$/\1/p')
if [ "$written" != "$expected" ]; then
    echo "zobu bench 24 1 10 searched ${written:-no} nodes, the defaults $expected"
    exit 1
fi
echo "bench signature $actual matches, as OpenBench reads it and with the defaults written out"
