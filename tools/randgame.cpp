// tools/randgame.cpp: random legal games from the start position, as coordinate moves or as PGN,
// to feed learning and PGN import in the robustness scripts.
//
// Usage: randgame moves|pgn GAMES [PLIES [SEED]]
//   moves: one game per line, coordinate moves separated by spaces (e2e4 e7e8n e1g1)
//   pgn:   one PGN game per game with a random decisive or drawn Result tag
// A game ends at PLIES (default 240) or when the side to move has no legal move.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/core.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"

namespace {

constexpr std::int32_t legalLimit = 256;  // legal moves of one position, more than any can hold

std::int32_t legalMoves(Move* legal) {
    genMoves();
    buildMoveList(curPly->moveStart, 0);
    std::int32_t count = 0;
    for (Move* m = curPly->moveStart; m < (curPly + 1)->moveStart; ++m)
        if (isLegal(m) && count < legalLimit) legal[count++] = *m;
    return count;
}

void coordinateText(const Move& m, char* out) {
    std::sprintf(out, "%c%c%c%c", 'a' + (m.fs & 7), '1' + (m.fs >> 3), 'a' + (m.ts & 7),
                 '1' + (m.ts >> 3));
    const std::int32_t kind = pieces[board[m.fs]].kind;
    if ((kind == wPawn || kind == bPawn) && ((m.ts >> 3) == 7 || (m.ts >> 3) == 0))
        std::strcat(out, m.f == promoKnight   ? "n"
                         : m.f == promoBishop ? "b"
                         : m.f == promoRook   ? "r"
                                              : "q");
}

void playGame(bool pgn, std::int32_t number, std::int32_t plies, std::mt19937& random) {
    static const char* const results[] = {"1-0", "0-1", "1/2-1/2"};
    static const std::uint8_t promotions[] = {promoQueen, promoQueen, promoKnight, promoRook,
                                              promoBishop};
    const char* result = results[random() % 3];
    newGame();
    if (pgn) std::printf("[Event \"random %d\"]\n[Result \"%s\"]\n\n", number, result);
    Move legal[legalLimit];
    std::int32_t column = 0;
    for (std::int32_t i = 0; i < plies; ++i) {
        const std::int32_t count = legalMoves(legal);
        if (count == 0) break;
        Move m = legal[random() % count];
        m.f = promotions[random() % 5];
        char text[8];
        char line[32];  // a move number of up to 11 characters, ". " and the move's text
        if (pgn) {
            moveToSan(&m, text);
            if (i % 2 == 0) std::snprintf(line, sizeof line, "%d. %s", i / 2 + 1, text);
            else std::snprintf(line, sizeof line, "%s", text);
        } else {
            coordinateText(m, line);
        }
        const std::int32_t length = static_cast<std::int32_t>(std::strlen(line));
        if (column > 0) {
            if (pgn && column + 1 + length > 78) {
                std::printf("\n");
                column = 0;
            } else {
                std::printf(" ");
                ++column;
            }
        }
        std::printf("%s", line);
        column += length;
        makeMove(&m);
    }
    if (pgn) std::printf("%s%s\n\n", column > 0 ? " " : "", result);
    else std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "moves") != 0 && std::strcmp(argv[1], "pgn") != 0)) {
        std::fprintf(stderr, "usage: randgame moves|pgn GAMES [PLIES [SEED]]\n");
        return 2;
    }
    const bool pgn = std::strcmp(argv[1], "pgn") == 0;
    const std::int32_t games = std::atoi(argv[2]);
    const std::int32_t plies = argc > 3 ? std::atoi(argv[3]) : 240;
    std::mt19937 random(argc > 4 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10))
                                 : 1u);
    startUpTablesAndKeys();
    for (std::int32_t g = 1; g <= games; ++g) playGame(pgn, g, plies, random);
    return 0;
}
