// protocol/commands.cpp: the command loop: reading a line, the prompt, and the command table with
// the argument scans of each command.
#include "protocol/protocol.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "eval/eval.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "search/search.h"

std::int32_t running = 0;
std::int32_t engineToMove = 0;
std::int32_t gameOver = 0;
std::int32_t ponderOn = 0;
std::int32_t protocolVersion = 0;
std::int32_t recordNumber = 0;

char fenBuffer[fenBufferSize + 1];

namespace {

constexpr std::int64_t argumentLimit = 2147483647;  // numeric arguments are clamped to int32

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Arguments are read from the line as it was typed: only a line that starts with the command word
// in lower case gets its arguments read; "SD 5" runs sd with the number unread.
const char* argumentsOf(const char* command) {
    const std::size_t length = std::strlen(command);
    return std::strncmp(lineBuffer, command, length) == 0 ? lineBuffer + length : nullptr;
}

void skipBlanks(const char*& p) {
    while (isBlank(*p)) ++p;
}

std::int64_t clampArgument(std::int64_t value) {
    if (value > argumentLimit) return argumentLimit;
    return value < -argumentLimit ? -argumentLimit : value;
}

// A signed decimal number, as a %d scan reads it; false leaves value and p as they were.
bool scanNumber(const char*& p, std::int32_t& value) {
    const char* q = p;
    skipBlanks(q);
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (!isDigit(*q)) return false;
    std::int64_t n = 0;
    for (; isDigit(*q); ++q)
        if (n <= argumentLimit) n = n * 10 + (*q - '0');
    value = static_cast<std::int32_t>(clampArgument(negative ? -n : n));
    p = q;
    return true;
}

// A signed decimal number with an optional fraction ("0.5"), in thousandths.
bool scanThousandths(const char*& p, std::int64_t& value) {
    const char* q = p;
    skipBlanks(q);
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (!isDigit(*q) && !(*q == '.' && isDigit(q[1]))) return false;
    std::int64_t whole = 0, fraction = 0, scale = msPerSecond;
    for (; isDigit(*q); ++q)
        if (whole <= argumentLimit) whole = whole * 10 + (*q - '0');
    if (*q == '.')
        for (++q; isDigit(*q); ++q)
            if (scale > 1) fraction += (*q - '0') * (scale /= 10);
    const std::int64_t n = clampArgument(whole) * msPerSecond + fraction;
    value = negative ? -n : n;
    p = q;
    return true;
}

// The single numeric argument of a command; false when it is missing.
bool numberArgument(const char* command, std::int32_t& value) {
    const char* p = argumentsOf(command);
    return p != nullptr && scanNumber(p, value);
}

void saveDepth() {
    savedMaxDepth = maxDepth;
    savedTimeLimited = timeLimited;
}

void restoreDepth() {
    maxDepth = savedMaxDepth;
    timeLimited = savedTimeLimited;
}

// The help text is one of the program's fixed texts, kept word for word as users know it.
void printHelp() {
    static const char* const lines[] = {
        "go, computer plays side to move\n",
        "force or off, to enter moves\n",
        "undo [u], takes a move back\n",
        "st n, computer searchs about n seconds\n",
        "sd n, computer searchs to depth n\n",
        "analyze [a], computer searchs indefinatly\n",
        "search [s], computer searches but does not move\n",
        "rb n, computer resigns if scoore falls below n; default:[-12]\n",
        "pr n, print learn record n;\n",
        "new, computer starts a new game\n",
        "exit or quit, to terminate the program\n",
        "donotlearn, Zobu will not learn\n",
        "donotuselearn, Zobu will not use that, which she has learned\n",
        "dolearn, Zobu will learn\n",
        "douselearn, Zobu will use that, which she has learned\n",
        "enter moves like this e2e4, e7e8n or for castleing e1g1\n",
    };
    for (const char* line : lines) std::printf("%s", line);
}

// --- Command handlers: 1 = getCommand returns to the main loop, 0 = it reads the next line ----

std::int32_t cmdQuestion() {
    engineMode = modeForce;
    if (!xboardMode) restoreDepth();
    return 0;
}

std::int32_t cmdAnalyze() {
    saveDepth();
    engineMode = modeAnalyse;
    maxDepth = maxIterations;
    timeLimited = 0;
    engineToMove = 1;
    return 1;
}

std::int32_t cmdBook() {
    savedUseBook = useBook;
    numberArgument("book", useBook);
    return 0;
}

std::int32_t cmdLearnOff() {
    setLearnSwitch(0);
    learnOn = 0;
    return 0;
}

std::int32_t cmdBookOff() {
    setBookSwitch(0);
    useBook = 0;
    return 0;
}

std::int32_t cmdLearnOn() {
    setLearnSwitch(1);
    learnOn = 1;
    return 0;
}

std::int32_t cmdBookOn() {
    setBookSwitch(1);
    useBook = 1;
    return 0;
}

// "cores N": N threads search together, 1 to 64 (the interface's smp feature).
std::int32_t cmdCores() {
    std::int32_t n = 0;
    if (numberArgument("cores", n)) setSearchThreads(n);
    return 0;
}

std::int32_t cmdEasy() {
    ponderOn = 0;
    return 0;
}

std::int32_t cmdExit() {
    engineMode = modeForce;
    restoreDepth();
    return 1;
}

std::int32_t cmdForce() {
    engineMode = modeForce;
    return 0;
}

std::int32_t cmdGo() {
    if (engineMode == modeSearchOnly) restoreDepth();
    if (gameOver != 0) return 0;
    engineMode = sideToMove;
    engineToMove = 1;
    return 1;
}

std::int32_t cmdHard() {
    ponderOn = 1;
    return 0;
}

std::int32_t cmdHelp() {
    printHelp();
    return 0;
}

// "level MOVES BASE INC": BASE in minutes or MIN:SEC, INC in seconds, possibly with a fraction
// (stored in milliseconds: 0.2 is 200). Numbers are read until the first that is missing.
std::int32_t cmdLevel() {
    const char* p = argumentsOf("level");
    std::int32_t moves = 0, base = 0, seconds = 0;
    std::int64_t increment = 0;
    if (p != nullptr && scanNumber(p, moves)) {
        levelMoves = moves;
        if (scanNumber(p, base)) {
            levelBase = base;
            if (*p == ':' && isDigit(p[1])) {  // Kept: the seconds, like levelBase, are not used
                ++p;
                scanNumber(p, seconds);
            }
            if (scanThousandths(p, increment))
                levelIncrement = static_cast<std::int32_t>(clampArgument(increment));
        }
    }
    maxDepth = maxIterations;
    timeLimited = 1;
    return 0;
}

std::int32_t cmdMerge() {
    char name[fileNameSize];
    const char* p = argumentsOf("merge");
    if (p != nullptr) {
        skipBlanks(p);
        std::int32_t length = 0;
        for (; *p != '\0' && !isBlank(*p); ++p)
            if (length < fileNameSize - 1) name[length++] = *p;
        name[length] = '\0';
        if (length > 0) {
            // The import plays its games from the set-up position and takes every move back:
            // take the game back first, with its repetition entries, so none is left stale.
            while (ply != 0) {
                repPop();
                takeBack();
            }
            holdTermination();
            lockLearnFile();
            readPgn(name);
            unlockLearnFile();
            releaseTermination();
        }
    }
    useBook = savedUseBook;
    return 0;
}

std::int32_t cmdNew() {
    newGame();
    restoreLearnSwitch();
    mateSeen = 0;
    engineMode = xboardMode ? modeBlack : modeForce;
    return 0;
}

std::int32_t cmdOtim() {
    numberArgument("otim", opponentTime);
    return 0;
}

std::int32_t cmdPr() {
    numberArgument("pr", recordNumber);
    printRecord(recordNumber);
    return 0;
}

std::int32_t cmdProtover() {
    numberArgument("protover", protocolVersion);
    std::printf("feature analyze=1\n");
    std::printf("feature setboard=1\n");
    std::printf("feature done=1\n");
    return 0;
}

std::int32_t cmdQuit() {
    closeLearn();
    running = 0;
    return 1;
}

// Two plies are taken back only from the third on (the first move of the game stays).
std::int32_t cmdRemove() {
    engineMode = modeForce;
    if (ply >= 3) {
        for (std::int32_t i = 0; i < 2; ++i) {
            repPop();
            takeBack();
        }
        mateSeen = 0;
        gameOver = 0;
    }
    return 0;
}

std::int32_t cmdRb() {
    std::int32_t pawns = 0;
    if (numberArgument("rb", pawns))
        resignScore =
            static_cast<std::int32_t>(clampArgument(std::int64_t{pawns} * centipawnsPerPawn));
    return 0;
}

std::int32_t cmdResult() {
    if (learnOn != 1) return 0;
    resultWin = resultLoss = resultDraw = 0;
    const char* p = argumentsOf("result");
    if (p != nullptr) {
        skipBlanks(p);
        std::int32_t length = 0;
        for (; *p != '\0' && !isBlank(*p) && length < wordSize - 1; ++p) word[length++] = *p;
        if (length > 0) word[length] = '\0';
    }
    if (std::strcmp(word, "1-0") == 0) resultWin = 1;
    else if (std::strcmp(word, "0-1") == 0) resultLoss = 1;
    else if (std::strcmp(word, "1/2-1/2") == 0) resultDraw = 1;
    holdTermination();
    lockLearnFile();
    learnGame();
    unlockLearnFile();
    releaseTermination();
    engineMode = modeForce;
    std::printf("Game Over\n");
    return 0;
}

std::int32_t cmdSd() {
    numberArgument("sd", maxDepth);
    timeLimited = 0;
    return 0;
}

std::int32_t cmdSearch() {
    engineMode = modeSearchOnly;
    saveDepth();
    timeLimited = 0;
    engineToMove = 1;
    return 1;
}

// The FEN is the rest of the line, cut to the buffer. A line without any text sets nothing up,
// rather than setting up again whatever an earlier setboard left in the buffer.
std::int32_t cmdSetboard() {
    const char* p = argumentsOf("setboard");
    if (p != nullptr) {
        skipBlanks(p);
        std::int32_t length = 0;
        for (; *p != '\0' && *p != '\n' && length < fenBufferSize; ++p) fenBuffer[length++] = *p;
        fenBuffer[length] = '\0';
    } else {
        fenBuffer[0] = '\0';
    }
    if (loadFen(fenBuffer) != fenRejected) initPosition();
    learnOn = 0;
    return 0;
}

std::int32_t cmdSt() {
    const char* p = argumentsOf("st");
    std::int64_t ms = 0;
    if (p != nullptr && scanThousandths(p, ms)) moveTime = ms;
    maxDepth = maxIterations;
    timeLimited = 1;
    return 0;
}

// Every report recomputes the budget; without its number the clock of the last report stands.
std::int32_t cmdTime() {
    std::int32_t centiseconds = clockTime / msPerCentisecond;
    numberArgument("time", centiseconds);
    setClockTime(centiseconds);
    return 0;
}

std::int32_t cmdUndo() {
    if (ply > 0) {
        repPop();
        takeBack();
        gameOver = 0;
        mateSeen = 0;
    }
    if (engineMode != modeAnalyse) engineMode = modeForce;
    return 0;
}

std::int32_t cmdXb() {
    xboardMode = 1 - xboardMode;
    return 0;
}

std::int32_t cmdXboard() {
    xboardMode = 1;
    engineMode = modeBlack;
    std::signal(SIGINT, SIG_IGN);  // interfaces send it to stop a search; we poll input instead
    std::printf("\n");
    return 0;
}

std::int32_t cmdPerft() {
    std::int32_t depth = 0;
    if (numberArgument("perft", depth) && depth >= 0) perftCommand(depth);
    return 0;
}

std::int32_t cmdEval() {
    evalCommand();
    return 0;
}

std::int32_t cmdBench() {
    benchCommand();
    return 0;
}

using CommandHandler = std::int32_t (*)();
struct Command {
    const char* name;        // the lower-cased first word
    CommandHandler handler;  // its effect; 1 = leave getCommand
};

// Looked up in this order, by exact comparison.
constexpr Command commands[] = {
    {"?", cmdQuestion},     {"analyze", cmdAnalyze},   {"a", cmdAnalyze},
    {"book", cmdBook},      {"learn_off", cmdLearnOff}, {"book_off", cmdBookOff},
    {"learn_on", cmdLearnOn}, {"book_on", cmdBookOn},  {"easy", cmdEasy},
    {"exit", cmdExit},      {"force", cmdForce},       {"off", cmdForce},
    {"go", cmdGo},          {"hard", cmdHard},         {"help", cmdHelp},
    {"h", cmdHelp},         {"level", cmdLevel},       {"merge", cmdMerge},
    {"new", cmdNew},        {"otim", cmdOtim},         {"pr", cmdPr},
    {"protover", cmdProtover}, {"quit", cmdQuit},      {"r", cmdRemove},
    {"remove", cmdRemove},  {"rb", cmdRb},             {"result", cmdResult},
    {"sd", cmdSd},          {"search", cmdSearch},     {"s", cmdSearch},
    {"setboard", cmdSetboard}, {"st", cmdSt},          {"time", cmdTime},
    {"u", cmdUndo},         {"undo", cmdUndo},         {"xb", cmdXb},
    {"xboard", cmdXboard},  {"perft", cmdPerft},       {"eval", cmdEval},
    {"bench", cmdBench},    {"cores", cmdCores},
};

}  // namespace

void printPrompt() {
    printBoard();
    std::printf("%s%d>", sideToMove ? "White<" : "Black<", (ply + moveNumberBase) / 2);
}

std::int32_t executeWord() {
    if (gameOver == 0 && enterMove(word)) return 1;
    for (const Command& c : commands)
        if (std::strcmp(word, c.name) == 0) return c.handler();
    std::printf("Error (unknown command): %s\n", word);
    return 0;
}

// The end of input ends the engine as "quit" does: nothing more can arrive to act on.
std::int32_t getCommand() {
    engineToMove = 0;
    for (;;) {
        if (!xboardMode) printPrompt();
        if (needInput) {
            if (!readInputLine()) {
                if (inputEnded()) return cmdQuit();
                continue;
            }
            if (!xboardMode) std::printf("\n");
        }
        needInput = 1;
        if (executeWord()) return 1;
    }
}
