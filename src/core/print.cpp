// core/print.cpp: the console board diagram.
#include "core/core.h"

#include <cstdio>

// Prints the board from rank 8 down to rank 1, then both hash keys in hexadecimal.
void printBoard() {
    // Indexed by type code, so each side's pawns take seven entries.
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
