// Cost of one piece-square table rebuild and of one static evaluation, on a few positions.
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "eval/eval.h"
#include "protocol/protocol.h"

namespace {

constexpr const char* positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "8/5pk1/6p1/1p1P4/1P3P2/6P1/5K2/8 b - - 0 40",
};

void setUpPosition(std::int64_t index) {
    static bool started = false;
    if (!started) {
        startUpTablesAndKeys();
        started = true;
    }
    newGame();
    loadFen(positions[index]);
    initPosition();
    evalPrep();
    sumMaterial();
}

void evalPrepCall(benchmark::State& state) {
    setUpPosition(state.range(0));
    for (auto _ : state) {
        evalPrep();
        benchmark::DoNotOptimize(pieceSquare);
    }
}
BENCHMARK(evalPrepCall)->DenseRange(0, 2);

// The common case in the search: the pawn structure is already in the table.
void evaluateHit(benchmark::State& state) {
    setUpPosition(state.range(0));
    evaluate();
    for (auto _ : state) benchmark::DoNotOptimize(evaluate());
}
BENCHMARK(evaluateHit)->DenseRange(0, 2);

// A table miss: the pawn-structure loops run every time.
void evaluateMiss(benchmark::State& state) {
    setUpPosition(state.range(0));
    PawnEntry& entry = pawnTable[pawnPtr & (pawnTableSize - 1)];
    for (auto _ : state) {
        entry.signature = ~static_cast<std::uint32_t>(pawnPtr >> 32);
        benchmark::DoNotOptimize(evaluate());
    }
}
BENCHMARK(evaluateMiss)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
