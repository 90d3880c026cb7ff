// core/stateok.cpp: the debug check of the board state, recomputed from the board and compared.
#include "core/core.h"

namespace {

constexpr std::int32_t lastWhiteMan = whiteKingSlot;  // white men hold slots 0..23
constexpr std::int32_t firstBlackMan = 32;            // black men hold slots 32..55

// The fixed records: the king tests, the castling pseudo-men on their king's square, the empty one.
bool pseudoMenOk() {
    struct Pseudo {
        std::int32_t slot, type, square, kind;
    };
    static constexpr Pseudo fixed[] = {
        {whiteKingTestSlot, wKingTest, 4, wKing},  {whiteShortSlot, wCastleShort, 4, wKing},
        {whiteLongSlot, wCastleLong, 4, wKing},    {blackKingTestSlot, bKingTest, 60, bKing},
        {blackShortSlot, bCastleShort, 60, bKing}, {blackLongSlot, bCastleLong, 60, bKing},
    };
    for (const Pseudo& p : fixed) {
        const PieceRecord& r = pieces[p.slot];
        if (r.type != p.type || r.square != p.square || r.kind != p.kind || r.value != 0)
            return false;
    }
    const PieceRecord& empty = pieces[emptySlot];
    if (empty.type != emptyType || empty.value != 0) return false;
    return (whiteSet & slotBit(whiteKingTestSlot)) && (blackSet & slotBit(blackKingTestSlot));
}

// A live man's record agrees with its kind, its square and its colour's slot range.
bool manOk(std::int32_t slot) {
    const PieceRecord& p = pieces[slot];
    if (p.kind < 0 || p.kind > 11 || p.square < 0 || p.square > 63) return false;
    const bool blackMan = p.kind >= bPawn;
    if (blackMan ? slot < firstBlackMan || slot > blackKingSlot : slot > lastWhiteMan) return false;
    if ((p.kind == wKing) != (slot == whiteKingSlot) ||
        (p.kind == bKing) != (slot == blackKingSlot))
        return false;
    if (board[p.square] != slot || p.type != typeCodeOf(p.kind, p.square)) return false;
    return p.value == pieceValue[p.kind] && p.pst == pieceSquare[p.kind] &&
           p.keys == pieceKeys[p.kind];
}

// A castling still open names a rook of its side (the rook may have left or been taken since the
// side last generated: the right is settled lazily, by the next generation).
bool castlingOk() {
    struct Right {
        Bitboard set;
        std::int32_t slot, rookIndex, rookKind;
    };
    const Right rights[] = {{whiteSet, whiteShortSlot, 3, wRook},
                            {whiteSet, whiteLongSlot, 2, wRook},
                            {blackSet, blackShortSlot, 1, bRook},
                            {blackSet, blackLongSlot, 0, bRook}};
    for (const Right& r : rights) {
        if (!(r.set & slotBit(r.slot))) continue;
        const std::int32_t rook = castleRookSlot[r.rookIndex];
        if (rook < 0 || rook > 63 || pieces[rook].kind != r.rookKind) return false;
    }
    return true;
}

}  // namespace

// Everything make and take back keep incrementally, recomputed from the board. The castling bonus
// is part of positional but not of a recomputation, so positional is not compared here, and
// castling moves leave hashPtr different from a recomputation, so only pawnPtr is recomputed.
bool stateOk() {
    if (!pseudoMenOk() || !castlingOk()) return false;
    Bitboard all[2] = {0, 0}, kinds[12] = {};
    std::int32_t count[12] = {}, mat[2] = {0, 0};
    std::uint64_t pawns = (ply & 1) ? sideKey : 0;
    for (std::int32_t s = 0; s < 64; ++s) {
        const std::int32_t slot = board[s];
        if (slot == emptySlot) continue;
        if (slot < 0 || slot > 63) return false;
        const PieceRecord& p = pieces[slot];
        if (p.square != s || p.kind < 0 || p.kind > 11) return false;
        const std::int32_t side = p.kind >= bPawn ? black : white;
        if (!((side == black ? blackSet : whiteSet) & slotBit(slot))) return false;
        all[side] |= bitOf[s];
        kinds[p.kind] |= bitOf[s];
        ++count[p.kind];
        mat[side] += p.value;
        if (p.kind == wPawn || p.kind == bPawn) pawns ^= pieceKeys[p.kind][s];
    }
    // Every live slot but the pseudo-men stands on the board, as the man its record describes.
    const Bitboard pseudo = slotBit(whiteKingTestSlot) | slotBit(whiteShortSlot) |
                            slotBit(whiteLongSlot) | slotBit(blackKingTestSlot) |
                            slotBit(blackShortSlot) | slotBit(blackLongSlot);
    for (Bitboard live = (whiteSet | blackSet) & ~pseudo; live; live &= live - 1)
        if (!manOk(lowestBit(live))) return false;
    if (all[white] != whiteAll || all[black] != blackAll) return false;
    for (std::int32_t k = 0; k < 12; ++k)
        if (kinds[k] != kindBoard(k) || count[k] != pieceCount[k]) return false;
    return mat[white] == material[white] && mat[black] == material[black] && pawns == pawnPtr;
}
