// protocol/protocol.h: start-up, the game layer (new game, position, moves with the adjudication
// of the game's end, take-backs, results), the command loop and the three front ends on it.
#pragma once
#include "core/core.h"
#include "learn/learn.h"

// --- Tuning -------------------------------------------------------------------------------
constexpr std::int64_t detectionWaitMs = 600;      // how long start-up waits for "xboard" on a pipe
constexpr std::int32_t centipawnsPerPawn = 100;    // "rb n" resigns below n pawns
constexpr std::int32_t defaultHashMegabytes = 24;  // the table as the engine sizes it by itself
constexpr std::int32_t maxHashMegabytes = 4096;    // the most the Hash option and the bench take

// gameOver reasons (fifty moves may come with a repetition: 12). The draws a player claims
// (repetition, fifty) are judged at the console and under xboard, the draws the rules make
// without a claim (fivefold, 75 moves) under UCI.
constexpr std::int32_t overMate = 1, overStalemate = 2, overRepetition = 4, overFifty = 8,
                       overMaterial = 16, overFivefold = 32, overSeventyFive = 64;
constexpr std::int32_t claimedDraws = overRepetition | overFifty;
constexpr std::int32_t fifthOccurrence = 4;         // repTable count of a fifth occurrence
constexpr std::int32_t seventyFiveMoveLimit = 150;  // half-moves without capture or pawn move

// --- Game control -------------------------------------------------------------------
extern std::int32_t running;          // the main loop runs while 1
extern std::int32_t engineToMove;     // 1 = the main loop calls think next
extern std::int32_t gameOver;         // 0 running; else the sum of the over* reasons that ended it
extern std::int32_t ponderOn;         // 1 = think on the opponent's time ("hard")
extern std::int32_t protocolVersion;  // argument of protover; Kept: not used further
extern std::int32_t recordNumber;     // argument of pr
extern std::int32_t memoryLimit;      // MB of "memory" or the UCI Hash; 0 = never asked
extern std::int32_t depthAsked;       // the depth of "sd" since the last new game; 0 = none

// --- Buffers --------------------------------------------------------------------------
constexpr std::int32_t fenBufferSize = 128;
constexpr std::int32_t fileNameSize = lineBufferSize;  // a merge's file name, as long as a line
extern char fenBuffer[fenBufferSize + 1];              // FEN text of setboard

// --- Command tables ----------------------------------------------------------------------
// What a command does when its line arrives while the engine searches.
enum DuringSearch : std::int32_t {
    duringStop,  // the search stops; the line runs after it (on the engine's turn, after the move)
    duringAnswer,      // it runs at once and the search goes on
    duringAnswerIdle,  // it runs at once while pondering or analysing; on the engine's turn it
                       // waits, the search going on, until the move is made
    duringEndTurn,     // the search stops; on the engine's turn no move is made (the game ended
                       // or was left)
    duringHalt,        // the search stops, and that is all it asks: it is not run again
};
using CommandHandler = std::int32_t (*)();  // 1 = getCommand returns to the main loop
struct Command {
    const char* name;        // the lower-cased first word
    CommandHandler handler;  // its effect
    DuringSearch during;     // its treatment while a search runs
};
const Command* interfaceCommand(const char* name);  // an interface protocol command, or nullptr
const Command* uciCommand(const char* name);        // a UCI command, or nullptr
extern std::int32_t bestMoveWaits;  // UCI "go infinite" or "go ponder": bestmove only after stop
void finishUciSearch(std::int32_t searched);  // after a UCI search: bestmove, now or at stop
void endUciGame();         // the game UCI's positions described is over: learned when
                           // its end allows
void refuseLongUciLine();  // a line too long to read, refused as UCI has it

// --- Options: each declared once, as a row of the option table (protocol/options.cpp) -------
extern std::int32_t analyseMode;  // UCI_AnalyseMode: 1 = an interface analyses, the book is off
// The handshakes of both protocols, their commands that set an option, the console's commands
// and its help are all made from the table, so an option behaves alike wherever it is set. Each
// value is kept where the module that uses it keeps it; the row's functions read and set it.
enum class OptionType : std::int32_t { check, spin, button, string, combo };
struct OptionValue {
    std::int32_t number;  // a check's 1 (on) or 0, a spin's number, a combo's choice by index
    const char* text;     // a string's text, a combo's choice; nullptr for the others
};
using OptionShown = OptionValue (*)();  // the value a handshake shows as the default
using OptionApply = void (*)(const OptionValue& value);  // set a value already checked
struct Option {
    const char* xboardName;    // its name under xboard; nullptr: not offered there
    const char* uciName;       // its name under UCI (compared in any case); nullptr: not offered
    const char* console;       // the console command that sets it (a check's: turns it on); nullptr
    const char* consoleOff;    // a check's console command that turns it off
    std::int32_t consoleSign;  // 1, or -1 where the console counts the other way ("rb -12")
    OptionType type;
    std::int32_t min, max;       // a spin's range
    const char* const* choices;  // a combo's choices, ending with nullptr
    OptionShown shown;           // nullptr for a button
    OptionApply apply;           // sets it where its module keeps it
    const char* help;  // its line of the console's help; nullptr: another option's says it
};
constexpr std::int32_t xboardSyntax = 0;  // readOptionValue: checks as 0 and 1, choices exactly
constexpr std::int32_t uciSyntax = 1;     // checks as true and false, choices in any case
// The value a protocol wrote for an option, checked against its type and range; false: none of it.
bool readOptionValue(const Option& o, const char* text, std::int32_t syntax, OptionValue& out);
void printXboardOption(const Option& o);                    // its "feature option=" line
void printUciOption(const Option& o);                       // its "option name" line
void printXboardOptions();                                  // every option's "feature option=" line
void printUciOptions();                                     // every option's "option name" line
void setXboardOption(const char* name, const char* value);  // "option NAME=VALUE", or its error
void setUciOption(const char* name, const char* value);     // "setoption", or its error
const Command* optionCommand(const char* name);  // the console command of an option, or nullptr
// The help line of the option set by that console command, noted as shown; false: none.
bool printOptionHelp(const char* name);
void printOptionHelpLeft();  // the help lines of options not shown since; then none counts as shown

// --- Argument scans (a command's arguments, read from lineBuffer) ----------------------------
bool isDigit(char c);  // 0 to 9
// The text after the command word, blanks before it passed over, or nullptr: only a line whose
// first word is the command in lower case gets its arguments read ("SD 5" runs sd with the
// number unread).
const char* argumentsOf(const char* command);
void skipBlanks(const char*& p);
std::int64_t clampArgument(std::int64_t value);  // into the 32-bit range
// A signed decimal number as %d reads it; false (and nothing consumed) when there is none.
bool scanNumber(const char*& p, std::int32_t& value);
// A signed decimal number with an optional fraction, in thousandths ("0.5" is 500).
bool scanThousandths(const char*& p, std::int64_t& value);
bool numberArgument(const char* command, std::int32_t& value);  // the command's one number
bool scanToken(const char*& p, char* out, std::int32_t size);   // the next token, cut to size - 1
constexpr std::int32_t optionTextSize = 64;  // an option's name or value as a command gives it
// The text from p to the end of the line, blanks around it dropped, cut to the buffer.
void copyArgumentText(const char* p, char (&out)[optionTextSize]);
bool sameText(const char* a, const char* b);  // equal but for the case of letters

// --- The game layer: what every front end does to the game ---------------------------------
// Take the game back; every module reset; the start position, learned as the file's switch says.
void newGame();
// A position to play from (nullptr: the start position), the game before it taken back and its
// end forgotten; a set-up position is not learned. False, and nothing changed, for a FEN that is
// no legal position.
bool setPosition(const char* fen);
constexpr std::int32_t notAMove = 0;       // enterMove: the word is not in the form of a move
constexpr std::int32_t moveMade = 1;       // the move was played
constexpr std::int32_t moveRefused = 2;    // a word in move form that is no legal move here
std::int32_t enterMove(const char* text);  // play a move typed or announced, with its judgement
bool takeBackMoves(std::int32_t count);    // the last count moves, the game's end forgotten; false:
                                           // fewer were played, and nothing changed
void forgetGameEnd();                      // the game goes on: no end, no mate seen, no hint
// The game has ended so that no move may follow: mate, stalemate, dead material. A claimed draw
// does not end it (the interface may play on), nor under UCI anything at all (the interface's
// legal moves are played).
bool gameHasEnded();
bool playOn();             // the engine is to play: false when the game has ended,
                           // else a claimed draw is withdrawn
GameResult boardResult();  // the result the board gave (mate, a draw), or unfinished
constexpr std::int32_t gameNotLearned = -1;  // learnGameResult: learning off, or nothing to learn
// A finished game learned with its result when learning is on; storeGame's status.
std::int32_t learnGameResult(GameResult result);
void enterInterface(bool uci);  // an interface drives the engine: its output, no interrupts
std::int32_t quitEngine();      // the game ends as its front end's rule has it; the end
void ponder();                  // think on the opponent's time until a line arrives

// --- Reports of the search and of learning, as the protocol in use writes them ---------------
constexpr std::int32_t protocolMate = 100000;  // xboard's mate scores: 100000 + N moves
// A score as xboard shows it: a mate in N moves as 100000 + N, mated in N as -100000 - N.
std::int32_t protocolScore(std::int32_t s);
void installReports();  // the search's and learning's report hooks: this protocol's
// A book move about to be played, as the protocol shows it: under UCI an info line with the
// tree's score and the move (and its expected reply) as the variation, which clients read.
void reportBookMove(const Move& m, const BookLine& line);

// --- The bench ---------------------------------------------------------------------------------
// Its arguments, in the order engines take them on the command line ("bench 64 4 12"): the tables'
// megabytes, the threads, the depth. Each left out, or 0 here, keeps what the engine has now (a
// new engine: 24 MB, one thread), and the depth is benchDefaultDepth.
constexpr std::int32_t benchDefaultDepth = 10;
constexpr std::int32_t benchArgumentCount = 3;
struct BenchSettings {
    std::int32_t megabytes;  // 1 .. maxHashMegabytes, as "memory" gives them; 0 = as set
    std::int32_t threads;    // 1 .. maxSearchThreads; 0 = as set
    std::int32_t depth;      // 1 .. maxIterations
};
// The settings from up to three texts; false (the first text not taken into *bad) for a text that
// is no number in its range, or for too many.
bool readBenchArguments(const char* const* texts, std::int32_t count, BenchSettings& out,
                        const char** bad);
// Search the built-in positions with those settings, then put the table and threads back; a line
// a position, the node total and the speed.
void benchCommand(const BenchSettings& settings);
void benchLine();  // "bench [megabytes [threads [depth]]]" from lineBuffer

// --- Functions -----------------------------------------------------------------------------
void initialize();                     // tables, keys, interface detection, first new game
int runEngine(int argc, char** argv);  // the whole program: banner, start-up, main loop
// The engine's turn: the book's move or a search, announced; the command loop plays it next
// (needInput 0) unless it was only shown or UCI's bestmove answers for it.
void engineThink();
std::int32_t getCommand();        // read and execute lines until one makes the engine act
std::int32_t executeWord();       // word as a move, else as a command; 1 = getCommand returns
void printPrompt();               // console board diagram and the "White<1>" prompt
std::int32_t lineDuringSearch();  // the search's hook for a line read while it runs
// While that hook runs the board is the search's, somewhere below the game's position: a command
// it answers at once looks at the game through these.
extern std::int32_t lineInSearch;       // 1 while a line read during a search is answered
std::int32_t gamePly();                 // the plies of the game (the search's root during one)
std::int32_t gameSideToMove();          // the side to move in the game's position
void noteOwnScore(std::int32_t score);  // the score of a move the engine searched and made
void noteBookMove();                    // the engine made a book move: no score
// The transposition table for a total of megabytes (the other tables, per search thread, taken
// off first): the largest power of two that fits, never below the table of a new engine.
void applyMemoryLimit(std::int32_t megabytes);
// the search threads, and the table for them under a limit
std::int32_t setThreads(std::int32_t n);
void forgetOwnScores();  // a new game or position: no scores of the engine's yet
