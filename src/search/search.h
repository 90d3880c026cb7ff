// search/search.h: thinking, root search and polling, alpha-beta, move picker, quiescence,
// transposition table and time control.
#pragma once
#include <csetjmp>
#include "core/core.h"

// --- Tuning -------------------------------------------------------------------------
constexpr std::int32_t maxIterations = 60;          // depth limit of analysis, level and st
constexpr std::int32_t lineExtension = 12;          // plies beyond iterDepth before a line goes to quiescence

// --- Transposition table ---------------------------------------------------------------
struct HashEntry {
    std::uint32_t signature;  // high 32 bits of hashPtr; 0 in a cleared entry
    std::uint8_t fs, ts, t;   // stored move; t = 30 means no move
    std::uint8_t bound;       // 1 upper, 2 lower, 4 exact (the move word's fourth byte)
    std::int16_t score;       // mate scores relative to the stored position
    std::uint8_t depth;       // remaining depth of the search behind it
    std::uint8_t age;         // low 8 bits of rootPly of the storing search
};
static_assert(sizeof(HashEntry) == 12);
constexpr std::int32_t hashTableSize = 1 << 21;     // entries, in buckets of two
constexpr std::uint8_t boundUpper = 1, boundLower = 2, boundExact = 4;
extern HashEntry hashTable[hashTableSize];

// --- Learning tables of the search -------------------------------------------------------
extern std::uint32_t histTried[12][64][64];         // kind, from, to: times searched
extern std::uint32_t histGood[12][64][64];          // 100 per time the move raised alpha
extern MoveWord counterMove[12][64][64];            // refutation of the opponent's previous move

// --- Time control -------------------------------------------------------------------------
extern std::int64_t moveTime;                       // budget of the next move, ms
extern std::int32_t maxDepth, savedMaxDepth;        // iteration depth limit and its saved value
extern std::int32_t timeLimited, savedTimeLimited;  // 1 = the search watches the clock
extern std::int32_t clockTime;                      // engine's remaining time from "time", ms
extern std::int32_t levelMoves, levelBase, levelIncrement;  // last "level"; levelBase kept, unused
extern std::int32_t opponentTime;                   // last "otim"; Kept: never used
extern std::int64_t startTime, stopTime;            // start of this think and its deadline, ms

// --- Thinking state ---------------------------------------------------------------------------
extern std::int32_t rootPly;                        // ply at the start of this think
extern std::int64_t elapsed;                        // time used by this think, ms
extern std::int64_t timeUsed;                       // total thinking time since start-up, ms
extern std::int64_t nodes, qNodes;                  // node counts of the current think
extern std::int32_t iterDepth;                      // depth of the current iteration
extern std::int32_t rootLegal;                      // legal root moves of the last root search
extern std::int32_t nullDepth;                      // null moves on the current path
extern std::int32_t probeDepth;                     // nesting of the picker's ordering searches
extern std::int32_t searchAborted;                  // set by the poll before it jumps back
extern std::jmp_buf searchJump;                     // top of think's iteration loop
extern std::int32_t mateSeen;                       // last mate score that stopped an iteration loop

// --- Functions ---------------------------------------------------------------------------------
void think();                                       // choose (and announce) a move for the side to move
void pickBest();                                    // best root move to the front
std::int32_t rootSearch(std::int32_t alpha, std::int32_t beta, std::int32_t depth);  // one iteration
void pollInput();                                   // clock and input check; may jump to searchJump
std::int32_t search(std::int32_t alpha, std::int32_t beta, std::int32_t depth, std::int32_t extension);
std::int32_t nextMove(std::int32_t alpha, std::int32_t beta, std::int32_t depth, std::int32_t extension);
std::int32_t qSearch(std::int32_t alpha, std::int32_t beta);  // captures only
const HashEntry* hashProbe();                       // entry of the current position, or nullptr
void hashStore(std::int32_t score, std::int32_t depth, std::int32_t bound, MoveWord move);
void clearSearchTables();                           // transposition table and history (new game)
void setClockTime(std::int32_t centiseconds);       // "time": clockTime and the move budget
void benchCommand();                                // fixed-depth search of the built-in positions
