// movegen/generate.cpp: pseudo-legal generation into destination sets, lazy castling rights, the
// move list.
#include "movegen/movegen.h"

#include <cassert>

thread_local constinit Bitboard savedCastleSlots[2] = {0, 0};
thread_local constinit std::int32_t savedMarkedType[6] = {0, 0, 0, 0, 0, 0};

// The walk's scratch state, each thread's own.
static thread_local constinit Bitboard walkAll;     // every man's square during a generation walk
static thread_local constinit Bitboard walkOpp;     // the opponent's men during a walk
static thread_local constinit Bitboard walkNotOwn;  // squares not holding a man of the side to move
static thread_local constinit Bitboard walkAttacks;  // squares attacked so far in this walk

// --- Pawns ------------------------------------------------------------------------------------
// White pawns move up the board, black pawns down; the tables say which way.
template <std::int32_t Side>
static std::int32_t genPawnHome(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    const Bitboard push = (Side == white ? whitePawnPush : blackPawnPush)[sq];
    const Bitboard caps = (Side == white ? whitePawnCaptures : blackPawnCaptures)[sq];
    curPly->destinations[slot] = openSteps<Side>(push, walkAll) | (caps & walkOpp);
    walkAttacks |= caps;
    return 0;
}

template <std::int32_t Side>
static std::int32_t genPawn(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    const Bitboard push = (Side == white ? whitePawnPush : blackPawnPush)[sq];
    const Bitboard caps = (Side == white ? whitePawnCaptures : blackPawnCaptures)[sq];
    curPly->destinations[slot] = (push & ~walkAll) | (caps & walkOpp);
    walkAttacks |= caps;
    return 0;
}

template <std::int32_t Side>
static std::int32_t genPawnFifth(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    const Bitboard push = (Side == white ? whitePawnPush : blackPawnPush)[sq];
    const Bitboard caps = (Side == white ? whitePawnCaptures : blackPawnCaptures)[sq];
    curPly->destinations[slot] = (push & ~walkAll) | (caps & (walkOpp | bitOf[curPly->epSquare]));
    walkAttacks |= caps;
    return 0;
}

// --- Pieces -----------------------------------------------------------------------------------
template <std::int32_t D>
static Bitboard reach(std::int32_t sq) {
    const Bitboard r = ray[D][sq];
    // Up the board, x ^ (x - 1) is every square up to the nearest man, or all of them for none.
    if constexpr (D < 4) {
        const Bitboard x = r & walkAll;
        return r & (x ^ (x - 1));
    } else {
        return r & fromMask[highestBit(r & walkAll)];
    }
}

// A piece's moves are the squares it hits without an own man on them; every hit is attacked.
static std::int32_t storeHits(std::int32_t slot, Bitboard hits) {
    curPly->destinations[slot] = hits & walkNotOwn;
    walkAttacks |= hits;
    return 0;
}

static std::int32_t genKnight(std::int32_t slot) {
    const Bitboard hits = knightAttacks[pieces[slot].square];
    return storeHits(slot, hits);
}

static std::int32_t genBishop(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    const Bitboard hits = reach<0>(sq) | reach<2>(sq) | reach<4>(sq) | reach<6>(sq);
    return storeHits(slot, hits);
}

static std::int32_t genRook(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    const Bitboard hits = reach<1>(sq) | reach<3>(sq) | reach<5>(sq) | reach<7>(sq);
    return storeHits(slot, hits);
}

static std::int32_t genQueen(std::int32_t slot) {
    const std::int32_t sq = pieces[slot].square;
    const Bitboard hits = reach<0>(sq) | reach<1>(sq) | reach<2>(sq) | reach<3>(sq) | reach<4>(sq) |
                          reach<5>(sq) | reach<6>(sq) | reach<7>(sq);
    return storeHits(slot, hits);
}

static std::int32_t genKing(std::int32_t slot) {
    const Bitboard hits = kingAttacks[pieces[slot].square];
    return storeHits(slot, hits);
}

// The test slot lies above every real man, so the attack set is complete here.
template <std::int32_t Side>
static std::int32_t genKingTest(std::int32_t) {
    curPly->attackSet = walkAttacks;
    return (walkAttacks & kingBoard(otherSide(Side))) ? kingCapturable : 0;
}

static std::int32_t genNothing(std::int32_t) { return 0; }

// --- Castling ---------------------------------------------------------------------------------
// Writes a castling-right marker over the move `back` plies before the current one. A record
// before the set-up position does not exist (the set-up flags promised a castling its king or rook
// could not make): the right simply goes, with nothing to give back.
static void markRecord(std::int32_t back, std::int32_t marker) {
    if (curPly - plyStack < back) return;
    PlyRecord* rec = curPly - back;
    savedMarkedType[marker - markWhiteKing] = rec->move.t;
    rec->move.t = static_cast<std::uint8_t>(marker);
}

template <std::int32_t I>
static std::int32_t genCastle(std::int32_t slot) {
    constexpr const CastleGeometry& c = castling[I];
    Bitboard& set = slotSet(c.side);
    if (board[c.kingSquare] != c.kingSlot) {
        // The king left by the side's own move two plies back; both castlings go with it.
        const Bitboard lost = set & c.sideSlots;
        set &= ~lost;
        if (curPly - plyStack >= 2) savedCastleSlots[c.side] = lost;
        markRecord(2, c.kingMarker);
        return 0;
    }
    const std::int32_t onCorner = board[c.corner];
    if (onCorner != castleRookSlot[c.rookIndex]) {
        // An empty corner: our rook moved two plies back; another man: the opponent just took it.
        set &= clearBit[c.castleSlot];
        markRecord(onCorner == emptySlot ? 2 : 1, c.rookMarker);
        return 0;
    }
    Bitboard& dest = curPly->destinations[slot];
    dest = 0;
    if (walkAll & c.between) return 0;
    const std::int32_t attacker = toMoveOf(otherSide(c.side));
    if (attacked(attacker, c.path[0]) || attacked(attacker, c.path[1]) ||
        attacked(attacker, c.path[2]))
        return 0;
    dest = bitOf[c.kingTo];
    return 0;
}

// --- The table ----------------------------------------------------------------------------------
extern constexpr std::array<GenHandler, typeCodeCount> genHandler =
    handlerTable<GenHandler>(genPawnHome<white>,   //  0 white pawn, rank 2
                             genPawn<white>,       //  1 white pawn, rank 3
                             genPawn<white>,       //  2 white pawn, rank 4
                             genPawnFifth<white>,  //  3 white pawn, rank 5
                             genPawn<white>,       //  4 white pawn, rank 6
                             genPawn<white>,       //  5 white pawn, rank 7
                             genNothing,           //  6 white pawn taken en passant
                             genKnight,            //  7 white knight
                             genBishop,            //  8 white bishop
                             genRook,              //  9 white rook
                             genQueen,             // 10 white queen
                             genKing,              // 11 white king
                             genKingTest<white>,   // 12 white king-capture test
                             genCastle<0>,         // 13 white king-side castling
                             genCastle<1>,         // 14 white queen-side castling
                             genPawnHome<black>,   // 15 black pawn, rank 7
                             genPawn<black>,       // 16 black pawn, rank 6
                             genPawn<black>,       // 17 black pawn, rank 5
                             genPawnFifth<black>,  // 18 black pawn, rank 4
                             genPawn<black>,       // 19 black pawn, rank 3
                             genPawn<black>,       // 20 black pawn, rank 2
                             genNothing,           // 21 black pawn taken en passant
                             genKnight,            // 22 black knight
                             genBishop,            // 23 black bishop
                             genRook,              // 24 black rook
                             genQueen,             // 25 black queen
                             genKing,              // 26 black king
                             genKingTest<black>,   // 27 black king-capture test
                             genCastle<2>,         // 28 black king-side castling
                             genCastle<3>,         // 29 black queen-side castling
                             genNothing            // 30 empty square
    );

// --- Walk -------------------------------------------------------------------------------------
// The rest of the walk is cut by the live set after every slot: a castling handler may drop the
// other castling slot.
template <std::int32_t Side>
static std::int32_t walkSide() {
    const Bitboard own = occupancy(Side);
    walkOpp = occupancy(otherSide(Side));
    walkAll = own | walkOpp;
    walkNotOwn = ~own;
    walkAttacks = 0;
    const Bitboard& set = slotSet(Side);
    for (Bitboard rest = set; rest;) {
        const std::int32_t slot = lowestBit(rest);
        assert(pieces[slot].type < typeCodeCount);
        if (genHandler[pieces[slot].type](slot)) return kingCapturable;
        rest &= (rest - 1) & set;
    }
    return 0;
}

std::int32_t genMoves() { return sideToMove ? walkSide<white>() : walkSide<black>(); }

// --- Move list --------------------------------------------------------------------------------
void buildMoveList(Move* list, std::int32_t promotionPairs) {
    Bitboard set = sideToMove ? whiteSet & clearBit[whiteKingTestSlot]
                              : blackSet & clearBit[blackKingTestSlot];
    const bool first = curPly == plyStack;
    const Bitboard oppAttacks = first ? 0 : curPly[-1].attackSet;
    const std::int32_t lastTo = first ? noSquare : curPly[-1].move.ts;
    Move* out = list;
    while (set) {
        const std::int32_t s = lowestBit(set);
        set &= set - 1;
        const PieceRecord& p = pieces[s];
        const bool promotes = p.type == wPawn7 || p.type == bPawn2;
        for (Bitboard dest = curPly->destinations[s]; dest; dest &= dest - 1) {
            const std::int32_t to = lowestBit(dest);
            std::int32_t score = p.pst[to] - p.pst[p.square] + pieces[board[to]].value;
            if ((oppAttacks & bitOf[to]) && to != lastTo) score -= p.value / 2;
            const auto fs = static_cast<std::uint8_t>(p.square), ts = static_cast<std::uint8_t>(to),
                       t = static_cast<std::uint8_t>(p.type);
            assert(out + 2 <= moveStack + moveStackSize);
            if (promotes && promotionPairs == 1) {
                *out++ = Move{fs, ts, t, promoQueen, score + listQueenBonus};
                *out++ = Move{fs, ts, t, promoKnight, score + listKnightBonus};
            } else {
                *out++ = Move{fs, ts, t, 0, score};
            }
        }
    }
    curPly[1].moveStart = out;
}
