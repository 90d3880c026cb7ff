// protocol/stubs.cpp: placeholders until the command loop lands.
#include "protocol/protocol.h"
// Shared game state with do-nothing functions beside it; variables without an initializer start at
// zero, and resignScore -1200 means 12 pawns at centipawnsPerPawn 100.
std::int32_t running, engineToMove, xboardMode, needInput = 1, engineMode = 2, gameOver, ponderOn,
    silentThink, resignScore = -1200, useBook, savedUseBook, learnOn, protocolVersion, recordNumber;
char lineBuffer[lineBufferSize];
char word[wordSize];
char fenBuffer[fenBufferSize + 1];
RepEntry repTable[repTableSize];
void initialize() {}
int runEngine(int, char**) { return 0; }
std::int32_t getCommand() { return 0; }
// 0 is notAMove, so no text is ever played or refused as illegal.
std::int32_t enterMove(const char*) { return 0; }
std::int32_t repPush() { return 0; }
void repPop() {}
