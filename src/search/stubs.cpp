// search/stubs.cpp: placeholders until the search lands.
#include "search/search.h"
// Gives the search's tables, limits and counters their storage and its functions empty or constant
// bodies, so callers get an answer at once and nothing is searched or stored.
HashEntry hashTable[hashTableSize];
std::uint32_t histTried[12][64][64];
std::uint32_t histGood[12][64][64];
MoveWord counterMove[12][64][64];
// Milliseconds: 10000 seconds, close to 2.8 hours.
std::int64_t moveTime = 10000000;
std::int32_t maxDepth = 12, savedMaxDepth = 12;
std::int32_t timeLimited = 0, savedTimeLimited = 0;
std::int32_t clockTime, levelMoves, levelBase, levelIncrement, opponentTime;
std::int64_t startTime, stopTime;
std::int32_t rootPly;
std::int64_t elapsed, timeUsed, nodes, qNodes;
std::int32_t iterDepth, rootLegal, nullDepth, probeDepth, searchAborted;
std::jmp_buf searchJump;
std::int32_t mateSeen;
void think() {}
void pickBest() {}
std::int32_t rootSearch(std::int32_t, std::int32_t, std::int32_t) { return 0; }
// Always returns, never jumping through searchJump, which nothing here sets.
void pollInput() {}
std::int32_t search(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
// 0 means no move is left, so a loop over a node's moves ends at once.
std::int32_t nextMove(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t qSearch(std::int32_t, std::int32_t) { return 0; }
// Null reads as a miss, in keeping with hashStore dropping what it is given.
const HashEntry* hashProbe() { return nullptr; }
void hashStore(std::int32_t, std::int32_t, std::int32_t, MoveWord) {}
void setClockTime(std::int32_t) {}
void benchCommand() {}
