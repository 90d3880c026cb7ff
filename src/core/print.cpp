// core/print.cpp: the console board diagram, and the debug check of the incremental state.
#include "core/core.h"

#include <cstdio>

void printBoard() {
    static constexpr char letters[] = "PPPPPPPNBRQK???pppppppnbrqk???.";
    std::printf("\n");
    for (std::int32_t rank = 7; rank >= 0; --rank) {
        for (std::int32_t file = 0; file < 8; ++file)
            std::printf(" %c ", letters[pieces[board[rank * 8 + file]].type]);
        std::printf("\n");
    }
    std::printf("hashPtr = %llx\n", static_cast<unsigned long long>(hashPtr));
    std::printf("pawnPtr = %llx\n", static_cast<unsigned long long>(pawnPtr));
}

// Everything make and take back keep incrementally, recomputed from the board. The castling bonus
// is part of positional but not of a recomputation, so positional is not compared here, and
// castling moves leave hashPtr different from a recomputation, so only pawnPtr is recomputed.
bool stateOk() {
    Bitboard all[2] = {0, 0}, kinds[12] = {};
    std::int32_t count[12] = {}, mat[2] = {0, 0};
    std::uint64_t pawns = (ply & 1) ? sideKey : 0;
    for (std::int32_t s = 0; s < 64; ++s) {
        const std::int32_t slot = board[s];
        if (slot == emptySlot) continue;
        const PieceRecord& p = pieces[slot];
        if (p.square != s || p.kind < 0 || p.kind > 11) return false;
        const std::int32_t side = p.kind >= 6;
        if (!(((side ? blackSet : whiteSet) >> slot) & 1)) return false;
        all[side] |= bitOf[s];
        kinds[p.kind] |= bitOf[s];
        ++count[p.kind];
        mat[side] += p.value;
        if (p.kind == wPawn || p.kind == bPawn) pawns ^= pieceKeys[p.kind][s];
    }
    if (all[0] != whiteAll || all[1] != blackAll) return false;
    for (std::int32_t k = 0; k < 12; ++k)
        if (kinds[k] != *kindBoard[k] || count[k] != pieceCount[k]) return false;
    return mat[0] == material[white] && mat[1] == material[black] && pawns == pawnPtr;
}
