#!/usr/bin/env bash
# What Zobu's learning is worth: two series against the same opponent from the start position,
# one with learning on and one with it off, played side by side, scored block by block.
#
# Usage: tools/learning_curve.sh [options] [ZOBU]     (ZOBU defaults to build/zobu)
#   -n, --games N          games in each series (default 60)
#   -b, --block B          games in a block, the curve's step (default 10; keep it even, as
#                          Zobu's colours alternate within a block, starting with white)
#   -l, --level "M B I"    time control as in the level command (default "0 0:10 0.1")
#   -o, --opponent NAME    fairymax (default), phalanx, gnuchess, hoichess, stockfish,
#                          stockfish:ELO or zobu (see tests/e2e/gui_match.sh)
#       --opponent-binary PATH   the opponent's program
#       --learn-dat FILE   start the learning-on series from a copy of FILE (default: from an
#                          empty learn.dat, as a new installation)
#       --out DIR          output (default: a new directory under /tmp): on/ and off/, each with
#                          zobu/ (its learn.dat) and one gui_match directory per block, the
#                          table in curve.txt, its data in curve.dat and learning_curve.png
#
# Each series runs its blocks in order in one directory, one gui_match run a block, so the
# learning series learns every game before the next; "off" stores learn_off and book_off in
# its own learn.dat first, so it neither learns nor plays book moves. The two series run at the
# same time: two lanes. The table gives each block's score for both series, the totals, the
# Elo of each against the opponent and the Elo difference of on minus off with its 95 % error
# (tools/elo.sh). Where Zobu answers "learn stats", its answer after each block goes with the
# table; an engine without the command is simply not asked again. The curve is drawn with
# gnuplot (installed from Debian's gnuplot-nox when missing; without it the picture is skipped
# with a note). Exit status 0 when every block passed gui_match's checks, 1 otherwise, 2 on bad
# usage, 77 when xboard cannot be had.

set -u
root=$(cd "$(dirname "$0")/.." && pwd)
match=$root/tests/e2e/gui_match.sh
games=60
block=10
level="0 0:10 0.1"
opponent=fairymax
opponentBinary=""
learnDat=""
out=""
zobu=$root/build/zobu

usage() { sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//'; exit "$1"; }
while [ $# -gt 0 ]; do
    case "$1" in
        -n|--games) games=${2:?}; shift 2 ;;
        -b|--block) block=${2:?}; shift 2 ;;
        -l|--level) level=${2:?}; shift 2 ;;
        -o|--opponent) opponent=${2:?}; shift 2 ;;
        --opponent-binary) opponentBinary=${2:?}; shift 2 ;;
        --learn-dat) learnDat=${2:?}; shift 2 ;;
        --out) out=${2:?}; shift 2 ;;
        -h|--help) usage 0 ;;
        -*) echo "learning_curve: unknown option $1" >&2; usage 2 ;;
        *) zobu=$1; shift ;;
    esac
done
for n in "$games" "$block"; do
    case "$n" in ''|*[!0-9]*|0) echo "learning_curve: games and block must be positive numbers" >&2; exit 2 ;; esac
done
[ -x "$zobu" ] || { echo "learning_curve: no Zobu binary at $zobu" >&2; exit 2; }
zobu=$(realpath "$zobu")
[ -z "$learnDat" ] || [ -f "$learnDat" ] || { echo "learning_curve: no learn file $learnDat" >&2; exit 2; }
[ -z "$opponentBinary" ] || opponentBinary=$(realpath "$opponentBinary")
out=${out:-$(mktemp -d /tmp/zobu-curve-XXXXXX)}
mkdir -p "$out" || exit 2
out=$(realpath "$out")
rm -rf "$out/on" "$out/off" "$out/curve.txt" "$out/curve.dat" "$out/learning_curve.png"
mkdir -p "$out/on/zobu" "$out/off/zobu"
[ -n "$learnDat" ] && cp "$learnDat" "$out/on/zobu/learn.dat"
blocks=$(( (games + block - 1) / block ))

# The games Zobu's learn tree holds ("learn stats") in a series' directory; nothing when the
# engine cannot tell.
learnStats() {  # learnStats DIR
    (cd "$1" && printf 'xboard\nlearn stats\nquit\n' | timeout 20 "$zobu" 2>/dev/null) |
        sed -n 's/^Games learned: \([0-9]*\).*/\1/p'
}

# series NAME LEARNING: plays the blocks of one series in order; one line per block in
# NAME/blocks.txt: block, first and last game, W D L U, gui_match's exit status.
series() {
    local learning=$2 dir=$out/$1 k count firstGame rc stats asks=1 args
    args=(-l "$level" -o "$opponent" --zobu-learning "$learning" -d "$dir/zobu")
    [ -n "$opponentBinary" ] && args+=(--opponent-binary "$opponentBinary")
    for ((k = 1; k <= blocks; k++)); do
        firstGame=$(( (k - 1) * block + 1 ))
        count=$(( k < blocks ? block : games - (blocks - 1) * block ))
        bash "$match" -n "$count" "${args[@]}" --out "$dir/block-$k" "$zobu" >"$dir/block-$k.txt" 2>&1
        rc=$?
        [ "$rc" -eq 77 ] && { echo "77" >"$dir/unavailable"; return; }
        printf '%d %d %d %s %d\n' "$k" "$firstGame" $((firstGame + count - 1)) \
            "$(bash "$root/tools/pgn_score.sh" --count "$dir/block-$k/games.pgn" 2>/dev/null || echo 0 0 0 "$count")" \
            "$rc" >>"$dir/blocks.txt"
        if [ "$asks" -eq 1 ]; then
            stats=$(learnStats "$dir/zobu")
            if [ -n "$stats" ]; then echo "$((firstGame + count - 1)) $stats" >>"$dir/learn-stats.txt"
            else asks=0; fi
        fi
    done
}

echo "learning_curve: $games games a series in blocks of $block against $opponent, level \"$level\"," \
     "learning on$([ -n "$learnDat" ] && echo " from $learnDat") and off, output in $out"
start=$(date +%s)
series on on &
series off off &
wait
seconds=$(( $(date +%s) - start ))
if [ -f "$out/on/unavailable" ] || [ -f "$out/off/unavailable" ]; then
    echo "learning_curve: xboard or the opponent cannot be had on this machine" >&2
    exit 77
fi

# --- The table ------------------------------------------------------------------------------------
pct() {  # pct W D L: the score in per cent, or "-" without games
    awk -v w="$1" -v d="$2" -v l="$3" 'BEGIN { n = w + d + l; if (n == 0) print "-"; else printf "%.1f", 100 * (w + d / 2) / n }'
}
{
    printf '%-9s %-22s %-22s\n' games "learning on" "learning off"
    : >"$out/curve.dat"
    declare -A total=([onW]=0 [onD]=0 [onL]=0 [onU]=0 [offW]=0 [offD]=0 [offL]=0 [offU]=0)
    failedBlocks=0
    for ((k = 1; k <= blocks; k++)); do
        read -r _ from to onW onD onL onU onRc < <(awk -v k="$k" '$1 == k' "$out/on/blocks.txt")
        read -r _ _ _ offW offD offL offU offRc < <(awk -v k="$k" '$1 == k' "$out/off/blocks.txt")
        for s in on off; do
            for r in W D L U; do
                v=${s}${r}
                total[$s$r]=$(( ${total[$s$r]} + ${!v:-0} ))
            done
        done
        [ "${onRc:-1}" -eq 0 ] || failedBlocks=$((failedBlocks + 1))
        [ "${offRc:-1}" -eq 0 ] || failedBlocks=$((failedBlocks + 1))
        onPct=$(pct "${onW:-0}" "${onD:-0}" "${onL:-0}")
        offPct=$(pct "${offW:-0}" "${offD:-0}" "${offL:-0}")
        printf '%-9s %-22s %-22s\n' "$from-$to" \
            "$onPct % (+${onW:-0} =${onD:-0} -${onL:-0})$([ "${onRc:-1}" -eq 0 ] || echo ' !')" \
            "$offPct % (+${offW:-0} =${offD:-0} -${offL:-0})$([ "${offRc:-1}" -eq 0 ] || echo ' !')"
        echo "$to $onPct $offPct" | sed 's/ - / ? /g; s/ -$/ ?/' >>"$out/curve.dat"
    done
    printf '%-9s %-22s %-22s\n' total \
        "$(pct "${total[onW]}" "${total[onD]}" "${total[onL]}") % (+${total[onW]} =${total[onD]} -${total[onL]})" \
        "$(pct "${total[offW]}" "${total[offD]}" "${total[offL]}") % (+${total[offW]} =${total[offD]} -${total[offL]})"
    echo
    for s in on off; do
        n=$(( ${total[${s}W]} + ${total[${s}D]} + ${total[${s}L]} ))
        if [ "$n" -gt 0 ]; then
            echo "learning $s against $opponent: $(bash "$root/tools/elo.sh" "${total[${s}W]}" "${total[${s}D]}" "${total[${s}L]}")"
        fi
        [ "${total[${s}U]}" -gt 0 ] && echo "learning $s: ${total[${s}U]} games without a result"
    done
    if [ $(( ${total[onW]} + ${total[onD]} + ${total[onL]} )) -gt 0 ] &&
       [ $(( ${total[offW]} + ${total[offD]} + ${total[offL]} )) -gt 0 ]; then
        echo "on minus off: $(bash "$root/tools/elo.sh" diff "${total[onW]}" "${total[onD]}" "${total[onL]}" \
            "${total[offW]}" "${total[offD]}" "${total[offL]}")"
    fi
    for s in on off; do
        [ -s "$out/$s/learn-stats.txt" ] || continue
        while read -r played stats; do
            echo "learning $s: $stats games in the learn tree after $played played"
        done <"$out/$s/learn-stats.txt"
    done
    [ "$failedBlocks" -gt 0 ] && echo "blocks marked ! failed a gui_match check: $failedBlocks (see on/block-K.txt, off/block-K.txt)"
    echo "$failedBlocks" >"$out/failed-blocks"
} | tee "$out/curve.txt"
failedBlocks=$(cat "$out/failed-blocks")
sed -n 's/^FAIL: //p' "$out"/on/block-*.txt "$out"/off/block-*.txt 2>/dev/null | sort | uniq -c | sed 's/^/  /'

# --- The picture ----------------------------------------------------------------------------------
gnuplotBin=$(command -v gnuplot)
if [ -z "$gnuplotBin" ]; then
    asRoot=()
    [ "$(id -u)" -eq 0 ] || asRoot=(sudo -n)
    { "${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
      "${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q install gnuplot-nox; } >/dev/null 2>&1
    gnuplotBin=$(command -v gnuplot)
fi
if [ -z "$gnuplotBin" ]; then
    echo "learning_curve: note: no gnuplot and none to install, so no picture; the data is in $out/curve.dat"
else
    "$gnuplotBin" <<EOF 2>"$out/gnuplot.err" || echo "learning_curve: note: gnuplot failed, see $out/gnuplot.err"
set terminal png noenhanced size 900,540
set output "$out/learning_curve.png"
set title "Zobu against $opponent at \"$level\": score per block of $block games"
set xlabel "games played"
set ylabel "score (%)"
set yrange [-3:103]
set xrange [0:$games]
set grid
set key below
set datafile missing "?"
plot "$out/curve.dat" using 1:2 with linespoints lw 2 pt 7 title "learning on", \
     "$out/curve.dat" using 1:3 with linespoints lw 2 pt 5 title "learning off (learn_off, book_off)"
EOF
    [ -s "$out/learning_curve.png" ] && echo "learning_curve: the curve is in $out/learning_curve.png"
fi
echo "learning_curve: $((2 * games)) games in ${seconds}s"
[ "$failedBlocks" -eq 0 ]
