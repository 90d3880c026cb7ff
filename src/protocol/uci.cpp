// protocol/uci.cpp: the UCI protocol: the handshake and the options, positions, go with its
// limits, stop and ponderhit, bestmove, and the games an interface plays, followed for learning.
#include "protocol/protocol.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "eval/eval.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "search/search.h"

std::int32_t bestMoveWaits = 0;

namespace {

constexpr std::int32_t scoresJudged = 3;  // an undecided game is judged by these last scores
constexpr std::int32_t tokenSize = 32;
constexpr const char* startPositionFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The game the interface's position commands describe: the longest line they have shown from
// its start. The board stands on that line, at its end or, after a step back, before it.
std::int32_t gameActive = 0;                 // 1 once a position set one up
std::int32_t gameFromStart = 0;              // 1 = from the start position (only those are learned)
char gameFen[fenTextSize];                   // the full FEN of a game from a set-up position
std::int32_t gameMoveCount = 0;              // moves of the line
char gameMoves[gamePlyLimit][moveTextSize];  // those moves as the interface wrote them
std::int32_t guessAt = -1;                   // the index of a ponder guess not known to be played
std::int32_t ownMoveAt = -1;                 // the index Zobu's last answer would have in the line,
char ownMove[moveTextSize];                  // and that answer: the interface plays it
std::int32_t whiteScores[scoresJudged];      // the engine's last scores in this game, white's view
std::int32_t whiteScoreCount = 0;
std::int32_t positionRefused = 0;  // 1 = the last position could not be taken

// The search in progress or just ended.
std::int32_t searching = 0;      // 1 from go until its bestmove is due
std::int32_t stopRequested = 0;  // stop arrived: bestmove is due even for go infinite
std::int32_t bestPending = 0;    // a finished search's bestmove waits for stop
char pendingBest[wordSize];
char pendingPonder[moveTextSize];
std::int32_t goPonders = 0;     // 1 from "go ponder" until ponderhit
std::int32_t goAnalyses = 0;    // 1 for "go infinite": its move is not played
std::int32_t answerScored = 0;  // 1 = the last search's score is for its answer

// A move's text as a key to compare: the squares and the promotion, a queen whether its letter
// is written or not (a pawn that reaches the last rank without one becomes a queen); -1 for a
// word that is no move.
std::int32_t moveKey(const char* text) {
    MoveText m;
    if (readMoveText(text, m) != textMove) return -1;
    const std::int32_t promotion = m.promotion == promoQueen ? 0 : m.promotion;
    return m.from | m.to << 6 | promotion << 12;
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
    return whiteLost   ? GameResult::blackWins
           : blackLost ? GameResult::whiteWins
                       : GameResult::unfinished;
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

// Nothing is searched or played from a position that could not be taken: go answers with no move
// until a position is set, as the line says.
void refusePosition(const char* what, const char* text) {
    skipBlanks(text);
    std::size_t length = std::strlen(text);
    while (length > 0 && isBlank(text[length - 1])) --length;
    std::printf("info string Error (%s): %.*s\n", what, static_cast<int>(length), text);
    positionRefused = 1;
}

// The moves of the list from index `from` on, played as typed moves are; those beyond the line
// lengthen it. False at a word that is no legal move: the moves before it stand.
bool playMoves(const char* p, std::int32_t from) {
    char token[tokenSize];
    for (std::int32_t i = 0; scanToken(p, token, tokenSize); ++i) {
        if (i < from) continue;
        const std::int32_t entered = enterMove(token);
        if (entered != moveMade) {
            if (entered == notAMove) std::printf("info string Error (illegal move): %s\n", token);
            positionRefused = 1;
            return false;
        }
        if (i == gameMoveCount && gameMoveCount < gamePlyLimit)
            std::snprintf(gameMoves[gameMoveCount++], moveTextSize, "%.*s", moveTextSize - 1,
                          token);
    }
    return true;
}

// How far the list and the line agree, move for move; the list's length through count.
std::int32_t movesInCommon(const char* p, std::int32_t& count) {
    char token[tokenSize];
    std::int32_t common = 0;
    bool agree = true;
    for (count = 0; scanToken(p, token, tokenSize); ++count) {
        agree = agree && count < gameMoveCount && moveKey(token) == moveKey(gameMoves[count]);
        if (agree) ++common;
    }
    return common;
}

// A ponder guess the list does not repeat was never played: it leaves the line (and the board).
void dropUnplayedGuess(const char* p) {
    if (guessAt < 0) return;
    char token[tokenSize];
    std::int32_t i = 0;
    while (i < guessAt && scanToken(p, token, tokenSize)) ++i;
    const bool repeated = i == guessAt && scanToken(p, token, tokenSize) &&
                          moveKey(token) == moveKey(gameMoves[guessAt]);
    if (!repeated) {
        if (ply > guessAt) takeBackMoves(ply - guessAt);
        gameMoveCount = guessAt;
    }
    guessAt = -1;
}

void setUpGame(bool fromStart, const char* fen) {
    setPosition(fromStart ? nullptr : fen);
    gameActive = 1;
    gameFromStart = fromStart ? 1 : 0;
    std::snprintf(gameFen, sizeof gameFen, "%s", fromStart ? "" : fen);
    gameMoveCount = 0;
    guessAt = ownMoveAt = -1;
}

// The FEN of "position fen": its fields up to "moves", in the full form; false when it is none.
bool readPositionFen(const char*& p, char (&fen)[fenTextSize]) {
    char text[fenBufferSize + 1] = "";
    char field[fenBufferSize + 1];
    std::size_t length = 0;
    for (const char* q = p; scanToken(q, field, fenBufferSize + 1) && !sameText(field, "moves");
         p = q) {
        length += static_cast<std::size_t>(std::snprintf(text + length, sizeof text - length,
                                                         "%s%s", length > 0 ? " " : "", field));
        if (length >= fenBufferSize) break;  // no FEN is this long
    }
    if (length >= fenBufferSize || !completeFen(text, fen, fenTextSize)) {
        refusePosition("illegal position", text);
        return false;
    }
    return true;
}

// "position startpos|fen FEN [moves ...]". The game goes on while the lists from its start
// extend its line, step back along it, or replace a ponder guess that was not played; any other
// list (or ucinewgame) ends it first.
std::int32_t cmdPosition() {
    const char* p = argumentsOf("position");
    char token[tokenSize];
    positionRefused = 0;
    const char* what = p;  // what is refused: the arguments, or the line that has none
    if (p == nullptr || !scanToken(p, token, tokenSize)) what = lineBuffer;
    if (what == lineBuffer || (!sameText(token, "startpos") && !sameText(token, "fen"))) {
        refusePosition("illegal position", what);
        return 0;
    }
    bool fromStart = sameText(token, "startpos");
    char fen[fenTextSize] = "";
    if (!fromStart && !readPositionFen(p, fen)) return 0;
    // Some interfaces give a game from the start position by its FEN: it is learned all the same.
    if (!fromStart && std::strcmp(fen, startPositionFen) == 0) fromStart = true;
    const char* q = p;
    if (scanToken(q, token, tokenSize) && !sameText(token, "moves")) {
        refusePosition("illegal position", p);
        return 0;
    }
    p = q;
    engineMode = modeForce;
    const bool sameStart = gameActive && fromStart == (gameFromStart == 1) &&
                           (fromStart || std::strcmp(fen, gameFen) == 0);
    if (sameStart) dropUnplayedGuess(p);
    std::int32_t count = 0;
    const std::int32_t common = sameStart ? movesInCommon(p, count) : -1;
    if (!sameStart || (common < count && common < gameMoveCount)) {
        endUciGame();
        setUpGame(fromStart, fen);
    } else if (ply > count) {
        takeBackMoves(ply - count);
    }
    // A list that reaches the line's end says what followed it, or that Zobu's answer there was
    // not played; one that steps back leaves the answer as it stood (a new game may come next).
    if (count >= gameMoveCount) ownMoveAt = -1;
    guessAt = -1;
    playMoves(p, ply);
    return 0;
}

}  // namespace

// A game too long to be sent on one line is no position Zobu can hold: go answers with no move
// until a position is set. A go that cannot be read is answered at once, without a move.
void refuseLongUciLine() {
    std::printf("info string Error (line too long): %s\n", word);
    if (std::strcmp(word, "position") == 0) positionRefused = 1;
    if (std::strcmp(word, "go") == 0) printBestMove("0000", "");
}

namespace {

std::int32_t cmdUcinewgame() {
    endUciGame();
    newGame();
    engineMode = modeForce;
    positionRefused = 0;
    return 0;
}

// "d": the board, its FEN and its key, for a user at the keyboard.
std::int32_t cmdDisplay() {
    char fen[fenTextSize];
    writeFen(fen, sizeof fen);
    printBoard();
    std::printf("Fen: %s\nKey: %016llx\n", fen, static_cast<unsigned long long>(hashPtr));
    return 0;
}

std::int32_t cmdEval() {
    evalCommand();
    return 0;
}

// The bench sets up positions of its own: the game of the positions ends as with ucinewgame.
std::int32_t cmdBench() {
    endUciGame();
    benchLine();
    engineMode = modeForce;
    positionRefused = 0;
    return 0;
}

// "perft N" as at the console, and "go perft N" as UCI engines take it.
std::int32_t perftOf(const char* p) {
    std::int32_t depth = 0;
    if (positionRefused)
        std::printf("info string Error (no position): the last position was refused\n");
    else if (p != nullptr && scanNumber(p, depth) && depth >= 0) perftCommand(depth);
    return 0;
}

std::int32_t cmdPerft() { return perftOf(argumentsOf("perft")); }

// Whether a go is "go perft N", counted here.
bool goPerft() {
    const char* p = argumentsOf("go");
    char token[tokenSize];
    if (p == nullptr || !scanToken(p, token, tokenSize) || !sameText(token, "perft")) return false;
    perftOf(p);
    return true;
}

// What the interface will do with the move of a go: play it, unless the go is an analysis or a
// ponder search whose guess is not known to be played; the guess is the line's last move.
void noteGoInGame() {
    goPonders = limits.ponder ? 1 : 0;
    goAnalyses = limits.infinite ? 1 : 0;
    answerScored = 0;
    if (goPonders && !positionRefused && gameActive && ply == gameMoveCount && ply > 0)
        guessAt = ply - 1;
}

// The answer of a search whose move is played (not an analysis, nor a ponder search whose guess
// is not known to be played, which looked at a position of no game): its score judges the game,
// and its move ends the game's line if the interface sends nothing more.
void noteAnswer(const char* best) {
    if (answerScored) noteWhiteScore(thinkScore);
    answerScored = 0;
    if (goAnalyses || !gameActive || ply != gameMoveCount || std::strcmp(best, "0000") == 0) return;
    ownMoveAt = ply;
    std::snprintf(ownMove, sizeof ownMove, "%.*s", moveTextSize - 1, best);
}

// A go on a position that could not be taken answers with no move, when its bestmove is due.
void answerWithoutPosition() {
    std::printf(
        "info string Error (no position): the last position was refused, "
        "no move searched\n");
    if (bestMoveWaits) {
        std::snprintf(pendingBest, sizeof pendingBest, "0000");
        pendingPonder[0] = '\0';
        bestPending = 1;
    } else {
        printBestMove("0000", "");
    }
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
    if (goPerft()) return 0;
    readGo();
    stopRequested = bestPending = 0;
    noteGoInGame();
    if (positionRefused) {
        answerWithoutPosition();
        return 0;
    }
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

// The guess was played: it is the game's move, and so will be the search's answer, or the answer
// a ponder search that has ended keeps for now.
std::int32_t cmdGuessPlayed() {
    guessAt = -1;
    if (goPonders && !searching && bestPending) noteAnswer(pendingBest);
    goPonders = 0;
    return cmdPonderhit();
}

// Looked up by exact comparison; other words are ignored, as UCI asks, with a line that says so.
// What reads or searches the board (d, eval, bench, perft) waits for the search to stop.
constexpr Command uciCommands[] = {
    {"uci", cmdUci, duringAnswer},           {"isready", cmdIsready, duringAnswer},
    {"debug", cmdIgnored, duringAnswer},     {"register", cmdIgnored, duringAnswer},
    {"setoption", cmdSetoption, duringStop}, {"ucinewgame", cmdUcinewgame, duringStop},
    {"position", cmdPosition, duringStop},   {"go", cmdGo, duringStop},
    {"stop", cmdStop, duringHalt},           {"ponderhit", cmdGuessPlayed, duringAnswer},
    {"quit", quitEngine, duringEndTurn},     {"d", cmdDisplay, duringStop},
    {"eval", cmdEval, duringStop},           {"bench", cmdBench, duringStop},
    {"perft", cmdPerft, duringStop},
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
    answerScored = moveAnnounced && searched;
    if (!goPonders) noteAnswer(best);
    if (bestMoveWaits && !stopRequested) {
        std::snprintf(pendingBest, sizeof pendingBest, "%s", best);
        std::snprintf(pendingPonder, sizeof pendingPonder, "%s", hintText);
        bestPending = 1;
        return;
    }
    printBestMove(best, hintText);
}

namespace {

// A draw either player may claim in the position reached: a third occurrence, or fifty moves
// without a capture or a pawn move.
bool drawClaimable() {
    return ply > 0 &&
           (repTable[curPly->repIndex].count >= repetitionDraw || curPly->fifty >= fiftyMoveLimit);
}

}  // namespace

// The game as it stood is over. It is its line played again from the start, to its end: without a
// ponder guess that was never played, and with Zobu's own answer to its last position when that
// move ended the game on the board or made a draw the interface claims at once (the interface
// sends no position after it). It is learned when
// it ended on the board, or where the interface stopped at a draw a player may claim (a third
// occurrence, fifty moves), or when the engine's scores had given it up for one side; and only a
// game from the start position.
void endUciGame() {
    if (!gameActive) return;
    gameActive = 0;
    if (guessAt >= 0) gameMoveCount = guessAt;
    engineMode = modeForce;
    takeBackMoves(ply);
    std::int32_t played = 0;
    while (played < gameMoveCount && enterMove(gameMoves[played]) == moveMade) ++played;
    // Zobu's own last move stays where it ended the game: on the board, or at a draw the
    // interface claims at once (it made a third occurrence or the fiftieth move).
    if (gameOver == 0 && ownMoveAt == played && enterMove(ownMove) == moveMade && gameOver == 0 &&
        !drawClaimable())
        takeBackMoves(1);
    GameResult result = boardResult();
    if (result == GameResult::unfinished && drawClaimable()) result = GameResult::draw;
    if (result == GameResult::unfinished) result = undecidedResult();
    whiteScoreCount = 0;
    guessAt = ownMoveAt = -1;
    if (gameFromStart && learnGameResult(result) == storeLearned)
        std::printf("info string learned the game: %s\n", resultText(result));
}
