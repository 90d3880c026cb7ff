#!/usr/bin/env bash
# Compares the bench speed of two engine binaries side by side on a shared, noisy machine.
#
# Usage: tools/nps_compare.sh OLD NEW [RUNS]     (default 10 runs of each)
# Runs "OLD bench" and "NEW bench" alternately, each in an empty temporary directory, checks that
# both report the same node total (the search must not have changed) and prints every run's
# nodes per second, the medians, the ratio NEW / OLD of the medians and the median of the run-by-run
# ratios. Alternating the runs puts both binaries under the same load; only the ratios mean much,
# not the figures themselves.
set -u
[ $# -ge 2 ] || { echo "usage: $0 OLD NEW [RUNS]" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2") runs=${3:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/zobu-nps.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

median() {  # [printf format, default %d]
    sort -n | awk -v f="${1:-%d}" '{ v[NR] = $1 } END { printf f "\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

run() {  # binary -> "nodes nps"
    (cd "$work" && "$1" bench) | awk '/^Nodes searched:/ { n = $3 } /^Nodes\/second:/ { s = $2 } END { print n, s }'
}

: >"$work/old.txt"
: >"$work/new.txt"
for i in $(seq "$runs"); do
    read -r oldNodes oldNps <<<"$(run "$old")"
    read -r newNodes newNps <<<"$(run "$new")"
    if [ "$oldNodes" != "$newNodes" ]; then
        echo "node totals differ: old $oldNodes, new $newNodes" >&2
        exit 1
    fi
    echo "run $i: old $oldNps new $newNps"
    echo "$oldNps" >>"$work/old.txt"
    echo "$newNps" >>"$work/new.txt"
    awk -v a="$newNps" -v b="$oldNps" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/pairs.txt"
done
oldMedian=$(median <"$work/old.txt")
newMedian=$(median <"$work/new.txt")
echo "nodes $oldNodes; median nodes/s: old $oldMedian, new $newMedian; ratio new/old" \
    "$(awk -v a="$newMedian" -v b="$oldMedian" 'BEGIN { printf "%.3f", a / b }')"
# Each run's ratio against the run just before it shares that moment's load: their median is the
# steadier figure when the machine's speed drifts.
echo "median of the run-by-run ratios new/old $(median %.3f <"$work/pairs.txt")"
