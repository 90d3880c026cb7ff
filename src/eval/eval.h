// eval/eval.h: piece-square tables rebuilt from the position, static evaluation and the pawn table.
#pragma once
#include <atomic>

#include "core/core.h"

// --- Tuning -----------------------------------------------------------------
constexpr std::int32_t bishopPairBonus = 32;  // two or more bishops of one side

// Pawn tables.
constexpr std::int32_t pawnHomeBase = 12;       // pawn entry on its own second rank
constexpr std::int32_t passedStep = 20;         // per rank, when no enemy pawn can stop it
constexpr std::int32_t leverBonus = 20;         // engine's pawn attacking an enemy pawn
constexpr std::int32_t gameLengthDivisor = 32;  // pawns gain ply * rank / this

// Knight tables.
constexpr std::int32_t knightFirstWeight = 2;   // per empty square one jump away
constexpr std::int32_t knightCentreWeight = 4;  // times both edge distances
constexpr std::int32_t knightRimPenalty = 20;   // on the a and h files
constexpr std::int32_t knightTargetWeight = 8;  // per enemy man within two jumps
constexpr std::int32_t advanceWeight = 2;       // knights and bishops, per rank forward

// Bishop and rook tables (queens take a quarter of both, before the statistics).
constexpr std::int32_t bishopReachWeight = 6;       // per empty square reached
constexpr std::int32_t bishopBackRankPenalty = 10;  // on the first and last rank
constexpr std::int32_t bishopCentreBonus = 10;      // when a centre square is reached
constexpr std::int32_t bishopHitWeight = 8;         // per enemy man seen
constexpr std::int32_t rookReachWeight = 3;         // per empty square reached
constexpr std::int32_t rookHitWeight = 4;           // per enemy man seen
constexpr std::int32_t rookHomeFileWeight = 2;      // times edge-file distance, own back ranks
constexpr std::int32_t rookOwnOpenFile = 40;        // no own pawn on the file
constexpr std::int32_t rookEnemyOpenFile = 20;      // no enemy pawn on the file
constexpr std::int32_t rookOpenFileStep = 2;        // the open-file bonuses shrink by this per rank
constexpr std::int32_t rookSeventhBonus = 40;       // rook on the enemy's second rank
constexpr std::int32_t rookEighthBonus = 30;        // rook on the enemy's back rank

// King tables: the weight per step from the edge is (kingWeightBase - enemy material) >> shift.
constexpr std::int32_t kingWeightBase = 4200;
constexpr std::int32_t kingWeightShift = 6;

// Fixed adjustments after the square-by-square build.
constexpr std::int32_t shelterMaterial = 4600;  // enemy material above which pawns shelter
constexpr std::int32_t shelterNear = 20;        // shelter pawn on the second rank
constexpr std::int32_t shelterFar = 16;         // shelter pawn on the third rank
constexpr std::int32_t shelterBlackC7 = 10;     // black's queen-side c-pawn shelters less
constexpr std::int32_t castlePenalty = 60;      // king steps that spoil a king-side castling
constexpr std::int32_t developmentPlies = 20;   // minor pieces at home are penalised this long
constexpr std::int32_t knightHomePenalty = 24;
constexpr std::int32_t bishopHomePenalty = 20;
constexpr std::int32_t derivedCPawn = 24;       // c5 (c4 for black) is c4 (c5) less this
constexpr std::int32_t derivedCentrePawn = 20;  // d5, e5 (d4, e4) are d4, e4 (d5, e5) less this
constexpr std::int32_t cornerKingPenalty = 10;  // a1, h1 (a8, h8): b1, g1 (b8, g8) less this

// Pawn structure; the engine's own pawns are judged stricter by ownPawnStrictness.
constexpr std::int32_t doubledPenalty = 12;          // per pawn with another own pawn on its file
constexpr std::int32_t passedBonus = 20;             // no enemy pawn ahead on its or next files
constexpr std::int32_t unsupportedPenalty = 10;      // no own pawn beside or up to two ranks behind
constexpr std::int32_t openUnsupportedPenalty = 16;  // and no enemy pawn ahead on its file
constexpr std::int32_t ownPawnStrictness = 4;

// --- Learning within a game (accumulated by the search) ----------------------------
constexpr std::uint32_t statCountStart = 100;  // statCount of a fresh game, so it is never 0
// Each search thread keeps its own; the helpers start every think from the main thread's.
// moves of a kind to a square searched (100 after new)
extern thread_local constinit std::uint32_t statCount[12][64];
extern thread_local constinit std::uint32_t statSum[12][64];  // success points of those moves
// [white], [black]: statistics bonus set by the search
extern thread_local constinit std::int32_t moveBonus[2];

// --- Pawn table -------------------------------------------------------------------
// Shared by the search threads: an entry is read and written whole, as one atomic 8-byte word,
// so no thread sees a signature with another structure's score. The score depends on the pawns
// (and the side the engine plays, fixed during a search: matchPawnTable) alone, so sharing
// changes no result.
struct alignas(8) PawnEntry {
    std::uint32_t signature;  // high 32 bits of pawnPtr
    std::int32_t score;       // pawn-structure score, white's view
};
static_assert(sizeof(PawnEntry) == 8 && std::atomic_ref<PawnEntry>::is_always_lock_free);
constexpr std::int32_t pawnTableSize = 1 << 20;
extern PawnEntry pawnTable[pawnTableSize];  // by low 20 bits of pawnPtr

// --- Functions ------------------------------------------------------------------------
void evalPrep();           // rebuild all twelve piece-square tables
std::int32_t pawnScore();  // pawn-structure score of the position, white's view
std::int32_t evaluate();   // static evaluation, side to move's view
void sumMaterial();        // material and positional sums from scratch
void evalCommand();        // "eval": readable breakdown and "Evaluation: %d"
void clearStatistics();    // statCount and statSum as a fresh game has them
void resetEval();          // a new game: the pawn table and the statistics
// The pawn table's scores judge the engine's own pawns stricter, so they hold for one side the
// engine plays: before an evaluation for another side (a search or "eval"), the table is cleared.
void matchPawnTable();

// The pawn-structure score through pawnTable: computed and stored only on a miss.
inline std::int32_t pawnScoreCached() {
    const std::atomic_ref<PawnEntry> slot(pawnTable[pawnPtr & (pawnTableSize - 1)]);
    const PawnEntry entry = slot.load(std::memory_order_relaxed);
    const auto signature = static_cast<std::uint32_t>(pawnPtr >> 32);
    if (entry.signature == signature) return entry.score;
    const std::int32_t score = pawnScore();
    slot.store(PawnEntry{signature, score}, std::memory_order_relaxed);
    return score;
}

// The static evaluation, side to move's view: what evaluate() returns, for the search to inline.
inline std::int32_t evaluateInline() {
    std::int32_t e = material[white] - material[black] + positional[white] - positional[black] +
                     pawnScoreCached() + moveBonus[white] - moveBonus[black];
    // Arithmetic rather than tests: the bishop pairs come and go and the side alternates ply by
    // ply, so branches on them would often be mispredicted.
    e += bishopPairBonus * (static_cast<std::int32_t>(pieceCount[wBishop] > 1) -
                            static_cast<std::int32_t>(pieceCount[bBishop] > 1));
    const std::int32_t flip = sideToMove - 1;  // 0 with white to move, all ones with black
    return (e ^ flip) - flip;
}
