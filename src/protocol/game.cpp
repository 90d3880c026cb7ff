// protocol/game.cpp: the game layer under the three front ends: a new game, a position, one path
// for every move of the game, human or engine (the text read, the legality test, the end-of-game
// judgement), take-backs, the result and learning it, an interface taking over, and the end.
#include "protocol/protocol.h"

#include <csignal>
#include <cstdio>

#include "eval/eval.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "search/search.h"

namespace {

// Material totals, kings included: a bare king, and a king with at most one minor piece.
constexpr std::int32_t loneMinorLimit = pieceValue[wKing] + pieceValue[wBishop];
constexpr std::int32_t bareKing = pieceValue[wKing];
constexpr Bitboard lightSquares = 0x55aa55aa55aa55aaULL;  // b1, d1, ..., a2, ...

// The first move of the list from the given square to the given square, or nullptr.
const Move* findMove(std::int32_t from, std::int32_t to) {
    for (const Move* m = moveStack; m < curPly[1].moveStart; ++m)
        if (m->fs == from && m->ts == to) return m;
    return nullptr;
}

// Whether the side to move has a legal move. Every move is tried: the test is cheap next to a
// human's typing and keeps the generator's bookkeeping walked the same way each time.
bool hasLegalReply() {
    buildMoveList(curPly->moveStart, 0);
    const Move* end = curPly[1].moveStart;
    bool found = false;
    for (const Move* m = curPly->moveStart; m < end; ++m) {
        makeMove(m);
        if (genMoves() == 0) found = true;
        takeBack();
    }
    return found;
}

// Neither side can ever mate, whatever is played: bare kings, a lone minor piece against a bare
// king, or only bishops left, all on squares of one colour. Only such positions are claimed: an
// interface rejects a claim where a mate could still happen (king and bishop against king and
// knight, two knights against a king) and scores it as a loss.
bool materialDraw() {
    if (pieceCount[wPawn] != 0 || pieceCount[bPawn] != 0) return false;
    const std::int32_t w = material[white], b = material[black];
    if ((w == bareKing && b <= loneMinorLimit) || (b == bareKing && w <= loneMinorLimit))
        return true;
    const std::int32_t others = pieceCount[wKnight] + pieceCount[wRook] + pieceCount[wQueen] +
                                pieceCount[bKnight] + pieceCount[bRook] + pieceCount[bQueen];
    const Bitboard bishops = whiteBishops | blackBishops;
    return others == 0 && ((bishops & lightSquares) == 0 || (bishops & ~lightSquares) == 0);
}

// A game's end as the interface learns it; a UCI interface judges the end itself.
void sayResult(const char* line) {
    if (!uciMode) std::printf("%s\n", line);
}

// The game's end noted. Under UCI the interface may play on past an end the rules make (its
// moves are played while they are legal), but the first end reached stays the game's result.
void noteEnd(std::int32_t reason) {
    if (!uciMode || gameOver == 0) gameOver = reason;
}

// Mate or stalemate. The final position goes into the repetition table like every other game
// position, so that undo and remove take back an entry this record really owns.
void endWithoutReply() {
    if (inCheck(sideToMove)) {
        if (sideToMove) sayResult("0-1 {Zobu says, Black mates}");
        else sayResult("1-0 {Zobu says, White mates}");
        noteEnd(overMate);
    } else {
        sayResult("1/2-1/2 {Zobu claims, draw by stalemate}");
        noteEnd(overStalemate);
    }
    repPush();
    engineMode = modeForce;
}

// Judge the position the move has just reached; 1 when the game is over. Mate, stalemate and
// dead material end it at once, and so, by the rules, do a fifth occurrence of a position and 75
// moves without a capture or a pawn move. A third occurrence and fifty such moves are draws a
// player may claim: at the console and under xboard Zobu claims them and waits, keeping its side,
// for the game goes on if the interface plays on; under UCI, where an engine claims nothing, the
// interface decides them.
bool gameEnded() {
    if (!hasLegalReply()) {
        endWithoutReply();
        return true;
    }
    const std::int32_t repeated = repPush();
    std::int32_t reason = 0;
    if (uciMode) {
        if (repeated >= fifthOccurrence) reason = overFivefold;
        if (curPly->fifty >= seventyFiveMoveLimit) reason |= overSeventyFive;
    } else {
        if (repeated >= repetitionDraw) {
            sayResult("1/2-1/2 {Zobu claims, draw by repetition}");
            reason = overRepetition;
        }
        if (curPly->fifty >= fiftyMoveLimit) {
            sayResult("1/2-1/2 {Zobu claims, draw by 50 move rule}");
            reason += overFifty;
        }
    }
    if (reason == 0 && materialDraw()) {
        sayResult("1/2-1/2 {Zobu says, we're all out of ammo}");
        reason = overMaterial;
    }
    if (reason == 0) return false;
    noteEnd(reason);
    if ((reason & ~claimedDraws) != 0) engineMode = modeForce;
    return true;
}

// A word in the form of a move that is none here. Nothing changes: the engine keeps its mode and
// answers the next legal move.
std::int32_t refuseMove(const char* text) {
    if (uciMode) std::printf("info string Error (illegal move): %s\n", text);
    else std::printf("Illegal move: %s\n", text);
    return moveRefused;
}

// A promotion letter only on a promotion.
bool promotionFits(const MoveText& typed, const Move& listed) {
    return typed.promotion == 0 || listed.t == wPawn7 || listed.t == bPawn2;
}

}  // namespace

// Think on the opponent's time with the clock off; any input line ends it and is executed next,
// but what an interface sends then to keep in step (a ping) is answered at once. Under an
// interface its thinking lines wait until those have been answered and a second has passed
// (quietThinking).
void ponder() {
    if (!xboardMode) printPrompt();
    suspendLimits(true);
    silentThink = 1;
    quietThinking = xboardMode;
    think();
    quietThinking = 0;
    restoreLimits();
    silentThink = 0;
}

std::int32_t enterMove(const char* text) {
    MoveText typed;
    const std::int32_t form = readMoveText(text, typed);
    if (form == textNoMove) return notAMove;
    if (gameHasEnded()) return refuseMove(text);
    // The ply stack must keep room for the search below the game position.
    if (ply >= gamePlyLimit) {
        std::printf(
            uciMode ? "info string Error (game too long): %s\n" : "Error (game too long): %s\n",
            text);
        return moveRefused;
    }
    genMoves();
    curPly->moveStart = moveStack;
    buildMoveList(moveStack, 0);
    const Move* listed = findMove(typed.from, typed.to);
    if (form != textMove || listed == nullptr || !promotionFits(typed, *listed))
        return refuseMove(text);
    Move move = *listed;
    move.f = typed.promotion;
    makeMove(&move);
    if (genMoves() == kingCapturable) {
        takeBack();
        return refuseMove(text);
    }
    if (!uciMode) gameOver = 0;  // a claimed draw the interface played on from is withdrawn
    const std::int32_t justMoved = 1 - sideToMove;    // engineMode of an engine that made this move
    if (engineMode != justMoved) hintText[0] = '\0';  // the hint was for the engine's own move
    if (!xboardMode && (ponderOn == 1 || engineMode == modeAnalyse)) printBoard();
    if (gameEnded()) return moveMade;
    if (engineMode != modeForce && engineMode != justMoved) engineToMove = 1;
    if (ponderOn == 1 && engineMode == justMoved) ponder();
    return moveMade;
}

// Each module resets its own state, from the board up.
void newGame() {
    takeBackGame();
    needInput = 1;
    engineToMove = ponderOn = silentThink = depthAsked = 0;
    engineMode = xboardMode ? modeBlack : modeForce;
    forgetGameEnd();
    forgetOwnScores();
    setUpStartPosition();
    restoreLearnSwitch();
    resetEval();
    resetSearch();
}

// Moves come after it without a new game: the tables, statistics and limits stay.
bool setPosition(const char* fen) {
    if (fen != nullptr && !fenValid(fen)) return false;
    takeBackGame();
    if (fen == nullptr) {
        setUpStartPosition();
        restoreLearnSwitch();
    } else {
        loadFen(fen);
        initPosition();
        repPush();  // its first occurrence, as the start position's: repetitions count from here
        learnOn = 0;
    }
    forgetGameEnd();
    forgetOwnScores();
    return true;
}

bool takeBackMoves(std::int32_t count) {
    if (ply < count) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        repPop();
        takeBack();
    }
    forgetGameEnd();
    return true;
}

void forgetGameEnd() {
    gameOver = 0;
    mateSeen = 0;
    hintText[0] = '\0';
}

bool gameHasEnded() { return gameOver != 0 && !uciMode && (gameOver & ~claimedDraws) != 0; }

bool playOn() {
    if (gameHasEnded()) return false;
    if (!uciMode) gameOver = 0;
    return true;
}

GameResult boardResult() {
    if (gameOver & overMate)
        return sideToMove == whiteToMove ? GameResult::blackWins : GameResult::whiteWins;
    return gameOver != 0 ? GameResult::draw : GameResult::unfinished;
}

std::int32_t learnGameResult(GameResult result) {
    if (result == GameResult::unfinished || learnOn != 1 || learnFile == nullptr)
        return gameNotLearned;
    const std::int32_t status = storeGame(result);
    // The opponent's tree learns the game whatever became of learn.dat: each is learned once.
    storeOpponentGame(result);
    return status;
}

// An interface stops a search with a line of its own ("?", "stop"), never with the interrupt
// some of them also send: the search polls its input instead.
void enterInterface(bool uci) {
    xboardMode = 1;
    uciMode = uci ? 1 : 0;
    std::signal(SIGINT, SIG_IGN);
}

std::int32_t quitEngine() {
    endUciGame();
    closeLearn();
    running = 0;
    return 1;
}
