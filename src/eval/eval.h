// eval/eval.h: piece-square tables rebuilt from the position, static evaluation and the pawn table.
#pragma once
#include "core/core.h"

// --- Tuning -----------------------------------------------------------------
constexpr std::int32_t bishopPairBonus = 32;        // two or more bishops of one side
constexpr std::int32_t pawnEmptyMark = 40000;       // a pawn entry holding this score counts as empty

// --- Piece-square tables --------------------------------------------------------
extern std::int32_t pieceSquare[12][64];            // bonus by kind and square, for the side owning the kind

// --- Learning within a game (accumulated by the search) ----------------------------
extern std::uint32_t statCount[12][64];             // moves of a kind to a square searched (100 after new)
extern std::uint32_t statSum[12][64];               // success points of those moves
extern std::int32_t moveBonus[2];                   // [white], [black]: statistics bonus set by the search

// --- Pawn table -------------------------------------------------------------------
struct PawnEntry {
    std::uint32_t signature;  // high 32 bits of pawnPtr
    std::int32_t score;       // pawn-structure score, white's view
};
static_assert(sizeof(PawnEntry) == 8);
constexpr std::int32_t pawnTableSize = 1 << 20;
extern PawnEntry pawnTable[pawnTableSize];

// --- Functions ------------------------------------------------------------------------
void evalPrep();                                    // rebuild all twelve piece-square tables
std::int32_t pawnScore();                           // pawn-structure score of the position, white's view
std::int32_t evaluate();                            // static evaluation, side to move's view
void sumMaterial();                                 // material and positional sums from scratch
void evalCommand();                                 // "eval": readable breakdown and "Evaluation: %d"
