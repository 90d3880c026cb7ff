#!/usr/bin/env bash
# Build the libFuzzer targets with clang into build-fuzz and run each one for a bounded time.
#
# Usage: tools/fuzz.sh [seconds per target, default 60] [target ...]
# Targets: fen command pgn learn (all by default). Each run starts from the seed corpus in
# tests/fuzz/corpus/<target>/ (copied into build-fuzz/corpus/<target>/, which keeps what the
# fuzzer learns between runs; the seeds in the source tree are never written). Crashes, timeouts
# and leaks land in build-fuzz/artifacts/<target>/ and the log in build-fuzz/logs/<target>.log.
# Reproduce one with: build-fuzz/<target>_fuzz "$PWD"/build-fuzz/artifacts/<target>/<file>
# (paths absolute: the targets work in a scratch directory of their own).
# Exit status: 0 when no target found anything, 1 otherwise.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fen command pgn learn)
build=$root/build-fuzz

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2
    exit 2
fi
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DZOBU_FUZZ=ON \
    >/dev/null || exit 2
cmake --build "$build" -j 4 --target "${targets[@]/%/_fuzz}" >"$build/build.log" 2>&1 || {
    tail -30 "$build/build.log"
    exit 2
}

# Longest input per target: a FEN line, a session of commands, a PGN file, a small learn file.
declare -A maxLen=([fen]=256 [command]=4096 [pgn]=8192 [learn]=65536)
found=0
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$corpus" "$artifacts" "$build/logs"
    cp -n "$root/tests/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null
    dict=()
    [ -f "$root/tests/fuzz/$target.dict" ] && dict=(-dict="$root/tests/fuzz/$target.dict")
    log=$build/logs/$target.log
    before=$(ls "$artifacts" | wc -l)
    OMP_NUM_THREADS=1 ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -max_len="${maxLen[$target]:-4096}" -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "${dict[@]}" "$corpus" >"$log" 2>&1
    status=$?
    after=$(ls "$artifacts" | wc -l)
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    cover=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    printf '%-8s exit %d, %s runs, %s, corpus %d, new findings %d\n' "$target" "$status" \
        "${runs:-?}" "${cover:-cov: ?}" "$(ls "$corpus" | wc -l)" $((after - before))
    if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
        found=1
        grep -m1 -E 'ERROR|SUMMARY|runtime error|deadly signal|timeout' "$log" | sed 's/^/    /'
        ls -t "$artifacts" | head -3 | sed "s|^|    $artifacts/|"
    fi
done
exit $found
