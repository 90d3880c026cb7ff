// core/tables.h: what is computed once at start-up and shared by every thread: the tables of the
// board's geometry and the hash keys, with the look-ups built on them.
#pragma once
#include "core/board.h"

// --- Start-up tables -------------------------------------------------------------
extern Bitboard bitOf[65];     // {s}; [64] empty
extern Bitboard clearBit[65];  // complement of {s}; [64] full
extern Bitboard kingAttacks[64];
extern Bitboard knightAttacks[64];
extern Bitboard whitePawnPush[64];  // one ahead, two from rank 2; empty on ranks 1 and 8
extern Bitboard blackPawnPush[64];
extern Bitboard whitePawnCaptures[64];  // diagonally ahead
extern Bitboard blackPawnCaptures[64];
extern Bitboard aboveBlocker[65];   // squares numbered above s; [64] full
extern Bitboard belowBlocker[65];   // squares numbered below s; [64] full
extern Bitboard fromMask[65];       // squares s and above; [64] full
extern Bitboard ray[8][64];         // beyond s in direction d (0 NW +7, 1 N +8, 2 NE +9, 3 E +1,
                                    // 4 SE -7, 5 S -8, 6 SW -9, 7 W -1), to the edge
extern Bitboard bishopAttacks[64];  // union of the diagonal rays
extern Bitboard rookAttacks[64];    // union of the orthogonal rays
// Direction lookup by [rank difference + 7][file difference + 7] (other square minus reference):
// the ray index 0..7 from the reference square towards the other square, or -1 when they share no
// line. Rays 0..3 find their nearest square with lowestBit, 4..7 with highestBit.
extern std::int8_t direction[15][16];
// squares strictly between two squares of a line; 0 off a line
extern Bitboard lineBetween[64][64];
extern Bitboard whitePassedMask[64], blackPassedMask[64];
extern Bitboard whiteSupportMask[64], blackSupportMask[64];
extern Bitboard whiteFileAhead[64], blackFileAhead[64];
extern Bitboard whiteAttackSpan[64], blackAttackSpan[64];
extern Bitboard pawnFile[8];  // file f, ranks 2..7

// --- Keys (drawn once at start-up, identical in every run) ---------------------
extern std::uint64_t pieceKeys[12][64];  // by kind and square
extern std::uint64_t epKeys[64];         // by en passant square
extern std::uint64_t castleKeys[4];      // white short, white long, black short, black long
extern std::uint64_t sideKey;            // XORed into both signatures by every make

// --- Functions ------------------------------------------------------------------
// The direction entry from square `from` towards square `to` (-1 when they share no line).
inline std::int32_t directionOf(std::int32_t from, std::int32_t to) {
    return direction[(to >> 3) - (from >> 3) + 7][(to & 7) - (from & 7) + 7];
}
// The nearest occupied square of `occupied` seen from `from` along ray d (64 when none).
inline std::int32_t nearestOnRay(std::int32_t d, std::int32_t from, Bitboard occupied) {
    Bitboard r = ray[d][from] & occupied;
    return d < 4 ? lowestBit(r) : highestBit(r);
}

void buildTables();           // every start-up table
std::uint64_t randomKey();    // 64 draws of rand(); bit i set when draw i is odd
void drawKeys();              // all hash keys, in their fixed order, from seed 1
void startUpTablesAndKeys();  // everything initialize() does but the stdin wait and newGame
