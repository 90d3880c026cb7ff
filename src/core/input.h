// core/input.h: the input line buffers, the lines kept to be read again, and the hook that answers
// a line arriving during a search.
#pragma once
#include <cstdint>

#include "core/board.h"

// --- Input line buffers ----------------------------------------------------------------
// A UCI position command carries the whole game: the longest game Zobu holds, each move a blank
// and at most five characters ("e7e8q"), fits after a FEN with room to spare.
constexpr std::int32_t lineBufferSize = gamePlyLimit * 6 + 512;
constexpr std::int32_t wordSize = 32;
constexpr std::int32_t moveTextSize = 8;  // a move's coordinate text ("e7e8q") and its end
extern char lineBuffer[lineBufferSize];   // one input line (at most lineBufferSize - 1 characters)
extern char word[wordSize];               // a line's first word (lower case) or the engine's move
// A line longer than lineBuffer is never executed, not even a part of it: it comes as its first
// word alone, marked, and the command loop refuses it as a whole where the line would have run.
extern std::int32_t lineTooLong;  // 1 = the line of word was too long: refuse it

// --- Input during a search ---------------------------------------------------------------
// A line that arrives while the search runs is read by its poll and handed to this hook, which
// the command loop sets: it answers the line at once (a ping while pondering, a status request)
// or holds it for later, and returns 1 when the search must stop for it.
using SearchLineHook = std::int32_t (*)();
extern SearchLineHook searchLineHook;
extern std::int32_t stopWithoutMove;  // 1 = the line that stopped the engine's own search
                                      // ends its turn: no move is announced

// --- Functions ------------------------------------------------------------------
// A line into lineBuffer, its first word into word, lineTooLong for it; 0 = none (a blank line).
std::int32_t readInputLine();
std::int32_t readNewLine();     // the same, passing over held lines (the search's poll)
std::int32_t holdInputLine();   // keep lineBuffer (and lineTooLong) to be read again after
                                // those kept before; the room left (-1: full, not kept)
std::int32_t heldInputLines();  // lines kept and not read again yet
std::int32_t takeHeldLine();    // the first kept line into lineBuffer and word; 0 = none kept
std::int32_t heldLineRoom();    // lines that can still be kept
// For a long command (a count, an import): the waiting lines kept for the command loop, as far as
// there is room; "." and "?" handed to status (nullptr: dropped). 1 when the command must stop:
// a termination signal has arrived. Nothing else stops it.
std::int32_t longCommandStops(void (*status)());
// The first word of lineBuffer, lower-cased, into word; 0 = none. The line is one read whole:
// lineTooLong is 0.
std::int32_t takeWord();
bool isBlank(char c);  // blank, tab or line end: what parts the words of a line
