// search/picker.cpp: the staged move picker: table moves, promotions, captures, killers, the
// counter move, then the quiet moves ordered by searches of their own.
#include "search/search.h"

#include "eval/eval.h"
#include "movegen/movegen.h"

namespace {

constexpr Bitboard whiteSeventh = 0x00FF000000000000ULL;  // rank 7: white pawns that promote
constexpr Bitboard blackSecond = 0x000000000000FF00ULL;   // rank 2: black pawns that promote
constexpr std::int32_t squareLimit = 64;

// Picker phases, in the order they run.
// clang-format off
enum Phase : std::int32_t {
    phaseDone, phaseTable, phaseSecondEntry, phasePromoGen, phasePromo, phaseCaptureGen,
    phaseCapture, phaseKiller1, phaseKiller2, phaseCounter, phaseQuietGen, phaseQuiet
};
// clang-format on
static_assert(phaseTable == pickerFirstPhase && phaseQuiet == pickerQuietPhase);

Bitboard ownSlots() { return sideToMove ? whiteSet : blackSet; }

// The castling slot of a castling code, or -1 for any other code.
std::int32_t castleSlotOf(std::int32_t t) {
    switch (t) {
        case wCastleShort: return whiteShortSlot;
        case wCastleLong: return whiteLongSlot;
        case bCastleShort: return blackShortSlot;
        case bCastleLong: return blackLongSlot;
        default: return -1;
    }
}

// Put m at moveCur as a list of one move.
std::int32_t handOut(const Move& m) {
    PlyRecord* rec = curPly;
    *rec->moveCur = m;
    rec[1].moveStart = rec->moveCur + 1;
    return 1;
}

// The slot of the side to move's man that may play the stored move now, or -1. Killers and
// counter moves must also have been made by a man of the same type.
std::int32_t playableSlot(const Move& m, bool sameType) {
    if (m.fs >= squareLimit || m.ts >= squareLimit) return -1;
    const std::int32_t slot = board[m.fs];
    if (!((ownSlots() >> slot) & 1)) return -1;
    if (!(curPly->destinations[slot] & bitOf[m.ts])) return -1;
    if (sameType && m.t != pieces[slot].type) return -1;
    return slot;
}

// A killer or counter move word, handed out when it is playable here.
std::int32_t tryStoredMove(MoveWord w) {
    const Move m = unpackMove(w);
    const std::int32_t slot = playableSlot(m, true);
    if (slot < 0) return 0;
    curPly->destinations[slot] &= clearBit[m.ts];
    return handOut(m);
}

enum TableResult : std::int32_t { tableNone, tableHanded, tablePromotion };

// The move of a table slot as it stands now: handed out when playable; a promotion is never
// taken from there. The move word is read whole, so it is some stored move, checked as any other.
std::int32_t tryTableMove(const HashSlot* stored) {
    if (stored == nullptr) return tableNone;
    const HashEntry e = readEntry(stored);
    if (e.t == emptyType) return tableNone;
    if (e.t == wPawn7 || e.t == bPawn2) return tablePromotion;
    Move m = {e.fs, e.ts, e.t, e.bound, 0};
    const std::int32_t castleSlot = castleSlotOf(e.t);
    if (castleSlot >= 0) {
        // A castling slot that has left the side's set keeps the destinations of its last
        // generation: only a live slot's set says the castling is possible now.
        if (!((ownSlots() >> castleSlot) & 1) || m.ts >= squareLimit) return tableNone;
        if (!(curPly->destinations[castleSlot] & bitOf[m.ts])) return tableNone;
        curPly->destinations[castleSlot] = 0;
        m.fs = static_cast<std::uint8_t>(pieces[castleSlot].square);  // the king's square
        handOut(m);
        return tableHanded;
    }
    const std::int32_t slot = playableSlot(m, false);
    if (slot < 0) return tableNone;
    curPly->destinations[slot] &= clearBit[m.ts];
    m.t = static_cast<std::uint8_t>(pieces[slot].type);
    handOut(m);
    return tableHanded;
}

// Hand out the best of the moves written from moveCur; after the last one, go to `after`.
std::int32_t handOutBest(std::int32_t after) {
    PlyRecord* rec = curPly;
    if (rec->moveCur + 1 == rec[1].moveStart) rec->phase = after;
    else selectBest(rec->moveCur, rec[1].moveStart);
    return 1;
}

// Both promotions (queen, then knight) of every pawn about to promote; the end of the list.
Move* writePromotions() {
    Move* out = curPly->moveCur;
    Bitboard pawns = sideToMove ? whitePawns & whiteSeventh : blackPawns & blackSecond;
    for (; pawns; pawns &= pawns - 1) {
        const std::int32_t from = lowestBit(pawns);
        const std::int32_t slot = board[from];
        const auto t = static_cast<std::uint8_t>(pieces[slot].type);
        Bitboard to = curPly->destinations[slot];
        curPly->destinations[slot] = 0;
        for (; to; to &= to - 1) {
            const auto ts = static_cast<std::uint8_t>(lowestBit(to));
            *out++ = Move{static_cast<std::uint8_t>(from), ts, t, promoQueen, 0};
            *out++ = Move{static_cast<std::uint8_t>(from), ts, t, promoKnight, 0};
        }
    }
    return out;
}

// The mover's value counts against a destination the opponent attacked, unless the opponent's
// last move went there (then the move recaptures).
bool threatened(std::int32_t to) {
    const PlyRecord* prev = curPly - 1;
    const bool covered = ((prev->attackSet >> to) & 1) != 0, recapture = to == prev->move.ts;
    return covered & !recapture;  // both tested: which way it goes is close to random
}

// Captures that do not lose more than captureThreshold; the end of the list.
Move* writeCaptures() {
    Move* out = curPly->moveCur;
    const Bitboard opp = sideToMove ? blackAll : whiteAll;
    for (Bitboard own = sideToMove ? whiteAll : blackAll; own; own &= own - 1) {
        const std::int32_t from = lowestBit(own);
        const std::int32_t slot = board[from];
        for (Bitboard to = curPly->destinations[slot] & opp; to; to &= to - 1) {
            const std::int32_t ts = lowestBit(to);
            std::int32_t s = pieces[board[ts]].value;
            if (threatened(ts)) s -= pieces[slot].value;
            if (s < captureThreshold) continue;  // it comes back among the quiet moves
            *out++ = Move{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(ts),
                          static_cast<std::uint8_t>(pieces[slot].type), 0, s};
            curPly->destinations[slot] &= clearBit[ts];
        }
    }
    return out;
}

// The static ordering score of a quiet move written at m by the man in slot.
std::int32_t quietScore(Move* m, std::int32_t slot, std::int32_t depth) {
    std::int32_t s;
    if (depth > staticOrderDepth) {
        makeMove(m);
        s = -evaluateInline();
        takeBack();
    } else {
        const std::int32_t* pst = pieces[slot].pst;
        s = pst[m->ts] - pst[m->fs] + pieces[board[m->ts]].value;
    }
    if (threatened(m->ts)) s -= pieces[slot].value / 2;
    return s;
}

// Every move left in the destination sets; the end of the list.
Move* writeQuietMoves(std::int32_t depth) {
    Move* out = curPly->moveCur;
    const Bitboard testSlot = sideToMove ? bitOf[whiteKingTestSlot] : bitOf[blackKingTestSlot];
    for (Bitboard slots = ownSlots() & ~testSlot; slots; slots &= slots - 1) {
        const std::int32_t slot = lowestBit(slots);
        const auto from = static_cast<std::uint8_t>(pieces[slot].square);
        const auto t = static_cast<std::uint8_t>(pieces[slot].type);
        for (Bitboard to = curPly->destinations[slot]; to; to &= to - 1) {
            *out = Move{from, static_cast<std::uint8_t>(lowestBit(to)), t, 0, 0};
            out->score = quietScore(out, slot, depth);
            ++out;
        }
    }
    return out;
}

// Replace each quiet move's score by a shallow search of it, best static score first.
void orderingSearches(std::int32_t alpha, std::int32_t beta, std::int32_t depth,
                      std::int32_t extension) {
    Move* const end = curPly[1].moveStart;
    const std::int32_t probe = depth - iterDepth / orderingDepthDivisor - orderingReduction;
    for (Move* m = curPly->moveCur; m < end; ++m) {
        selectBest(m, end);
        makeMove(m);
        prefetchBucket();
        std::int32_t v = 0;
        if (repPush() == 0) {
            ++probeDepth;
            v = -search(-beta - orderingWindow, -alpha + orderingWindow, probe, extension);
            --probeDepth;
        }
        repPop();
        takeBack();
        m->score = v;
    }
}

// Every phase but the two long runs of handing out the best move left: the generations, the table
// moves, killers and counter move. Kept out of line, so that a hand-out does not pay for the
// registers these need.
[[gnu::noinline]] std::int32_t nextStage(std::int32_t alpha, std::int32_t beta, std::int32_t depth,
                                         std::int32_t extension) {
    PlyRecord* rec = curPly;
    switch (rec->phase) {
        case phaseTable: {
            rec->phase = phaseSecondEntry;
            const std::int32_t r = tryTableMove(rec->hashEntry);
            if (r == tableHanded) return 1;
            if (r == tablePromotion) {
                rec->phase = phasePromoGen;
                return nextMove(alpha, beta, depth, extension);
            }
        }
            [[fallthrough]];
        case phaseSecondEntry: {
            rec->phase = phasePromoGen;
            const HashSlot* e = rec->hashEntry;
            if (e != nullptr && ((e - hashTable) & 1) == 0) {
                const HashEntry second = readEntry(e + 1);
                if (second.signature == readEntry(e).signature && second.t != emptyType) {
                    rec->hashEntry = e + 1;
                    if (tryTableMove(e + 1) == tableHanded) return 1;
                }
            }
        }
            [[fallthrough]];
        case phasePromoGen: {
            rec->phase = phasePromo;
            Move* end = writePromotions();
            rec[1].moveStart = end;
            if (end != rec->moveCur) return 1;  // always a pair: the queen goes first
            rec->phase = phaseCaptureGen;
            return nextMove(alpha, beta, depth, extension);
        }
        case phasePromo:
            if (rec->moveCur + 1 >= rec[1].moveStart) rec->phase = phaseCaptureGen;
            return 1;
        case phaseCaptureGen: {
            rec->phase = phaseCapture;
            Move* end = writeCaptures();
            rec[1].moveStart = end;
            if (end == rec->moveCur) {
                rec->phase = phaseKiller1;
                return nextMove(alpha, beta, depth, extension);
            }
        }
            [[fallthrough]];
        case phaseCapture: return handOutBest(phaseKiller1);
        case phaseKiller1:
            rec->phase = phaseKiller2;
            if (tryStoredMove(rec->killer1)) return 1;
            [[fallthrough]];
        case phaseKiller2:
            rec->phase = phaseCounter;
            if (tryStoredMove(rec->killer2)) return 1;
            [[fallthrough]];
        case phaseCounter: {
            rec->phase = phaseQuietGen;
            const Move& prev = rec[-1].move;
            if (prev.ts < squareLimit && prev.fs < squareLimit) {
                const std::int32_t kind = pieces[board[prev.ts]].kind;
                if (tryStoredMove(counterMove[kind][prev.fs][prev.ts])) return 1;
            }
        }
            [[fallthrough]];
        case phaseQuietGen: {
            rec->phase = phaseQuiet;
            Move* end = writeQuietMoves(depth);
            rec[1].moveStart = end;
            if (end == rec->moveCur) return 0;
            if (depth > orderingSearchDepth) orderingSearches(alpha, beta, depth, extension);
        }
            [[fallthrough]];
        case phaseQuiet: return handOutBest(phaseDone);
        default: return 0;
    }
}

}  // namespace

std::int32_t nextMove(std::int32_t alpha, std::int32_t beta, std::int32_t depth,
                      std::int32_t extension) {
    const std::int32_t phase = curPly->phase;
    if (phase == phaseQuiet) return handOutBest(phaseDone);
    if (phase == phaseCapture) return handOutBest(phaseKiller1);
    return nextStage(alpha, beta, depth, extension);
}
