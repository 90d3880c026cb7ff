// protocol/uci.cpp: the UCI protocol: the handshake and the options, positions, go with its
// limits, stop and ponderhit, bestmove, and the games an interface plays, followed for learning.
#include "protocol/protocol.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "learn/learn.h"
#include "movegen/movegen.h"
#include "search/search.h"

std::int32_t bestMoveWaits = 0;

namespace {

constexpr std::int32_t scoresJudged = 3;           // an undecided game is judged by these last scores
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
std::int32_t bestPending = 0;                // a finished search's bestmove waits for stop
char pendingBest[wordSize];
char pendingPonder[moveTextSize];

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
GameResult undecidedResult() {
    if (whiteScoreCount < scoresJudged) return GameResult::unfinished;
    bool whiteLost = true, blackLost = true;
    for (const std::int32_t s : whiteScores) {
        whiteLost = whiteLost && s < resignScore;
        blackLost = blackLost && s > -resignScore;
    }
    return whiteLost ? GameResult::blackWins
         : blackLost ? GameResult::whiteWins : GameResult::unfinished;
}

// --- The handshake and the options ---------------------------------------------------------

std::int32_t cmdUci() {
    enterInterface(true);
    engineMode = modeForce;
    ponderOn = 0;
    std::printf("id name Zobu 1.0\n");
    std::printf("id author the Zobu developers\n");
    printUciOptions();
    std::printf("uciok\n");
    return 0;
}

std::int32_t cmdIsready() {
    std::printf("readyok\n");
    return 0;
}

std::int32_t cmdIgnored() { return 0; }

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
    setPosition(fromStart ? nullptr : fen);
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
    engineMode = modeForce;
    return 0;
}

// --- go, stop, ponderhit ----------------------------------------------------------------------

// The root moves named after "searchmoves", up to the end of the line; a word that is no move is
// passed over.
void readSearchMoves(const char*& p, SearchLimits& l) {
    char token[tokenSize];
    l.rootMoveCount = 0;
    MoveText typed;
    while (scanToken(p, token, tokenSize)) {
        if (readMoveText(token, typed) != textMove || l.rootMoveCount == rootFilterSize) continue;
        Move& m = l.rootMoves[l.rootMoveCount++];
        m.fs = static_cast<std::uint8_t>(typed.from);
        m.ts = static_cast<std::uint8_t>(typed.to);
        // The root list flags a queen's promotion as such.
        m.f = typed.promotion != 0 ? typed.promotion : promoQueen;
    }
}

// What go says apart from the clocks: the limits that take a number.
struct GoNumbers {
    std::int32_t time[2], increment[2];  // wtime, btime; winc, binc (ms), by sideIndex
    bool clock[2];                       // wtime, btime given
    std::int32_t movesToGo, moveTime, depth, mate;
    std::int64_t nodes;
};

// A word of go with its number; false when it is none of go's numbered words.
bool readGoNumber(const char* token, std::int32_t n, GoNumbers& g) {
    static constexpr const char* clocks[2] = {"wtime", "btime"};  // by sideIndex
    static constexpr const char* increments[2] = {"winc", "binc"};
    for (std::int32_t side = 0; side < 2; ++side) {
        if (sameText(token, clocks[side])) {
            g.time[side] = n;
            g.clock[side] = true;
            return true;
        }
        if (sameText(token, increments[side])) {
            g.increment[side] = n;
            return true;
        }
    }
    if (sameText(token, "movestogo")) g.movesToGo = n;
    else if (sameText(token, "movetime")) g.moveTime = n;
    else if (sameText(token, "depth")) g.depth = n;
    else if (sameText(token, "nodes")) g.nodes = n;
    else if (sameText(token, "mate")) g.mate = n;
    else return false;
    return true;
}

// A mate in n moves is searched to 2n plies, however large n is.
std::int32_t mateDepth(std::int32_t moves) {
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    const std::int64_t plies = 2 * std::int64_t{moves};
    return static_cast<std::int32_t>(plies < most ? plies : most);
}

// The limits of go, as the search's limits: the side to move's clock gives the budget as "time"
// does. What an interface sets once (the move overhead) stays.
void readGo() {
    SearchLimits& l = limits;
    const std::int64_t overhead = l.moveOverhead;
    l = SearchLimits{};
    l.moveOverhead = overhead;
    l.depth = maxIterations;
    GoNumbers g{};
    const char* p = argumentsOf("go");
    char token[tokenSize];
    while (p != nullptr && scanToken(p, token, tokenSize)) {
        std::int32_t n = 0;
        const char* q = p;
        const bool number = scanNumber(q, n);
        if (sameText(token, "infinite")) l.infinite = true;
        else if (sameText(token, "ponder")) l.ponder = true;
        else if (sameText(token, "searchmoves")) readSearchMoves(p, l);
        else if (number && readGoNumber(token, n, g)) p = q;
    }
    const std::int32_t own = sideIndex(sideToMove), other = 1 - own;
    l.nodes = g.nodes;
    if (g.moveTime > 0) {
        l.fixedTime = true;
        l.moveTime = g.moveTime;
    } else if (g.clock[own]) {
        reportClock(g.time[own]);
        l.increment = g.increment[own] > 0 ? g.increment[own] : 0;
        l.movesToGo = g.movesToGo;
    }
    if (g.clock[other]) l.opponentClock = g.time[other];
    l.timed = l.fixedTime || l.clockKnown;
    if (g.depth > 0) l.depth = g.depth;
    if (g.mate > 0) l.depth = mateDepth(g.mate);
    const bool unlimited = !l.timed && g.depth <= 0 && g.mate <= 0 && g.nodes <= 0;
    bestMoveWaits = l.infinite || l.ponder || unlimited ? 1 : 0;
}

std::int32_t cmdGo() {
    readGo();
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
        ponderHit();
    } else if (bestPending) {
        bestPending = 0;
        printBestMove(pendingBest, pendingPonder);
    }
    return 0;
}

// Looked up by exact comparison; other words are ignored, as UCI asks.
constexpr Command uciCommands[] = {
    {"uci", cmdUci, duringAnswer},           {"isready", cmdIsready, duringAnswer},
    {"debug", cmdIgnored, duringAnswer},     {"register", cmdIgnored, duringAnswer},
    {"setoption", cmdSetoption, duringStop}, {"ucinewgame", cmdUcinewgame, duringStop},
    {"position", cmdPosition, duringStop},   {"go", cmdGo, duringStop},
    {"stop", cmdStop, duringHalt},           {"ponderhit", cmdPonderhit, duringAnswer},
    {"quit", quitEngine, duringEndTurn},
};

}  // namespace

const Command* uciCommand(const char* name) {
    for (const Command& c : uciCommands)
        if (std::strcmp(name, c.name) == 0) return &c;
    return nullptr;
}

void finishUciSearch(std::int32_t searched) {
    searching = 0;
    limits.rootMoveCount = 0;
    limits.nodes = 0;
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

// The game as it stood is over: learned when it ended on the board, or when the engine's scores
// had given it up for one side, and only a game from the start position.
void endUciGame() {
    if (!gameActive) return;
    gameActive = 0;
    GameResult result = boardResult();
    if (result == GameResult::unfinished) result = undecidedResult();
    whiteScoreCount = 0;
    if (gameFromStart && learnGameResult(result) == storeLearned)
        std::printf("info string learned the game: %s\n", resultText(result));
}
