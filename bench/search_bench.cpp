// Speed of the search (nodes per second of whole thinks and of the quiescence search) and how far
// a timed move runs past its budget.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/core.h"
#include "eval/eval.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "search/search.h"

namespace {

constexpr const char* positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "8/5pk1/6p1/1p1P4/1P3P2/6P1/5K2/8 b - - 0 40",
};

// A fresh game at the position, thinking silently: no book, no lines, no announcement.
void setUpPosition(std::int64_t index) {
    static bool started = false;
    if (!started) {
        startUpTablesAndKeys();
        started = true;
    }
    newGame();
    loadFen(positions[index]);
    initPosition();
    useBook = 0;
    silentThink = 1;
    benchMode = 1;
    engineMode = sideToMove;
}

void thinkToDepth(benchmark::State& state) {
    std::int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setUpPosition(state.range(0));
        limits.timed = false;
        limits.depth = 8;
        state.ResumeTiming();
        think();
        total += nodes + qNodes;
    }
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(thinkToDepth)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One quiescence search after a capture-rich middle-game position's first move.
void quiescence(benchmark::State& state) {
    setUpPosition(1);
    genMoves();
    buildMoveList(curPly->moveStart, 1);
    makeMove(curPly->moveStart);
    rootPly = ply - 1;
    evalPrep();
    sumMaterial();
    std::int64_t total = 0;
    for (auto _ : state) {
        qNodes = 0;
        benchmark::DoNotOptimize(qSearch(-fullWindow, fullWindow));
        total += qNodes;
    }
    takeBack();
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(quiescence);

// A timed think with a budget of range(1) ms: the worst time past the budget, in ms.
void deadlineOverrun(benchmark::State& state) {
    std::int64_t worst = -1000000;
    for (auto _ : state) {
        setUpPosition(state.range(0));
        limits.timed = true;
        limits.depth = maxIterations;
        limits.fixedTime = true;
        limits.moveTime = state.range(1);
        const std::int64_t begin = clockMs();
        think();
        worst = std::max(worst, clockMs() - begin - limits.moveTime);
    }
    state.counters["overrun_ms"] = static_cast<double>(worst);
}
BENCHMARK(deadlineOverrun)
    ->ArgsProduct({{0, 1, 2, 3}, {100, 1000}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
