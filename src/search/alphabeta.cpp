// search/alphabeta.cpp: the alpha-beta search below the root, with its extensions, pruning,
// reductions and the learning tables it feeds.
#include "search/search.h"

#include <cassert>

#include "eval/eval.h"
#include "movegen/movegen.h"

thread_local constinit std::uint32_t histTried[12][64][64];
thread_local constinit std::uint32_t histGood[12][64][64];
thread_local constinit MoveWord counterMove[12][64][64];

namespace {

constexpr std::int32_t noRepIndex = -1;       // repIndex of a position the null move reached
constexpr std::uint32_t squareMask = 0xFFFF;  // fs and ts of a move word

// The line ends before it could run off the ply stack or the move stack.
bool outOfRoom() {
    return ply >= plyCeiling - searchPlyReserve ||
           curPly->moveStart + searchMoveReserve > moveStack + moveStackSize;
}

// How a node goes on after its depth adjustments.
enum Entry : std::int32_t { entryQuiesce, entryStandPat, entrySearch };

// Check extensions and the depth-1 and depth-2 pruning; *depth is adjusted in place.
std::int32_t adjustDepth(std::int32_t* depth, bool checked, std::int32_t staticEval,
                         std::int32_t alpha, std::int32_t beta, std::int32_t dist) {
    if (checked) {
        ++*depth;
        if (dist + *depth <= iterDepth / 2) ++*depth;  // checks near the root count double
        return *depth <= 0 ? entryQuiesce : entrySearch;
    }
    if (*depth == 1) {
        if (staticEval >= beta) return entryStandPat;
        if (staticEval + futilityMargin < alpha) return entryQuiesce;
    } else if (*depth == 2) {
        if (staticEval >= beta) *depth = 1;
    } else if (*depth <= 0) {
        return entryQuiesce;
    }
    return entrySearch;
}

// A cut-off or narrowing from the table; 1 with *result set when the node is decided.
std::int32_t probeTable(std::int32_t* alpha, std::int32_t* beta, std::int32_t depth,
                        std::int32_t* result) {
    HashEntry e;
    const HashSlot* slot = hashProbe(&e);
    curPly->hashEntry = slot;
    if (slot == nullptr || e.depth < depth) return 0;
    const std::int32_t s = probedScore(&e);
    if (e.bound & boundExact) {
        *result = s;
        return 1;
    }
    if (e.bound & boundUpper) {
        if (s <= *alpha) {
            *result = *alpha;
            return 1;
        }
        if (s < *beta) *beta = s;
    }
    if (e.bound & boundLower) {
        if (s >= *beta) {
            *result = *beta;
            return 1;
        }
        if (s > *alpha) *alpha = s;
    }
    return 0;
}

// Search the null move; its score from this node's side.
std::int32_t nullMoveScore(std::int32_t beta, std::int32_t depth) {
    makeMove(&nullMove);
    prefetchBucket();
    curPly->repIndex = noRepIndex;  // the null move enters no position in the repetition table
    ++nullDepth;
    const std::int32_t r = nullReduction + (depth > nullDeepDepth ? 1 : 0);
    const std::int32_t v = -search(-beta, -beta + 1, depth - r, 0);
    --nullDepth;
    takeBack();
    return v;
}

// The reduction of move m (kind k) in a node at depth.
std::int32_t reductionOf(const Move* m, std::int32_t k, std::int32_t depth, std::int32_t alpha,
                         bool checked, bool nullFailed, std::int32_t* lateCount) {
    if (depth <= lateDepthMin || curPly->phase != pickerQuietPhase) return 1;
    ++*lateCount;
    if (checked || nullDepth != 0 || probeDepth != 0 || m->score >= alpha) return 1;
    std::int32_t r = nullFailed ? lateNullFailedR : 1;
    const std::uint32_t tried = histTried[k][m->fs][m->ts];
    if (*lateCount > 1 && board[m->ts] == emptySlot && tried > lateHistoryTried &&
        histGood[k][m->fs][m->ts] / tried < lateHistoryRatio)
        r += lateHistoryR;
    return r;
}

// Make m, score it (a draw or a search) and take it back; *searched says whether it searched.
std::int32_t scoreMove(const Move* m, std::int32_t alpha, std::int32_t beta, std::int32_t depth,
                       std::int32_t extension, std::int32_t r, std::int32_t dist,
                       std::int32_t* searched) {
    makeMove(m);
    prefetchBucket();
    std::int32_t s;
    *searched = 0;
    if (repPush() > 0 || curPly->fifty >= fiftyMoveLimit) {
        s = inCheck(1 - sideToMove)           ? dist - illegalScore
            : curPly->fifty >= fiftyMoveLimit ? fiftyMoveScore(dist)
                                              : drawScore();
    } else {
        s = -search(-beta, -alpha, depth - r, extension);
        if (r > 1 && s > alpha) s = -search(-beta, -alpha, depth - 1, extension);
        *searched = 1;
    }
    repPop();
    takeBack();
    return s;
}

// The learning tables after move m (kind k) scored s; quiet = it went to an empty square.
void recordTried(const Move* m, std::int32_t k, std::int32_t s, std::int32_t staticEval,
                 bool quiet) {
    std::uint32_t& tried = histTried[k][m->fs][m->ts];
    if (tried > histTriedLimit) {
        tried >>= 1;
        histGood[k][m->fs][m->ts] >>= 1;
    }
    ++tried;
    std::uint32_t& count = statCount[k][m->ts];
    if (count > statCountLimit) {
        count >>= 1;
        statSum[k][m->ts] >>= 1;
    }
    ++count;
    if (s > staticEval && quiet) statSum[k][m->ts] += statTriedPoints;
}

// A cut-off by m: killers (for a quiet answer to a quiet move) and the counter move.
void recordCutoff(const Move* m) {
    PlyRecord* rec = curPly;
    const MoveWord w = packMove(*m);
    if ((w & squareMask) != (rec->killer1 & squareMask) && rec->captured == emptySlot &&
        rec[-1].captured == emptySlot) {
        rec->killer2 = rec->killer1;
        rec->killer1 = w;
    }
    const Move& prev = rec[-1].move;
    counterMove[pieces[board[prev.ts]].kind][prev.fs][prev.ts] = w;
}

}  // namespace

// The mated side's every reply would leave its king to be taken two plies below the mover, as the
// search scores a mate it finds.
std::int32_t fiftyMoveScore(std::int32_t dist) {
    if (inCheck(sideToMove) && !hasLegalMove()) return mateBase - (dist + 2);
    return drawScore();
}

std::int32_t search(std::int32_t alpha, std::int32_t beta, std::int32_t depth,
                    std::int32_t extension) {
    PlyRecord* const rec = curPly;
    const std::int32_t dist = ply - rootPly;
    assert(dist >= 1 && ply < plyCeiling);
    rec->pvLength = 0;

    // One ply below the root the tables are rebuilt for this position.
    if (dist == 1) {
        evalPrep();
        sumMaterial();
    }
    const std::int32_t staticEval = evaluateInline();
    rec->staticEval = staticEval;
    const bool checked = inCheck(sideToMove) != 0;

    // Depth adjustments and early exits.
    const std::int32_t entry = adjustDepth(&depth, checked, staticEval, alpha, beta, dist);
    if (entry == entryStandPat) {
        ++nodes;
        return beta;
    }
    if (entry == entryQuiesce || dist > iterDepth + lineExtension || outOfRoom())
        return qSearch(alpha, beta);

    // Count the node, poll, probe the table, generate.
    countNode();
    std::int32_t decided = 0;
    if (probeTable(&alpha, &beta, depth, &decided)) return decided;
    // the previous move left its king en prise
    if (genMoves() == kingCapturable) return mateBase - dist;

    // Null move.
    bool nullFailed = false;
    if (!checked && depth > 1 && staticEval >= beta &&
        material[white] + material[black] > nullMaterialMin) {
        const std::int32_t v = nullMoveScore(beta, depth);
        if (v >= beta) {
            hashStore(v, depth, boundLower, packMove(nullMove));
            return beta;
        }
        nullFailed = true;
        if (v < nullMateLimit) extension += mateThreatPoints;
    }

    // Extensions.
    if (nullDepth == 0 && probeDepth == 0 && dist > 1 && rec[-1].movesTried == 1 &&
        rec[-2].movesTried == 1)
        extension += firstLinePoints;
    if (extension >= extensionPly) {
        ++depth;
        extension -= extensionPly;
    }

    // The moves.
    rec->movesTried = 0;
    rec->phase = pickerFirstPhase;
    rec->moveCur = rec->moveStart;
    bool haveBest = false;
    Move bestMove = nullMove;
    std::int32_t legal = 0, lateCount = 0;
    while (nextMove(alpha, beta, depth, extension)) {
        Move* m = rec->moveCur;
        const std::int32_t k = pieces[board[m->fs]].kind;
        if (dist == 1) moveBonus[engineMode == modeWhite ? black : white] = statBonus(k, m->ts);
        const std::int32_t r = reductionOf(m, k, depth, alpha, checked, nullFailed, &lateCount);
        ++rec->movesTried;
        const bool quiet = board[m->ts] == emptySlot;
        std::int32_t searched = 0;
        const std::int32_t s = scoreMove(m, alpha, beta, depth, extension, r, dist, &searched);
        m->score = s;
        recordTried(m, k, s, staticEval, quiet);
        if (s > alpha) {
            const bool better = s > staticEval && quiet;
            histGood[k][m->fs][m->ts] += histGoodStep;
            if (better) statSum[k][m->ts] += statAlphaPoints;
            if (s >= beta) {
                if (better) statSum[k][m->ts] += statCutPoints;
                hashStore(s, depth, boundLower, packMove(*m));
                recordCutoff(m);
                return s;
            }
            alpha = s;
            bestMove = *m;
            haveBest = true;
            takeVariation(rec, m, searched);
        }
        if (s != dist - illegalScore) ++legal;
        ++rec->moveCur;
        if (rec->phase == 0) break;
    }

    // Stalemate, a best move, or nothing above alpha.
    if (legal == 0 && !checked) {
        hashStore(0, depth, boundExact, packMove(nullMove));
        return 0;
    }
    if (haveBest) {
        hashStore(alpha, depth, boundExact, packMove(bestMove));
        return alpha;
    }
    hashStore(alpha, depth, boundUpper, packMove(nullMove));
    return alpha;
}
