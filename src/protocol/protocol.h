// protocol/protocol.h: start-up, the command loop and its commands, move entry and the
// adjudication of the game's end.
#pragma once
#include "core/core.h"

// --- Tuning -------------------------------------------------------------------------------
constexpr std::int64_t detectionWaitMs = 600;   // how long start-up waits for "xboard" on a pipe
constexpr std::int32_t centipawnsPerPawn = 100; // "rb n" resigns below n pawns

// gameOver reasons (fifty moves may come with a repetition: 12).
constexpr std::int32_t overMate = 1, overStalemate = 2, overRepetition = 4, overFifty = 8,
                       overMaterial = 16;

// --- Game control -------------------------------------------------------------------
extern std::int32_t running;          // the main loop runs while 1
extern std::int32_t engineToMove;     // 1 = the main loop calls think next
extern std::int32_t gameOver;         // 0 running; else the sum of the over* reasons that ended it
extern std::int32_t ponderOn;         // 1 = think on the opponent's time ("hard")
extern std::int32_t protocolVersion;  // argument of protover; Kept: not used further
extern std::int32_t recordNumber;     // argument of pr

// --- Buffers --------------------------------------------------------------------------
constexpr std::int32_t fenBufferSize = 128;
constexpr std::int32_t fileNameSize = lineBufferSize;  // a merge's file name, as long as a line
extern char fenBuffer[fenBufferSize + 1];   // FEN text of setboard

// --- Functions -----------------------------------------------------------------------------
void initialize();                    // tables, keys, interface detection, first new game
void benchCommand();                  // fixed-depth search of the built-in positions; node total
int runEngine(int argc, char** argv); // the whole program: banner, start-up, main loop
std::int32_t getCommand();            // read and execute lines until one makes the engine act
void newGame();                       // take the game back; every module reset; the start position
std::int32_t enterMove(const char* text);  // 1 = the text named a move of the list (handled)
std::int32_t executeWord();           // word as a move, else as a command; 1 = getCommand returns
void printPrompt();                   // console board diagram and the "White<1>" prompt
