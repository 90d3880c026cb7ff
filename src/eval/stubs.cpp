// eval/stubs.cpp: placeholders until the evaluation lands.
#include "eval/eval.h"
// Gives the evaluation tables their storage, which no function here reads or fills.
std::int32_t pieceSquare[12][64];
std::uint32_t statCount[12][64];
std::uint32_t statSum[12][64];
std::int32_t moveBonus[2];
PawnEntry pawnTable[pawnTableSize];
void evalPrep() {}
std::int32_t pawnScore() { return 0; }
// Every position scores level, whoever is to move.
std::int32_t evaluate() { return 0; }
void sumMaterial() {}
void evalCommand() {}
