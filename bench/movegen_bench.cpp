// Speed of the move generator: perft from the start position, reported as paths per second.
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"

namespace {

void setUpStart() {
    static bool started = false;
    if (!started) {
        startUpTablesAndKeys();
        started = true;
    }
    newGame();
}

// Depth 6 from the start position is 119,060,324 paths; shallower depths help when profiling.
void perftStart(benchmark::State& state) {
    setUpStart();
    const auto depth = static_cast<std::int32_t>(state.range(0));
    std::uint64_t paths = 0;
    for (auto _ : state) {
        paths = perft(depth);
        benchmark::DoNotOptimize(paths);
    }
    state.counters["paths"] = static_cast<double>(paths);
    state.counters["pathsPerSecond"] =
        benchmark::Counter(static_cast<double>(paths) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(perftStart)->Arg(6)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(perftStart)->Arg(4)->Unit(benchmark::kMillisecond);

// Kiwipete: castling, en passant, promotions and pins, 4,085,603 paths at depth 4.
void perftKiwipete(benchmark::State& state) {
    setUpStart();
    loadFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    initPosition();
    std::uint64_t paths = 0;
    for (auto _ : state) {
        paths = perft(4);
        benchmark::DoNotOptimize(paths);
    }
    state.counters["pathsPerSecond"] =
        benchmark::Counter(static_cast<double>(paths) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(perftKiwipete)->Unit(benchmark::kMillisecond);

// One generation pass: the start position, where both castlings stop at a blocked square.
void genMovesStart(benchmark::State& state) {
    setUpStart();
    for (auto _ : state) benchmark::DoNotOptimize(genMoves());
}
BENCHMARK(genMovesStart);

// One make and take back of a quiet knight move.
void makeTakeBack(benchmark::State& state) {
    setUpStart();
    genMoves();
    const Move m{6, 21, wKnightT, 0, 0};
    for (auto _ : state) {
        makeMove(&m);
        takeBack();
    }
}
BENCHMARK(makeTakeBack);

// One generation pass over the middle-game side to move, with both castlings' attack tests.
void genMovesKiwipete(benchmark::State& state) {
    setUpStart();
    loadFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    initPosition();
    for (auto _ : state) benchmark::DoNotOptimize(genMoves());
}
BENCHMARK(genMovesKiwipete);

}  // namespace

BENCHMARK_MAIN();
