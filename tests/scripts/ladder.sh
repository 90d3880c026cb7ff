#!/usr/bin/env bash
# The ladder tool's parts that decide its figures: the openings file (each line's moves reach its
# position, no opening twice), the schedule (every opening meets every peer with both colours)
# and the rating fit with its interval. Skipped (status 77) where python-chess cannot be found.
#
# Usage: tests/scripts/ladder.sh ZOBU SOURCE_DIR
set -u
source=${2:?usage: ladder.sh ZOBU SOURCE_DIR}
. "$source/tests/clients/find_python_chess.sh" || exit 77
timeout 120 python3 - "$source" <<'PY'
import math, sys
sys.path.insert(0, sys.argv[1] + "/tools")
import ladder

failures = []
def check(ok, what):
    if not ok:
        failures.append(what)

openings = ladder.read_openings(sys.argv[1] + "/tools/ladder_openings.epd")
check(len(openings) == 50, f"50 openings, not {len(openings)}")
check(len({tuple(o) for o in openings}) == len(openings), "an opening is listed twice")

peers = ladder.DEFAULT_PEERS
seen = {}
for i in range(2 * len(openings) * len(peers)):
    peer, k, white = ladder.schedule(i, peers, len(openings))
    seen.setdefault((k, peer), set()).add((white, i // 2))
check(len(seen) == len(openings) * len(peers), "an opening never meets some peer")
for (k, peer), games in seen.items():
    colours = {w for w, _ in games}
    pairs = {p for _, p in games}
    check(colours == {True, False} and len(games) == 2 * len(pairs),
          f"opening {k} against {peer}: not both colours in each pair")

# (peer rating, score) records with a known answer.
cases = [
    ("even against one peer", [(2000, 1), (2000, 0)], 2000),
    ("three quarters", [(2000, 1), (2000, 1), (2000, 1), (2000, 0)], 2000 + 400 * math.log10(3)),
    ("draws count half", [(2100, 0.5)] * 4, 2100),
    ("even against two peers lies between them", [(2000, 1), (2200, 0)], 2100),
    ("all lost stays within the margin", [(2100, 0)] * 6, 2100 - ladder.FIT_MARGIN),
]
for what, games, want in cases:
    got = ladder.fit(games)
    check(abs(got - want) < 1, f"fit, {what}: {got:.1f}, not {want:.1f}")
pairs = [[(2000, 1), (2000, 0.5)], [(2100, 0), (2100, 0.5)], [(2050, 1), (2050, 1)],
         [(2000, 0), (2000, 0.5)]]
r = ladder.fit([g for p in pairs for g in p])
low, high = ladder.interval(pairs)
check(low < r < high, f"interval {low:.0f}-{high:.0f} does not hold the fit {r:.0f}")
check(ladder.interval(pairs) == (low, high), "the interval is not the same on a second run")

for f in failures:
    print("FAIL:", f)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
PY
status=$?
# The series tools answer --help with their usage (the text holds per cents, which argparse would
# read as format fields).
for tool in ladder pool_series; do
    out=$(timeout 60 python3 "$source/tools/$tool.py" --help 2>&1) && [[ ${out,,} == *usage:* ]] || {
        echo "FAIL: tools/$tool.py --help: $out" | head -5
        status=1
    }
done
exit $status
