#!/usr/bin/env bash
# Zobu's clock through a series of games, read back from xboard's debug logs.
#
# Usage: tools/clock_report.sh [--slot first|second] PATH...
#   PATH     an xboard debug log, or a directory searched for them (xboard.debug, as
#            tests/e2e/gui_match.sh keeps it): the output directory of tools/match.sh, of
#            tools/learning_curve.sh or of a single gui_match run
#   --slot   the engine slot that is Zobu; by default read from the "slots" file gui_match
#            writes next to each log (the slot named Zobu), else first
#
# Before each of an engine's moves xboard sends it "time N", its own clock in centiseconds; the
# Nth such line of a game is the clock as Zobu begins its move N. Per game the report gives the
# clock at move 40, the lowest clock before move 80 (at moves 1 to 79) and the lowest at any
# move, and marks a game whose clock fell below 0.5 s before move 80. The total line gives the
# median clock at move 40 over the games that reached it, the lowest clocks and the number of
# games below 0.5 s before move 80. Exit status 2 when no log was found.

set -u
slotOption=""
paths=()
while [ $# -gt 0 ]; do
    case "$1" in
        --slot) slotOption=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) paths+=("$1"); shift ;;
    esac
done
case "$slotOption" in ""|first|second) ;; *) echo "clock_report: --slot is first or second" >&2; exit 2 ;; esac
[ ${#paths[@]} -gt 0 ] || { echo "usage: tools/clock_report.sh [--slot first|second] PATH..." >&2; exit 2; }

# Each log with a label: its directory under the PATH given (".": the PATH itself).
logs=()
labels=()
for path in "${paths[@]}"; do
    if [ -d "$path" ]; then
        while read -r log; do
            logs+=("$log")
            label=$(dirname "$log")
            label=${label#"${path%/}"}
            label=${label#/}
            labels+=("${label:-.}")
        done < <(find "$path" -name xboard.debug -type f | sort -V)
    elif [ -f "$path" ]; then
        logs+=("$path")
        labels+=("$path")
    fi
done
[ ${#logs[@]} -gt 0 ] || { echo "clock_report: no xboard debug log under ${paths[*]}" >&2; exit 2; }

# One line per log: its label, Zobu's slot tag as the debug log writes it (">first :" or
# ">second:") and its path; then awk reads them all.
for i in "${!logs[@]}"; do
    log=${logs[$i]}
    slot=$slotOption
    if [ -z "$slot" ] && [ -f "$(dirname "$log")/slots" ]; then
        slot=$(awk '$3 == "Zobu" { print $1; exit }' "$(dirname "$log")/slots")
    fi
    printf '%s\t>%-6s:\t%s\n' "${labels[$i]}" "${slot:-first}" "$log"
done | awk -F'\t' '
    function cs(t) { return sprintf("%.2f s", t / 100) }
    function finish() {
        if (game == "") return
        below = (low80 != "" && low80 < 50)
        printf "%s game %s: %d moves, clock at move 40 %s, lowest before move 80 %s, lowest %s%s\n",
            label, game, moves, at40 == "" ? "-" : cs(at40), low80 == "" ? "-" : cs(low80),
            lowAll == "" ? "-" : cs(lowAll), below ? "  BELOW 0.5 s" : ""
        games++
        if (at40 != "") reached[++nReached] = at40
        if (low80 != "" && (allLow80 == "" || low80 < allLow80)) allLow80 = low80
        if (lowAll != "" && (allLow == "" || lowAll < allLow)) allLow = lowAll
        tight += below
        game = ""
    }
    {
        label = $1; tag = $2; file = $3
        while ((getline line < file) > 0) {
            if (match(line, /^New game \([0-9]+\)/)) {
                finish()
                game = substr(line, 11, RLENGTH - 11); moves = 0; at40 = low80 = lowAll = ""
                continue
            }
            if (game == "") continue
            n = split(line, f, " ")
            # "<ms> >first : time N" or "<ms> >second: time N"
            if (substr(line, length(f[1]) + 2, length(tag)) != tag) continue
            rest = substr(line, length(f[1]) + 2 + length(tag))
            if (rest !~ /^ time [0-9]+$/) continue
            t = substr(rest, 7) + 0
            moves++
            if (moves == 40) at40 = t
            if (moves < 80 && (low80 == "" || t < low80)) low80 = t
            if (lowAll == "" || t < lowAll) lowAll = t
        }
        close(file)
        finish()
    }
    END {
        # Median of the clocks at move 40: sort the few values by insertion.
        for (i = 2; i <= nReached; i++)
            for (j = i; j > 1 && reached[j - 1] > reached[j]; j--) { x = reached[j]; reached[j] = reached[j - 1]; reached[j - 1] = x }
        if (nReached == 0) median = "-"
        else if (nReached % 2) median = cs(reached[(nReached + 1) / 2])
        else median = cs((reached[nReached / 2] + reached[nReached / 2 + 1]) / 2)
        printf "total: %d games, median clock at move 40 %s (%d games reached it), lowest before move 80 %s, lowest %s, %d games below 0.5 s before move 80\n",
            games, median, nReached, allLow80 == "" ? "-" : cs(allLow80), allLow == "" ? "-" : cs(allLow), tight
    }'
