// tests/fuzz/learn_fuzz.cpp: any bytes as the contents of learn.dat. The engine opens it, prints
// records, walks the book from the start position and after a few moves (planting into the
// transposition table), thinks, and learns a short game into it. The file is never validated, so
// garbage links and counts must be survived, not trusted.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "search/search.h"

namespace {

constexpr const char* gameMoves[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    startClock();
    startUpTablesAndKeys();
    newGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (learnFile != nullptr) closeLearn();
    learnFile = nullptr;
    std::FILE* file = std::fopen("learn.dat", "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    openLearn();
    newGame();
    // Whatever the header's switches say, take every path.
    useBook = savedUseBook = 1;
    learnOn = 1;
    maxDepth = 2;
    timeLimited = 0;

    const std::int32_t records = static_cast<std::int32_t>(size / learnRecordSize);
    printRecord(0);
    printRecord(1);
    printRecord(records - 1);
    printRecord(records);
    printRecord(-1);
    countChildren(1);

    bookMove();
    for (const char* text : gameMoves) {
        if (!enterMove(text)) break;  // a planted garbage entry must not change the game
        bookMove();
    }
    if (ply != 6) {
        fuzz::report("the moves of the game were not all accepted\n");
        std::abort();
    }
    engineMode = 2;
    think();
    setResult(1 + static_cast<std::int32_t>(size % 3));
    if (ply != 6 || !stateOk()) {
        fuzz::report("book, think or learning changed the position\n");
        std::abort();
    }
    return 0;
}
