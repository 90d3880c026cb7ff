// core/input.h: the input line buffers, the lines kept to be read again, and the hook that answers
// a line arriving during a search.
#pragma once
#include <cstdint>

// --- Input line buffers ----------------------------------------------------------------
// A UCI position command carries the whole game: 1100 plies of five characters and a FEN fit.
constexpr std::int32_t lineBufferSize = 8192;
constexpr std::int32_t wordSize = 32;
constexpr std::int32_t moveTextSize = 8;      // a move's coordinate text ("e7e8q") and its end
extern char lineBuffer[lineBufferSize];     // one input line (at most lineBufferSize - 1 characters)
extern char word[wordSize];                 // a line's first word (lower case) or the engine's move

// --- Input during a search ---------------------------------------------------------------
// A line that arrives while the search runs is read by its poll and handed to this hook, which
// the command loop sets: it answers the line at once (a ping while pondering, a status request)
// or holds it for later, and returns 1 when the search must stop for it.
using SearchLineHook = std::int32_t (*)();
extern SearchLineHook searchLineHook;
extern std::int32_t stopWithoutMove;        // 1 = the line that stopped the engine's own search
                                            // ends its turn: no move is announced

// --- Functions ------------------------------------------------------------------
std::int32_t readInputLine();         // a line into lineBuffer, its first word into word; 0 = none
std::int32_t readNewLine();           // the same, passing over held lines (the search's poll)
std::int32_t holdInputLine();         // keep lineBuffer to be read again after those kept before;
                                      // the room left (-1: full, the line could not be kept)
std::int32_t heldInputLines();        // lines kept and not read again yet
std::int32_t takeHeldLine();          // the first kept line into lineBuffer and word; 0 = none kept
std::int32_t quitHeld();              // 1 when a kept line is "quit"
// For a long command (a count, an import): read what waits; 1 when the command must stop (quit, the
// end of input, or no room to keep more lines). Lines are kept for the command loop.
std::int32_t longCommandStops();
std::int32_t takeWord();              // first word of lineBuffer, lower-cased, into word; 0 = none
bool isBlank(char c);                 // blank, tab or line end: what parts the words of a line
