// movegen/perft.cpp: counting legal move paths, the generator's regression signature.
#include "movegen/movegen.h"

#include <cstdio>
#include <cstring>

// A promotion is counted once per piece; the queen is also what a plain promotion makes.
static constexpr std::uint8_t promotionFlags[4] = {promoQueen, promoRook, promoBishop, promoKnight};
static constexpr char promotionLetters[4] = {'q', 'r', 'b', 'n'};
// The command looks at its input this often, in positions with moves generated (about every
// 30,000 paths: a millisecond in the optimised build); a bare count never does.
static constexpr std::uint32_t perftPollNodes = 1 << 10;
static constexpr std::uint32_t perftNeverPolls = 0xffffffffu;

static std::uint32_t perftPollEvery = perftNeverPolls;
static std::uint32_t perftPolled = 0;  // positions walked since the input was last looked at
static bool perftStopped = false;      // the count was stopped by input: it goes no further

// A count runs to its end: lines that arrive meanwhile wait for it. A termination signal stops
// it, and so does a standard output nobody reads any more, which was all the count was for.
static bool perftGoesOn() {
    if (++perftPolled >= perftPollEvery) {
        perftPolled = 0;
        if (longCommandStops(nullptr) || outputClosed()) perftStopped = true;
    }
    return !perftStopped;
}

// Plays m; its paths when it was legal (the opponent cannot take the king), else 0. A last move
// needs only the king test, which asks the same question as a full generation of the reply.
static std::uint64_t perftNode(std::int32_t depth);
static std::uint64_t perftMove(const Move* m, std::int32_t depth) {
    makeMove(m);
    std::uint64_t n = 0;
    if (depth == 1) n = inCheck(1 - sideToMove) ? 0 : 1;
    else if (genMoves() != kingCapturable) n = perftNode(depth - 1);
    takeBack();
    return n;
}

// Called with genMoves done for this position; walks its destination sets.
static std::uint64_t perftNode(std::int32_t depth) {
    std::uint64_t n = 0;
    Bitboard set = sideToMove ? whiteSet & clearBit[whiteKingTestSlot]
                              : blackSet & clearBit[blackKingTestSlot];
    if (!perftGoesOn()) return 0;
    for (; set; set &= set - 1) {
        const std::int32_t s = lowestBit(set);
        const PieceRecord& p = pieces[s];
        Move m{static_cast<std::uint8_t>(p.square), 0, static_cast<std::uint8_t>(p.type), 0, 0};
        const bool promotes = p.type == wPawn7 || p.type == bPawn2;
        for (Bitboard dest = curPly->destinations[s]; dest; dest &= dest - 1) {
            m.ts = static_cast<std::uint8_t>(lowestBit(dest));
            if (!promotes) {
                n += perftMove(&m, depth);
                continue;
            }
            for (const std::uint8_t f : promotionFlags) {
                m.f = f;
                n += perftMove(&m, depth);
            }
        }
    }
    return n;
}

// Generation settles castling rights lazily and writes markers into the two records before this
// one; a count must not leave such traces, so what it can touch is kept and put back.
struct PerftSaved {
    Bitboard sets[2];
    Bitboard castleSlots[2];
    std::int32_t markedTypes[6];
    std::int32_t first;
    std::int32_t count;
    PlyRecord records[4];
};
static PerftSaved perftSaved;  // state restored after a count

static bool perftBegin(std::int32_t depth) {
    const std::int32_t at = static_cast<std::int32_t>(curPly - plyStack);
    if (depth < 1 || depth >= plyCeiling - plyBase - at - 1) return false;
    perftPolled = 0;
    perftStopped = false;
    PerftSaved& s = perftSaved;
    s.sets[white] = whiteSet;
    s.sets[black] = blackSet;
    std::memcpy(s.castleSlots, savedCastleSlots, sizeof s.castleSlots);
    std::memcpy(s.markedTypes, savedMarkedType, sizeof s.markedTypes);
    s.first = at >= 2 ? at - 2 : 0;
    s.count = at + 2 - s.first;
    std::memcpy(s.records, plyStack + s.first, sizeof(PlyRecord) * s.count);
    return true;
}

static void perftEnd() {
    const PerftSaved& s = perftSaved;
    whiteSet = s.sets[white];
    blackSet = s.sets[black];
    std::memcpy(savedCastleSlots, s.castleSlots, sizeof s.castleSlots);
    std::memcpy(savedMarkedType, s.markedTypes, sizeof s.markedTypes);
    std::memcpy(plyStack + s.first, s.records, sizeof(PlyRecord) * s.count);
}

std::uint64_t perft(std::int32_t depth) {
    if (depth < 1) return 1;
    if (!perftBegin(depth)) return 0;
    perftPollEvery = perftNeverPolls;
    const std::uint64_t n = genMoves() == kingCapturable ? 0 : perftNode(depth);
    perftEnd();
    return n;
}

// One root move of the command: its count printed when it was legal and the count finished.
static std::uint64_t perftRootMove(const Move& m, std::int32_t depth, char promotionLetter) {
    makeMove(&m);
    const bool legal = genMoves() != kingCapturable;
    const std::uint64_t n = legal && depth > 1 ? perftNode(depth - 1) : legal;
    takeBack();
    if (!legal || perftStopped) return 0;
    moveToText(&m);
    if (promotionLetter != '\0') word[4] = promotionLetter;
    std::printf("%s: %llu\n", word, static_cast<unsigned long long>(n));
    return n;
}

void perftCommand(std::int32_t depth) {
    if (depth < 1) {
        std::printf("\nNodes searched: 1\n");
        return;
    }
    if (!perftBegin(depth)) {
        std::printf("Error (depth too large): %d\n", depth);
        return;
    }
    perftPollEvery = perftPollNodes;
    std::uint64_t total = 0;
    if (genMoves() != kingCapturable) {
        Bitboard set = sideToMove ? whiteSet & clearBit[whiteKingTestSlot]
                                  : blackSet & clearBit[blackKingTestSlot];
        for (; set && !perftStopped; set &= set - 1) {
            const PieceRecord& p = pieces[lowestBit(set)];
            const bool promotes = p.type == wPawn7 || p.type == bPawn2;
            Move m{static_cast<std::uint8_t>(p.square), 0, static_cast<std::uint8_t>(p.type), 0, 0};
            for (Bitboard dest = curPly->destinations[lowestBit(set)]; dest; dest &= dest - 1) {
                m.ts = static_cast<std::uint8_t>(lowestBit(dest));
                for (std::int32_t k = 0; k < (promotes ? 4 : 1) && !perftStopped; ++k) {
                    m.f = promotes ? promotionFlags[k] : std::uint8_t{0};
                    total += perftRootMove(m, depth, promotes ? promotionLetters[k] : '\0');
                }
            }
        }
    }
    perftEnd();
    if (perftStopped) std::printf("\nStopped\n");
    else std::printf("\nNodes searched: %llu\n", static_cast<unsigned long long>(total));
}
