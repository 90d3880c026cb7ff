// movegen/takeback.cpp: undoing the last move, castling rights given back by their markers too.
#include "movegen/movegen.h"

#include <cassert>

// --- Shared steps -----------------------------------------------------------------------------
// The mover's slot is already back on fs; what stood on ts comes back too.
static void restoreCaptured() {
    const std::int32_t victim = curPly->captured;
    assert(victim >= 0 && victim < 64 && pieces[victim].type < typeCodeCount);
    restoreHandler[pieces[victim].type](victim);
}

// A man of kind K steps back from ts to fs.
template <std::int32_t K>
static void unshiftMan(std::int32_t slot, std::int32_t fs, std::int32_t ts) {
    constexpr std::int32_t side = K < 6 ? white : black;
    const Bitboard fromTo = bitOf[fs] | bitOf[ts];
    occupancy(side) ^= fromTo;
    kindBoard(K) ^= fromTo;
    positional[side] += pieceSquare[K][fs] - pieceSquare[K][ts];
    pieces[slot].square = fs;
}

// --- Movers -----------------------------------------------------------------------------------
template <std::int32_t K>
static void takePlain() {
    const Move& m = curPly->move;
    unshiftMan<K>(board[m.fs], m.fs, m.ts);
    restoreCaptured();
}

// A pawn that did not promote; Code is its type before the move.
template <std::int32_t Code>
static void takePawn() {
    constexpr bool isWhite = Code < bPawn7;
    const Move& m = curPly->move;
    const std::int32_t slot = board[m.fs];
    unshiftMan<isWhite ? wPawn : bPawn>(slot, m.fs, m.ts);
    pieces[slot].type = Code;
    restoreCaptured();
}

template <std::int32_t Side>
static void takeEnPassant() {
    constexpr std::int32_t K = Side == white ? wPawn : bPawn;
    const Move& m = curPly->move;
    const std::int32_t slot = board[m.fs];
    unshiftMan<K>(slot, m.fs, m.ts);
    board[m.ts] = emptySlot;
    pieces[slot].type = Side == white ? wPawn5 : bPawn4;
    restoreCaptured();
}

template <std::int32_t Side>
static void takePromotion() {
    constexpr std::int32_t pawnKind = Side == white ? wPawn : bPawn;
    const Move& m = curPly->move;
    const std::int32_t slot = board[m.fs];
    PieceRecord& p = pieces[slot];
    const std::int32_t kind = p.kind;
    kindBoard(kind) &= clearBit[m.ts];
    positional[Side] -= pieceSquare[kind][m.ts];
    material[Side] -= p.value - pieceValue[pawnKind];
    --pieceCount[kind];
    occupancy(Side) ^= bitOf[m.fs] | bitOf[m.ts];
    kindBoard(pawnKind) |= bitOf[m.fs];
    ++pieceCount[pawnKind];
    positional[Side] += pieceSquare[pawnKind][m.fs];
    p = PieceRecord{Side == white ? wPawn7 : bPawn2, pawnKind,           pieceValue[pawnKind], m.fs,
                    pieceSquare[pawnKind],           pieceKeys[pawnKind]};
    restoreCaptured();
}

template <std::int32_t I>
static void takeCastle() {
    constexpr const CastleGeometry& c = castling[I];
    constexpr std::int32_t kingKind = c.side == white ? wKing : bKing;
    constexpr std::int32_t rookKind = c.side == white ? wRook : bRook;
    const std::int32_t rook = castleRookSlot[c.rookIndex];
    board[c.kingSquare] = c.kingSlot;
    board[c.corner] = rook;
    board[c.kingTo] = board[c.rookTo] = emptySlot;
    pieces[c.kingSlot].square = c.kingSquare;
    pieces[rook].square = c.corner;
    kindBoard(kingKind) = bitOf[c.kingSquare];
    kindBoard(rookKind) ^= bitOf[c.corner] | bitOf[c.rookTo];
    occupancy(c.side) ^= bitOf[c.kingSquare] | bitOf[c.kingTo] | bitOf[c.corner] | bitOf[c.rookTo];
    slotSet(c.side) |= savedCastleSlots[c.side];
    positional[c.side] -= pieceSquare[kingKind][c.kingTo] - pieceSquare[kingKind][c.kingSquare] +
                          pieceSquare[rookKind][c.rookTo] - pieceSquare[rookKind][c.corner] +
                          c.bonus;
}

static void takeNull() {}

// A king-capture test is never a move; what it could have taken comes back all the same.
static void takeNever() { restoreCaptured(); }

// A marker gives its castling back, then the move it was written over is undone (which may be
// another marker).
template <std::int32_t Marker>
static void takeMarker() {
    constexpr std::int32_t side = Marker < markBlackKing ? white : black;
    if constexpr (Marker == markWhiteKing || Marker == markBlackKing)
        slotSet(side) |= savedCastleSlots[side];
    else if constexpr (Marker == markWhiteH1) whiteSet |= bitOf[whiteShortSlot];
    else if constexpr (Marker == markWhiteA1) whiteSet |= bitOf[whiteLongSlot];
    else if constexpr (Marker == markBlackH8) blackSet |= bitOf[blackShortSlot];
    else blackSet |= bitOf[blackLongSlot];
    const std::int32_t t = savedMarkedType[Marker - markWhiteKing];
    curPly->move.t = static_cast<std::uint8_t>(t);
    assert(t >= 0 && t < storedCodeCount);  // a move may carry two markers, one over the other
    takeHandler[t]();
}

// --- Victims ------------------------------------------------------------------------------------
// Code is the victim's type as it lay captured; en passant victims get their rank back here.
template <std::int32_t K, std::int32_t Code>
static void restoreMan(std::int32_t victim) {
    constexpr std::int32_t side = K < 6 ? white : black;
    std::int32_t q = curPly->move.ts;
    if constexpr (Code == wPawnEp || Code == bPawnEp) {
        pieces[victim].type = Code == wPawnEp ? wPawn4 : bPawn5;
        board[q] = emptySlot;
        q = Code == wPawnEp ? q + 8 : q - 8;
    }
    board[q] = victim;
    kindBoard(K) |= bitOf[q];
    occupancy(side) |= bitOf[q];
    slotSet(side) |= bitOf[victim];
    ++pieceCount[K];
    material[side] += pieces[victim].value;
    positional[side] += pieceSquare[K][q];
}

static void restoreEmpty(std::int32_t) { board[curPly->move.ts] = emptySlot; }

static void restoreNothing(std::int32_t) {}

// --- The tables: by the stored t, and by the victim's code ---------------------------------------
extern constexpr std::array<TakeHandler, storedCodeCount> takeHandler =
    handlerTable<TakeHandler>(takePawn<wPawn2>,           //  0 white pawn, rank 2
                              takePawn<wPawn3>,           //  1 white pawn, rank 3
                              takePawn<wPawn4>,           //  2 white pawn, rank 4
                              takePawn<wPawn5>,           //  3 white pawn, rank 5
                              takePawn<wPawn6>,           //  4 white pawn, rank 6
                              takePromotion<white>,       //  5 white pawn, rank 7
                              takeEnPassant<white>,       //  6 white en passant capture
                              takePlain<wKnight>,         //  7 white knight
                              takePlain<wBishop>,         //  8 white bishop
                              takePlain<wRook>,           //  9 white rook
                              takePlain<wQueen>,          // 10 white queen
                              takePlain<wKing>,           // 11 white king
                              takeNever,                  // 12 white king-capture test
                              takeCastle<0>,              // 13 white king-side castling
                              takeCastle<1>,              // 14 white queen-side castling
                              takePawn<bPawn7>,           // 15 black pawn, rank 7
                              takePawn<bPawn6>,           // 16 black pawn, rank 6
                              takePawn<bPawn5>,           // 17 black pawn, rank 5
                              takePawn<bPawn4>,           // 18 black pawn, rank 4
                              takePawn<bPawn3>,           // 19 black pawn, rank 3
                              takePromotion<black>,       // 20 black pawn, rank 2
                              takeEnPassant<black>,       // 21 black en passant capture
                              takePlain<bKnight>,         // 22 black knight
                              takePlain<bBishop>,         // 23 black bishop
                              takePlain<bRook>,           // 24 black rook
                              takePlain<bQueen>,          // 25 black queen
                              takePlain<bKing>,           // 26 black king
                              takeNever,                  // 27 black king-capture test
                              takeCastle<2>,              // 28 black king-side castling
                              takeCastle<3>,              // 29 black queen-side castling
                              takeNull,                   // 30 null move
                              takeMarker<markWhiteKing>,  // 31 white king left e1
                              takeMarker<markWhiteH1>,    // 32 white h1 rook gone
                              takeMarker<markWhiteA1>,    // 33 white a1 rook gone
                              takeMarker<markBlackKing>,  // 34 black king left e8
                              takeMarker<markBlackH8>,    // 35 black h8 rook gone
                              takeMarker<markBlackA8>     // 36 black a8 rook gone
    );
extern constexpr std::array<RestoreHandler, typeCodeCount> restoreHandler =
    handlerTable<RestoreHandler>(restoreMan<wPawn, wPawn2>,      //  0 white pawn, rank 2
                                 restoreMan<wPawn, wPawn3>,      //  1 white pawn, rank 3
                                 restoreMan<wPawn, wPawn4>,      //  2 white pawn, rank 4
                                 restoreMan<wPawn, wPawn5>,      //  3 white pawn, rank 5
                                 restoreMan<wPawn, wPawn6>,      //  4 white pawn, rank 6
                                 restoreMan<wPawn, wPawn7>,      //  5 white pawn, rank 7
                                 restoreMan<wPawn, wPawnEp>,     //  6 white pawn taken en passant
                                 restoreMan<wKnight, wKnightT>,  //  7 white knight
                                 restoreMan<wBishop, wBishopT>,  //  8 white bishop
                                 restoreMan<wRook, wRookT>,      //  9 white rook
                                 restoreMan<wQueen, wQueenT>,    // 10 white queen
                                 restoreNothing,                 // 11 white king: never captured
                                 restoreNothing,                 // 12 white king-capture test
                                 restoreNothing,                 // 13 white king-side castling
                                 restoreNothing,                 // 14 white queen-side castling
                                 restoreMan<bPawn, bPawn7>,      // 15 black pawn, rank 7
                                 restoreMan<bPawn, bPawn6>,      // 16 black pawn, rank 6
                                 restoreMan<bPawn, bPawn5>,      // 17 black pawn, rank 5
                                 restoreMan<bPawn, bPawn4>,      // 18 black pawn, rank 4
                                 restoreMan<bPawn, bPawn3>,      // 19 black pawn, rank 3
                                 restoreMan<bPawn, bPawn2>,      // 20 black pawn, rank 2
                                 restoreMan<bPawn, bPawnEp>,     // 21 black pawn taken en passant
                                 restoreMan<bKnight, bKnightT>,  // 22 black knight
                                 restoreMan<bBishop, bBishopT>,  // 23 black bishop
                                 restoreMan<bRook, bRookT>,      // 24 black rook
                                 restoreMan<bQueen, bQueenT>,    // 25 black queen
                                 restoreNothing,                 // 26 black king: never captured
                                 restoreNothing,                 // 27 black king-capture test
                                 restoreNothing,                 // 28 black king-side castling
                                 restoreNothing,                 // 29 black queen-side castling
                                 restoreEmpty                    // 30 nothing was captured
    );

// Codes above the markers have no handler of their own and only get their victim back.
void takeBack() {
    assert(curPly != plyStack);
    sideToMove = 1 - sideToMove;
    --ply;
    --curPly;
    const Move& m = curPly->move;
    board[m.fs] = board[m.ts];
    if (m.t < storedCodeCount) takeHandler[m.t]();
    else restoreCaptured();
    hashPtr = curPly->savedHashPtr;
    pawnPtr = curPly->savedPawnPtr;
    assert(stateOk());
}

void takeBackGame() {
    while (ply != 0) {
        repPop();
        takeBack();
    }
}
