// protocol/protocol.h: start-up, the command loop, move entry, the repetition table, adjudication,
// and the small platform layer (clock, waiting input, line reads).
#pragma once
#include "core/core.h"

// --- Tuning -------------------------------------------------------------------------------
constexpr std::int64_t detectionWaitMs = 600;   // how long start-up waits for "xboard" on a pipe
constexpr std::int32_t centipawnsPerPawn = 100; // "rb n" resigns below n pawns
constexpr std::int32_t msPerSecond = 1000;      // "st n" gives n seconds; "level" increments

// engineMode values.
constexpr std::int32_t modeBlack = 0;       // the engine plays black
constexpr std::int32_t modeWhite = 1;       // the engine plays white
constexpr std::int32_t modeForce = 2;       // the engine plays neither side
constexpr std::int32_t modeAnalyse = 3;     // analysis without end
constexpr std::int32_t modeSearchOnly = 4;  // search and show the move, but do not play it
// gameOver reasons (fifty moves may come with a repetition: 12).
constexpr std::int32_t overMate = 1, overStalemate = 2, overRepetition = 4, overFifty = 8,
                       overMaterial = 16;
constexpr std::int32_t fiftyMoveLimit = 100;    // half-moves without capture, pawn move or castling
constexpr std::int32_t repetitionDraw = 2;      // repTable count of a position's third occurrence

// --- Game control -------------------------------------------------------------------
extern std::int32_t running;          // the main loop runs while 1
extern std::int32_t engineToMove;     // 1 = the main loop calls think next
extern std::int32_t xboardMode;       // 1 = talking to an interface (no board, no prompt)
extern std::int32_t needInput;        // 1 = read a line; 0 = execute the word already in word
extern std::int32_t engineMode;       // one of the mode* values above
extern std::int32_t gameOver;         // 0 running; else the sum of the over* reasons that ended it
extern std::int32_t ponderOn;         // 1 = think on the opponent's time ("hard")
extern std::int32_t silentThink;      // 1 while a ponder search runs
extern std::int32_t resignScore;      // resign when the score falls below it (-1200 after set-up)
extern std::int32_t useBook, savedUseBook;  // book switch and the value remembered by "book"
extern std::int32_t learnOn;          // 1 = finished games are learned
extern std::int32_t protocolVersion;  // argument of protover; Kept: not used further
extern std::int32_t recordNumber;     // argument of pr

// --- Buffers --------------------------------------------------------------------------
constexpr std::int32_t lineBufferSize = 256;
constexpr std::int32_t wordSize = 32;
constexpr std::int32_t fenBufferSize = 128;
constexpr std::int32_t fileNameSize = 80;
extern char lineBuffer[lineBufferSize];     // one input line (at most 255 characters)
extern char word[wordSize];                 // a line's first word (lower case) or the engine's move
extern char fenBuffer[fenBufferSize + 1];   // FEN text of setboard

// --- Repetition table -------------------------------------------------------------------
struct RepEntry {
    std::uint32_t signature;  // high 32 bits of hashPtr; 0 = empty
    std::int32_t count;       // further occurrences on the current line
};
extern RepEntry repTable[repTableSize];

// --- Functions -----------------------------------------------------------------------------
void initialize();                    // tables, keys, interface detection, first new game
int runEngine(int argc, char** argv); // the whole program: banner, start-up, main loop
std::int32_t getCommand();            // read and execute lines until one makes the engine act
std::int32_t enterMove(const char* text);  // 1 = the text named a move of the list (handled)
std::int32_t repPush();               // enter the current position; its count (0 = first time)
void repPop();                        // remove one occurrence of the current position
std::int32_t readInputLine();         // a line into lineBuffer, its first word into word; 0 = none
std::int32_t takeWord();              // first word of lineBuffer, lower-cased, into word; 0 = none
std::int32_t executeWord();           // word as a move, else as a command; 1 = getCommand returns
void printPrompt();                   // console board diagram and the "White<1>" prompt

// Platform layer.
void startClock();                    // take the present moment as time zero of clockMs
std::int64_t clockMs();               // milliseconds since start-up (monotonic)
std::int32_t inputWaiting();          // a console line or more than one piped byte is waiting
std::int32_t stdinIsPipe();           // standard input is not a terminal
std::int32_t readLineRaw(char* buffer, std::int32_t size);  // a line, cut to size - 1; 0 at the end
std::int32_t inputEnded();            // standard input has reached its end
void deferTermination();              // from now on SIGTERM and SIGHUP act only on an idle read
std::int32_t terminationPending();    // a deferred SIGTERM or SIGHUP has arrived
void holdTermination();               // defer SIGTERM, SIGHUP and SIGINT while the learn file is written
void releaseTermination();            // deliver what was deferred (SIGTERM, SIGHUP: at the next read)
