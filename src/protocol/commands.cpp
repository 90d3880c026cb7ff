// protocol/commands.cpp: the command loop: reading a line, the prompt, the game's and the console's
// command table, and what becomes of a line that arrives during a search.
#include "protocol/protocol.h"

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
std::int32_t depthAsked = 0;

char fenBuffer[fenBufferSize + 1];

namespace {

// A clock command whose numbers cannot be taken changes nothing and says so, with the line.
void refuseClockCommand(const char* why) {
    char text[optionTextSize];
    copyArgumentText(lineBuffer, text);
    std::printf("Error (%s): %s\n", why, text);
}

// "level" and "st" turn the clock on and search as deep as their time allows, unless "sd" limits
// the depth: the two hold together, whichever came first. A command in capitals gets here too,
// with its arguments unread.
void clockOn() {
    limits.timed = true;
    limits.depth = depthAsked > 0 ? depthAsked : maxIterations;
}

// A line of the console's help: a command's own, or an option's from the option table.
struct HelpLine {
    const char* text;    // the line
    const char* option;  // or the console command of the option whose line goes here
};

// Every command of the console, with what it does; options placed nowhere come before the last.
void printHelp() {
    static constexpr HelpLine lines[] = {
        {"Moves: e2e4, e7e8n for an under-promotion, e1g1 to castle\n", nullptr},
        {"go            the engine plays the side to move\n", nullptr},
        {"force, off    enter moves for both sides\n", nullptr},
        {"undo, u       take back one move; remove, r: two moves\n", nullptr},
        {"new           a new game\n", nullptr},
        {"setboard FEN  set up a position\n", nullptr},
        {"level M B I   M moves in B minutes (or MIN:SEC), I seconds added a move\n", nullptr},
        {"st n          about n seconds a move; sd n: search to depth n\n", nullptr},
        {"time n        the engine's clock, in centiseconds (otim n: the opponent's)\n", nullptr},
        {"analyze, a    analyse until exit; search, s: search and show the move\n", nullptr},
        {"?             move now\n", nullptr},
        {"hard, easy    pondering on, off; post, nopost: thinking lines on, off\n", nullptr},
        {"hint          the move the engine expects from you; bk: the book moves here\n", nullptr},
        {nullptr, "rb"},
        {"result R      learn the game just played (1-0, 0-1, 1/2-1/2)\n", nullptr},
        {"merge FILE    merge the games of a PGN file into the learn tree\n", nullptr},
        {"pr n          print learn record n\n", nullptr},
        {"learn stats   the learn tree: games learned, records in use, positions by depth\n",
         nullptr},
        {"learn show [n]  the stored moves below this position, n plies deep (default 2), with\n"
         "              their games and the book's chance to choose each\n",
         nullptr},
        {"learn export FILE [n]  the tree as one PGN game with variations, n plies deep\n"
         "              (default 20), from the start position\n",
         nullptr},
        {nullptr, "learn_on"},
        {nullptr, "book_on"},
        {nullptr, "book"},
        {"perft n       count the legal move paths of depth n\n", nullptr},
        {"eval          the static evaluation and its parts\n", nullptr},
        {"bench [m [t [d]]]  search the built-in positions: m MB of tables, t threads, to depth d\n"
         "              (default 10)\n",
         nullptr},
        {"memory n      n MB in all for the tables; cores n: n threads search together (1 to 64)\n",
         nullptr},
        {"xb            switch between console and protocol output; uci: switch to UCI\n", nullptr},
        {"xboard        speak the xboard protocol, with its own commands: protover, ping, draw,\n"
         "              playother, option, variant, \".\" (the status during an analysis)\n",
         nullptr},
    };
    for (const HelpLine& line : lines) {
        if (line.option != nullptr) printOptionHelp(line.option);
        else std::printf("%s", line.text);
    }
    printOptionHelpLeft();
    std::printf("help, h       this text; quit: leave\n");
}

// --- Command handlers: 1 = getCommand returns to the main loop, 0 = it reads the next line ----

// "?" moves now; a search is stopped by the poll. Reaching here, nothing was being searched: an
// interface's "move now" that came too late is ignored, at the console it leaves search-only or
// analysis for force mode.
std::int32_t cmdQuestion() {
    if (xboardMode) return 0;
    engineMode = modeForce;
    restoreLimits();
    return 0;
}

std::int32_t cmdAnalyze() {
    suspendLimits(true);
    engineMode = modeAnalyse;
    engineToMove = 1;
    return 1;
}

std::int32_t cmdEasy() {
    ponderOn = 0;
    return 0;
}

std::int32_t cmdExit() {
    engineMode = modeForce;
    restoreLimits();
    return 1;
}

std::int32_t cmdForce() {
    engineMode = modeForce;
    return 0;
}

std::int32_t cmdGo() {
    if (engineMode == modeSearchOnly) restoreLimits();
    if (!playOn()) return 0;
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
// (kept in milliseconds: 0.2 is 200). Until the first "time" report the clock is the whole base: a
// "go" straight after "level" spends a share of it, not the budget of a game without a clock.
std::int32_t cmdLevel() {
    const char* p = argumentsOf("level");
    if (p == nullptr) {
        clockOn();
        return 0;
    }
    std::int32_t moves = 0, minutes = 0, seconds = 0;
    std::int64_t increment = 0;
    bool read = scanNumber(p, moves) && scanNumber(p, minutes);
    if (read && *p == ':' && isDigit(p[1])) {
        ++p;
        scanNumber(p, seconds);
    }
    read = read && scanThousandths(p, increment);
    if (!read || moves < 0 || minutes < 0 || increment < 0) {
        refuseClockCommand("bad level");
        return 0;
    }
    limits.movesPerControl = moves;
    limits.increment = clampArgument(increment);
    reportClock((std::int64_t{minutes} * 60 + seconds) * msPerSecond);
    limits.fixedTime = false;
    clockOn();
    return 0;
}

// "merge FILE": the name is the whole rest of the line, blanks inside it included.
std::int32_t cmdMerge() {
    const char* p = argumentsOf("merge");
    if (p != nullptr) {
        skipBlanks(p);
        std::size_t length = std::strlen(p);
        while (length > 0 && isBlank(p[length - 1])) --length;
        char name[fileNameSize];
        if (length == 0) {
            std::printf("Error (no file name): merge\n");
        } else if (length >= static_cast<std::size_t>(fileNameSize)) {
            std::printf("Error (file name too long): merge\n");
        } else {
            std::memcpy(name, p, length);
            name[length] = '\0';
            if (learnFile != nullptr) {
                readPgn(name, true);
            } else if (std::FILE* f = openPgn(name, false)) {
                // Without a learn file the games would be read and counted, and kept nowhere.
                std::fclose(f);
                std::printf("Error (no learn file): %s\n", name);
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
    markOpponentComputer(false);  // said again for the new game when it is so
    engineMode = analysing ? modeAnalyse : xboardMode ? modeBlack : modeForce;
    return 0;
}

std::int32_t cmdOtim() {
    std::int32_t centiseconds = 0;
    if (numberArgument("otim", centiseconds))
        limits.opponentClock = std::int64_t{centiseconds} * msPerCentisecond;
    return 0;
}

std::int32_t cmdPr() {
    numberArgument("pr", recordNumber);
    printRecord(recordNumber);
    return 0;
}

// Takes back the last move of each side; the engine goes on playing the colour it played.
std::int32_t cmdRemove() {
    takeBackMoves(2);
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
    GameResult result;
    if (!readResult(text, result)) {
        if (length == 0) std::printf("Error (missing result)\n");
        else std::printf("Error (bad result): %s\n", text);
        return 0;
    }
    if (learnOn != 1) return 0;
    engineMode = modeForce;
    if (learnGameResult(result) != gameNotLearned) std::printf("Game Over\n");
    return 0;
}

// A depth limit goes with the clock: both apply.
std::int32_t cmdSd() {
    const char* p = argumentsOf("sd");
    std::int32_t depth = 0;
    if (p == nullptr) return 0;
    if (!scanNumber(p, depth) || depth < 1) {
        refuseClockCommand("bad depth");
        return 0;
    }
    depthAsked = limits.depth = depth;
    return 0;
}

std::int32_t cmdSearch() {
    engineMode = modeSearchOnly;
    suspendLimits(false);
    engineToMove = 1;
    return 1;
}

// The FEN is the rest of the line, cut to the buffer. A position that is not a legal one is
// refused and the game goes on from the position it had.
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
    if (!setPosition(fenBuffer)) {
        if (xboardMode) std::printf("tellusererror Illegal position\n");
        else std::printf("Error (illegal position): %s\n", fenBuffer);
    }
    return 0;
}

// "st SECONDS", possibly with a fraction: that time for every move, whatever "time" reports.
std::int32_t cmdSt() {
    const char* p = argumentsOf("st");
    std::int64_t ms = 0;
    if (p != nullptr && (!scanThousandths(p, ms) || ms <= 0)) {
        refuseClockCommand("bad time");
        return 0;
    }
    if (p != nullptr) {
        limits.moveTime = ms;
        limits.fixedTime = true;
    }
    clockOn();
    return 0;
}

// Every report is the clock of the next move's budget, at this ply; without its number the clock
// of the last report stands.
std::int32_t cmdTime() {
    auto centiseconds = static_cast<std::int32_t>(limits.clock / msPerCentisecond);
    numberArgument("time", centiseconds);
    reportClock(std::int64_t{centiseconds} * msPerCentisecond);
    return 0;
}

std::int32_t cmdUndo() {
    takeBackMoves(1);
    if (engineMode != modeAnalyse) engineMode = modeForce;
    return 0;
}

std::int32_t cmdXb() {
    xboardMode = 1 - xboardMode;
    return 0;
}

std::int32_t cmdXboard() {
    enterInterface(false);
    engineMode = modeBlack;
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
    benchLine();
    return 0;
}

// "uci" at the console or after xboard switches to UCI, and answers as UCI's first command.
std::int32_t cmdUciSwitch() {
    uciMode = 1;
    return uciCommand("uci")->handler();
}

// Looked up in this order, by exact comparison, then the options' commands and the interface's.
constexpr Command commands[] = {
    {"?", cmdQuestion, duringStop},      {"analyze", cmdAnalyze, duringStop},
    {"a", cmdAnalyze, duringStop},       {"easy", cmdEasy, duringAnswer},
    {"exit", cmdExit, duringStop},       {"force", cmdForce, duringEndTurn},
    {"off", cmdForce, duringEndTurn},    {"go", cmdGo, duringStop},
    {"hard", cmdHard, duringAnswer},     {"help", cmdHelp, duringStop},
    {"h", cmdHelp, duringStop},          {"level", cmdLevel, duringStop},
    {"merge", cmdMerge, duringStop},     {"new", cmdNew, duringEndTurn},
    {"otim", cmdOtim, duringAnswerIdle}, {"pr", cmdPr, duringStop},
    {"quit", quitEngine, duringEndTurn}, {"r", cmdRemove, duringStop},
    {"remove", cmdRemove, duringStop},   {"result", cmdResult, duringEndTurn},
    {"sd", cmdSd, duringStop},           {"search", cmdSearch, duringStop},
    {"s", cmdSearch, duringStop},        {"setboard", cmdSetboard, duringStop},
    {"st", cmdSt, duringStop},           {"time", cmdTime, duringAnswerIdle},
    {"u", cmdUndo, duringStop},          {"undo", cmdUndo, duringStop},
    {"xb", cmdXb, duringStop},           {"xboard", cmdXboard, duringStop},
    {"perft", cmdPerft, duringStop},     {"eval", cmdEval, duringStop},
    {"bench", cmdBench, duringStop},     {"uci", cmdUciSwitch, duringStop},
};

const Command* findCommand(const char* name) {
    if (uciMode) return uciCommand(name);
    for (const Command& c : commands)
        if (std::strcmp(name, c.name) == 0) return &c;
    if (const Command* c = optionCommand(name)) return c;
    return interfaceCommand(name);
}

// A command that leaves the engine analysing starts the analysis again, on the position it left,
// once no more lines wait; 1 = getCommand returns for it.
std::int32_t resumeAnalysis() {
    if (engineMode != modeAnalyse || gameOver != 0 || heldInputLines() > 0 || inputWaiting())
        return 0;
    engineToMove = 1;
    return 1;
}

// A line too long to read, met during a search, waits to be refused in its turn, after the lines
// before it: it stops the search where the line's command would have (but never ends the turn),
// and nothing is answered for it at once.
std::int32_t holdLongLine() {
    const Command* c = findCommand(word);
    const bool answered =
        c != nullptr ? c->during == duringAnswer || c->during == duringAnswerIdle : uciMode == 1;
    const std::int32_t room = holdInputLine();
    return answered && room > 0 ? 0 : 1;
}

// UCI asks an engine to pass over a word it does not know; a user typing one is told so.
void passOverUnknownUci() { std::printf("info string Unknown command: %s\n", word); }

}  // namespace

void printPrompt() {
    printBoard();
    std::printf("%s%d>", sideToMove ? "White<" : "Black<", (ply + moveNumberBase) / 2);
}

// UCI has no moves outside "position". A line too long to read is refused whole, whatever its
// first word.
std::int32_t executeWord() {
    if (lineTooLong) {
        if (uciMode) refuseLongUciLine();
        else std::printf("Error (line too long): %s\n", word);
        return 0;
    }
    if (uciMode) {
        if (const Command* c = findCommand(word)) return c->handler();
        passOverUnknownUci();
        return 0;
    }
    const std::int32_t entered = enterMove(word);
    if (entered == moveMade) return 1;
    if (entered == moveRefused) return resumeAnalysis();
    if (const Command* c = findCommand(word)) return c->handler() != 0 ? 1 : resumeAnalysis();
    std::printf("Error (unknown command): %s\n", word);
    return 0;
}

namespace {

// The engine's own turn (its move, or a search that only shows it) and a ponder search or an
// analysis differ in what may be answered at once. "?" stops the engine's own search for its
// move to be played, and does not run again afterwards; UCI knows no ".".
std::int32_t answerDuringSearch() {
    const bool ownTurn = !silentThink && engineMode != modeAnalyse;
    if (lineTooLong) return holdLongLine();
    if (uciMode && std::strcmp(word, ".") == 0) return 0;
    if (!uciMode && std::strcmp(word, "?") == 0) return ownTurn ? 1 : 0;
    const Command* c = findCommand(word);
    if (uciMode && c == nullptr) {  // an unknown word stops nothing
        passOverUnknownUci();
        return 0;
    }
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

}  // namespace

std::int32_t lineInSearch = 0;

std::int32_t lineDuringSearch() {
    lineInSearch = 1;
    const std::int32_t stops = answerDuringSearch();
    lineInSearch = 0;
    return stops;
}

std::int32_t gamePly() { return lineInSearch ? rootPly : ply; }

std::int32_t gameSideToMove() { return ((ply - gamePly()) & 1) == 0 ? sideToMove : 1 - sideToMove; }

// The end of input ends the engine as "quit" does: nothing more can arrive to act on. So does a
// standard output nobody reads any more, once the lines already kept have run: nothing the
// engine says can reach anyone.
std::int32_t getCommand() {
    engineToMove = 0;
    for (;;) {
        if (!xboardMode) printPrompt();
        if (needInput) {
            if (heldInputLines() == 0 && outputClosed()) return quitEngine();
            if (!readInputLine()) {
                if (inputEnded()) return quitEngine();
                continue;
            }
            if (!xboardMode) std::printf("\n");
        }
        needInput = 1;
        if (executeWord()) return 1;
    }
}
