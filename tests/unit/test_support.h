// tests/unit/test_support.h: what the module suites share: square names, position set-up, and one
// snapshot of the whole game state with a readable comparison.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/core.h"

// A square from its name: "e4" is 28.
inline std::int32_t sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// The set of the named squares.
inline Bitboard squares(std::initializer_list<const char*> names) {
    Bitboard set = 0;
    for (const char* n : names) set |= bitOf[sq(n)];
    return set;
}

// Set up a FEN position as setboard does; loadFen's result (fenRejected: nothing changed).
inline std::int32_t setUpFen(const char* fen) {
    const std::int32_t result = loadFen(fen);
    if (result != fenRejected) initPosition();
    return result;
}

// Set up a FEN position that must be accepted.
inline void setUp(const char* fen) { ASSERT_NE(setUpFen(fen), fenRejected) << fen; }

// The game state that moves, take backs, searches and refused commands must leave as it was.
struct Snapshot {
    PieceRecord pieces[64];
    std::int32_t board[64];
    Bitboard sets[2], boards[14];
    std::int32_t count[12], material[2], positional[2], rookSlots[4];
    std::int32_t side, ply, epHere, fifty;
    const PlyRecord* cur;
    std::uint64_t hash, pawn;
    RepEntry rep[repTableSize];
    MoveWord gameMoves[8];  // the first moves of the game, castling markers included
};

inline Snapshot snapshot() {
    Snapshot s;
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.pieces, pieces, sizeof pieces);
    std::memcpy(s.board, board, sizeof board);
    s.sets[white] = whiteSet;
    s.sets[black] = blackSet;
    for (std::int32_t k = 0; k < 12; ++k) s.boards[k] = kindBoard(k);
    s.boards[12] = whiteAll;
    s.boards[13] = blackAll;
    std::memcpy(s.count, pieceCount, sizeof pieceCount);
    std::memcpy(s.material, material, sizeof material);
    std::memcpy(s.positional, positional, sizeof positional);
    std::memcpy(s.rookSlots, castleRookSlot, sizeof castleRookSlot);
    s.side = sideToMove;
    s.ply = ply;
    s.epHere = curPly->epSquare;
    s.fifty = curPly->fifty;
    s.cur = curPly;
    s.hash = hashPtr;
    s.pawn = pawnPtr;
    std::memcpy(s.rep, repTable, sizeof repTable);
    for (std::int32_t i = 0; i < ply && i < 8; ++i) s.gameMoves[i] = packMove(plyStack[i].move);
    return s;
}

// What a comparison leaves out: a search rebuilds the piece-square tables, so the positional
// sums it leaves behind are those of the new tables.
enum class Compare { everything, withoutPositional };

// The names of the fields that differ, empty when the states agree.
inline std::string differences(const Snapshot& a, const Snapshot& b,
                               Compare what = Compare::everything) {
    std::string out;
    auto check = [&out](bool same, const char* name) {
        if (!same) out += std::string(name) + " ";
    };
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    check(same(a.board, b.board), "board");
    check(same(a.pieces, b.pieces), "pieces");
    check(same(a.sets, b.sets), "slot sets");
    check(same(a.boards, b.boards), "bitboards");
    check(same(a.count, b.count), "pieceCount");
    check(same(a.material, b.material), "material");
    check(what == Compare::withoutPositional || same(a.positional, b.positional), "positional");
    check(same(a.rookSlots, b.rookSlots), "castleRookSlot");
    check(a.side == b.side && a.ply == b.ply && a.cur == b.cur, "side/ply/curPly");
    check(a.epHere == b.epHere, "epSquare");
    check(a.fifty == b.fifty, "fifty");
    check(a.hash == b.hash, "hashPtr");
    check(a.pawn == b.pawn, "pawnPtr");
    check(same(a.rep, b.rep), "repTable");
    check(same(a.gameMoves, b.gameMoves), "game moves");
    return out;
}
