// movegen/captures.cpp: the scored capture and promotion list of the quiescence search.
#include "movegen/movegen.h"

#include <cassert>

// The walk's scratch state, each thread's own.
static thread_local constinit Bitboard capAll;      // every man's square during a capture walk
static thread_local constinit Bitboard capOpp;      // the opponent's men
static thread_local constinit Bitboard capAttacks;  // squares hit so far in this walk
// squares the opponent attacked at its last generation
static thread_local constinit Bitboard capOppAttacks;
// where the opponent's last move went; a recapture there is free
static thread_local constinit std::int32_t capLastTo;

// The exchange guess: the victim, less the mover when the square was covered (except a recapture).
static std::int32_t captureScore(std::int32_t to, std::int32_t moverValue) {
    const std::int32_t penalty = ((capOppAttacks & bitOf[to]) && to != capLastTo) ? moverValue : 0;
    return pieces[board[to]].value - penalty;
}

// One entry per target, lowest square first.
static void addTargetList(std::int32_t slot, Bitboard targets) {
    const PieceRecord& p = pieces[slot];
    const auto fs = static_cast<std::uint8_t>(p.square), t = static_cast<std::uint8_t>(p.type);
    for (; targets; targets &= targets - 1) {
        const std::int32_t to = lowestBit(targets);
        assert(rootListEnd < moveStack + moveStackSize);
        *rootListEnd++ = Move{fs, static_cast<std::uint8_t>(to), t, 0, captureScore(to, p.value)};
    }
}

// Most men capture nothing: that case costs the callers a test, not a call.
static inline void addTargets(std::int32_t slot, Bitboard targets) {
    if (targets != 0) addTargetList(slot, targets);
}

// --- Handlers ---------------------------------------------------------------------------------
template <std::int32_t Side>
static std::int32_t capPawn(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    const Bitboard hits = (Side == white ? whitePawnCaptures : blackPawnCaptures)[sq];
    capAttacks |= hits;
    addTargets(slot, hits & capOpp);
    return 0;
}

template <std::int32_t Side>
static std::int32_t capPawnFifth(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    const Bitboard hits = (Side == white ? whitePawnCaptures : blackPawnCaptures)[sq];
    capAttacks |= hits;
    addTargets(slot, hits & (capOpp | bitOf[curPly->epSquare]));
    return 0;
}

// Promotions with or without capture, each as a queen and as a knight.
template <std::int32_t Side>
static std::int32_t capPromotion(std::int32_t slot) {
    const PieceRecord& p = pieces[slot];
    const Bitboard hits = (Side == white ? whitePawnCaptures : blackPawnCaptures)[p.square];
    const Bitboard push = (Side == white ? whitePawnPush : blackPawnPush)[p.square];
    capAttacks |= hits;
    const auto fs = static_cast<std::uint8_t>(p.square), t = static_cast<std::uint8_t>(p.type);
    for (Bitboard targets = (push & ~capAll) | (hits & capOpp); targets; targets &= targets - 1) {
        const std::int32_t to = lowestBit(targets);
        const std::int32_t score = captureScore(to, p.value);
        const auto ts = static_cast<std::uint8_t>(to);
        assert(rootListEnd + 2 <= moveStack + moveStackSize);
        *rootListEnd++ = Move{fs, ts, t, promoQueen, score + captureQueenBonus};
        *rootListEnd++ = Move{fs, ts, t, promoKnight, score + captureKnightBonus};
    }
    return 0;
}

// The nearest man of a ray: up the board its lowest bit, which r & -r keeps, down the board its
// highest. Neither needs a branch, and an empty ray gives nothing.
template <std::int32_t D>
static Bitboard firstHit(std::int32_t sq) {
    const Bitboard r = ray[D][sq] & capAll;
    if constexpr (D < 4) return r & (0 - r);
    else return r & highestBitOrFirst(r);
}

static std::int32_t capLeaper(std::int32_t slot, Bitboard hits) {
    capAttacks |= hits;
    addTargets(slot, hits & capOpp);
    return 0;
}

static std::int32_t capKnight(std::int32_t slot) {
    return capLeaper(slot, knightAttacks[pieces[slot].square]);
}

static std::int32_t capKing(std::int32_t slot) {
    return capLeaper(slot, kingAttacks[pieces[slot].square]);
}

static std::int32_t capBishop(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    return capLeaper(slot, firstHit<0>(sq) | firstHit<2>(sq) | firstHit<4>(sq) | firstHit<6>(sq));
}

static std::int32_t capRook(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    return capLeaper(slot, firstHit<1>(sq) | firstHit<3>(sq) | firstHit<5>(sq) | firstHit<7>(sq));
}

static std::int32_t capQueen(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    return capLeaper(slot, firstHit<0>(sq) | firstHit<1>(sq) | firstHit<2>(sq) | firstHit<3>(sq) |
                               firstHit<4>(sq) | firstHit<5>(sq) | firstHit<6>(sq) |
                               firstHit<7>(sq));
}

template <std::int32_t Side>
static std::int32_t capKingTest(std::int32_t) {
    curPly->attackSet = capAttacks;
    return (capAttacks & kingBoard(otherSide(Side))) ? kingCapturable : 0;
}

static std::int32_t capNothing(std::int32_t) { return 0; }

extern constexpr std::array<GenHandler, typeCodeCount> captureHandler =
    handlerTable<GenHandler>(capPawn<white>,       //  0 white pawn, rank 2
                             capPawn<white>,       //  1 white pawn, rank 3
                             capPawn<white>,       //  2 white pawn, rank 4
                             capPawnFifth<white>,  //  3 white pawn, rank 5
                             capPawn<white>,       //  4 white pawn, rank 6
                             capPromotion<white>,  //  5 white pawn, rank 7
                             capNothing,           //  6 white pawn taken en passant
                             capKnight,            //  7 white knight
                             capBishop,            //  8 white bishop
                             capRook,              //  9 white rook
                             capQueen,             // 10 white queen
                             capKing,              // 11 white king
                             capKingTest<white>,   // 12 white king-capture test
                             capNothing,           // 13 white king-side castling: never a capture
                             capNothing,           // 14 white queen-side castling
                             capPawn<black>,       // 15 black pawn, rank 7
                             capPawn<black>,       // 16 black pawn, rank 6
                             capPawn<black>,       // 17 black pawn, rank 5
                             capPawnFifth<black>,  // 18 black pawn, rank 4
                             capPawn<black>,       // 19 black pawn, rank 3
                             capPromotion<black>,  // 20 black pawn, rank 2
                             capNothing,           // 21 black pawn taken en passant
                             capKnight,            // 22 black knight
                             capBishop,            // 23 black bishop
                             capRook,              // 24 black rook
                             capQueen,             // 25 black queen
                             capKing,              // 26 black king
                             capKingTest<black>,   // 27 black king-capture test
                             capNothing,           // 28 black king-side castling
                             capNothing,           // 29 black queen-side castling
                             capNothing            // 30 empty square
    );

// The men and the king-capture test, without the castling pseudo-men.
constexpr Bitboard captureSlots =
    ((Bitboard{1} << (whiteKingSlot + 1)) - 1) | (Bitboard{1} << whiteKingTestSlot);

template <std::int32_t Side>
static std::int32_t captureWalk() {
    capOpp = occupancy(otherSide(Side));
    capAll = occupancy(Side) | capOpp;
    capAttacks = 0;
    Bitboard set = slotSet(Side) & (Side == white ? captureSlots : captureSlots << 32);
    for (; set; set &= set - 1) {
        const std::int32_t slot = lowestBit(set);
        assert(pieces[slot].type < typeCodeCount);
        if (captureHandler[pieces[slot].type](slot)) return kingCapturable;
    }
    return 0;
}

// At the set-up position there is no previous generation: nothing counts as covered.
std::int32_t genCaptures() {
    const bool first = curPly == plyStack;
    capOppAttacks = first ? 0 : curPly[-1].attackSet;
    capLastTo = first ? noSquare : curPly[-1].move.ts;
    rootListEnd = curPly->moveStart;
    if ((sideToMove ? captureWalk<white>() : captureWalk<black>()) == kingCapturable)
        return kingCapturable;
    curPly[1].moveStart = rootListEnd;
    return 0;
}
