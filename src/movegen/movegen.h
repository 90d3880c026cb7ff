// movegen/movegen.h: move generation, capture generation, make, take back, attack tests, move text.
#pragma once
#include "core/core.h"

// --- Castling-right bookkeeping ---------------------------------------------------
extern Bitboard savedCastleSlots[2];     // [white], [black]: castling slots lost by a king move or castling
extern std::int32_t savedMarkedType[6];  // per marker 31..36: the t the marker replaced

// --- Handler tables (one row per type code) ----------------------------------------------
using GenHandler = void (*)(std::int32_t slot);
using MakeHandler = void (*)(const Move* m);
using TakeHandler = void (*)();

// --- Functions ----------------------------------------------------------------------------
std::int32_t genMoves();                                      // destination sets + attackSet; 2 = king capturable
void buildMoveList(Move* list, std::int32_t promotionPairs);  // scored list from the destination sets
std::int32_t genCaptures();                                   // scored captures/promotions; 2 = king capturable
void makeMove(const Move* m);                                 // play a move, advance the ply
void takeBack();                                              // undo the last move
std::int32_t attacked(std::int32_t side, std::int32_t square);  // side 1 white, 0 black attacks square
std::int32_t inCheck(std::int32_t side);                      // that side's king is attacked
std::int32_t validMove(const Move* m);                        // stored move playable (pseudo-legal) here
void moveToText(const Move* m);                               // coordinate text into word
std::uint64_t perft(std::int32_t depth);                      // legal move paths of the given depth
void perftCommand(std::int32_t depth);                        // per-root-move counts and the total, printed
