// movegen/stubs.cpp: placeholders until the generator lands.
#include "movegen/movegen.h"
// Nothing is generated, played or undone here: value-returning functions answer 0, and only
// buildMoveList writes any state.
Bitboard savedCastleSlots[2];
std::int32_t savedMarkedType[6];
std::int32_t genMoves() { return 0; }
// The next ply's list starts where this one does, so this ply's range holds no moves.
void buildMoveList(Move*, std::int32_t) { curPly[1].moveStart = curPly->moveStart; }
std::int32_t genCaptures() { return 0; }
void makeMove(const Move*) {}
void takeBack() {}
std::int32_t attacked(std::int32_t, std::int32_t) { return 0; }
std::int32_t inCheck(std::int32_t) { return 0; }
std::int32_t validMove(const Move*) { return 0; }
void moveToText(const Move*) {}
std::uint64_t perft(std::int32_t) { return 0; }
void perftCommand(std::int32_t) {}
