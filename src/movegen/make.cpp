// movegen/make.cpp: playing a move on the board state, with incremental sums and signatures.
#include "movegen/movegen.h"

#include <cassert>

#include "eval/eval.h"

// --- Shared steps -----------------------------------------------------------------------------
// Every move ends here: the ply advances and the other side is to move.
static void finishMove() {
    ++curPly;
    ++ply;
    hashPtr ^= sideKey;
    pawnPtr ^= sideKey;
    // The evaluation of the new position looks up its pawn entry first thing.
    __builtin_prefetch(&pawnTable[pawnPtr & (pawnTableSize - 1)]);
    sideToMove = 1 - sideToMove;
    assert(stateOk());
}

// The mover stands on ts; the victim (31 when nothing was taken) leaves the board.
static void finishWithCapture(std::int32_t fs, std::int32_t ts, std::int32_t slot,
                              std::int32_t victim) {
    board[fs] = emptySlot;
    board[ts] = slot;
    assert(pieces[victim].type < typeCodeCount);
    removeHandler[pieces[victim].type](victim);
    finishMove();
}

// A man of kind K steps from fs to ts: its boards, sum, key and square.
template <std::int32_t K>
static void shiftMan(std::int32_t slot, std::int32_t fs, std::int32_t ts) {
    constexpr std::int32_t side = K < 6 ? white : black;
    const Bitboard fromTo = bitOf[fs] | bitOf[ts];
    occupancy(side) ^= fromTo;
    kindBoard(K) ^= fromTo;
    positional[side] += pieceSquare[K][ts] - pieceSquare[K][fs];
    hashPtr ^= pieceKeys[K][fs] ^ pieceKeys[K][ts];
    pieces[slot].square = ts;
}

// --- Movers -----------------------------------------------------------------------------------
template <std::int32_t K>
static void makePlain(const Move* m) {
    const std::int32_t fs = m->fs, ts = m->ts, slot = board[fs];
    shiftMan<K>(slot, fs, ts);
    curPly[1].fifty = curPly->fifty + 1;
    finishWithCapture(fs, ts, slot, board[ts]);
}

// A pawn that has not promoted; Code is its type before the move.
template <std::int32_t Code>
static void makePawn(const Move* m) {
    constexpr bool isWhite = Code < bPawn7;
    constexpr std::int32_t K = isWhite ? wPawn : bPawn;
    const std::int32_t fs = m->fs, ts = m->ts, slot = board[fs];
    PlyRecord* rec = curPly;
    shiftMan<K>(slot, fs, ts);
    pawnPtr ^= pieceKeys[K][fs] ^ pieceKeys[K][ts];
    rec[1].fifty = 0;
    std::int32_t victim = board[ts];
    if constexpr (Code == wPawn2 || Code == bPawn7) {
        const bool doubleStep = isWhite ? ts > 23 : ts < 40;
        if constexpr (isWhite) pieces[slot].type = doubleStep ? wPawn4 : wPawn3;
        else pieces[slot].type = doubleStep ? bPawn5 : bPawn6;
        if (doubleStep) {
            const std::int32_t ep = isWhite ? ts - 8 : ts + 8;
            rec[1].epSquare = ep;
            hashPtr ^= epKeys[ep];
        }
    } else {
        pieces[slot].type = Code + 1;
    }
    if constexpr (Code == wPawn5 || Code == bPawn4) {
        if (ts == rec->epSquare) {
            // The victim lies beside the destination; it keeps a marked type until restored.
            rec->move.t = isWhite ? wPawnEp : bPawnEp;
            const std::int32_t at = isWhite ? ts - 8 : ts + 8;
            victim = board[at];
            board[at] = emptySlot;
            pieces[victim].type = isWhite ? bPawnEp : wPawnEp;
        }
    }
    finishWithCapture(fs, ts, slot, victim);
}

// Promotion flags to the piece offset from the pawn's kind: rook, bishop, knight only when asked
// for exactly, a queen otherwise.
static constexpr std::array<std::int32_t, 16> promotionOffset = {4, 4, 3, 4, 2, 4, 4, 4,
                                                                 1, 4, 4, 4, 4, 4, 4, 4};

template <std::int32_t Side>
static void makePromotion(const Move* m) {
    constexpr std::int32_t pawnKind = Side == white ? wPawn : bPawn;
    const std::int32_t fs = m->fs, ts = m->ts, slot = board[fs];
    kindBoard(pawnKind) &= clearBit[fs];
    --pieceCount[pawnKind];
    occupancy(Side) ^= bitOf[fs] | bitOf[ts];
    PieceRecord& p = pieces[slot];
    p.square = ts;
    positional[Side] -= pieceSquare[pawnKind][fs];
    hashPtr ^= pieceKeys[pawnKind][fs];
    pawnPtr ^= pieceKeys[pawnKind][fs];
    curPly[1].fifty = 0;
    curPly->move.f = m->f;
    const std::int32_t offset = promotionOffset[(m->f & promoMask) >> 3];
    const std::int32_t kind = pawnKind + offset;
    material[Side] += pieceValue[kind] - pieceValue[pawnKind];
    kindBoard(kind) |= bitOf[ts];
    p.type = (Side == white ? wPawnEp : bPawnEp) + offset;
    p.kind = kind;
    p.value = pieceValue[kind];
    p.pst = pieceSquare[kind];
    p.keys = pieceKeys[kind];
    hashPtr ^= pieceKeys[kind][ts];
    positional[Side] += pieceSquare[kind][ts];
    ++pieceCount[kind];
    finishWithCapture(fs, ts, slot, board[ts]);
}

// Castling changes only this wing's castling key in the signature, not the men's square keys.
template <std::int32_t I>
static void makeCastle(const Move*) {
    constexpr const CastleGeometry& c = castling[I];
    constexpr std::int32_t kingKind = c.side == white ? wKing : bKing;
    constexpr std::int32_t rookKind = c.side == white ? wRook : bRook;
    const std::int32_t rook = castleRookSlot[c.rookIndex];
    hashPtr ^= castleKeys[c.keyIndex];
    kindBoard(rookKind) ^= bitOf[c.corner] | bitOf[c.rookTo];
    kindBoard(kingKind) = bitOf[c.kingTo];
    occupancy(c.side) ^= bitOf[c.kingSquare] | bitOf[c.kingTo] | bitOf[c.corner] | bitOf[c.rookTo];
    positional[c.side] += pieceSquare[kingKind][c.kingTo] - pieceSquare[kingKind][c.kingSquare] +
                          pieceSquare[rookKind][c.rookTo] - pieceSquare[rookKind][c.corner] +
                          c.bonus;
    board[c.kingTo] = c.kingSlot;
    board[c.rookTo] = rook;
    board[c.kingSquare] = board[c.corner] = emptySlot;
    pieces[c.kingSlot].square = c.kingTo;
    pieces[rook].square = c.rookTo;
    Bitboard& set = slotSet(c.side);
    savedCastleSlots[c.side] = set & c.sideSlots;
    set &= ~c.sideSlots;
    curPly[1].fifty = curPly->fifty + 1;  // no capture, no pawn move: the fifty-move count goes on
    finishMove();
}

static void makeNull(const Move*) {
    curPly[1].moveStart = curPly->moveStart;
    finishMove();
}

// Codes that are never made (a captured pawn's mark, the king tests). Should one arrive anyway, it
// is recorded and played as a null move, so that its take back stays the exact inverse.
static void makeNever(const Move* m) {
    assert(!"a code that is never made");
    curPly->move.t = emptyType;
    makeNull(m);
}

// --- Victims ------------------------------------------------------------------------------------
template <std::int32_t K>
static void removeMan(std::int32_t victim) {
    constexpr std::int32_t side = K < 6 ? white : black;
    const std::int32_t q = pieces[victim].square;
    curPly->captured = victim;
    kindBoard(K) &= clearBit[q];
    occupancy(side) &= clearBit[q];
    slotSet(side) &= clearBit[victim];
    material[side] -= pieces[victim].value;
    positional[side] -= pieceSquare[K][q];
    --pieceCount[K];
    hashPtr ^= pieceKeys[K][q];
    if constexpr (K == wPawn || K == bPawn) pawnPtr ^= pieceKeys[K][q];
    curPly[1].fifty = 0;
}

static void removeNothing(std::int32_t) {}

// --- The tables: by the mover's code, and by the victim's code ------------------------------
extern constexpr std::array<MakeHandler, typeCodeCount> makeHandler =
    handlerTable<MakeHandler>(makePawn<wPawn2>,      //  0 white pawn, rank 2
                              makePawn<wPawn3>,      //  1 white pawn, rank 3
                              makePawn<wPawn4>,      //  2 white pawn, rank 4
                              makePawn<wPawn5>,      //  3 white pawn, rank 5
                              makePawn<wPawn6>,      //  4 white pawn, rank 6
                              makePromotion<white>,  //  5 white pawn, rank 7
                              makeNever,             //  6 white pawn taken en passant
                              makePlain<wKnight>,    //  7 white knight
                              makePlain<wBishop>,    //  8 white bishop
                              makePlain<wRook>,      //  9 white rook
                              makePlain<wQueen>,     // 10 white queen
                              makePlain<wKing>,      // 11 white king
                              makeNever,             // 12 white king-capture test
                              makeCastle<0>,         // 13 white king-side castling
                              makeCastle<1>,         // 14 white queen-side castling
                              makePawn<bPawn7>,      // 15 black pawn, rank 7
                              makePawn<bPawn6>,      // 16 black pawn, rank 6
                              makePawn<bPawn5>,      // 17 black pawn, rank 5
                              makePawn<bPawn4>,      // 18 black pawn, rank 4
                              makePawn<bPawn3>,      // 19 black pawn, rank 3
                              makePromotion<black>,  // 20 black pawn, rank 2
                              makeNever,             // 21 black pawn taken en passant
                              makePlain<bKnight>,    // 22 black knight
                              makePlain<bBishop>,    // 23 black bishop
                              makePlain<bRook>,      // 24 black rook
                              makePlain<bQueen>,     // 25 black queen
                              makePlain<bKing>,      // 26 black king
                              makeNever,             // 27 black king-capture test
                              makeCastle<2>,         // 28 black king-side castling
                              makeCastle<3>,         // 29 black queen-side castling
                              makeNull               // 30 null move
    );
extern constexpr std::array<RemoveHandler, typeCodeCount> removeHandler =
    handlerTable<RemoveHandler>(removeMan<wPawn>,    //  0 white pawn, rank 2
                                removeMan<wPawn>,    //  1 white pawn, rank 3
                                removeMan<wPawn>,    //  2 white pawn, rank 4
                                removeMan<wPawn>,    //  3 white pawn, rank 5
                                removeMan<wPawn>,    //  4 white pawn, rank 6
                                removeMan<wPawn>,    //  5 white pawn, rank 7
                                removeMan<wPawn>,    //  6 white pawn taken en passant
                                removeMan<wKnight>,  //  7 white knight
                                removeMan<wBishop>,  //  8 white bishop
                                removeMan<wRook>,    //  9 white rook
                                removeMan<wQueen>,   // 10 white queen
                                removeNothing,       // 11 white king: never captured
                                removeNothing,       // 12 white king-capture test
                                removeNothing,       // 13 white king-side castling
                                removeNothing,       // 14 white queen-side castling
                                removeMan<bPawn>,    // 15 black pawn, rank 7
                                removeMan<bPawn>,    // 16 black pawn, rank 6
                                removeMan<bPawn>,    // 17 black pawn, rank 5
                                removeMan<bPawn>,    // 18 black pawn, rank 4
                                removeMan<bPawn>,    // 19 black pawn, rank 3
                                removeMan<bPawn>,    // 20 black pawn, rank 2
                                removeMan<bPawn>,    // 21 black pawn taken en passant
                                removeMan<bKnight>,  // 22 black knight
                                removeMan<bBishop>,  // 23 black bishop
                                removeMan<bRook>,    // 24 black rook
                                removeMan<bQueen>,   // 25 black queen
                                removeNothing,       // 26 black king: never captured
                                removeNothing,       // 27 black king-capture test
                                removeNothing,       // 28 black king-side castling
                                removeNothing,       // 29 black queen-side castling
                                removeNothing        // 30 empty square
    );

// The position reached has no en passant square unless the move is a double step, which sets it:
// no record is trusted to hold the square of an earlier line.
void makeMove(const Move* m) {
    PlyRecord* rec = curPly;
    rec[1].epSquare = noSquare;
    rec->captured = emptySlot;
    rec->savedHashPtr = hashPtr;
    rec->savedPawnPtr = pawnPtr;
    rec->move.fs = m->fs;
    rec->move.ts = m->ts;
    rec->move.t = m->t;
    rec->move.f = 0;
    assert(m->t < typeCodeCount);
    makeHandler[m->t](m);
}
