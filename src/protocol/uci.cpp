// protocol/uci.cpp: the UCI protocol: the handshake and the options, positions, go with its
// limits, stop and ponderhit, bestmove, and the games an interface plays, followed for learning.
#include "protocol/protocol.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "learn/learn.h"
#include "movegen/movegen.h"
#include "search/search.h"

std::int32_t bestMoveWaits = 0;

namespace {

constexpr std::int32_t defaultHashMegabytes = 24;  // the table as the engine sizes it by itself
constexpr std::int32_t maxHashMegabytes = 4096;
constexpr std::int32_t scoresJudged = 3;           // an undecided game is judged by these last scores
constexpr std::int32_t optionTextSize = 64;
constexpr std::int32_t tokenSize = 32;

// The game the interface's position commands describe.
std::int32_t gameActive = 0;                 // 1 once a position set one up
std::int32_t gameFromStart = 0;              // 1 = from the start position (only those are learned)
char gameFen[fenBufferSize + 1];             // the set-up text of a game from a FEN
std::int32_t gameMoveCount = 0;              // moves of the game played so far
MoveWord gameMoves[gamePlyLimit];            // those moves: fs | ts << 8 | promotion letter << 16
std::int32_t whiteScores[scoresJudged];      // the engine's last scores in this game, white's view
std::int32_t whiteScoreCount = 0;

// The search in progress or just ended.
std::int32_t searching = 0;                  // 1 from go until its bestmove is due
std::int32_t stopRequested = 0;              // stop arrived: bestmove is due even for go infinite
std::int32_t ponderTimed = 0;                // the limit a ponder search takes on at ponderhit
std::int32_t bestPending = 0;                // a finished search's bestmove waits for stop
char pendingBest[wordSize];
char pendingPonder[moveTextSize];
std::int32_t hashMegabytes = defaultHashMegabytes;  // Kept: the Hash option's value, shown back
std::int32_t ponderOption = 0;                      // Kept: the Ponder option, shown back

bool sameText(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// A move's text as a word to compare: its first five characters (the squares and a promotion).
MoveWord moveKey(const char* text) {
    MoveWord key = 0;
    for (std::int32_t i = 0; i < 5 && text[i] != '\0'; ++i)
        key = key * 37 + static_cast<std::uint8_t>(text[i]);
    return key;
}

void printBestMove(const char* best, const char* ponderMove) {
    if (ponderMove[0] != '\0') std::printf("bestmove %s ponder %s\n", best, ponderMove);
    else std::printf("bestmove %s\n", best);
    std::fflush(stdout);
}

// The engine's view of its last search, kept from white's side for judging the game's end.
void noteWhiteScore(std::int32_t ownScore) {
    const std::int32_t white = sideToMove == whiteToMove ? ownScore : -ownScore;
    for (std::int32_t i = 1; i < scoresJudged; ++i) whiteScores[i - 1] = whiteScores[i];
    whiteScores[scoresJudged - 1] = white;
    if (whiteScoreCount < scoresJudged) ++whiteScoreCount;
}

// A game that did not end on the board counts as lost by the side the engine's last three scores
// all gave up for lost; otherwise nothing can be said of it.
std::int32_t undecidedResult() {
    if (whiteScoreCount < scoresJudged) return 0;
    bool whiteLost = true, blackLost = true;
    for (const std::int32_t s : whiteScores) {
        whiteLost = whiteLost && s < resignScore;
        blackLost = blackLost && s > -resignScore;
    }
    return whiteLost ? 2 : blackLost ? 1 : 0;
}

// --- The handshake and the options ---------------------------------------------------------

void printOptions() {
    std::printf("option name Hash type spin default %d min 1 max %d\n", defaultHashMegabytes,
                maxHashMegabytes);
    std::printf("option name Clear Hash type button\n");
    std::printf("option name Threads type spin default 1 min 1 max %d\n", maxSearchThreads);
    std::printf("option name Ponder type check default false\n");
    std::printf("option name OwnBook type check default %s\n", storedBookSwitch() ? "true" : "false");
    std::printf("option name Learning type check default %s\n",
                storedLearnSwitch() ? "true" : "false");
    std::printf("option name Book Mode type spin default %d min 0 max %d\n", useBook, bookModeMax);
}

std::int32_t cmdUci() {
    uciMode = xboardMode = 1;
    engineMode = modeForce;
    ponderOn = 0;
    std::signal(SIGINT, SIG_IGN);  // interfaces stop a search with "stop", never with a signal
    std::printf("id name Zobu 1.0\n");
    std::printf("id author the Zobu developers\n");
    printOptions();
    std::printf("uciok\n");
    return 0;
}

std::int32_t cmdIsready() {
    std::printf("readyok\n");
    return 0;
}

std::int32_t cmdIgnored() { return 0; }

bool checkValue(const char* value, std::int32_t* on) {
    if (sameText(value, "true")) *on = 1;
    else if (sameText(value, "false")) *on = 0;
    else return false;
    return true;
}

void setUciOption(const char* name, const char* value) {
    std::int32_t n = 0;
    const char* p = value;
    if (sameText(name, "Hash") && scanNumber(p, n) && n >= 1 && n <= maxHashMegabytes) {
        hashMegabytes = n;
        applyMemoryLimit(n);
    } else if (sameText(name, "Clear Hash")) {
        clearSearchTables();
    } else if (sameText(name, "Threads") && scanNumber(p, n) && n >= 1 && n <= maxSearchThreads) {
        setThreads(n);
    } else if (sameText(name, "Ponder") && checkValue(value, &n)) {
        ponderOption = n;
    } else if (sameText(name, "OwnBook") && checkValue(value, &n)) {
        setBookSwitch(n);
        useBook = n ? bookModeDefault : bookModeOff;
    } else if (sameText(name, "Learning") && checkValue(value, &n)) {
        setLearnSwitch(n);
        learnOn = n;
    } else if (sameText(name, "Book Mode") && scanNumber(p, n) && n >= 0 && n <= bookModeMax) {
        useBook = n;
    } else {
        std::printf("info string Error (bad option): %s %s\n", name, value);
    }
}

// "setoption name NAME [value VALUE]": a name may hold blanks; it runs up to " value ".
std::int32_t cmdSetoption() {
    const char* p = argumentsOf("setoption");
    char token[tokenSize];
    if (p == nullptr || !scanToken(p, token, tokenSize) || !sameText(token, "name")) return 0;
    char name[optionTextSize] = "", value[optionTextSize] = "";
    char* out = name;
    std::int32_t length = 0;
    while (scanToken(p, token, tokenSize)) {
        if (out == name && sameText(token, "value")) {
            out = value;
            length = 0;
            continue;
        }
        const std::int32_t room = optionTextSize - 1 - length;
        std::int32_t n = std::snprintf(out + length, static_cast<std::size_t>(room + 1), "%s%s",
                                       length > 0 ? " " : "", token);
        length += n < room ? n : room;
    }
    setUciOption(name, value);
    return 0;
}

// --- Positions and the game they belong to -----------------------------------------------------

// The game as it stood is over: learned when it ended on the board, or when the engine's scores
// had given it up for one side, and only a game from the start position.
void endUciGame() {
    if (!gameActive) return;
    gameActive = 0;
    std::int32_t kind = 0;
    if (gameOver & overMate) kind = sideToMove == whiteToMove ? 2 : 1;
    else if (gameOver != 0) kind = 3;
    else kind = undecidedResult();
    whiteScoreCount = 0;
    if (!gameFromStart || kind == 0 || learnOn != 1 || learnFile == nullptr) return;
    resultWin = kind == 1 ? 1 : 0;
    resultLoss = kind == 2 ? 1 : 0;
    resultDraw = kind == 3 ? 1 : 0;
    if (storeGame() != storeLearned) return;
    static const char* const results[] = {"", "1-0", "0-1", "1/2-1/2"};
    std::printf("info string learned the game: %s\n", results[kind]);
}

// The moves of the line from p on, as far as they are legal; each is played as a typed move is.
void playMoves(const char* p, std::int32_t skip) {
    char token[tokenSize];
    for (std::int32_t i = 0; scanToken(p, token, tokenSize); ++i) {
        if (i < skip) continue;
        if (enterMove(token) != moveMade) {
            if (std::strlen(token) < 4) std::printf("info string Error (illegal move): %s\n", token);
            return;
        }
        if (gameMoveCount < gamePlyLimit) gameMoves[gameMoveCount++] = moveKey(token);
    }
}

// How many moves of the line repeat the game played so far; -1 when it is another game.
std::int32_t movesInCommon(const char* p, bool fromStart, const char* fen) {
    if (!gameActive || fromStart != (gameFromStart == 1)) return -1;
    if (!fromStart && std::strcmp(fen, gameFen) != 0) return -1;
    char token[tokenSize];
    std::int32_t i = 0;
    for (; i < gameMoveCount; ++i)
        if (!scanToken(p, token, tokenSize) || moveKey(token) != gameMoves[i]) return -1;
    return i;
}

void setUpGame(bool fromStart, const char* fen) {
    while (ply != 0) {
        repPop();
        takeBack();
    }
    if (fromStart) {
        setUpStartPosition();
        restoreLearnSwitch();
    } else {
        loadFen(fen);
        initPosition();
    }
    gameOver = mateSeen = 0;
    hintText[0] = '\0';
    gameActive = 1;
    gameFromStart = fromStart ? 1 : 0;
    std::snprintf(gameFen, sizeof gameFen, "%s", fromStart ? "" : fen);
    gameMoveCount = 0;
}

// "position startpos|fen FEN [moves ...]". A line that goes on from the game played so far only
// plays its new moves; any other ends that game first.
std::int32_t cmdPosition() {
    const char* p = argumentsOf("position");
    char token[tokenSize];
    if (p == nullptr || !scanToken(p, token, tokenSize)) return 0;
    const bool fromStart = sameText(token, "startpos");
    char fen[fenBufferSize + 1] = "";
    if (!fromStart) {
        if (!sameText(token, "fen")) return 0;
        skipBlanks(p);
        const char* end = std::strstr(p, " moves");
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        while (length > 0 && isBlank(p[length - 1])) --length;
        std::snprintf(fen, sizeof fen, "%.*s", static_cast<int>(length), p);
        if (length > fenBufferSize || !fenValid(fen)) {
            std::printf("info string Error (illegal position): %s\n", fen);
            return 0;
        }
        p += length;
    }
    skipBlanks(p);
    if (scanToken(p, token, tokenSize) && !sameText(token, "moves")) return 0;
    engineMode = modeForce;
    const std::int32_t common = movesInCommon(p, fromStart, fen);
    if (common < 0) {
        endUciGame();
        setUpGame(fromStart, fen);
    }
    playMoves(p, common < 0 ? 0 : common);
    return 0;
}

std::int32_t cmdUcinewgame() {
    endUciGame();
    newGame();
    restoreLearnSwitch();
    engineMode = modeForce;
    return 0;
}

// --- go, stop, ponderhit ----------------------------------------------------------------------

struct GoLimits {
    std::int32_t wtime, btime, winc, binc, movestogo, movetime, depth, mate;  // ms, plies, moves
    std::int64_t nodes;
    bool infinite, ponder;
    bool whiteClock, blackClock;  // wtime, btime given
    bool clock;                   // the side to move's clock given
};

// The root moves named after "searchmoves", up to the end of the line.
void readSearchMoves(const char*& p) {
    char token[tokenSize];
    rootMoveFilterCount = 0;
    while (scanToken(p, token, tokenSize)) {
        if (std::strlen(token) < 4 || rootMoveFilterCount == rootFilterSize) continue;
        Move& m = rootMoveFilter[rootMoveFilterCount++];
        m.fs = static_cast<std::uint8_t>((token[1] - '1') * 8 + (token[0] - 'a'));
        m.ts = static_cast<std::uint8_t>((token[3] - '1') * 8 + (token[2] - 'a'));
        m.f = token[4] == 'n' ? promoKnight : token[4] == 'r' ? promoRook
            : token[4] == 'b' ? promoBishop : promoQueen;
    }
}

GoLimits readGo() {
    GoLimits g{};
    const char* p = argumentsOf("go");
    char token[tokenSize];
    rootMoveFilterCount = 0;
    while (p != nullptr && scanToken(p, token, tokenSize)) {
        std::int32_t n = 0;
        const char* q = p;
        const bool number = scanNumber(q, n);
        if (sameText(token, "infinite")) g.infinite = true;
        else if (sameText(token, "ponder")) g.ponder = true;
        else if (sameText(token, "searchmoves")) readSearchMoves(p);
        else if (!number) continue;
        else {
            p = q;
            if (sameText(token, "wtime")) {
                g.wtime = n;
                g.whiteClock = true;
            } else if (sameText(token, "btime")) {
                g.btime = n;
                g.blackClock = true;
            } else if (sameText(token, "winc")) g.winc = n;
            else if (sameText(token, "binc")) g.binc = n;
            else if (sameText(token, "movestogo")) g.movestogo = n;
            else if (sameText(token, "movetime")) g.movetime = n;
            else if (sameText(token, "depth")) g.depth = n;
            else if (sameText(token, "nodes")) g.nodes = n;
            else if (sameText(token, "mate")) g.mate = n;
        }
    }
    g.clock = sideToMove == whiteToMove ? g.whiteClock : g.blackClock;
    return g;
}

// The limits of go, mapped onto the engine's own: a clock gives a budget as "time" does.
void applyGo(const GoLimits& g) {
    maxDepth = maxIterations;
    timeLimited = 0;
    nodeLimit = g.nodes;
    if (g.movetime > 0) {
        moveTime = g.movetime;
        timeLimited = 1;
    } else if (g.clock) {
        const std::int32_t own = sideToMove == whiteToMove ? g.wtime : g.btime;
        const std::int32_t increment = sideToMove == whiteToMove ? g.winc : g.binc;
        clockTime = own;
        moveTime = moveBudget(own, increment > 0 ? increment : 0, g.movestogo);
        timeLimited = 1;
    }
    if (g.depth > 0) maxDepth = g.depth;
    if (g.mate > 0) maxDepth = 2 * g.mate;
    const bool unlimited = !g.clock && g.movetime <= 0 && g.depth <= 0 && g.mate <= 0 && g.nodes <= 0;
    bestMoveWaits = g.infinite || g.ponder || unlimited ? 1 : 0;
    ponderTimed = g.ponder ? timeLimited : 0;
    if (g.infinite || g.ponder || unlimited) timeLimited = 0;
}

std::int32_t cmdGo() {
    applyGo(readGo());
    stopRequested = bestPending = 0;
    searching = 1;
    engineMode = sideToMove;
    engineToMove = 1;
    return 1;
}

// During a search the poll has stopped it already; afterwards a waiting bestmove is due now.
std::int32_t cmdStop() {
    stopRequested = 1;
    if (bestPending) {
        bestPending = 0;
        printBestMove(pendingBest, pendingPonder);
    }
    return 0;
}

// The predicted move was played: the ponder search becomes the real one, its time counted from
// now; one that has ended already answers at once.
std::int32_t cmdPonderhit() {
    if (searching) {
        bestMoveWaits = 0;
        startTime = clockMs();
        stopTime = startTime + moveTime;
        timeLimited = ponderTimed;
    } else if (bestPending) {
        bestPending = 0;
        printBestMove(pendingBest, pendingPonder);
    }
    return 0;
}

std::int32_t cmdUciQuit() {
    endUciGame();
    closeLearn();
    running = 0;
    return 1;
}

// Looked up by exact comparison; other words are ignored, as UCI asks.
constexpr Command uciCommands[] = {
    {"uci", cmdUci, duringAnswer},           {"isready", cmdIsready, duringAnswer},
    {"debug", cmdIgnored, duringAnswer},     {"register", cmdIgnored, duringAnswer},
    {"setoption", cmdSetoption, duringStop}, {"ucinewgame", cmdUcinewgame, duringStop},
    {"position", cmdPosition, duringStop},   {"go", cmdGo, duringStop},
    {"stop", cmdStop, duringHalt},           {"ponderhit", cmdPonderhit, duringAnswer},
    {"quit", cmdUciQuit, duringEndTurn},
};

}  // namespace

const Command* uciCommand(const char* name) {
    for (const Command& c : uciCommands)
        if (std::strcmp(name, c.name) == 0) return &c;
    return nullptr;
}

void finishUciSearch(std::int32_t searched) {
    searching = 0;
    rootMoveFilterCount = 0;
    nodeLimit = 0;
    if (stopWithoutMove) return;
    const char* best = moveAnnounced ? word : "0000";
    if (moveAnnounced && searched) noteWhiteScore(thinkScore);
    if (bestMoveWaits && !stopRequested) {
        std::snprintf(pendingBest, sizeof pendingBest, "%s", best);
        std::snprintf(pendingPonder, sizeof pendingPonder, "%s", hintText);
        bestPending = 1;
        return;
    }
    printBestMove(best, hintText);
}

void endInterfaceGame() { endUciGame(); }
