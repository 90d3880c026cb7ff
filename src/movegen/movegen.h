// movegen/movegen.h: move generation, capture generation, make, take back, attack tests, move text.
#pragma once
#include <type_traits>

#include "core/core.h"

// --- Tuning -----------------------------------------------------------------------------------
constexpr std::int32_t castleShortBonus = 40;     // positional credit for castling king side
constexpr std::int32_t listQueenBonus = 950;      // move list: queen promotion entry
constexpr std::int32_t listKnightBonus = 220;     // move list: knight promotion entry
constexpr std::int32_t captureQueenBonus = 800;   // capture list: queen promotion entry
constexpr std::int32_t captureKnightBonus = 190;  // capture list: knight promotion entry

// genMoves and genCaptures: the side to move can take the king, so the last move was illegal.
constexpr std::int32_t kingCapturable = 2;

// --- Castling-right bookkeeping (each search thread's own) ---------------------------
// [white], [black]: slots lost by a king move or castling
extern thread_local constinit Bitboard savedCastleSlots[2];
// per marker 31..36: the t the marker replaced
extern thread_local constinit std::int32_t savedMarkedType[6];

// --- Per-side handles for handlers generated per side (index white = 0, black = 1) ----------
// live slots
inline Bitboard& slotSet(std::int32_t side) { return side == white ? whiteSet : blackSet; }
// men's squares
inline Bitboard& occupancy(std::int32_t side) { return side == white ? whiteAll : blackAll; }
// the king
inline Bitboard& kingBoard(std::int32_t side) { return side == white ? whiteKing : blackKing; }

// --- Castling geometry, by castling index (code 13, 14, 28, 29 -> 0, 1, 2, 3) ----------------
struct CastleGeometry {
    std::int32_t code;        // type code of the castling pseudo-man
    std::int32_t side;        // white or black
    std::int32_t castleSlot;  // 26, 27, 58 or 59
    std::int32_t kingSquare;  // e1 or e8
    std::int32_t kingSlot;    // 23 or 55
    std::int32_t kingTo;      // the king's destination
    std::int32_t corner;      // the rook's start square
    std::int32_t rookTo;      // the rook's destination
    std::int32_t rookIndex;   // index into castleRookSlot
    std::int32_t keyIndex;    // index into castleKeys
    Bitboard between;         // squares between king and rook that must be empty
    std::int32_t path[3];     // king squares that must not be attacked, in test order
    std::int32_t kingMarker;  // marker for the king having left home
    std::int32_t rookMarker;  // marker for the rook having left its corner
    std::int32_t bonus;       // positional credit of this castling
    Bitboard sideSlots;       // both castling slots of the side
};
inline constexpr Bitboard whiteCastleSlots = slotBit(whiteShortSlot) | slotBit(whiteLongSlot);
inline constexpr Bitboard blackCastleSlots = slotBit(blackShortSlot) | slotBit(blackLongSlot);
// Squares: e1 4, g1 6, h1 7, f1 5, c1 2, a1 0, d1 3, b1 1; e8 60, g8 62, h8 63, f8 61, c8 58,
// a8 56, d8 59, b8 57.
// clang-format off
inline constexpr std::array<CastleGeometry, 4> castling = {{
    {.code = wCastleShort, .side = white, .castleSlot = whiteShortSlot, .kingSquare = 4,
     .kingSlot = whiteKingSlot, .kingTo = 6, .corner = 7, .rookTo = 5, .rookIndex = 3,
     .keyIndex = 0, .between = slotBit(5) | slotBit(6), .path = {4, 5, 6},
     .kingMarker = markWhiteKing, .rookMarker = markWhiteH1, .bonus = castleShortBonus,
     .sideSlots = whiteCastleSlots},
    {.code = wCastleLong, .side = white, .castleSlot = whiteLongSlot, .kingSquare = 4,
     .kingSlot = whiteKingSlot, .kingTo = 2, .corner = 0, .rookTo = 3, .rookIndex = 2,
     .keyIndex = 1, .between = slotBit(1) | slotBit(2) | slotBit(3), .path = {4, 3, 2},
     .kingMarker = markWhiteKing, .rookMarker = markWhiteA1, .bonus = 0,
     .sideSlots = whiteCastleSlots},
    {.code = bCastleShort, .side = black, .castleSlot = blackShortSlot, .kingSquare = 60,
     .kingSlot = blackKingSlot, .kingTo = 62, .corner = 63, .rookTo = 61, .rookIndex = 1,
     .keyIndex = 2, .between = slotBit(61) | slotBit(62), .path = {60, 61, 62},
     .kingMarker = markBlackKing, .rookMarker = markBlackH8, .bonus = castleShortBonus,
     .sideSlots = blackCastleSlots},
    {.code = bCastleLong, .side = black, .castleSlot = blackLongSlot, .kingSquare = 60,
     .kingSlot = blackKingSlot, .kingTo = 58, .corner = 56, .rookTo = 59, .rookIndex = 0,
     .keyIndex = 3, .between = slotBit(57) | slotBit(58) | slotBit(59), .path = {60, 59, 58},
     .kingMarker = markBlackKing, .rookMarker = markBlackA8, .bonus = 0,
     .sideSlots = blackCastleSlots},
}};
// clang-format on

// --- Handler tables (one row per type code; make/take back/validation sit in the same order) --
// Builds a handler table from its rows. A row missing leaves the table too short for its declared
// size, which does not compile, and a null row stops at the assertion, so every code provably has a
// handler (comparing the entries with null instead is no constant expression in sanitizer builds).
template <typename Handler, typename... Rows>
consteval std::array<Handler, sizeof...(Rows)> handlerTable(Rows... rows) {
    static_assert(!(std::is_null_pointer_v<Rows> || ...), "every code needs a handler");
    return {rows...};
}

using GenHandler = std::int32_t (*)(std::int32_t slot);  // 0, or 2 when the king can be taken
using MakeHandler = void (*)(const Move* m);             // by the mover's code
using RemoveHandler = void (*)(std::int32_t victim);     // by the captured man's code
using TakeHandler = void (*)();                          // by the stored t, markers included
using RestoreHandler = void (*)(std::int32_t victim);    // by the captured man's code
using ValidHandler = std::int32_t (*)(const Move* m);    // 1 when the stored move is playable

extern const std::array<GenHandler, typeCodeCount> genHandler;          // destination sets
extern const std::array<GenHandler, typeCodeCount> captureHandler;      // capture list entries
extern const std::array<MakeHandler, typeCodeCount> makeHandler;        // play a move
extern const std::array<RemoveHandler, typeCodeCount> removeHandler;    // take a victim off
extern const std::array<TakeHandler, storedCodeCount> takeHandler;      // undo a move
extern const std::array<RestoreHandler, typeCodeCount> restoreHandler;  // put a victim back
extern const std::array<ValidHandler, typeCodeCount> validHandler;      // check a stored move

// --- Move text read in ------------------------------------------------------------------------
// A move in coordinate notation, as interfaces and the console type it: "e2e4", "e7e8n", castling
// as the king's move "e1g1".
struct MoveText {
    std::int32_t from, to;   // the two squares
    std::uint8_t promotion;  // the flag of a letter q, r, b or n; 0 without one: a pawn that
                             // reaches the last rank then becomes a queen, as the make has it
};
constexpr std::int32_t textNoMove = 0;  // readMoveText: the text does not begin with two squares
constexpr std::int32_t textMove = 1;    // two squares, then nothing or one promotion letter
constexpr std::int32_t textBadEnd = 2;  // two squares followed by anything else

// --- Functions ----------------------------------------------------------------------------
std::int32_t genMoves();  // destination sets + attackSet; 2 = king capturable
// scored list from the destination sets
void buildMoveList(Move* list, std::int32_t promotionPairs);
std::int32_t genCaptures();    // scored captures/promotions; 2 = king capturable
void makeMove(const Move* m);  // play a move, advance the ply
void takeBack();               // undo the last move
void takeBackGame();  // every move since the set-up position, each with its repetition entry
// side 1 white, 0 black attacks square
std::int32_t attacked(std::int32_t side, std::int32_t square);
std::int32_t inCheck(std::int32_t side);  // that side's king is attacked
std::int32_t validMove(const Move* m);    // stored move playable (pseudo-legal) here
// a listed move keeps the mover's king safe (made, tested, taken back)
bool isLegal(const Move* m);
void moveToText(const Move* m);                // coordinate text into word
void writeMoveText(const Move* m, char* out);  // the same into out (moveTextSize bytes)
std::int32_t readMoveText(const char* text, MoveText& out);  // coordinate text read; textMove etc.
void moveToSan(const Move* m, char* out);                    // SAN, with + or #, into out[8]
// A stored move (from the table, a file) is one of the legal moves here: generated for the man
// on its square with its code, and keeping the mover's king safe. Leaves no trace, as moveToSan.
bool isListedLegal(const Move* m);
bool hasLegalMove();  // the side to move has a legal move (else mate or stalemate); no trace
std::uint64_t perft(std::int32_t depth);  // legal move paths of the given depth
void perftCommand(std::int32_t depth);    // per-root-move counts and the total, printed

// The squares of a pawn's push set it can step to: those before the first occupied one (every one
// when none is). Generation and validation both use it; neither side's rule needs a branch.
template <std::int32_t Side>
inline Bitboard openSteps(Bitboard push, Bitboard occupied) {
    const Bitboard blockers = push & occupied;
    if constexpr (Side == white) return push & ((blockers & (0 - blockers)) - 1);
    else return push & aboveBlocker[highestBit(blockers)];
}
