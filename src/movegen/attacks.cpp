// movegen/attacks.cpp: attack and check tests, validation of stored moves, and move text.
#include "movegen/movegen.h"

#include <cstdio>

// --- Attack tests -------------------------------------------------------------------------------
// Does a slider among the candidates see the square along its line (nothing between them)?
static bool sliderSees(Bitboard candidates, std::int32_t square, Bitboard all) {
    for (; candidates; candidates &= candidates - 1) {
        if (!(lineBetween[square][lowestBit(candidates)] & all)) return true;
    }
    return false;
}

// Side is the per-side index of the attackers.
template <std::int32_t Side>
static std::int32_t attackedBy(std::int32_t square) {
    constexpr bool isWhite = Side == white;
    if ((isWhite ? whitePawns & blackPawnCaptures[square] : blackPawns & whitePawnCaptures[square]))
        return 1;
    if ((isWhite ? whiteKnights : blackKnights) & knightAttacks[square]) return 1;
    if ((isWhite ? whiteKing : blackKing) & kingAttacks[square]) return 1;
    const Bitboard all = whiteAll | blackAll;
    const Bitboard queens = isWhite ? whiteQueens : blackQueens;
    if (sliderSees((queens | (isWhite ? whiteBishops : blackBishops)) & bishopAttacks[square],
                   square, all))
        return 1;
    if (sliderSees((queens | (isWhite ? whiteRooks : blackRooks)) & rookAttacks[square], square,
                   all))
        return 1;
    return 0;
}

std::int32_t attacked(std::int32_t side, std::int32_t square) {
    return side ? attackedBy<white>(square) : attackedBy<black>(square);
}

std::int32_t inCheck(std::int32_t side) {
    return side == whiteToMove ? attacked(blackToMove, lowestBit(whiteKing))
                               : attacked(whiteToMove, lowestBit(blackKing));
}

// --- Validation ----------------------------------------------------------------------------------
// Side is the per-side index of the mover; the man on fs must carry exactly the stored code.
template <std::int32_t Side>
static bool ownsMan(const Move* m) {
    return pieces[board[m->fs]].type == m->t && sideToMove == toMoveOf(Side);
}

// ts is free for a piece: not an own man and not the enemy king.
template <std::int32_t Side>
static bool pieceTarget(std::int32_t ts) {
    return !((occupancy(Side) | kingBoard(otherSide(Side))) & bitOf[ts]);
}

template <std::int32_t Side>
static std::int32_t validPawn(const Move* m) {
    if (!ownsMan<Side>(m)) return 0;
    const std::int32_t fs = m->fs;
    const Bitboard all = whiteAll | blackAll, to = bitOf[m->ts];
    Bitboard steps, hits;
    if constexpr (Side == white) {
        steps = openSteps<white>(whitePawnPush[fs], all);
        hits = whitePawnCaptures[fs] & (blackAll | bitOf[curPly->epSquare]) & ~blackKing;
    } else {
        steps = openSteps<black>(blackPawnPush[fs], all);
        hits = blackPawnCaptures[fs] & (whiteAll | bitOf[curPly->epSquare]) & ~whiteKing;
    }
    return ((steps | hits) & to) ? 1 : 0;
}

template <std::int32_t Side>
static std::int32_t validKnight(const Move* m) {
    return ownsMan<Side>(m) && (knightAttacks[m->fs] & bitOf[m->ts]) && pieceTarget<Side>(m->ts);
}

template <std::int32_t Side>
static std::int32_t validKing(const Move* m) {
    return ownsMan<Side>(m) && (kingAttacks[m->fs] & bitOf[m->ts]) && pieceTarget<Side>(m->ts);
}

// Only the line between the squares is tested, not whether it suits the piece.
template <std::int32_t Side>
static std::int32_t validSlider(const Move* m) {
    if (!ownsMan<Side>(m) || !pieceTarget<Side>(m->ts)) return 0;
    const std::int32_t d = directionOf(m->ts, m->fs);
    return d >= 0 && nearestOnRay(d, m->ts, whiteAll | blackAll) == m->fs;
}

// Any rook of the side on the corner will do here, as long as the castling slot is live.
template <std::int32_t I>
static std::int32_t validCastle(const Move*) {
    constexpr const CastleGeometry& c = castling[I];
    constexpr std::int32_t toMove = toMoveOf(c.side);
    const Bitboard rooks = c.side == white ? whiteRooks : blackRooks;
    if (!(slotSet(c.side) & bitOf[c.castleSlot]) || sideToMove != toMove) return 0;
    if (!(kingBoard(c.side) & bitOf[c.kingSquare]) || !(rooks & bitOf[c.corner])) return 0;
    if ((whiteAll | blackAll) & c.between) return 0;
    const std::int32_t attacker = toMoveOf(otherSide(c.side));
    return !attacked(attacker, c.path[0]) && !attacked(attacker, c.path[1]) &&
           !attacked(attacker, c.path[2]);
}

static std::int32_t validNever(const Move*) { return 0; }

extern constexpr std::array<ValidHandler, typeCodeCount> validHandler =
    handlerTable<ValidHandler>(validPawn<white>,    //  0 white pawn, rank 2
                               validPawn<white>,    //  1 white pawn, rank 3
                               validPawn<white>,    //  2 white pawn, rank 4
                               validPawn<white>,    //  3 white pawn, rank 5
                               validPawn<white>,    //  4 white pawn, rank 6
                               validPawn<white>,    //  5 white pawn, rank 7
                               validPawn<white>,    //  6 white pawn taken en passant
                               validKnight<white>,  //  7 white knight
                               validSlider<white>,  //  8 white bishop
                               validSlider<white>,  //  9 white rook
                               validSlider<white>,  // 10 white queen
                               validKing<white>,    // 11 white king
                               validNever,          // 12 white king-capture test
                               validCastle<0>,      // 13 white king-side castling
                               validCastle<1>,      // 14 white queen-side castling
                               validPawn<black>,    // 15 black pawn, rank 7
                               validPawn<black>,    // 16 black pawn, rank 6
                               validPawn<black>,    // 17 black pawn, rank 5
                               validPawn<black>,    // 18 black pawn, rank 4
                               validPawn<black>,    // 19 black pawn, rank 3
                               validPawn<black>,    // 20 black pawn, rank 2
                               validPawn<black>,    // 21 black pawn taken en passant
                               validKnight<black>,  // 22 black knight
                               validSlider<black>,  // 23 black bishop
                               validSlider<black>,  // 24 black rook
                               validSlider<black>,  // 25 black queen
                               validKing<black>,    // 26 black king
                               validNever,          // 27 black king-capture test
                               validCastle<2>,      // 28 black king-side castling
                               validCastle<3>,      // 29 black queen-side castling
                               validNever           // 30 empty square, null move
    );

// Stored moves come from files and tables: squares off the board are refused before any lookup.
std::int32_t validMove(const Move* m) {
    if (m->t >= typeCodeCount || m->fs > 63 || m->ts > 63) return 0;
    return validHandler[m->t](m);
}

// The king test alone, with no generation: it leaves no trace, not even the castling rights a
// generation of the reply would settle.
bool isLegal(const Move* m) {
    makeMove(m);
    const bool legal = !inCheck(1 - sideToMove);
    takeBack();
    return legal;
}

// --- Move text -----------------------------------------------------------------------------------
void moveToText(const Move* m) { writeMoveText(m, word); }

void writeMoveText(const Move* m, char* out) {
    const char ff = static_cast<char>('a' + (m->fs & 7)), tf = static_cast<char>('a' + (m->ts & 7));
    const std::int32_t fr = (m->fs >> 3) + 1, tr = (m->ts >> 3) + 1;
    if (m->t == wPawn7 || m->t == bPawn2)
        std::snprintf(out, moveTextSize, "%c%d%c%d%c", ff, fr, tf, tr,
                      (m->f & promoKnight) ? 'n' : 'q');
    else std::snprintf(out, moveTextSize, "%c%d%c%d", ff, fr, tf, tr);
}

static bool isFileLetter(char c) { return c >= 'a' && c <= 'h'; }
static bool isRankDigit(char c) { return c >= '1' && c <= '8'; }

static std::uint8_t promotionOfLetter(char c) {
    switch (c) {
        case 'q': return promoQueen;
        case 'r': return promoRook;
        case 'b': return promoBishop;
        case 'n': return promoKnight;
        default: return 0;
    }
}

// Only small letters: the console lowers its words, and the protocols write moves that way.
std::int32_t readMoveText(const char* text, MoveText& out) {
    if (!isFileLetter(text[0]) || !isRankDigit(text[1]) || !isFileLetter(text[2]) ||
        !isRankDigit(text[3]))
        return textNoMove;
    out.from = (text[1] - '1') * 8 + (text[0] - 'a');
    out.to = (text[3] - '1') * 8 + (text[2] - 'a');
    out.promotion = promotionOfLetter(text[4]);
    if (text[4] == '\0') return textMove;
    return out.promotion != 0 && text[5] == '\0' ? textMove : textBadEnd;
}
