// Speed of learning and the book: importing 1,000 PGN games into a fresh learn file, and bookMove
// at the start position on the tree they make, both choosing a move and planting the whole tree.
//
// The games are random legal games (fixed seed) written as SAN into a temporary directory, which
// is also the working directory holding learn.dat while the benchmarks run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/core.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "search/search.h"

namespace {

constexpr std::int32_t benchGames = 1000;
constexpr std::int32_t gamePlies = 80;    // written per game; the import plays the first 60
constexpr std::int32_t learnedDepth = 4;  // search depth the ply records carry into the tree
constexpr const char* pgnName = "games.pgn";
constexpr char pieceLetter[] = "PNBRQKPNBRQK";

std::int32_t legalMoves(Move* legal) {
    genMoves();
    buildMoveList(curPly->moveStart, 0);
    std::int32_t count = 0;
    for (Move* m = curPly->moveStart; m < (curPly + 1)->moveStart; ++m) {
        if (isLegal(m)) legal[count++] = *m;
    }
    return count;
}

// SAN of a legal move, disambiguated against the other legal moves; promotions make a queen.
void sanText(const Move& m, const Move* legal, std::int32_t count, char* out) {
    if (m.t == wCastleShort || m.t == bCastleShort) return (void)std::strcpy(out, "O-O");
    if (m.t == wCastleLong || m.t == bCastleLong) return (void)std::strcpy(out, "O-O-O");
    const std::int32_t kind = pieces[board[m.fs]].kind;
    const bool pawn = kind == wPawn || kind == bPawn;
    const bool capture = board[m.ts] != emptySlot || (pawn && (m.fs & 7) != (m.ts & 7));
    char* p = out;
    if (pawn && capture) *p++ = static_cast<char>('a' + (m.fs & 7));
    if (!pawn) {
        *p++ = pieceLetter[kind];
        bool other = false, sameFile = false;
        for (std::int32_t i = 0; i < count; ++i) {
            const Move& o = legal[i];
            if (o.ts != m.ts || o.fs == m.fs || pieces[board[o.fs]].kind != kind) continue;
            other = true;
            sameFile = sameFile || (o.fs & 7) == (m.fs & 7);
        }
        if (other) *p++ = static_cast<char>(sameFile ? '1' + (m.fs >> 3) : 'a' + (m.fs & 7));
    }
    if (capture) *p++ = 'x';
    *p++ = static_cast<char>('a' + (m.ts & 7));
    *p++ = static_cast<char>('1' + (m.ts >> 3));
    *p = '\0';
}

void writeGames() {
    static const char* const results[] = {"1-0", "0-1", "1/2-1/2"};
    std::mt19937 random(12345);
    std::FILE* f = std::fopen(pgnName, "w");
    Move legal[256];
    for (std::int32_t g = 0; g < benchGames; ++g) {
        const char* result = results[random() % 3];
        std::fprintf(f, "[Event \"bench %d\"]\n[Result \"%s\"]\n\n", g + 1, result);
        for (std::int32_t i = 0; i < gamePlies; ++i) {
            const std::int32_t count = legalMoves(legal);
            if (count == 0) break;
            Move m = legal[random() % count];
            char text[16];
            sanText(m, legal, count, text);
            if (i % 2 == 0) std::fprintf(f, "%d. ", i / 2 + 1);
            std::fprintf(f, "%s%s", text, i % 10 == 9 ? "\n" : " ");
            makeMove(&m);
        }
        std::fprintf(f, "%s\n\n", result);
        while (ply > 0) takeBack();
    }
    std::fclose(f);
}

void freshTree() {
    closeLearn();
    std::filesystem::remove("learn.dat");
    openLearn();
    for (PlyRecord& r : mainPlyStack) {
        r.learnDepth = learnedDepth;
        r.learnScore = 0;
    }
}

char workDir[] = "/tmp/zobu-learn-bench-XXXXXX";

void removeWorkDir() {
    closeLearn();
    std::filesystem::remove_all(workDir);
}

// Once: tables, a working directory of our own (removed at exit) and the PGN file.
void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    startUpTablesAndKeys();
    newGame();
    if (mkdtemp(workDir) == nullptr || chdir(workDir) != 0) std::abort();
    std::atexit(removeWorkDir);
    writeGames();
}

std::int64_t treeRecords() {
    LearnRecord header;
    readRecord(0, &header);
    return header.chd + 1;
}

// The import's progress lines go to /dev/null while it runs.
int silence() {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    return saved;
}

void restore(int saved) {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

void importThousandGames(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        state.PauseTiming();
        freshTree();
        const int saved = silence();
        state.ResumeTiming();
        readPgn(pgnName, false);
        state.PauseTiming();
        restore(saved);
        state.ResumeTiming();
    }
    state.counters["games/s"] = benchmark::Counter(
        double{benchGames} * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(treeRecords());
}
BENCHMARK(importThousandGames)->Unit(benchmark::kMillisecond)->Iterations(3);

void importedTree() {
    setUp();
    static bool imported = false;
    if (imported) return;
    imported = true;
    freshTree();
    const int saved = silence();
    readPgn(pgnName, false);
    restore(saved);
}

// Start position, the first moves carry the random games' results: one of them is chosen.
void bookMoveChooses(benchmark::State& state) {
    importedTree();
    rootPly = ply;
    Move m = nullMove;
    for (auto _ : state) {
        m = bookMove();
        benchmark::DoNotOptimize(m);
    }
    state.counters["chosen"] = m.t != emptyType;
}
BENCHMARK(bookMoveChooses)->Unit(benchmark::kMicrosecond);

// The same tree with the first moves' counters cleared: nothing is chosen, so bookMove walks the
// whole tree below the start position (39 plies deep) and plants every record's score.
void bookMovePlantsTheTree(benchmark::State& state) {
    importedTree();
    LearnRecord rec;
    for (std::int32_t n = 1; n != 0; n = rec.sib) {
        readRecord(n, &rec);
        rec.w = rec.l = rec.draws = 0;
        writeRecord(n, &rec);
    }
    rootPly = ply;
    for (auto _ : state) benchmark::DoNotOptimize(bookMove());
    state.counters["records"] = static_cast<double>(treeRecords());
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(treeRecords()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(bookMovePlantsTheTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
