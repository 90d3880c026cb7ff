// search/root.cpp: the root search of one iteration, and the clock and input poll that abandons
// a search by jumping back into think.
#include "search/search.h"

#include <cstring>

#include "eval/eval.h"
#include "movegen/movegen.h"

namespace {

constexpr std::int32_t rootDeferredMax = 256;  // root moves a helper puts off, at most

// Legal moves at the main thread's root, counted by the last iteration that tried them all; 0
// until the first has.
std::int32_t rootMovesLegal = 0;

// Make m, search it and take it back; the score from the root's side.
std::int32_t scoreRootMove(Move* m, std::int32_t alpha, std::int32_t beta, std::int32_t depth,
                           std::int32_t* searched) {
    const PlyRecord* root = curPly;
    makeMove(m);
    prefetchBucket();
    const std::int32_t seen = repPush();
    std::int32_t s;
    *searched = 0;
    if (inCheck(1 - sideToMove)) {
        s = -illegalScore;
    } else if (seen > 0) {
        s = drawScore();
    } else if (curPly->fifty >= fiftyMoveLimit) {
        s = fiftyMoveScore(0);
    } else {
        // Quiet moves after the first are searched one ply shallower, and not searched again. A
        // capture, a pawn move (both reset the fifty-move count) and a castling are not quiet.
        const bool quiet = curPly->fifty != 0 && !isCastling(m->t);
        const std::int32_t r = root->movesTried > 1 && quiet ? 2 : 1;
        s = -search(-beta, -alpha, depth - r, 0);
        *searched = 1;
    }
    m->score = s;
    repPop();
    takeBack();
    return s;
}

[[noreturn]] void abandonSearch() {
    searchAborted = 1;
    std::longjmp(searchJump, 1);
}

}  // namespace

std::int32_t statBonus(std::int32_t kind, std::int32_t to) {
    const auto sum = static_cast<std::int32_t>(statSum[kind][to]);
    const auto count = static_cast<std::int32_t>(statCount[kind][to]);
    return sum / count / statBonusDivisor;
}

void takeVariation(PlyRecord* rec, const Move* m, std::int32_t searched) {
    rec->pv[0] = *m;
    if (!searched) {
        rec->pvLength = 1;  // scored without a search: no line of its own
        return;
    }
    const PlyRecord* child = rec + 1;
    std::int32_t length = child->pvLength + 1;
    if (length > pvSize) length = pvSize;
    for (std::int32_t i = 1; i < length; ++i) rec->pv[i] = child->pv[i - 1];
    rec->pvLength = length;
}

RootLine rootLines[maxRootLines];
std::int32_t rootLineCount = 0;

std::int32_t rootSearch(std::int32_t alpha, std::int32_t beta, std::int32_t depth) {
    return rootSearchFrom(curPly->moveStart, alpha, beta, depth);
}

std::int32_t rootSearchFrom(Move* first, std::int32_t alpha, std::int32_t beta,
                            std::int32_t depth) {
    PlyRecord* root = curPly;
    std::int32_t best = -fullWindow;
    root->pvLength = 0;
    countNode();
    evalPrep();
    sumMaterial();
    root->staticEval = evaluate();
    if (depth <= 1 && helperIndex == 0) rootMovesLegal = 0;  // a new search: not counted yet
    rootLegal = 0;
    root->movesTried = 0;
    Move* end = root[1].moveStart;
    // A helper puts off the root moves another thread is searching at its depth or deeper (its
    // first move never): by the time it comes back to them, the table mostly holds their result.
    // The main thread keeps its order, which decides the move when its iteration is cut short.
    const bool deferring = helperIndex != 0;
    Move* deferred[rootDeferredMax];
    std::int32_t deferredCount = 0, deferredTaken = 0;
    Move* next = first;
    for (;;) {
        Move* m = nullptr;
        while (next < end && m == nullptr) {
            if (deferring && next != first && deferredCount < rootDeferredMax &&
                rootMoveBusy(*next, depth))
                deferred[deferredCount++] = next;
            else m = next;
            ++next;
        }
        if (m == nullptr) {  // the put-off moves last, in their order
            if (deferredTaken == deferredCount) break;
            m = deferred[deferredTaken++];
        }
        const std::int32_t k = pieces[board[m->fs]].kind;
        moveBonus[engineMode == modeWhite ? white : black] = statBonus(k, m->ts);
        ++root->movesTried;
        std::int32_t searched = 0;
        markRootMove(m, depth);
        const std::int32_t s = scoreRootMove(m, alpha, beta, depth, &searched);
        markRootMove(nullptr, 0);
        // A move that leaves the king attacked never enters the variation: should the search be
        // abandoned before a legal move is scored, the move announced must still be playable.
        const bool legal = s != -illegalScore;
        if (s > best) {
            best = s;
            if (legal) root->pv[0] = *m;  // the best so far, even below alpha
        }
        if (s > alpha) {
            if (s >= beta) return s;
            alpha = s;
            if (legal) takeVariation(root, m, searched);
        }
        if (legal) ++rootLegal;
    }
    if (helperIndex == 0) rootMovesLegal = rootLegal;
    if (rootLegal > 0) return best;
    return inCheck(sideToMove) ? best : 0;
}

SearchProgress searchProgress() {
    const PlyRecord* root = &plyStack[rootPly - plyBase];
    const auto listed = static_cast<std::int32_t>(root[1].moveStart - root->moveStart);
    const std::int32_t total = rootMovesLegal > 0 ? rootMovesLegal : listed;
    SearchProgress p{clockMs() - startTime, searchedNodes(), iterDepth, 0, total, nullMove};
    p.movesLeft = total > rootLegal ? total - rootLegal : 0;
    if (root->movesTried > 0 && root->movesTried <= listed)
        p.current = root->moveStart[root->movesTried - 1];
    return p;
}

// Lines kept before this think began (read during an import, or behind the line that started it)
// are met at its first poll, in order, as if they had just arrived: the hook answers or keeps each.
// Were they left alone, a search that only input ends would never see them. When one stops the
// search, those not met yet go behind the ones kept again, so the order stays that of arrival.
namespace {

void meetHeldLines() {
    const std::int32_t held = heldBeforeThink;
    heldBeforeThink = 0;
    if (benchMode || searchLineHook == nullptr) return;
    for (std::int32_t i = 0; i < held; ++i) {
        if (!takeHeldLine()) continue;
        if (searchLineHook() == 0) continue;
        for (std::int32_t j = i + 1; j < held; ++j)
            if (takeHeldLine()) holdInputLine();
        abandonSearch();
    }
}

// The engine is done, as after "quit": the search stops without a move and "quit" is what the
// command loop reads next.
[[noreturn]] void endOfSession() {
    std::strcpy(lineBuffer, "quit\n");
    takeWord();
    holdInputLine();
    stopWithoutMove = 1;
    abandonSearch();
}

}  // namespace

std::int32_t quietThinking = 0;

// The lines that came before the search and any that wait now are answered first.
bool thinkingHeldBack() {
    if (quietThinking == 0) return false;
    if (heldBeforeThink > 0 || inputWaiting() || elapsed < quietThinkingMs) return true;
    quietThinking = 0;
    return false;
}

// Every line waiting is read at each poll, not one: a flood of "isready" is answered at once, and
// a "stop" behind it is not kept waiting for a poll per line. A blank line is dropped and the
// search goes on; the command loop's hook decides about any other line. At the end of input, or
// once standard output has no reader, the engine is done. The bench reads no input: only a
// termination signal stops it.
void pollInput() {
    if (helperIndex != 0) {
        nextPoll = nodes + qNodes + helperPollInterval;
        publishHelperNodes();
        if (helperStopped()) abandonSearch();
        return;
    }
    if (heldBeforeThink > 0) meetHeldLines();
    nextPoll = nodes + qNodes + pollInterval;
    if (nodeLimit > 0) {
        if (nodes + qNodes >= nodeLimit) abandonSearch();
        if (nextPoll > nodeLimit) nextPoll = nodeLimit;
    }
    if (clockWatched && clockMs() > stopTime) abandonSearch();
    if (benchMode) {
        if (terminationPending()) abandonSearch();
        return;
    }
    if (outputClosed()) endOfSession();
    // A full queue takes no more lines: they stay unread until the command loop has room.
    while (heldLineRoom() > 0 && inputWaiting()) {
        // Lines kept during the search run before a termination signal takes effect.
        if (heldInputLines() > 0 && terminationPending()) {
            stopWithoutMove = 1;
            abandonSearch();
        }
        if (!readNewLine()) {
            if (inputEnded()) endOfSession();
            continue;
        }
        if (searchLineHook == nullptr || searchLineHook() != 0) abandonSearch();
    }
}
