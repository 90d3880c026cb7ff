// core/control.h: the game-control flags the command loop sets and the search, the evaluation and
// the set-up read.
#pragma once
#include "core/board.h"

// --- Game control shared with the search ------------------------------------------
// The command loop sets these; the search, the evaluation and the set-up read them.
constexpr std::int32_t modeBlack = 0;       // engineMode: the engine plays black
constexpr std::int32_t modeWhite = 1;       // the engine plays white
constexpr std::int32_t modeForce = 2;       // the engine plays neither side
constexpr std::int32_t modeAnalyse = 3;     // analysis without end
constexpr std::int32_t modeSearchOnly = 4;  // search and show the move, but do not play it
static_assert(modeWhite == whiteToMove && modeBlack == blackToMove,
              "go hands the engine sideToMove");
extern std::int32_t engineMode;    // one of the mode* values above
extern std::int32_t xboardMode;    // 1 = talking to an interface (no board, no prompt)
extern std::int32_t uciMode;       // 1 = the interface speaks UCI (xboardMode is 1 too)
extern std::int32_t needInput;     // 1 = read a line; 0 = execute the word already in word
extern std::int32_t silentThink;   // 1 while a ponder search (or the bench) runs
extern std::int32_t showThinking;  // 1 = thinking lines are printed ("post"), 0 = not ("nopost")
// resign score of every set-up: twelve pawns down
constexpr std::int32_t defaultResignScore = -1200;
// resign when the score falls below it (defaultResignScore after set-up)
extern std::int32_t resignScore;
