// protocol/interface.cpp: what an interface asks of the engine beyond playing: the feature
// handshake, ping, thinking output on and off, hints, the book listing, draw offers, options, and
// the words of the protocol that the engine takes without acting on them.
#include "protocol/protocol.h"

#include <cstdio>
#include <cstring>

#include "eval/eval.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "search/search.h"

namespace {

constexpr std::int32_t ownScoreKept = 8;  // the engine's last move scores a draw offer looks at
constexpr std::int32_t drawWhenBehind = -150;     // accept a draw at or below this, own view
constexpr std::int32_t drawQuietScore = 10;       // late in a game, scores this close to 0 ...
constexpr std::int32_t drawQuietMove = 60;        // ... past this move accept one
constexpr std::int32_t noScore = fullWindow + 1;  // a book move: no searched score
constexpr std::int32_t tokenSize = 64;

std::int32_t ownScores[ownScoreKept];  // scores of the engine's last moves, oldest first
std::int32_t ownScoreCount = 0;        // how many of them are real

std::int32_t cmdProtover() {
    numberArgument("protover", protocolVersion);
    std::printf("feature analyze=1\n");
    std::printf("feature setboard=1\n");
    std::printf(
        "feature ping=1 playother=1 usermove=0 san=0 time=1 draw=1 sigint=0 sigterm=0 "
        "reuse=1 colors=0 ics=0 name=1 pause=0 nps=0 debug=0 memory=1 smp=1 exclude=0 "
        "setscore=0 highlight=0 myname=\"Zobu 1.0\" variants=\"normal\"\n");
    printXboardOptions();
    std::printf("feature done=1\n");
    return 0;
}

// "ping N": every command before it has been executed by now, so the answer is due.
std::int32_t cmdPing() {
    const char* p = argumentsOf("ping");
    char token[tokenSize];
    if (p != nullptr && scanToken(p, token, tokenSize)) std::printf("pong %s\n", token);
    else std::printf("pong\n");
    return 0;
}

std::int32_t cmdPost() {
    showThinking = 1;
    return 0;
}

std::int32_t cmdNopost() {
    showThinking = 0;
    return 0;
}

std::int32_t cmdHint() {
    if (hintText[0] != '\0') std::printf("Hint: %s\n", hintText);
    return 0;
}

// Answered at once during an analysis or a ponder search, which go on.
std::int32_t cmdBk() {
    printBookMoves(gamePly(), gameSideToMove());
    return 0;
}

// ".": during an analysis the interface's periodic status request, "stat01: time nodes depth
// moves-left moves-total current-move" (time in centiseconds); at other times nothing is due.
std::int32_t cmdStatus() {
    if (!lineInSearch || engineMode != modeAnalyse) return 0;
    const SearchProgress p = searchProgress();
    std::printf("stat01: %lld %lld %d %d %d", static_cast<long long>(p.ms / msPerCentisecond),
                static_cast<long long>(p.nodes), p.depth, p.movesLeft, p.movesTotal);
    if (p.current.t != emptyType) {
        char text[moveTextSize];
        writeMoveText(&p.current, text);
        std::printf(" %s", text);
    }
    std::printf("\n");
    return 0;
}

constexpr std::int32_t defaultShowPlies = 2;
constexpr std::int32_t defaultExportPlies = 20;
constexpr std::int32_t mostPlies = 240;  // learning keeps no deeper line

// A ply count argument within 1 .. mostPlies, or the default.
std::int32_t pliesArgument(const char*& p, std::int32_t fallback) {
    std::int32_t n = fallback;
    if (!scanNumber(p, n)) return fallback;
    return n < 1 ? 1 : n > mostPlies ? mostPlies : n;
}

// "learn stats", "learn show [N]", "learn export FILE [N]".
std::int32_t cmdLearn() {
    const char* p = argumentsOf("learn");
    char what[tokenSize];
    if (p == nullptr || !scanToken(p, what, tokenSize)) {
        std::printf("Error (learn needs stats, show or export): learn\n");
        return 0;
    }
    if (std::strcmp(what, "stats") == 0) {
        printLearnStats();
    } else if (std::strcmp(what, "show") == 0) {
        printLearnTree(pliesArgument(p, defaultShowPlies));
    } else if (std::strcmp(what, "export") == 0) {
        char path[fileNameSize];
        if (!scanToken(p, path, fileNameSize))
            std::printf("Error (export needs a file): learn export\n");
        else if (ply != 0) std::printf("Error (export starts from the start position): %s\n", path);
        else if (exportLearnTree(path, pliesArgument(p, defaultExportPlies)))
            std::printf("Learn tree written to %s\n", path);
    } else {
        std::printf("Error (learn needs stats, show or export): %s\n", what);
    }
    return 0;
}

// Accept when the engine is clearly worse, or late in a game that has stayed level.
bool drawAcceptable() {
    if (ownScoreCount == 0) return false;
    if (ownScores[ownScoreKept - 1] <= drawWhenBehind) return true;
    if ((ply + moveNumberBase) / 2 <= drawQuietMove || ownScoreCount < ownScoreKept) return false;
    for (const std::int32_t s : ownScores)
        if (s <= -drawQuietScore || s >= drawQuietScore) return false;
    return true;
}

// A declined offer needs no answer at all.
std::int32_t cmdDraw() {
    if (drawAcceptable()) std::printf("offer draw\n");
    return 0;
}

std::int32_t cmdVariant() {
    const char* p = argumentsOf("variant");
    char name[tokenSize];
    if (p != nullptr && scanToken(p, name, tokenSize) && std::strcmp(name, "normal") != 0)
        std::printf("Error (unsupported variant): %s\n", name);
    return 0;
}

// The engine takes the side not to move; it thinks once the opponent has moved.
std::int32_t cmdPlayother() {
    engineMode = 1 - sideToMove;
    if (ponderOn && gameOver == 0) ponder();
    return 0;
}

// "option NAME=VALUE" ("option NAME" for a button); the name is all that comes before "=".
std::int32_t cmdOption() {
    const char* p = argumentsOf("option");
    if (p == nullptr) return 0;
    skipBlanks(p);
    char name[optionTextSize], value[optionTextSize];
    std::int32_t length = 0;
    for (; *p != '\0' && *p != '=' && *p != '\n' && *p != '\r'; ++p)
        if (length < optionTextSize - 1) name[length++] = *p;
    while (length > 0 && isBlank(name[length - 1])) --length;
    name[length] = '\0';
    if (*p == '=') ++p;
    copyArgumentText(p, value);
    setXboardOption(name, value);
    return 0;
}

// "memory N", "egtpath ...", and words that only tell the engine about its opponent or
// acknowledge a feature: taken, with nothing to do.
std::int32_t cmdTaken() { return 0; }

// "name X": the opponent of this game and the next ones, X the rest of the line. Whether it is
// an engine comes apart, with "computer", which the interface sends again for every game.
std::int32_t cmdName() {
    const char* p = argumentsOf("name");
    if (p != nullptr) nameOpponent(p);
    return 0;
}

std::int32_t cmdComputer() {
    markOpponentComputer(true);
    return 0;
}

// "cores N": N threads search together, 1 to 64, as the UCI option Threads takes them; another
// count changes nothing.
std::int32_t cmdCores() {
    std::int32_t n = 0;
    if (numberArgument("cores", n) && n >= 1 && n <= maxSearchThreads) setThreads(n);
    else std::printf("Error (bad option value): cores\n");
    return 0;
}

// "memory N": at most N MB in all, from 1 up (the tables stop growing where the system's room
// does). At the console the size chosen is shown; an interface is told nothing, as the protocol
// has it.
std::int32_t cmdMemory() {
    std::int32_t n = 0;
    if (!numberArgument("memory", n) || n < 1) {
        std::printf("Error (bad option value): memory\n");
        return 0;
    }
    applyMemoryLimit(n);
    if (!xboardMode)
        std::printf("Hash table: %lld entries, %lld MB\n", static_cast<long long>(hashEntries),
                    static_cast<long long>(hashEntries * std::int64_t{sizeof(HashSlot)} >> 20));
    return 0;
}

// Looked up after the game's commands, by exact comparison.
constexpr Command interfaceCommands[] = {
    {"protover", cmdProtover, duringStop},   {"ping", cmdPing, duringAnswerIdle},
    {"post", cmdPost, duringAnswer},         {"nopost", cmdNopost, duringAnswer},
    {"hint", cmdHint, duringAnswerIdle},     {"bk", cmdBk, duringAnswerIdle},
    {".", cmdStatus, duringAnswer},          {"learn", cmdLearn, duringStop},
    {"draw", cmdDraw, duringAnswer},         {"variant", cmdVariant, duringStop},
    {"playother", cmdPlayother, duringStop}, {"option", cmdOption, duringStop},
    {"memory", cmdMemory, duringStop},       {"cores", cmdCores, duringStop},
    {"egtpath", cmdTaken, duringAnswer},     {"accepted", cmdTaken, duringAnswer},
    {"rejected", cmdTaken, duringAnswer},    {"computer", cmdComputer, duringAnswer},
    {"name", cmdName, duringAnswer},         {"rating", cmdTaken, duringAnswer},
    {"ics", cmdTaken, duringAnswer},         {"random", cmdTaken, duringAnswer},
    {"white", cmdTaken, duringAnswer},       {"black", cmdTaken, duringAnswer},
};

}  // namespace

std::int32_t memoryLimit = 0;

void applyMemoryLimit(std::int32_t megabytes) {
    memoryLimit = megabytes;
    constexpr std::int64_t perThread = sizeof(helperPlyStack) + sizeof(moveStack) +
                                       sizeof(repTable) + sizeof(histTried) + sizeof(histGood) +
                                       sizeof(counterMove);
    constexpr std::int64_t shared = sizeof(mainPlyStack) + sizeof(pawnTable) + walkMarkRecords / 8;
    const std::int64_t room = (std::int64_t{megabytes} << 20) - shared - searchThreads * perThread;
    const std::int64_t entries = hashEntriesFor(room);
    if (entries != hashEntries) setHashEntries(entries);
}

std::int32_t setThreads(std::int32_t n) {
    const std::int32_t threads = setSearchThreads(n);
    if (memoryLimit > 0) applyMemoryLimit(memoryLimit);
    return threads;
}

const Command* interfaceCommand(const char* name) {
    for (const Command& c : interfaceCommands)
        if (std::strcmp(name, c.name) == 0) return &c;
    return nullptr;
}

void noteOwnScore(std::int32_t score) {
    for (std::int32_t i = 1; i < ownScoreKept; ++i) ownScores[i - 1] = ownScores[i];
    ownScores[ownScoreKept - 1] = score;
    if (ownScoreCount < ownScoreKept) ++ownScoreCount;
}

void noteBookMove() { noteOwnScore(noScore); }

void forgetOwnScores() { ownScoreCount = 0; }
