// eval/pstbuild.cpp: the twelve piece-square tables, rebuilt from the whole position.
#include "eval/eval.h"

#include <span>

thread_local constinit std::uint32_t statCount[12][64];
thread_local constinit std::uint32_t statSum[12][64];

namespace {

// clang-format off
enum Square : std::int32_t {
    A1, B1, C1, D1, E1, F1, G1, H1, A2, B2, C2, D2, E2, F2, G2, H2,
    A3, B3, C3, D3, E3, F3, G3, H3, A4, B4, C4, D4, E4, F4, G4, H4,
    A5, B5, C5, D5, E5, F5, G5, H5, A6, B6, C6, D6, E6, F6, G6, H6,
    A7, B7, C7, D7, E7, F7, G7, H7, A8, B8, C8, D8, E8, F8, G8, H8
};
// clang-format on

constexpr Bitboard bit(std::int32_t s) { return Bitboard{1} << s; }
constexpr Bitboard centreSquares = bit(D4) | bit(E4) | bit(D5) | bit(E5);
constexpr std::int32_t north = 1, south = 5;  // ray indices

// What every square of one rebuild shares.
struct PrepState {
    Bitboard occupied;           // men of both sides
    Bitboard empty;              // its complement
    std::int32_t kingWeight[2];  // per step from the edge; [white] from black's material and back
};

// Half the average credit the search gave moves of this kind to this square.
std::int32_t statTerm(std::int32_t kind, std::int32_t s) {
    const std::uint32_t count = statCount[kind][s];
    // A count of 0 cannot follow a new game; it would only be a table never reset.
    return count ? static_cast<std::int32_t>(statSum[kind][s] / count / 2) : 0;
}

std::int32_t edgeDistance(std::int32_t x) { return x < 7 - x ? x : 7 - x; }

void buildPawns(std::int32_t s) {
    const std::int32_t r = s >> 3, ef = edgeDistance(s & 7);
    std::int32_t whiteBase = 0, blackBase = 0;
    if (r != 0 && r != 7) {
        whiteBase = r == 1 ? pawnHomeBase : r * r + ef * ef;
        blackBase = r == 6 ? pawnHomeBase : (7 - r) * (7 - r) + ef * ef;
    }
    if (!(whitePassedMask[s] & blackPawns)) whiteBase += passedStep * r;
    if (!(blackPassedMask[s] & whitePawns)) blackBase += passedStep * (7 - r);
    // Only the engine's own pawns are drawn towards levers; every mode but "plays white" is black.
    if (engineMode == modeWhite) {
        if (whitePawnCaptures[s] & blackPawns) whiteBase += leverBonus;
    } else if (blackPawnCaptures[s] & whitePawns) {
        blackBase += leverBonus;
    }
    pieceSquare[wPawn][s] = whiteBase + ply * r / gameLengthDivisor + statTerm(wPawn, s);
    pieceSquare[bPawn][s] = blackBase + ply * (7 - r) / gameLengthDivisor + statTerm(bPawn, s);
}

void buildKnights(const PrepState& st, std::int32_t s) {
    const std::int32_t r = s >> 3, er = edgeDistance(r), ef = edgeDistance(s & 7);
    const Bitboard first = knightAttacks[s] & st.empty;
    Bitboard second = 0, area = knightAttacks[s];
    for (Bitboard b = first; b; b &= b - 1) {
        const Bitboard jumps = knightAttacks[lowestBit(b)];
        second |= jumps & st.empty;
        area |= jumps;
    }
    std::int32_t common =
        knightFirstWeight * popCount(first) + popCount(second) + knightCentreWeight * er * ef;
    if (ef == 0) common -= knightRimPenalty;
    pieceSquare[wKnight][s] = common + knightTargetWeight * popCount(area & blackAll) +
                              advanceWeight * r + statTerm(wKnight, s);
    pieceSquare[bKnight][s] = common + knightTargetWeight * popCount(area & whiteAll) +
                              advanceWeight * (7 - r) + statTerm(bKnight, s);
}

// Empty squares reached and men hit along every second ray from firstRay: one bit scan per ray.
struct RayScan {
    Bitboard reach, hits;
};
RayScan scanRays(const PrepState& st, std::int32_t s, std::int32_t firstRay) {
    RayScan scan{0, 0};
    for (std::int32_t d = firstRay; d < 8; d += 2) {
        const std::int32_t blocker = nearestOnRay(d, s, st.occupied);  // 64 when the ray is open
        scan.reach |= ray[d][s] & (d < 4 ? belowBlocker[blocker] : aboveBlocker[blocker]);
        scan.hits |= bitOf[blocker];
    }
    return scan;
}

// Bishops, rooks and queens; the queens take the bishop and rook values before the statistics.
void buildSliders(const PrepState& st, std::int32_t s) {
    const std::int32_t r = s >> 3, f = s & 7, ef = edgeDistance(f);
    const RayScan diagonal = scanRays(st, s, 0), line = scanRays(st, s, 1);
    std::int32_t bishop = bishopReachWeight * popCount(diagonal.reach);
    if (edgeDistance(r) == 0) bishop -= bishopBackRankPenalty;
    if (diagonal.reach & centreSquares) bishop += bishopCentreBonus;
    const std::int32_t bishopW =
        bishop + bishopHitWeight * popCount(diagonal.hits & blackAll) + advanceWeight * r;
    const std::int32_t bishopB =
        bishop + bishopHitWeight * popCount(diagonal.hits & whiteAll) + advanceWeight * (7 - r);

    const std::int32_t reach = rookReachWeight * popCount(line.reach);
    const bool noWhitePawn = !(pawnFile[f] & whitePawns), noBlackPawn = !(pawnFile[f] & blackPawns);
    std::int32_t rookW = reach + rookHitWeight * popCount(line.hits & blackAll);
    if (r <= 1) rookW += rookHomeFileWeight * ef;
    if (noWhitePawn) rookW += rookOwnOpenFile - rookOpenFileStep * r;
    if (noBlackPawn) rookW += rookEnemyOpenFile - rookOpenFileStep * r;
    std::int32_t rookB = reach + rookHitWeight * popCount(line.hits & whiteAll);
    if (r >= 6) rookB += rookHomeFileWeight * ef;
    if (noBlackPawn) rookB += rookOwnOpenFile - rookOpenFileStep * (7 - r);
    if (noWhitePawn) rookB += rookEnemyOpenFile - rookOpenFileStep * (7 - r);

    pieceSquare[wBishop][s] = bishopW + statTerm(wBishop, s);
    pieceSquare[bBishop][s] = bishopB + statTerm(bBishop, s);
    pieceSquare[wRook][s] = rookW / 2 + statTerm(wRook, s);
    pieceSquare[bRook][s] = rookB / 2 + statTerm(bRook, s);
    pieceSquare[wQueen][s] = (bishopW + rookW) / 4 + statTerm(wQueen, s);
    pieceSquare[bQueen][s] = (bishopB + rookB) / 4 + statTerm(bQueen, s);
}

void buildKings(const PrepState& st, std::int32_t s) {
    const std::int32_t steps = edgeDistance(s >> 3) + edgeDistance(s & 7);
    pieceSquare[wKing][s] = st.kingWeight[white] * steps + statTerm(wKing, s);
    pieceSquare[bKing][s] = st.kingWeight[black] * steps + statTerm(bKing, s);
}

// Outpost bonuses; the rank multipliers apply to the rank counted from the side's own edge.
struct OutpostBonus {
    std::int32_t queen, rook, knight, bishop, king;  // fixed parts
    std::int32_t knightRank, bishopRank, kingRank;   // per rank
};
// [0]: an own pawn stands between the square and the enemy pawn in front; [1]: none does.
// clang-format off
constexpr OutpostBonus outpostBonus[2] = {
    {.queen = 4, .rook = -4, .knight = 12, .bishop = 8, .king = 10,
     .knightRank = 1, .bishopRank = 1, .kingRank = 1},
    {.queen = 8, .rook = 6, .knight = 12, .bishop = 8, .king = 20,
     .knightRank = 2, .bishopRank = 2, .kingRank = 4}};
// clang-format on

void addOutpost(std::int32_t side, bool shielded, std::int32_t s, std::int32_t rank) {
    const OutpostBonus& b = outpostBonus[shielded ? 0 : 1];
    std::int32_t(*t)[64] = pieceSquare + 6 * side;
    t[wQueen][s] += b.queen;
    t[wRook][s] += b.rook;
    t[wKnight][s] += b.knight + b.knightRank * rank;
    t[wBishop][s] += b.bishop + b.bishopRank * rank;
    t[wKing][s] += b.king + b.kingRank * rank;
}

// A square no enemy pawn can ever attack, with an enemy pawn in front on its file.
void addOutposts(std::int32_t s) {
    const std::int32_t r = s >> 3;
    if (!(whiteAttackSpan[s] & blackPawns) && (whiteFileAhead[s] & blackPawns)) {
        const std::int32_t p = nearestOnRay(north, s, blackPawns);
        addOutpost(white, (ray[north][s] & belowBlocker[p] & whitePawns) != 0, s, r);
    }
    if (!(blackAttackSpan[s] & whitePawns) && (blackFileAhead[s] & whitePawns)) {
        const std::int32_t p = nearestOnRay(south, s, whitePawns);
        addOutpost(black, (ray[south][s] & aboveBlocker[p] & blackPawns) != 0, s, 7 - r);
    }
}

void addRookRanks(std::int32_t s) {
    const std::int32_t r = s >> 3;
    if (r == 6) pieceSquare[wRook][s] += rookSeventhBonus;
    if (r == 7) pieceSquare[wRook][s] += rookEighthBonus;
    if (r == 1) pieceSquare[bRook][s] += rookSeventhBonus;
    if (r == 0) pieceSquare[bRook][s] += rookEighthBonus;
}

// --- Fixed adjustments -------------------------------------------------------------------------
// Rules are written from white's side: squares as white sees them and kinds as white's (wPawn ..
// wKing). For black the squares are mirrored rank-wise and the kinds shifted to black's.

struct Delta {
    std::int32_t kind, square, value;
};

std::int32_t sideSquare(std::int32_t side, std::int32_t s) { return side == white ? s : s ^ 56; }
Bitboard sideMask(std::int32_t side, Bitboard m) {
    return side == white ? m : __builtin_bswap64(m);  // the byte swap mirrors the ranks
}
std::int32_t& entry(std::int32_t side, std::int32_t kind, std::int32_t s) {
    return pieceSquare[kind + 6 * side][sideSquare(side, s)];
}
// Does the side have a man of this (white) kind on one of these (white-view) squares?
bool ownOn(std::int32_t side, std::int32_t kind, Bitboard squares) {
    return (kindBoard(kind + 6 * side) & sideMask(side, squares)) != 0;
}
bool enemyPawnOn(std::int32_t side, Bitboard squares) {
    return (kindBoard(6 * (side ^ 1)) & sideMask(side, squares)) != 0;
}
std::int32_t ownKingSquare(std::int32_t side) {
    return sideSquare(side, lowestBit(kindBoard(wKing + 6 * side)));
}
void add(std::int32_t side, std::span<const Delta> deltas) {
    for (const Delta& d : deltas) entry(side, d.kind, d.square) += d.value;
}

// A pawn still on d2 (e2) blocks the piece that would stand in front of it.
constexpr Delta blockedD3[] = {
    {wBishop, D3, -30}, {wKnight, D3, -24}, {wRook, D3, -16}, {wQueen, D3, -12}};
constexpr Delta blockedE3[] = {
    {wBishop, E3, -30}, {wKnight, E3, -24}, {wRook, E3, -16}, {wQueen, E3, -12}};

void blockedCentre(std::int32_t side) {
    if (ownOn(side, wPawn, bit(D2))) add(side, blockedD3);
    if (ownOn(side, wPawn, bit(E2))) add(side, blockedE3);
}

// While the enemy keeps much material, the pawns in front of the king stay where they shelter it.
// Black's c-pawn shelters less than white's.
void pawnShelter(std::int32_t side) {
    if (material[side ^ 1] <= shelterMaterial) return;
    const std::int32_t king = ownKingSquare(side);
    const std::int32_t cFileValue = side == white ? shelterNear : shelterBlackC7;
    if (king >= E1 && king <= H1)
        for (std::int32_t f = 5; f < 8; ++f) {
            entry(side, wPawn, A2 + f) = shelterNear;
            entry(side, wPawn, A3 + f) = shelterFar;
        }
    if (king <= E1) {  // a king still on e1 covers both wings
        entry(side, wPawn, A2) = entry(side, wPawn, B2) = shelterNear;
        entry(side, wPawn, C2) = cFileValue;
        entry(side, wPawn, A3) = entry(side, wPawn, B3) = entry(side, wPawn, C3) = shelterFar;
    }
}

// A bishop at home keeps the heavy pieces off the squares it needs to come out.
struct HomeBishop {
    std::int32_t bishopAt, pawnAt;  // the bishop's home and the pawn of its fianchetto
    Bitboard centrePawns;           // an own pawn here makes the fianchetto worth preparing
    Delta heavy[4], knight, fianchetto[3];
};
constexpr HomeBishop homeBishops[2] = {
    {F1,
     G2,
     bit(E2) | bit(D3),
     {{wQueen, E2, -40}, {wQueen, D3, -36}, {wRook, E2, -30}, {wRook, D3, -24}},
     {wKnight, E2, -20},
     {{wPawn, G3, 20}, {wBishop, G2, 20}, {wPawn, E2, -10}}},
    {C1,
     B2,
     bit(D2) | bit(E3),
     {{wQueen, D2, -40}, {wQueen, E3, -36}, {wRook, D2, -30}, {wRook, E3, -24}},
     {wKnight, D2, -10},
     {{wPawn, B3, 20}, {wBishop, B2, 20}, {wPawn, D2, -10}}},
};

void bishopsAtHome(std::int32_t side) {
    for (const HomeBishop& h : homeBishops) {
        if (!ownOn(side, wBishop, bit(h.bishopAt))) continue;
        add(side, h.heavy);
        if (!ownOn(side, wPawn, bit(h.pawnAt))) continue;
        add(side, std::span<const Delta>(&h.knight, 1));
        if (ownOn(side, wPawn, h.centrePawns)) add(side, h.fianchetto);
    }
}

// While king-side castling is possible, king steps that would lose it cost the castling.
void keepCastling(std::int32_t side) {
    const Bitboard set = side == white ? whiteSet : blackSet;
    if (!(set & bitOf[side == white ? whiteShortSlot : blackShortSlot])) return;
    const std::int32_t spoiled = entry(side, wKing, E1) - castlePenalty;
    entry(side, wKing, F1) = entry(side, wKing, D1) = spoiled;
    for (const std::int32_t s : {G1, C1, B1}) entry(side, wKing, s) -= castlePenalty;
}

constexpr Delta centreAtHome[] = {
    {wPawn, E2, -16}, {wPawn, E3, -8}, {wPawn, D2, -16}, {wPawn, D3, -8}};
constexpr Delta meetE5[] = {{wPawn, E4, 30}};
constexpr Delta meetD5[] = {{wPawn, D4, 30}};

// Centre pawns at home should advance, and meet an enemy centre pawn that has come forward.
void centrePawns(std::int32_t side) {
    if (!ownOn(side, wPawn, bit(D2) | bit(E2))) return;
    add(side, centreAtHome);
    if (enemyPawnOn(side, bit(E5))) add(side, meetE5);
    if (enemyPawnOn(side, bit(D5))) add(side, meetD5);
}

constexpr Delta minorsAtHome[] = {{wKnight, G1, -knightHomePenalty},
                                  {wKnight, B1, -knightHomePenalty},
                                  {wBishop, F1, -bishopHomePenalty},
                                  {wBishop, C1, -bishopHomePenalty}};

void development(std::int32_t side) {
    if (ply < developmentPlies) add(side, minorsAtHome);
}

// The c-pawn plans; the conditions mirror exactly, the values do not.
struct CPawnPlans {
    std::span<const Delta> centreClosed;            // a: own pawn on e2 or e3
    std::span<const Delta> dPawnsLocked;            // b: own d4 against an enemy d-pawn
    std::span<const Delta> lockedWithB, lockedNoB;  // b, with or without an own pawn on b2 or b3
    std::span<const Delta> openCentre;              // c: own e4 against an enemy c5 or e5
};
constexpr Delta whiteA[] = {{wKnight, C3, -20}, {wKnight, D2, 10}, {wPawn, D2, -20},
                            {wPawn, D3, -20},   {wPawn, C2, -10},  {wPawn, C3, 10},
                            {wPawn, C4, 40}};
constexpr Delta whiteB[] = {{wKnight, C3, -20}};
constexpr Delta whiteBWith[] = {{wPawn, B3, 20}, {wPawn, C3, 10}, {wPawn, C4, 40}};
constexpr Delta whiteBWithout[] = {{wPawn, C2, -10}, {wPawn, C3, 30}};
constexpr Delta whiteC[] = {
    {wPawn, C3, 30}, {wPawn, D4, 20}, {wKnight, C3, -20}, {wKnight, D2, 20}};
constexpr Delta blackA[] = {{wKnight, C3, -20}, {wKnight, D2, 20}, {wPawn, D2, -20},
                            {wPawn, D3, -20},   {wPawn, C2, -6},   {wPawn, C3, 6},
                            {wPawn, C4, 40}};
constexpr Delta blackB[] = {{wKnight, C3, -20}, {wKnight, D2, 10}};
constexpr Delta blackBWith[] = {{wPawn, B3, 20}, {wPawn, C3, 10}, {wPawn, C4, 40}};
constexpr Delta blackBWithout[] = {{wPawn, C2, -10}, {wPawn, C3, 20}};
constexpr Delta blackC[] = {
    {wPawn, C3, 20}, {wPawn, D4, 20}, {wKnight, C3, -20}, {wKnight, D2, 20}};
constexpr CPawnPlans cPawnPlans[2] = {{whiteA, whiteB, whiteBWith, whiteBWithout, whiteC},
                                      {blackA, blackB, blackBWith, blackBWithout, blackC}};

// Only with the c-pawn at home and the king not gone queen side; the first plan that fits.
void cPawnPlan(std::int32_t side) {
    const CPawnPlans& plans = cPawnPlans[side];
    if (!ownOn(side, wPawn, bit(C2)) || ownKingSquare(side) <= D1) return;
    if (ownOn(side, wPawn, bit(E2) | bit(E3))) {
        add(side, plans.centreClosed);
    } else if (ownOn(side, wPawn, bit(D4)) && enemyPawnOn(side, bit(D5) | bit(D6) | bit(D7))) {
        add(side, plans.dPawnsLocked);
        add(side, ownOn(side, wPawn, bit(B2) | bit(B3)) ? plans.lockedWithB : plans.lockedNoB);
    } else if (ownOn(side, wPawn, bit(E4)) && enemyPawnOn(side, bit(C5) | bit(E5)) &&
               ownOn(side, wPawn, bit(D2) | bit(D3))) {
        add(side, plans.openCentre);
    }
}

// Last of all: squares whose entries follow from their neighbours, whatever was built for them.
void derivedSquares(std::int32_t side) {
    entry(side, wPawn, C5) = entry(side, wPawn, C4) - derivedCPawn;
    entry(side, wPawn, D5) = entry(side, wPawn, D4) - derivedCentrePawn;
    entry(side, wPawn, E5) = entry(side, wPawn, E4) - derivedCentrePawn;
    entry(side, wKing, A1) = entry(side, wKing, B1) - cornerKingPenalty;
    entry(side, wKing, H1) = entry(side, wKing, G1) - cornerKingPenalty;
}

}  // namespace

void evalPrep() {
    const Bitboard occupied = whiteAll | blackAll;
    const PrepState st{occupied,
                       ~occupied,
                       {(kingWeightBase - material[black]) >> kingWeightShift,
                        (kingWeightBase - material[white]) >> kingWeightShift}};
    for (std::int32_t s = 0; s < 64; ++s) {
        buildPawns(s);
        buildKnights(st, s);
        buildSliders(st, s);
        buildKings(st, s);
        addOutposts(s);
        addRookRanks(s);
    }
    // Each rule changes only its own side's tables and reads the board and that side's tables, so
    // running all rules for white and then all for black keeps their order where it matters.
    for (const std::int32_t side : {white, black}) {
        blockedCentre(side);
        pawnShelter(side);
        bishopsAtHome(side);
        keepCastling(side);
        centrePawns(side);
        development(side);
        cPawnPlan(side);
        derivedSquares(side);
    }
}
