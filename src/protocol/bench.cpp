// protocol/bench.cpp: the bench: a fixed set of positions searched to a fixed depth, whose node
// total is the search's signature.
#include "protocol/protocol.h"

#include <cstdio>
#include <cstring>

#include "eval/eval.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "search/search.h"

namespace {

// Openings, middle games, endgames, checks, promotions and mates.
constexpr const char* benchPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "rnbqkb1r/pppp1ppp/5n2/4p3/2B1P3/8/PPPP1PPP/RNBQK1NR w KQkq - 2 3",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
    "rnbqk2r/ppp1ppbp/3p1np1/8/2PPP3/2N5/PP3PPP/R1BQKBNR w KQkq - 1 5",
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bq1rk1/ppp2ppp/2n2n2/3pp3/1bPP4/2N1PN2/PP3PPP/R1BQKB1R w KQ - 0 6",
    "2rq1rk1/pp1bppbp/2np1np1/8/3NP3/1BN1BP2/PPPQ2PP/2KR3R b - - 8 12",
    "r2q1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/R2Q1RK1 w - - 2 10",
    "3r1rk1/p4ppp/1qp1pn2/8/2PP4/1P3QP1/P4PBP/R2R2K1 w - - 0 18",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 w - - 1 12",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "1rbqk1nr/1p3ppp/p1n1p3/2bpP3/5P2/2N2N2/PPP3PP/R1BQKB1R w KQk - 0 9",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "6k1/p3q2p/1nr3pB/8/3Q1P2/6P1/PP5P/3R2K1 b - - 0 1",
    "8/8/8/4k3/8/8/3PK3/8 w - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/1p1k4/p1p5/P1P5/1P2K3/8/8 w - - 0 1",
    "8/5pk1/6p1/7p/7P/6P1/5PK1/4R3 w - - 0 1",
    "8/8/4kpp1/3p1b2/p6P/2B5/6P1/6K1 b - - 2 47",
    "6k1/5pp1/8/8/8/8/5PP1/3R2K1 w - - 0 1",
    "8/3k4/8/8/8/8/3K4/3Q4 w - - 0 1",
    "8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1",
    "2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1",
    "8/P7/8/8/8/8/7k/K7 w - - 0 1",
    "3k4/8/8/8/8/8/p7/4K3 b - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "2r3k1/p4p2/3Rp2p/1p2P1pK/8/1P4P1/P3Q2P/1q6 b - - 0 1",
    "4k3/8/8/8/8/8/4q3/R3K2R w KQ - 0 1",
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
};

// Everything a search could carry over from an earlier one, reset so every run counts alike.
void freshSearchState() {
    clearSearchTables();
    clearStatistics();
    // Killers from earlier searches are forgotten in the search room above ply 0, which no line
    // of these searches leaves.
    for (std::int32_t i = 0; i < searchPlyRoom; ++i) plyStack[i].killer1 = plyStack[i].killer2 = 0;
    moveBonus[white] = moveBonus[black] = 0;
    mateSeen = 0;
}

// A whole number from lo to hi, nothing after it.
bool readWhole(const char* text, std::int32_t lo, std::int32_t hi, std::int32_t& out) {
    const char* p = text;
    std::int32_t n = 0;
    if (!scanNumber(p, n) || *p != '\0' || n < lo || n > hi) return false;
    out = n;
    return true;
}

}  // namespace

bool readBenchArguments(const char* const* texts, std::int32_t count, BenchSettings& out,
                        const char** bad) {
    out = BenchSettings{0, 0, benchDefaultDepth};
    constexpr std::int32_t lowest[benchArgumentCount] = {1, 1, 1};
    constexpr std::int32_t highest[benchArgumentCount] = {maxHashMegabytes, maxSearchThreads,
                                                          maxIterations};
    std::int32_t* fields[benchArgumentCount] = {&out.megabytes, &out.threads, &out.depth};
    for (std::int32_t i = 0; i < count; ++i)
        if (i >= benchArgumentCount || !readWhole(texts[i], lowest[i], highest[i], *fields[i])) {
            *bad = texts[i];
            return false;
        }
    return true;
}

// OpenBench and tools like it keep only the letters, digits and blanks of the output and take the
// last "N nodes" and "N nps" they find from the end: the last line says both that way, after the
// lines people read.
void benchCommand(const BenchSettings& settings) {
    const std::int32_t savedThreads = searchThreads;
    const std::int32_t savedLimit = memoryLimit;
    const std::int64_t savedEntries = hashEntries;
    if (settings.threads > 0) setSearchThreads(settings.threads);
    if (settings.megabytes > 0) applyMemoryLimit(settings.megabytes);
    const std::int32_t savedBook = useBook;
    std::uint64_t total = 0;
    std::int64_t ms = 0;  // time spent searching, set-up excluded
    benchMode = 1;
    std::int32_t index = 0;
    bool stopped = false;
    for (const char* fen : benchPositions) {
        // Lines sent behind the bench wait for it; a termination signal ends it, and so does an
        // output nobody reads.
        if (terminationPending() || outputClosed()) {
            stopped = true;
            break;
        }
        newGame();
        freshSearchState();
        ++index;
        if (loadFen(fen) == fenRejected) continue;
        initPosition();
        engineMode = sideToMove;  // the engine plays the side to move, as after "go"
        useBook = 0;
        silentThink = 1;  // think, but neither book nor announcement
        limits.timed = false;
        limits.depth = settings.depth;
        plyStack[0].pv[0] = nullMove;  // stays so when the position has no legal move
        const std::int64_t begin = clockMs();
        think();
        if (terminationPending()) {  // the search was stopped part way: no count to show
            stopped = true;
            break;
        }
        ms += clockMs() - begin;
        const std::uint64_t count = static_cast<std::uint64_t>(nodes + qNodes);
        total += count;
        const bool moved = plyStack[0].pv[0].t != emptyType;
        if (moved) moveToText(&plyStack[0].pv[0]);
        else std::strcpy(word, "none");
        std::printf("Position %2d: best %-6s score %6d nodes %llu\n", index, word,
                    moved ? plyStack[0].learnScore : 0, static_cast<unsigned long long>(count));
    }
    benchMode = 0;
    newGame();
    useBook = savedBook;
    if (stopped) {
        std::printf("Stopped\n");
        return;
    }
    const std::uint64_t perSecond = ms > 0 ? total * 1000 / static_cast<std::uint64_t>(ms) : 0;
    std::printf("Nodes searched: %llu\n", static_cast<unsigned long long>(total));
    std::printf("Nodes/second: %llu\n", static_cast<unsigned long long>(perSecond));
    std::printf("%llu nodes %llu nps\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(perSecond));
    std::fflush(stdout);
    if (settings.threads > 0) setSearchThreads(savedThreads);
    memoryLimit = savedLimit;
    if (hashEntries != savedEntries) setHashEntries(savedEntries);
}

void benchLine() {
    constexpr std::int32_t tokenSize = 16;
    char tokens[benchArgumentCount + 1][tokenSize];
    const char* texts[benchArgumentCount + 1];
    std::int32_t count = 0;
    const char* p = argumentsOf("bench");
    while (p != nullptr && count <= benchArgumentCount && scanToken(p, tokens[count], tokenSize)) {
        texts[count] = tokens[count];
        ++count;
    }
    BenchSettings settings;
    const char* bad = nullptr;
    if (readBenchArguments(texts, count, settings, &bad)) benchCommand(settings);
    else
        std::printf("Error (bench [megabytes 1-%d [threads 1-%d [depth 1-%d]]]): %s\n",
                    maxHashMegabytes, maxSearchThreads, maxIterations, bad);
}
