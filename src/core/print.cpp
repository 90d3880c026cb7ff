// core/print.cpp: the console board diagram and the position written as FEN.
#include "core/core.h"

#include <cstdio>

// Shows the current position as a diagram with both hash keys on standard output, or as FEN in a
// caller's buffer. Both walk the squares from rank 8 down, going from the slot number in board to
// the man's record in pieces. The other FEN fields come from the side to move, the castling slots
// and the current ply record.
void printBoard() {
    // Indexed by type code, which gives pawns seven codes a side; an empty square needs no test,
    // since emptySlot has a record too.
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

namespace {

// A castling right lasts while its king and its rook stand where they started: generation drops
// a lost right only when it next looks at the castling, so the set alone can still hold it.
bool castlingLasts(Bitboard set, std::int32_t castleSlot, std::int32_t kingSquare,
                   std::int32_t kingSlot, std::int32_t corner, std::int32_t rookIndex) {
    // Comparing slots, not kinds, means another rook that reaches the corner does not revive the
    // right.
    return (set & slotBit(castleSlot)) != 0 && board[kingSquare] == kingSlot &&
           board[corner] == castleRookSlot[rookIndex];
}

}  // namespace

void writeFen(char* out, std::int32_t size) {
    static constexpr char letters[] = "PNBRQKpnbrqk";
    char text[100];
    char* w = text;
    for (std::int32_t rank = 7; rank >= 0; --rank) {
        std::int32_t empty = 0;
        for (std::int32_t file = 0; file < 8; ++file) {
            const std::int32_t slot = board[rank * 8 + file];
            if (slot == emptySlot) {
                ++empty;
                continue;
            }
            // A lone man on the e-file gives 4, its letter, then 3 from the flush after the loop.
            if (empty > 0) *w++ = static_cast<char>('0' + empty);
            empty = 0;
            *w++ = letters[pieces[slot].kind];
        }
        if (empty > 0) *w++ = static_cast<char>('0' + empty);
        if (rank > 0) *w++ = '/';
    }
    *w++ = ' ';
    *w++ = sideToMove == whiteToMove ? 'w' : 'b';
    *w++ = ' ';
    const char* rightsStart = w;
    if (castlingLasts(whiteSet, whiteShortSlot, 4, whiteKingSlot, 7, 3)) *w++ = 'K';
    if (castlingLasts(whiteSet, whiteLongSlot, 4, whiteKingSlot, 0, 2)) *w++ = 'Q';
    if (castlingLasts(blackSet, blackShortSlot, 60, blackKingSlot, 63, 1)) *w++ = 'k';
    if (castlingLasts(blackSet, blackLongSlot, 60, blackKingSlot, 56, 0)) *w++ = 'q';
    if (w == rightsStart) *w++ = '-';
    *w++ = ' ';
    if (curPly->epSquare == noSquare) {
        *w++ = '-';
    } else {
        *w++ = static_cast<char>('a' + (curPly->epSquare & 7));
        *w++ = static_cast<char>('1' + (curPly->epSquare >> 3));
    }
    // With loadFen's base of 3 for Black to move, ply 0 gives 3 / 2 = 1 and ply 1 gives 4 / 2 = 2.
    std::snprintf(w, sizeof text - static_cast<std::size_t>(w - text), " %d %d", curPly->fifty,
                  (ply + moveNumberBase) / 2);
    std::snprintf(out, static_cast<std::size_t>(size), "%s", text);
}
