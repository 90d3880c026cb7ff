// core/board.h: how the board is written down: the map of slots, kinds, type codes and marks, the
// shared aliases and engine-wide constants, the move, piece and ply records, and the bit scans.
//
// A map of the board state.
//
// Squares: a1 = 0, b1 = 1, ..., h8 = 63 (file = s & 7, rank = s >> 3); 64 = no square.
//
// Slots of the piece list (pieces[64]); board[s] holds the slot of the man on s, 31 when empty:
//     0..22   white men but the king, in set-up order: pawns, knights, bishops, rooks, queens
//     23      the white king, always
//     25      white king-capture test (type 12): generated after every real man, so the attack set
//             is complete when it looks whether the black king can be taken
//     26, 27  white king-side and queen-side castling (types 13, 14), on e1, live in whiteSet only
//             while that castling may still happen
//     31      the empty record: type 30, value 0
//     32..54  black men but the king, the same order
//     55      the black king, always
//     57      black king-capture test (type 27)
//     58, 59  black king-side and queen-side castling (types 28, 29), on e8
//     24, 28..30, 56, 60..63 are never used. A captured man keeps its record; only its bit leaves
//     whiteSet / blackSet.
//
// Kinds (PieceRecord::kind, the rows of pieceSquare and pieceKeys) and type codes (what a man
// moves like now; handler tables are indexed by it):
//     kind   white pawn 0, knight 1, bishop 2, rook 3, queen 4, king 5; black pawn 6 ... king 11
//     type   white pawn on rank 2..7: 0..5; white knight 7, bishop 8, rook 9, queen 10, king 11
//            black pawn on rank 7..2: 15..20; black knight 22, bishop 23, rook 24, queen 25,
//            king 26
//            12 / 27 king-capture tests, 13 14 / 28 29 castlings, 30 empty square and null move
// Marks in a stored move's t (a ply record's move, a learn record):
//     6 / 21  a white / black pawn's en passant capture; the pawn taken lies with that type too
//     31..36  castling rights the move cost: 31 white king left, 32 white h1 rook, 33 white a1
//             rook, 34 black king left, 35 black h8 rook, 36 black a8 rook; take back restores
//             the t the mark replaced (which may itself be a mark: a rook taking a rook costs two
//             rights)
//
// Sides: sideToMove is 1 for white and 0 for black; per-side pairs are indexed white = 0 and
// black = 1 (see sideIndex and toMoveOf below); engineMode 0 / 1 are the engine playing black /
// white, the same values as sideToMove, so "go" hands the engine sideToMove.
#pragma once
#include <array>
#include <cstdint>

// --- Shared aliases and engine-wide constants ------------------------------
using Bitboard = std::uint64_t;  // bit n = square n (a1 = 0 ... h8 = 63); slot sets: bit i = slot i
using MoveWord = std::uint32_t;  // fs | ts << 8 | t << 16 | f << 24

// A side is written two ways. As the side to move (sideToMove, the first two engineMode values,
// the side argument of attacked and inCheck) white is 1 and black 0; as the index of a per-side
// pair (material, positional, moveBonus, the per-side handles and templates) white is 0 and
// black 1. The two functions below convert; nothing else should.
constexpr std::int32_t white = 0;        // index of white's member in per-side pairs
constexpr std::int32_t black = 1;        // index of black's member in per-side pairs
constexpr std::int32_t whiteToMove = 1;  // sideToMove when white is to move
constexpr std::int32_t blackToMove = 0;  // and when black is
constexpr std::int32_t sideIndex(std::int32_t toMove) {
    return toMove == whiteToMove ? white : black;
}
constexpr std::int32_t toMoveOf(std::int32_t side) {
    return side == white ? whiteToMove : blackToMove;
}
constexpr std::int32_t otherSide(std::int32_t side) { return side == white ? black : white; }
constexpr std::int32_t noSquare = 64;   // "no square": empty bit scan, no en passant square
constexpr std::int32_t emptySlot = 31;  // slot of the empty record; every empty square points here
constexpr std::int32_t emptyType = 30;  // type code of an empty square; also the null move's t
constexpr std::int32_t emptyKind = 30;  // setupBoard value of an empty square
constexpr std::int32_t typeCodeCount = 31;  // type codes 0..30
// stored move types 0..36 (castling-right markers 31..36)
constexpr std::int32_t storedCodeCount = 37;
constexpr std::int32_t fullWindow = 40000;    // scores lie in [-fullWindow, fullWindow]
constexpr std::int32_t score16Limit = 32767;  // a score kept in 16 bits (tables, learn records)
constexpr std::int32_t mateBase = 32767;      // king capturable: mateBase - distance from the root
// a root move that leaves the own king attacked: -illegalScore
constexpr std::int32_t illegalScore = 32766;
// A game may run to 6,000 plies: more than ten times the longest game played over the board (269
// moves) and further than any interface lets a game run that applies the fifty-move rule.
constexpr std::int32_t gamePlyLimit = 6000;  // moves are refused once the game has this many plies
constexpr std::int32_t searchPlyRoom = 180;  // ply records a search may use, its root's included
// a whole game and a search
constexpr std::int32_t mainPlyStackSize = gamePlyLimit + searchPlyRoom;
// moves of all plies' lists, packed one after the other
constexpr std::int32_t moveStackSize = 32768;
constexpr std::int32_t pvSize = 40;             // moves kept in a ply record's principal variation
constexpr std::int32_t whiteKingSlot = 23;      // slot of the white king, always
constexpr std::int32_t blackKingSlot = 55;      // slot of the black king, always
constexpr std::int32_t whiteKingTestSlot = 25;  // white king-capture test, type 12
constexpr std::int32_t whiteShortSlot = 26;     // white king-side castling, type 13
constexpr std::int32_t whiteLongSlot = 27;      // white queen-side castling, type 14
constexpr std::int32_t blackKingTestSlot = 57;  // black king-capture test, type 27
constexpr std::int32_t blackShortSlot = 58;     // black king-side castling, type 28
constexpr std::int32_t blackLongSlot = 59;      // black queen-side castling, type 29
constexpr std::int32_t menPerSide = 23;         // men besides the king a side can hold
constexpr std::int32_t fiftyMoveLimit = 100;    // half-moves without a capture or a pawn move

// Promotion flags in a move's f byte.
constexpr std::uint8_t promoQueen = 0x08;
constexpr std::uint8_t promoRook = 0x10;
constexpr std::uint8_t promoBishop = 0x20;
constexpr std::uint8_t promoKnight = 0x40;
constexpr std::uint8_t promoMask = 0x78;

// Piece kinds: white pawn..king 0..5, black pawn..king 6..11.
// clang-format off
enum Kind : std::int32_t {
    wPawn, wKnight, wBishop, wRook, wQueen, wKing, bPawn, bKnight, bBishop, bRook, bQueen, bKing
};
// clang-format on
inline constexpr std::array<std::int32_t, 12> pieceValue = {100, 320, 340, 550, 1050, 2000,
                                                            100, 320, 340, 550, 1050, 2000};

// Type codes (what a man moves like now).
// clang-format off
enum TypeCode : std::int32_t {
    wPawn2, wPawn3, wPawn4, wPawn5, wPawn6, wPawn7, wPawnEp, wKnightT, wBishopT, wRookT, wQueenT,
    wKingT, wKingTest, wCastleShort, wCastleLong,
    bPawn7, bPawn6, bPawn5, bPawn4, bPawn3, bPawn2, bPawnEp, bKnightT, bBishopT, bRookT, bQueenT,
    bKingT, bKingTest, bCastleShort, bCastleLong,
    emptyCode
};
// clang-format on
// A castling's type code (a king-side or queen-side castling slot's).
constexpr bool isCastling(std::int32_t t) {
    return t == wCastleShort || t == wCastleLong || t == bCastleShort || t == bCastleLong;
}
// The type code of a man of a kind on a square, as set-up gives it: pawns by their rank.
constexpr std::int32_t typeCodeOf(std::int32_t kind, std::int32_t square) {
    constexpr std::int32_t whitePawnCodes[8] = {wPawn2, wPawn2, wPawn3, wPawn4,
                                                wPawn5, wPawn6, wPawn7, wPawn7};
    constexpr std::int32_t blackPawnCodes[8] = {bPawn2, bPawn2, bPawn3, bPawn4,
                                                bPawn5, bPawn6, bPawn7, bPawn7};
    constexpr std::int32_t pieceCodes[12] = {wPawn2, wKnightT, wBishopT, wRookT, wQueenT, wKingT,
                                             bPawn7, bKnightT, bBishopT, bRookT, bQueenT, bKingT};
    if (kind == wPawn) return whitePawnCodes[square >> 3];
    if (kind == bPawn) return blackPawnCodes[square >> 3];
    return pieceCodes[kind];
}
static_assert(typeCodeOf(wPawn, 12) == wPawn2 && typeCodeOf(bPawn, 52) == bPawn7);
static_assert(typeCodeOf(bPawn, 12) == bPawn2 && typeCodeOf(bQueen, 3) == bQueenT);

// Castling-right markers written over a stored move's t.
constexpr std::int32_t markWhiteKing = 31, markWhiteH1 = 32, markWhiteA1 = 33;
constexpr std::int32_t markBlackKing = 34, markBlackH8 = 35, markBlackA8 = 36;

// The bit of a slot in a slot set (or of a square in a bitboard), for tables built at compile time.
inline constexpr Bitboard slotBit(std::int32_t s) { return Bitboard{1} << s; }

// A score clamped into 16 bits.
constexpr std::int32_t clampScore16(std::int32_t s) {
    return s > score16Limit ? score16Limit : s < -score16Limit ? -score16Limit : s;
}

// --- Records -----------------------------------------------------------------
struct Move {
    std::uint8_t fs;     // from-square; for a castling the king's square
    std::uint8_t ts;     // to-square; for a castling the king's destination
    std::uint8_t t;      // type code of the moving man, or a marker (6, 21, 31..36) when stored
    std::uint8_t f;      // promotion flags (0x08 queen, 0x10 rook, 0x20 bishop, 0x40 knight)
    std::int32_t score;  // ordering score or search result
};
static_assert(sizeof(Move) == 8);

// The four move bytes as one word, and back.
constexpr MoveWord packMove(const Move& m) {
    return MoveWord{m.fs} | MoveWord{m.ts} << 8 | MoveWord{m.t} << 16 | MoveWord{m.f} << 24;
}
constexpr Move unpackMove(MoveWord w, std::int32_t score = 0) {
    return Move{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24), score};
}

struct PieceRecord {
    std::int32_t type;    // type code 0..30
    std::int32_t kind;    // kind 0..11
    std::int32_t value;   // material value (0 for the empty record)
    std::int32_t square;  // square the man stands on
    std::int32_t* pst;    // piece-square table of the man's kind
    std::uint64_t* keys;  // hash keys of the man's kind
};

struct PlyRecord {
    Move move;         // move made from this ply (score unused); f only for promotions
    MoveWord killer1;  // first killer
    MoveWord killer2;  // second killer
    Move* moveStart;   // first move of this ply's list; the list ends at the next record's
    Move* moveCur;     // move being tried by the picker
    Move pv[pvSize];   // principal variation from this ply
    const struct HashSlot* hashEntry;  // transposition slot found at this ply, or nullptr
    std::uint64_t savedHashPtr;        // hashPtr before the move made from this ply
    std::uint64_t savedPawnPtr;        // pawnPtr before that move
    std::int32_t captured;             // slot the move captured; 31 = none
    // square a pawn of the side to move may capture onto en passant; 64 none
    std::int32_t epSquare;
    std::int32_t staticEval;    // static evaluation here, side to move's view
    std::int32_t fifty;         // half-moves since the last capture or pawn move
    std::int32_t phase;         // move-picker phase
    std::int32_t movesTried;    // moves searched so far at this ply
    std::int32_t repIndex;      // slot of this position in repTable
    std::int32_t pvLength;      // number of moves in pv
    Bitboard attackSet;         // squares attacked by the side to move (own men included)
    Bitboard destinations[64];  // destination squares of each slot's pseudo-legal moves
    std::int32_t learnRecord;   // learn-file record reached at this ply by the book walk
    std::int8_t learnDepth;     // search depth behind the game move played from this ply
    std::int16_t learnScore;    // search score of that move
};

inline constexpr Move nullMove = {0, 0, emptyType, 0, 0};  // no move, and the search's null move

// --- Bit scans ------------------------------------------------------------------
// Lowest and highest set bit; 64 for an empty set.
inline std::int32_t lowestBit(Bitboard x) { return x ? __builtin_ctzll(x) : 64; }
inline std::int32_t highestBit(Bitboard x) { return x ? 63 - __builtin_clzll(x) : 64; }
// The highest set bit of x as a set, or bit 0 when x is empty: no branch, no table.
inline Bitboard highestBitOrFirst(Bitboard x) {
    return Bitboard{1} << (63 ^ __builtin_clzll(x | 1));
}
inline std::int32_t popCount(Bitboard x) { return __builtin_popcountll(x); }
