#!/usr/bin/env bash
# The Elo difference a score shows, with its 95 % error, for the match and learning-curve tools.
#
# Usage: tools/elo.sh [--fields] W D L
#        tools/elo.sh [--fields] diff W1 D1 L1 W2 D2 L2
#   W D L    wins, draws and losses of one side
#   diff     the Elo of the first series minus that of the second, with the error of the
#            difference (the two half-widths added in quadrature: the series are independent)
#   --fields print key=value fields for a script instead of one line for a reader
#
# Score s = (W + D/2) / N. Its standard error comes from the games themselves (trinomial): the
# per-game variance is (W (1-s)^2 + D (1/2-s)^2 + L s^2) / N, and SE = sqrt(variance / N). Elo is
# -400 log10(1/s - 1); the 95 % interval maps s - 1.96 SE and s + 1.96 SE through the same
# formula, and the error quoted after "±" is half its width. A score of 0 or 1, or a bound at or
# beyond them, is an infinite Elo ("inf"). Exit status 2 on bad arguments or no games.

set -u
fields=0
[ "${1:-}" = --fields ] && { fields=1; shift; }
mode=one
[ "${1:-}" = diff ] && { mode="diff"; shift; }
want=3; [ "$mode" = diff ] && want=6
if [ $# -ne "$want" ]; then sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; fi
for n in "$@"; do
    case "$n" in ''|*[!0-9]*) echo "elo.sh: counts must be whole numbers, not \"$n\"" >&2; exit 2 ;; esac
done

awk -v mode="$mode" -v fields="$fields" -v args="$*" '
    function elo(s) {
        if (s <= 0) return "-inf"
        if (s >= 1) return "inf"
        return -400 * log(1 / s - 1) / log(10)
    }
    function finite(x) { return x != "inf" && x != "-inf" }
    function num(x,    t) {  # one decimal, "inf" as it is, and never "-0.0"
        if (!finite(x)) return x
        t = sprintf("%.1f", x)
        return t == "-0.0" ? "0.0" : t
    }
    function signed(x,    t) {  # num with a sign: +12.3, -4.0, +inf
        t = num(x)
        return (t ~ /^-/ || t == "0.0") ? t : "+" t
    }
    # Sets S, E (Elo), LOW, HIGH and HALF (the half-width or "inf") for w d l.
    function measure(w, d, l,    n, var, se) {
        n = w + d + l
        S = (w + d / 2) / n
        var = (w * (1 - S) ^ 2 + d * (0.5 - S) ^ 2 + l * S ^ 2) / n
        se = sqrt(var / n)
        E = elo(S); LOW = elo(S - 1.96 * se); HIGH = elo(S + 1.96 * se)
        HALF = (finite(LOW) && finite(HIGH)) ? (HIGH - LOW) / 2 : "inf"
    }
    BEGIN {
        split(args, c, " ")
        for (i = 1; i <= (mode == "diff" ? 2 : 1); i++) {
            if (c[3 * i - 2] + c[3 * i - 1] + c[3 * i] == 0) { print "elo.sh: no games" > "/dev/stderr"; exit 2 }
        }
        measure(c[1], c[2], c[3])
        if (mode == "one") {
            if (fields) {
                printf "games=%d score=%.4f elo=%s low=%s high=%s error=%s\n", c[1] + c[2] + c[3], S,
                    num(E), num(LOW), num(HIGH), num(HALF)
            } else {
                printf "+%d =%d -%d, score %.1f %%, Elo %s ± %s (95 %%: %s to %s)\n", c[1], c[2], c[3],
                    100 * S, signed(E), num(HALF), signed(LOW), signed(HIGH)
            }
            exit 0
        }
        e1 = E; h1 = HALF
        measure(c[4], c[5], c[6])
        e2 = E; h2 = HALF
        if (finite(e1) && finite(e2)) d = e1 - e2
        else if (e1 == e2) d = "undefined"
        else d = (e1 == "inf" || e2 == "-inf") ? "inf" : "-inf"
        err = (finite(h1) && finite(h2)) ? sqrt(h1 ^ 2 + h2 ^ 2) : "inf"
        if (fields) printf "elo=%s error=%s\n", d == "undefined" ? d : num(d), num(err)
        else printf "Elo difference %s ± %s\n", d == "undefined" ? d : signed(d), num(err)
    }'
