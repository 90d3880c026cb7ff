// tests/fuzz/learn_fuzz.cpp: any bytes as the contents of learn.dat. The engine opens it, prints
// records, walks the book from the start position and after a few moves (planting into the
// transposition table), thinks, and learns a short game into it. The engine refuses a file that
// is not whole blocks or whose header it could not have written, so an input of even size is
// made into one it accepts: padded to a block, with a header and a first move that pass; the
// garbage links and counts behind them must be survived, not trusted. An odd size is written as
// it is, to try the refusal.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "search/search.h"

namespace {

constexpr const char* gameMoves[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6"};
constexpr std::size_t blockSize = 280000;  // bytes of one block of records
std::uint8_t block[blockSize];             // the file written for an input of even size

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One block holding the data, with a header of one block, switch bytes of 0 or 1, a free-list
// head inside the block, and a first move from one square to another.
void acceptableBlock(const std::uint8_t* data, std::size_t size) {
    std::memset(block, 0, sizeof block);
    std::memcpy(block, data, size < blockSize ? size : blockSize);
    putLe32(block, 2 + le32(block) % (learnBlockRecords - 2));
    putLe32(block + 24, 1);
    block[10] &= 1;
    block[11] &= 1;
    block[28 + 8] &= 63;
    block[28 + 9] &= 63;
    if (block[28 + 8] == block[28 + 9]) block[28 + 9] ^= 1;
}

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
    if (size % 2 == 0) {
        acceptableBlock(data, size);
        std::fwrite(block, 1, sizeof block, file);
    } else {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
    const bool accepted = openLearn() == learnOpened;
    if (size % 2 == 0 && !accepted) {
        fuzz::report("an acceptable learn file was refused\n");
        std::abort();
    }
    newGame();
    // Whatever the header's switches say, take every path.
    useBook = savedUseBook = 1;
    learnOn = 1;
    limits.depth = 2;
    limits.timed = false;

    const std::int32_t records = static_cast<std::int32_t>(size / learnRecordSize);
    printRecord(0);
    printRecord(1);
    printRecord(records - 1);
    printRecord(records);
    printRecord(-1);
    countChildren(1, learnFileRecords);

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
    storeGame(static_cast<GameResult>(1 + size % 3));
    if (ply != 6 || !stateOk()) {
        fuzz::report("book, think or learning changed the position\n");
        std::abort();
    }
    return 0;
}
