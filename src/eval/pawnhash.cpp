// eval/pawnhash.cpp: the pawn-structure score and the table that keeps it by pawn signature.
#include "eval/eval.h"

PawnEntry pawnTable[pawnTableSize];

void clearStatistics() {
    for (std::int32_t k = 0; k < 12; ++k)
        for (std::int32_t s = 0; s < 64; ++s) {
            statCount[k][s] = statCountStart;
            statSum[k][s] = 0;
        }
}

namespace {

// The side whose pawns the table's scores judged strictly (modeWhite, modeBlack, or modeForce for
// neither); emptyTable while it holds no score, which fits any side.
constexpr std::int32_t emptyTable = -1;
std::int32_t pawnTableSide = emptyTable;

std::int32_t strictSide() {
    return engineMode == modeWhite || engineMode == modeBlack ? engineMode : modeForce;
}

void clearPawnTable() {
#pragma omp parallel for schedule(static) num_threads(clearingThreads)
    for (std::int32_t i = 0; i < pawnTableSize; ++i) pawnTable[i] = PawnEntry{0, 0};
    pawnTableSide = emptyTable;
}

}  // namespace

void resetEval() {
    adviseHugePages(pawnTable, sizeof(pawnTable));  // before the first clearing touches it
    clearPawnTable();
    clearStatistics();
}

void matchPawnTable() {
    const std::int32_t side = strictSide();
    if (pawnTableSide != emptyTable && pawnTableSide != side) clearPawnTable();
    pawnTableSide = side;
}

std::int32_t pawnScore() {
    // The engine is stricter with its own pawns: their faults cost more, their passers count less.
    const std::int32_t dW = engineMode == modeWhite ? ownPawnStrictness : 0;
    const std::int32_t dB = engineMode == modeBlack ? ownPawnStrictness : 0;
    std::int32_t score = 0;
    for (Bitboard b = whitePawns; b; b &= b - 1) {
        const std::int32_t s = lowestBit(b);
        if (pawnFile[s & 7] & whitePawns & clearBit[s]) score -= doubledPenalty + dW;
        if (!(whitePassedMask[s] & blackPawns)) score += passedBonus - dW;
        if (!(whiteSupportMask[s] & whitePawns)) {
            score -= unsupportedPenalty + dW;
            if (!(whiteFileAhead[s] & blackPawns)) score -= openUnsupportedPenalty + dW;
        }
    }
    for (Bitboard b = blackPawns; b; b &= clearBit[highestBit(b)]) {
        const std::int32_t s = highestBit(b);
        if (pawnFile[s & 7] & blackPawns & clearBit[s]) score += doubledPenalty + dB;
        if (!(blackPassedMask[s] & whitePawns)) score -= passedBonus - dB;
        if (!(blackSupportMask[s] & blackPawns)) {
            score += unsupportedPenalty + dB;
            if (!(blackFileAhead[s] & whitePawns)) score += openUnsupportedPenalty + dB;
        }
    }
    return score;
}
