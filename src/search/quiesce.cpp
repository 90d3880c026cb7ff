// search/quiesce.cpp: the quiescence search: captures and promotions below the horizon.
#include "search/search.h"

#include <cassert>

#include "eval/eval.h"
#include "movegen/movegen.h"

namespace {

// Near the end of the ply stack or the move stack a line grows no further.
bool outOfRoom() {
    return ply >= plyCeiling - quiescePlyReserve ||
           curPly->moveStart + quiesceMoveReserve > moveStack + moveStackSize;
}

}  // namespace

std::int32_t qSearch(std::int32_t alpha, std::int32_t beta) {
    assert(curPly->moveStart >= moveStack && curPly->moveStart <= moveStack + moveStackSize);
    ++qNodes;
    if (ply - rootPly > selDepth) selDepth = ply - rootPly;
    std::int32_t eval = evaluateInline();
    // In check the stand-pat value is checkPenalty worse; above this the cut-off is certain anyway.
    if (eval - (checkPenalty - standPatMargin) >= beta) return beta;
    if (inCheck(sideToMove)) eval -= checkPenalty;
    if (eval + standPatMargin >= beta) return beta;
    if (outOfRoom()) return eval;
    // the last move left a king en prise
    if (genCaptures() == kingCapturable) return mateBase - (ply - rootPly);
    Move* m = curPly->moveStart;
    const Move* end = curPly[1].moveStart;
    if (m == end) return eval;
    std::int32_t best = eval > alpha ? eval : alpha;
    for (; m < end; ++m) {
        selectBest(m, end);
        makeMove(m);
        const std::int32_t v = -qSearch(-beta, -best);
        m->score = v;
        takeBack();
        if (v > best) {
            if (v >= beta) return beta;
            best = v;
        }
    }
    return best;
}
