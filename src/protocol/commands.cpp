// protocol/commands.cpp: the command loop: reading a line, the prompt, the game's and the console's
// command table, and what becomes of a line that arrives during a search.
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

void saveDepth() {
    savedMaxDepth = maxDepth;
    savedTimeLimited = timeLimited;
}

void restoreDepth() {
    maxDepth = savedMaxDepth;
    timeLimited = savedTimeLimited;
}

// Every command of the console, with what it does.
void printHelp() {
    static const char* const lines[] = {
        "Moves: e2e4, e7e8n for an under-promotion, e1g1 to castle\n",
        "go            the engine plays the side to move\n",
        "force, off    enter moves for both sides\n",
        "undo, u       take back one move; remove, r: two moves\n",
        "new           a new game\n",
        "setboard FEN  set up a position\n",
        "level M B I   M moves in B minutes (or MIN:SEC), I seconds added a move\n",
        "st n          about n seconds a move; sd n: search to depth n\n",
        "time n        the engine's clock, in centiseconds (otim n: the opponent's)\n",
        "analyze, a    analyse until exit; search, s: search and show the move\n",
        "?             move now\n",
        "hard, easy    pondering on, off; post, nopost: thinking lines on, off\n",
        "hint          the move the engine expects from you; bk: the book moves here\n",
        "rb n          resign when the score falls below n pawns (default -12)\n",
        "result R      learn the game just played (1-0, 0-1, 1/2-1/2)\n",
        "merge FILE    merge the games of a PGN file into the learn tree\n",
        "pr n          print learn record n\n",
        "learn_on, learn_off, book_on, book_off   the learning and book switches\n",
        "book n        book mode for this run (0 off, 1 and 2 by thresholds, 3 by results)\n",
        "perft n       count the legal move paths of depth n\n",
        "eval          the static evaluation and its parts\n",
        "bench         search the built-in positions to a fixed depth\n",
        "xb            switch between console and protocol output\n",
        "help, h       this text; quit: leave\n",
    };
    for (const char* line : lines) std::printf("%s", line);
}

// --- Command handlers: 1 = getCommand returns to the main loop, 0 = it reads the next line ----

// "?" moves now; a search is stopped by the poll. Reaching here, nothing was being searched: an
// interface's "move now" that came too late is ignored, at the console it leaves search-only or
// analysis for force mode.
std::int32_t cmdQuestion() {
    if (xboardMode) return 0;
    engineMode = modeForce;
    restoreDepth();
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
    useBook = bookModeDefault;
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
            if (*p == ':' && isDigit(p[1])) {
                ++p;
                scanNumber(p, seconds);
            }
            if (scanThousandths(p, increment))
                levelIncrement = static_cast<std::int32_t>(clampArgument(increment));
            // Until the first "time" report the clock is the whole base: a "go" straight after
            // "level" spends a share of it, not the budget of a game without a clock.
            setClockMs((std::int64_t{base} * 60 + seconds) * msPerSecond);
        }
    }
    maxDepth = maxIterations;
    timeLimited = 1;
    return 0;
}

// "merge FILE": the name is the whole rest of the line, blanks inside it included. The game on
// the board is kept when the file cannot be had; otherwise the import needs the board.
std::int32_t cmdMerge() {
    const char* p = argumentsOf("merge");
    if (p != nullptr) {
        skipBlanks(p);
        std::size_t length = std::strlen(p);
        while (length > 0 && isBlank(p[length - 1])) --length;
        // A line longer than the buffer arrives cut: its name would be another file's.
        const bool cut = std::strchr(lineBuffer, '\n') == nullptr &&
                         std::strlen(lineBuffer) == static_cast<std::size_t>(lineBufferSize - 1);
        char name[fileNameSize];
        if (length == 0) {
            std::printf("Error (no file name): merge\n");
        } else if (cut || length >= static_cast<std::size_t>(fileNameSize)) {
            std::printf("Error (file name too long): merge\n");
        } else {
            std::memcpy(name, p, length);
            name[length] = '\0';
            if (std::FILE* f = openPgn(name, false)) {
                // The import plays its games from the set-up position and takes every move back:
                // take the game back first, with its repetition entries, so none is left stale.
                while (ply != 0) {
                    repPop();
                    takeBack();
                }
                mergePgn(f, true);
            }
        }
    }
    useBook = savedUseBook;
    return 0;
}

// A new game in analysis is analysed in turn.
std::int32_t cmdNew() {
    const bool analysing = engineMode == modeAnalyse;
    newGame();
    restoreLearnSwitch();
    mateSeen = 0;
    engineMode = analysing ? modeAnalyse : xboardMode ? modeBlack : modeForce;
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

std::int32_t cmdQuit() {
    endInterfaceGame();
    closeLearn();
    running = 0;
    return 1;
}

// Takes back the last move of each side; the engine goes on playing the colour it played.
std::int32_t cmdRemove() {
    if (ply >= 2) {
        for (std::int32_t i = 0; i < 2; ++i) {
            repPop();
            takeBack();
        }
        mateSeen = 0;
        gameOver = 0;
        hintText[0] = '\0';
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

// "result R [comment]": R is 1-0, 0-1, 1/2-1/2 or *; a comment may follow, with or without a blank.
std::int32_t cmdResult() {
    char text[wordSize];
    std::int32_t length = 0;
    const char* p = argumentsOf("result");
    if (p != nullptr) {
        skipBlanks(p);
        for (; *p != '\0' && !isBlank(*p) && *p != '{'; ++p)
            if (length < wordSize - 1) text[length++] = *p;
    }
    text[length] = '\0';
    std::int32_t kind = -1;
    if (std::strcmp(text, "1-0") == 0) kind = 1;
    else if (std::strcmp(text, "0-1") == 0) kind = 2;
    else if (std::strcmp(text, "1/2-1/2") == 0) kind = 3;
    else if (std::strcmp(text, "*") == 0) kind = 0;
    if (kind < 0) {
        if (length == 0) std::printf("Error (missing result)\n");
        else std::printf("Error (bad result): %s\n", text);
        return 0;
    }
    if (learnOn != 1) return 0;
    engineMode = modeForce;
    if (kind == 0) return 0;  // an unfinished game teaches nothing
    resultWin = kind == 1 ? 1 : 0;
    resultLoss = kind == 2 ? 1 : 0;
    resultDraw = kind == 3 ? 1 : 0;
    storeGame();
    std::printf("Game Over\n");
    return 0;
}

// A depth limit goes with the clock: both apply.
std::int32_t cmdSd() {
    numberArgument("sd", maxDepth);
    return 0;
}

std::int32_t cmdSearch() {
    engineMode = modeSearchOnly;
    saveDepth();
    timeLimited = 0;
    engineToMove = 1;
    return 1;
}

// The FEN is the rest of the line, cut to the buffer. A position that is not a legal one is
// refused and the game goes on from the position it had; a new position is a new game for the
// end-of-game rules.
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
    if (!fenValid(fenBuffer) || loadFen(fenBuffer) == fenRejected) {
        if (xboardMode) std::printf("tellusererror Illegal position\n");
        else std::printf("Error (illegal position): %s\n", fenBuffer);
        return 0;
    }
    initPosition();
    learnOn = 0;
    gameOver = 0;
    mateSeen = 0;
    hintText[0] = '\0';
    forgetOwnScores();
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
        hintText[0] = '\0';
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

// "uci" at the console or after xboard switches to UCI, and answers as UCI's first command.
std::int32_t cmdUciSwitch() {
    uciMode = 1;
    return uciCommand("uci")->handler();
}

// Looked up in this order, by exact comparison, then the interface's commands.
constexpr Command commands[] = {
    {"?", cmdQuestion, duringStop},          {"analyze", cmdAnalyze, duringStop},
    {"a", cmdAnalyze, duringStop},           {"book", cmdBook, duringStop},
    {"learn_off", cmdLearnOff, duringStop},  {"book_off", cmdBookOff, duringStop},
    {"learn_on", cmdLearnOn, duringStop},    {"book_on", cmdBookOn, duringStop},
    {"easy", cmdEasy, duringAnswer},         {"exit", cmdExit, duringStop},
    {"force", cmdForce, duringEndTurn},      {"off", cmdForce, duringEndTurn},
    {"go", cmdGo, duringStop},               {"hard", cmdHard, duringAnswer},
    {"help", cmdHelp, duringStop},           {"h", cmdHelp, duringStop},
    {"level", cmdLevel, duringStop},         {"merge", cmdMerge, duringStop},
    {"new", cmdNew, duringEndTurn},          {"otim", cmdOtim, duringAnswerIdle},
    {"pr", cmdPr, duringStop},               {"quit", cmdQuit, duringEndTurn},
    {"r", cmdRemove, duringStop},            {"remove", cmdRemove, duringStop},
    {"rb", cmdRb, duringStop},               {"result", cmdResult, duringEndTurn},
    {"sd", cmdSd, duringStop},               {"search", cmdSearch, duringStop},
    {"s", cmdSearch, duringStop},            {"setboard", cmdSetboard, duringStop},
    {"st", cmdSt, duringStop},               {"time", cmdTime, duringAnswerIdle},
    {"u", cmdUndo, duringStop},              {"undo", cmdUndo, duringStop},
    {"xb", cmdXb, duringStop},               {"xboard", cmdXboard, duringStop},
    {"perft", cmdPerft, duringStop},         {"eval", cmdEval, duringStop},
    {"bench", cmdBench, duringStop},         {"uci", cmdUciSwitch, duringStop},
};

const Command* findCommand(const char* name) {
    if (uciMode) return uciCommand(name);
    for (const Command& c : commands)
        if (std::strcmp(name, c.name) == 0) return &c;
    return interfaceCommand(name);
}

// A command that leaves the engine analysing starts the analysis again, on the position it left,
// once no more lines wait; 1 = getCommand returns for it.
std::int32_t resumeAnalysis() {
    if (engineMode != modeAnalyse || gameOver != 0 || heldInputLines() > 0 || inputWaiting()) return 0;
    engineToMove = 1;
    return 1;
}

}  // namespace

void printPrompt() {
    printBoard();
    std::printf("%s%d>", sideToMove ? "White<" : "Black<", (ply + moveNumberBase) / 2);
}

// UCI has no moves outside "position", and an unknown word is passed over.
std::int32_t executeWord() {
    if (uciMode) {
        const Command* c = findCommand(word);
        return c != nullptr ? c->handler() : 0;
    }
    const std::int32_t entered = enterMove(word);
    if (entered == moveMade) return 1;
    if (entered == moveRefused) return resumeAnalysis();
    if (const Command* c = findCommand(word)) return c->handler() != 0 ? 1 : resumeAnalysis();
    std::printf("Error (unknown command): %s\n", word);
    return 0;
}

// The engine's own turn (its move, or a search that only shows it) and a ponder search or an
// analysis differ in what may be answered at once. "." is a status request, and "?" stops the
// engine's own search for its move to be played: neither runs again afterwards.
std::int32_t lineDuringSearch() {
    const bool ownTurn = !silentThink && engineMode != modeAnalyse;
    if (std::strcmp(word, ".") == 0) return 0;
    if (!uciMode && std::strcmp(word, "?") == 0) return ownTurn ? 1 : 0;
    const Command* c = findCommand(word);
    if (uciMode && c == nullptr) return 0;  // an unknown word stops nothing
    const DuringSearch during = c != nullptr ? c->during : duringStop;
    if (during == duringHalt) {
        c->handler();
        return 1;
    }
    if (during == duringAnswer || (during == duringAnswerIdle && !ownTurn)) {
        c->handler();
        std::fflush(stdout);
        // Pondering ends with "easy"; while it ponders a full queue of lines must stop it too.
        return silentThink && !ponderOn ? 1 : 0;
    }
    // Held lines wait for the move; when no more could be held the search stops, so that none
    // is ever lost.
    const std::int32_t room = holdInputLine();
    if (during == duringEndTurn && ownTurn) stopWithoutMove = 1;
    return during == duringAnswerIdle && room > 0 ? 0 : 1;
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
