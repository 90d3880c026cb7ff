#!/usr/bin/env bash
# The bench's node total is the search's signature: "zobu bench" must report exactly the total
# recorded in tests/bench_signature.txt. A change that alters it on purpose updates that file and
# says "Bench: N (was M)" in its commit message.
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
echo "bench signature $actual matches"
