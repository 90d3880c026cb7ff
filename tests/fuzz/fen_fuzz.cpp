// tests/fuzz/fen_fuzz.cpp: any text as a FEN position; an accepted one is set up, its moves are
// generated and counted two plies deep, and the state must come back intact.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    startUpTablesAndKeys();
    newGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char text[512];
    if (size >= sizeof text) return -1;
    std::memcpy(text, data, size);
    text[size] = '\0';

    const std::uint64_t hashBefore = hashPtr;
    const std::int32_t sideBefore = sideToMove;
    if (loadFen(text) == fenRejected) {
        // A refused text must leave the previous position alone.
        if (hashPtr != hashBefore || sideToMove != sideBefore || !stateOk()) {
            fuzz::report("a refused FEN changed the position\n");
            std::abort();
        }
        return 0;
    }
    initPosition();
    if (!stateOk() || ply != 0) {
        fuzz::report("the position set up from the FEN is not consistent\n");
        std::abort();
    }
    const std::uint64_t hash = hashPtr;
    const std::uint64_t pawns = pawnPtr;
    genMoves();
    perft(2);
    if (hashPtr != hash || pawnPtr != pawns || ply != 0 || !stateOk()) {
        fuzz::report("perft 2 did not restore the position\n");
        std::abort();
    }
    return 0;
}
