// core/tables.cpp: the board geometry, computed once at start-up.
#include "core/core.h"

// Fills the geometry look-ups with plain loops over ranks and files, so that later code can
// replace board arithmetic with a table read. buildTables first makes the single-square masks,
// then the rays, the pawn masks and last the directions. That order matters: lineBetween is cut
// out of ray and bitOf, which must be complete by then. Squares are numbered rank * 8 + file, from
// a1 = 0 to h8 = 63.
Bitboard bitOf[65];
Bitboard clearBit[65];
Bitboard kingAttacks[64];
Bitboard knightAttacks[64];
Bitboard whitePawnPush[64];
Bitboard blackPawnPush[64];
Bitboard whitePawnCaptures[64];
Bitboard blackPawnCaptures[64];
Bitboard aboveBlocker[65];
Bitboard belowBlocker[65];
Bitboard fromMask[65];
Bitboard ray[8][64];
Bitboard bishopAttacks[64];
Bitboard rookAttacks[64];
// File differences plus 7 reach only 14, so the sixteenth column stays -1.
std::int8_t direction[15][16];
Bitboard lineBetween[64][64];
Bitboard whitePassedMask[64], blackPassedMask[64];
Bitboard whiteSupportMask[64], blackSupportMask[64];
Bitboard whiteFileAhead[64], blackFileAhead[64];
Bitboard whiteAttackSpan[64], blackAttackSpan[64];
Bitboard pawnFile[8];

namespace {

// Rank and file steps of the eight ray directions, in ray order (NW, N, NE, E, SE, S, SW, W).
constexpr std::int32_t rayRank[8] = {1, 1, 1, 0, -1, -1, -1, 0};
constexpr std::int32_t rayFile[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr std::int32_t jumpRank[8] = {1, -1, 2, -2, 2, -2, 1, -1};
constexpr std::int32_t jumpFile[8] = {-2, 2, -1, 1, 1, -1, 2, -2};

// Rank and file are tested apart because a square number alone hides a wrap: h4 is 31, and one
// step east would give 32, which is a5.
bool onBoard(std::int32_t r, std::int32_t f) { return r >= 0 && r < 8 && f >= 0 && f < 8; }

Bitboard squareBit(std::int32_t r, std::int32_t f) { return Bitboard{1} << (r * 8 + f); }

// Squares of the given files (each -1..8; off-board files ignored) from rank lo to rank hi.
Bitboard fileRanks(std::int32_t f0, std::int32_t f1, std::int32_t lo, std::int32_t hi) {
    Bitboard set = 0;
    // A range whose low end exceeds its high end yields the empty set; the masks ahead of a pawn
    // on its last step rely on this.
    for (std::int32_t f = f0; f <= f1; ++f)
        for (std::int32_t r = lo; r <= hi; ++r)
            if (onBoard(r, f)) set |= squareBit(r, f);
    return set;
}

void buildLeapersAndRays() {
    for (std::int32_t s = 0; s < 64; ++s) {
        const std::int32_t r = s >> 3, f = s & 7;
        kingAttacks[s] = knightAttacks[s] = 0;
        for (std::int32_t d = 0; d < 8; ++d) {
            ray[d][s] = 0;
            // Starting at k = 1 leaves the square itself out of its own rays.
            for (std::int32_t k = 1; onBoard(r + k * rayRank[d], f + k * rayFile[d]); ++k)
                ray[d][s] |= squareBit(r + k * rayRank[d], f + k * rayFile[d]);
            if (onBoard(r + rayRank[d], f + rayFile[d]))
                kingAttacks[s] |= squareBit(r + rayRank[d], f + rayFile[d]);
            if (onBoard(r + jumpRank[d], f + jumpFile[d]))
                knightAttacks[s] |= squareBit(r + jumpRank[d], f + jumpFile[d]);
        }
        // Even ray indices are the diagonals, odd ones the ranks and files. These unions are
        // reaches on an empty board; blockers are not considered.
        bishopAttacks[s] = ray[0][s] | ray[2][s] | ray[4][s] | ray[6][s];
        rookAttacks[s] = ray[1][s] | ray[3][s] | ray[5][s] | ray[7][s];
    }
}

void buildPawnTables() {
    for (std::int32_t s = 0; s < 64; ++s) {
        const std::int32_t r = s >> 3, f = s & 7;
        whitePawnPush[s] = blackPawnPush[s] = whitePawnCaptures[s] = blackPawnCaptures[s] = 0;
        // Pushes ignore blockers too. From e2 (12) the white set is e3 and e4 (20 and 28).
        if (r >= 1 && r <= 6) {
            whitePawnPush[s] = squareBit(r + 1, f) | (r == 1 ? squareBit(r + 2, f) : 0);
            blackPawnPush[s] = squareBit(r - 1, f) | (r == 6 ? squareBit(r - 2, f) : 0);
        }
        // Captures, unlike pushes, are filled for the first and last ranks as well; onBoard drops
        // targets beyond an edge.
        for (std::int32_t df = -1; df <= 1; df += 2) {
            if (onBoard(r + 1, f + df)) whitePawnCaptures[s] |= squareBit(r + 1, f + df);
            if (onBoard(r - 1, f + df)) blackPawnCaptures[s] |= squareBit(r - 1, f + df);
        }
        whitePassedMask[s] = blackPassedMask[s] = whiteSupportMask[s] = blackSupportMask[s] = 0;
        whiteFileAhead[s] = blackFileAhead[s] = whiteAttackSpan[s] = blackAttackSpan[s] = 0;
        if (r == 0 || r == 7) continue;
        // Both neighbouring files in full, cut to the wanted ranks below. On the a and h files
        // only one of them exists.
        const Bitboard sides = fileRanks(f - 1, f - 1, 0, 7) | fileRanks(f + 1, f + 1, 0, 7);
        // Ranks end at index 6, or 1 for black, since no pawn stands on the last rank. For e4 the
        // white mask is d5 to f7.
        whitePassedMask[s] = fileRanks(f - 1, f + 1, r + 1, 6);
        blackPassedMask[s] = fileRanks(f - 1, f + 1, 1, r - 1);
        // The pawn's own rank and up to two behind it, clipped at the second rank: for e4 that is
        // d2 to d4 and f2 to f4.
        whiteSupportMask[s] = sides & fileRanks(0, 7, r - 2 < 1 ? 1 : r - 2, r);
        blackSupportMask[s] = sides & fileRanks(0, 7, r, r + 2 > 6 ? 6 : r + 2);
        whiteFileAhead[s] = fileRanks(f, f, r + 1, 6);
        blackFileAhead[s] = fileRanks(f, f, 1, r - 1);
        whiteAttackSpan[s] = sides & fileRanks(0, 7, r + 1, 6);
        blackAttackSpan[s] = sides & fileRanks(0, 7, 1, r - 1);
    }
    for (std::int32_t f = 0; f < 8; ++f) pawnFile[f] = fileRanks(f, f, 1, 6);
}

void buildDirections() {
    // Differences that no ray reaches, a knight's jump or zero in both, keep this -1.
    for (auto& row : direction)
        for (auto& entry : row) entry = -1;
    for (std::int32_t d = 0; d < 8; ++d)
        for (std::int32_t k = 1; k < 8; ++k)
            direction[k * rayRank[d] + 7][k * rayFile[d] + 7] = static_cast<std::int8_t>(d);
    // Between two squares of a line lies the ray from the first less the ray beyond the second.
    for (std::int32_t a = 0; a < 64; ++a)
        for (std::int32_t b = 0; b < 64; ++b) {
            const std::int32_t d = directionOf(a, b);  // -1 for a square and itself too
            // From a1 to d4 the differences 3 and 3 give direction 2. The ray from a1 less the ray
            // beyond d4 leaves b2, c3 and d4; since a ray omits its origin, d4 has to be removed
            // separately.
            lineBetween[a][b] = d < 0 ? 0 : ray[d][a] & ~ray[d][b] & ~bitOf[b];
        }
}

}  // namespace

void buildTables() {
    for (std::int32_t s = 0; s < 64; ++s) {
        bitOf[s] = Bitboard{1} << s;
        clearBit[s] = ~bitOf[s];
        // Shifting a 64-bit value by 64 is undefined, so h8 is handled apart.
        aboveBlocker[s] = s == 63 ? 0 : ~Bitboard{0} << (s + 1);
        belowBlocker[s] = bitOf[s] - 1;
        fromMask[s] = ~Bitboard{0} << s;
    }
    bitOf[64] = 0;
    // Index 64 stands for no blocker, as nearestOnRay reports it. Full masks then leave a ray
    // uncut when ANDed with it, without a test.
    clearBit[64] = aboveBlocker[64] = belowBlocker[64] = fromMask[64] = ~Bitboard{0};
    buildLeapersAndRays();
    buildPawnTables();
    buildDirections();
}
