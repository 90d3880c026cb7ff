// eval/evaluate.cpp: the static evaluation, the recomputed sums and the "eval" command.
#include "eval/eval.h"

#include <cstdio>

// Scores the current position from sums kept in the thread's state, and can rebuild those sums
// from the bitboards. The printed breakdown refreshes the tables and sums before it reads them, so
// it overwrites this thread's material and positional.
thread_local constinit std::int32_t moveBonus[2] = {0, 0};

std::int32_t evaluate() { return evaluateInline(); }

void sumMaterial() {
    const Bitboard sides[2] = {whiteAll, blackAll};
    for (const std::int32_t side : {white, black}) {
        material[side] = positional[side] = 0;
        for (Bitboard b = sides[side]; b; b &= b - 1) {
            const std::int32_t s = lowestBit(b);
            const PieceRecord& man = pieces[board[s]];
            material[side] += man.value;
            // Only table entries are added, so a castling bonus held in positional is lost here.
            positional[side] += man.pst[s];
        }
    }
}

void evalCommand() {
    matchPawnTable();
    // Must precede sumMaterial, which reads the rebuilt tables through each man's pst.
    evalPrep();
    sumMaterial();
    const std::int32_t pawns = pawnScoreCached();
    const std::int32_t pair = (pieceCount[wBishop] > 1 ? bishopPairBonus : 0) -
                              (pieceCount[bBishop] > 1 ? bishopPairBonus : 0);
    std::printf("            white  black\n");
    std::printf("Material    %5d  %5d\n", material[white], material[black]);
    std::printf("Positional  %5d  %5d\n", positional[white], positional[black]);
    std::printf("Move bonus  %5d  %5d\n", moveBonus[white], moveBonus[black]);
    std::printf("Pawn structure %d, bishop pair %d (white's view)\n", pawns, pair);
    // Unlike the lines above, this is the side to move's view: 50 for white prints as -50 with
    // black to move.
    std::printf("Evaluation: %d\n", evaluate());
}
