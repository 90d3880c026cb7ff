// tests/fuzz/pgn_fuzz.cpp: any bytes as a PGN file merged into the learn tree; the board must be
// back at the set-up position and the learn file consistent afterwards.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "learn/learn.h"
#include "protocol/protocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    startUpTablesAndKeys();
    newGame();
    fuzz::freshLearnFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* pgn = std::fopen("in.pgn", "wb");
    if (pgn == nullptr) std::abort();
    std::fwrite(data, 1, size, pgn);
    std::fclose(pgn);

    // A long run grows the tree without end: start again from a fresh file now and then.
    if (fuzz::fileSize("learn.dat") > 2 * 280000) fuzz::freshLearnFile();
    const std::uint64_t hash = hashPtr;
    readPgn("in.pgn", false);
    if (ply != 0 || hashPtr != hash || !stateOk()) {
        fuzz::report("the import did not take every move back\n");
        std::abort();
    }
    fuzz::requireConsistentLearnFile("a PGN import");
    return 0;
}
