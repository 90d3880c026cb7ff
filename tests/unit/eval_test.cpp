// Unit tests of the piece-square table rebuild, the pawn-structure score and the static evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/core.h"
#include "eval/eval.h"
#include "protocol/protocol.h"
#include "test_support.h"

namespace {

// Checks the evaluation from its parts up to the whole: the piece-square tables that evalPrep
// rebuilds, the pawn-structure score, and evaluate() with its pawn table and printing command. The
// engine's state lives in globals, so the fixture starts a new game and resets the engine's side
// and the move bonuses before each test. Tests then load a position, often overwrite a global such
// as material, ply or engineMode by hand, and run evalPrep again before reading pieceSquare.
// Evaluations of whole positions also need the material and positional sums, which prepare()
// brings up to date after the tables.
class EvalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startUpTablesAndKeys(); }
    void SetUp() override {
        newGame();
        // The engine's side selects the lever term and the stricter pawn scoring, so a value left
        // by an earlier test would change the expected numbers.
        engineMode = 0;
        moveBonus[white] = moveBonus[black] = 0;
    }
    // Tests that move the game length by hand put it back, so that newGame has nothing to undo.
    void TearDown() override { ply = 0; }

    // The order matters: the tables are rebuilt for this position before the men are summed, so
    // that positional[] agrees with the entries the test relies on.
    static void prepare(const char* fen) {
        setUp(fen);
        evalPrep();
        sumMaterial();
    }
    // evaluate() less everything but the bishop-pair term, white's view.
    static std::int32_t pairTerm() {
        // evaluate() answers for the side to move, and sideToMove is 1 for white. Turning the sign
        // for black lets the white-minus-black differences below be subtracted whoever is to move.
        const std::int32_t e = sideToMove == 1 ? evaluate() : -evaluate();
        return e - (material[white] - material[black]) - (positional[white] - positional[black]) -
               pawnScore() - (moveBonus[white] - moveBonus[black]);
    }
};

constexpr const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// One expected table entry: the man of this kind standing on this square, in the tables built for
// the position fen.
struct EntryCase {
    const char* fen;
    std::int32_t kind;
    const char* square;
    std::int32_t value;
};

// Rows sharing a position should stand together, since the tables are rebuilt whenever the
// position changes from one row to the next. The function returns void because ASSERT_NE needs
// that; a rejected position ends this helper, not the calling test.
void expectEntries(std::initializer_list<EntryCase> cases) {
    const char* loaded = nullptr;
    for (const EntryCase& c : cases) {
        // This compares pointers, not text. Equal text at two addresses would merely cause another
        // rebuild, so the result stays right.
        if (loaded != c.fen) {
            ASSERT_NE(loadFen(c.fen), fenRejected) << c.fen;
            initPosition();
            evalPrep();
            loaded = c.fen;
        }
        EXPECT_EQ(pieceSquare[c.kind][sq(c.square)], c.value)
            << c.fen << " kind " << c.kind << " on " << c.square;
    }
}

// --- Piece-square tables ---------------------------------------------------------------------

TEST_F(EvalTest, StartPositionTables) {
    // Black's rows repeat white's values on the mirrored rank: d7 equals d2 (-34), c5 equals c4
    // (53), f6 equals f3 (64), and black's rook on a2 equals white's on a7 (50).
    expectEntries({
        {start, wPawn, "a2", 20},   {start, wPawn, "c2", 10},    {start, wPawn, "d2", -34},
        {start, wPawn, "e2", -14},  {start, wPawn, "e3", 5},     {start, wPawn, "d4", 18},
        {start, wPawn, "e4", 18},   {start, wPawn, "c4", 53},    {start, wPawn, "c5", 29},
        {start, wPawn, "g3", 36},   {start, wKnight, "b1", -15}, {start, wKnight, "d2", 35},
        {start, wKnight, "c3", 44}, {start, wKnight, "f3", 64},  {start, wBishop, "c1", -30},
        {start, wBishop, "e2", 44}, {start, wBishop, "g2", 70},  {start, wRook, "a1", 0},
        {start, wRook, "d1", 3},    {start, wRook, "a7", 50},    {start, wRook, "a8", 34},
        {start, wQueen, "d1", -1},  {start, wKing, "e1", -99},   {start, wKing, "f1", -159},
        {start, wKing, "g1", -93},  {start, wKing, "h1", -103},  {start, bPawn, "d7", -34},
        {start, bPawn, "c5", 53},   {start, bKnight, "f6", 64},  {start, bRook, "a2", 50},
        {start, bRook, "a1", 34},   {start, bKing, "g8", -93},
    });
}

// Without rights the entry is -33 for each step from the corner: e1 is three steps away (-99), f1
// two (-66), g1 one (-33). With rights, as in the start position, f1 costs 93 more (-159) and g1
// 60 more (-93). In both cases h1 is 10 below g1.
TEST_F(EvalTest, KingStepsCostCastlingOnlyWhileItIsPossible) {
    constexpr const char* noRights = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1";
    expectEntries({
        {noRights, wKing, "e1", -99},
        {noRights, wKing, "f1", -66},
        {noRights, wKing, "g1", -33},
        {noRights, wKing, "h1", -43},
        {noRights, bKing, "f8", -66},
        {noRights, bKing, "b8", -33},
    });
}

TEST_F(EvalTest, KingWeightFollowsEnemyMaterial) {
    // Black's king weight comes from white's material; white's stays at full black material.
    struct WeightCase {
        std::int32_t whiteMaterial, weight;
    };
    // The weights fit (4200 - material) / 64 rounded down: 4136 gives 64 / 64 = 1, 4137 gives 63 /
    // 64 = 0, and 6270 gives -2070 / 64 = -33. The case 4201 pins the rounding, as division
    // truncating toward zero would give 0 instead of -1.
    constexpr WeightCase cases[] = {{4136, 1},  {4137, 0},   {4200, 0},
                                    {4201, -1}, {6270, -33}, {2000, 34}};
    setUp("k7/8/8/8/8/8/8/7K w - - 0 1");
    statSum[bKing][sq("d4")] = 1000;  // stat term 5
    for (const WeightCase& c : cases) {
        // Set after setUp and before evalPrep, which takes the totals as it finds them. They need
        // not match the men on the board.
        material[white] = c.whiteMaterial;
        material[black] = 6270;
        evalPrep();
        for (std::int32_t s = 0; s < 64; ++s) {
            const std::int32_t r = s >> 3, f = s & 7;
            // Steps to the nearest corner, ranks and files added: d4 gives 3 + 3 = 6, e8 gives 0 +
            // 3 = 3.
            const std::int32_t steps = std::min(r, 7 - r) + std::min(f, 7 - f);
            // Black's home corners do not follow the step formula; a8 is checked below as its
            // neighbour b8 less 10.
            if (s == sq("a8") || s == sq("h8")) continue;
            EXPECT_EQ(pieceSquare[bKing][s], c.weight * steps + (s == sq("d4") ? 5 : 0))
                << "material " << c.whiteMaterial << " square " << s;
        }
        EXPECT_EQ(pieceSquare[bKing][sq("a8")], pieceSquare[bKing][sq("b8")] - 10);
        EXPECT_EQ(pieceSquare[wKing][sq("d4")], -33 * 6);
    }
}

// A king on e1 keeps both wings sheltered, with 20 on the second rank and 16 on the third. On g1
// the shelter covers the king side alone, and a2 and a3 fall to 12 and 4.
TEST_F(EvalTest, PawnShelter) {
    constexpr const char* kingE1 = "rnbqkbnr/pppppppp/8/8/8/8/8/4K3 w kq - 0 1";
    constexpr const char* kingG1 = "rnbqkbnr/pppppppp/8/8/8/8/8/6K1 w kq - 0 1";
    constexpr const char* kingC8 = "2k5/8/8/8/8/8/8/RNBQKBNR w - - 0 1";
    // clang-format off
    expectEntries({
        {kingE1, wPawn, "a2", 20}, {kingE1, wPawn, "b2", 20}, {kingE1, wPawn, "c2", 20},
        {kingE1, wPawn, "f2", 20}, {kingE1, wPawn, "g2", 20}, {kingE1, wPawn, "h2", 20},
        {kingE1, wPawn, "a3", 16}, {kingE1, wPawn, "b3", 16}, {kingE1, wPawn, "c3", 16},
        {kingE1, wPawn, "f3", 16}, {kingE1, wPawn, "g3", 16}, {kingE1, wPawn, "h3", 16},
        {kingE1, wPawn, "d2", 12}, {kingE1, wPawn, "e3", 13},
        {kingG1, wPawn, "f2", 20}, {kingG1, wPawn, "h3", 16}, {kingG1, wPawn, "a2", 12},
        {kingG1, wPawn, "a3", 4},
        // Black's queen side: c7 shelters less; the king side keeps its built value.
        {kingC8, bPawn, "a7", 20}, {kingC8, bPawn, "b7", 20}, {kingC8, bPawn, "c7", 10},
        {kingC8, bPawn, "a6", 16}, {kingC8, bPawn, "b6", 16}, {kingC8, bPawn, "c6", 16},
        {kingC8, bPawn, "f7", 32}, {kingC8, wPawn, "a2", 32},
    });
    // clang-format on
}

TEST_F(EvalTest, PawnShelterNeedsMoreThan4600) {
    setUp("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    // The bound is strict: at 4600 the entries keep their built values, 32 and 45, and one point
    // more of enemy material replaces them with the shelter's 20 and 16.
    material[black] = 4600;
    evalPrep();
    EXPECT_EQ(pieceSquare[wPawn][sq("a2")], 32);
    EXPECT_EQ(pieceSquare[wPawn][sq("g3")], 4 + 1 + 40);
    material[black] = 4601;
    evalPrep();
    EXPECT_EQ(pieceSquare[wPawn][sq("a2")], 20);
    EXPECT_EQ(pieceSquare[wPawn][sq("g3")], 16);
}

TEST_F(EvalTest, Outposts) {
    // d4 (d5 for black) cannot be attacked by an enemy pawn and has one in front on its file:
    // open in front, then with an own pawn in between, then spoiled by a pawn on a next file.
    constexpr const char* open = "7k/8/3p4/8/8/8/8/7K w - - 0 1";
    // White's own pawn on d5 now stands between d4 and the enemy pawn, which lowers the base value
    // and changes the outpost term, the second number in each sum below: for the rook from +6 to
    // -4.
    constexpr const char* shielded = "7k/8/3p4/3P4/8/8/8/7K w - - 0 1";
    // The pawn on c6 can step to c5 and attack d4, so the outpost term disappears and the bare 35
    // and 41 remain.
    constexpr const char* spoiled = "7k/8/2pp4/8/8/8/8/7K w - - 0 1";
    constexpr const char* blackOpen = "7k/8/8/8/8/3P4/8/7K w - - 0 1";
    constexpr const char* blackShielded = "7k/8/8/8/3p4/3P4/8/7K w - - 0 1";
    // clang-format off
    expectEntries({
        {open, wRook, "d4", 35 + 6},           {open, wQueen, "d4", 41 + 8},
        {shielded, wRook, "d4", 15 - 4},       {shielded, wQueen, "d4", 31 + 4},
        {spoiled, wRook, "d4", 35},            {spoiled, wQueen, "d4", 41},
        {blackOpen, bRook, "d5", 35 + 6},      {blackOpen, bQueen, "d5", 41 + 8},
        {blackShielded, bRook, "d5", 15 - 4},  {blackShielded, bQueen, "d5", 31 + 4},
    });
    // clang-format on
}

TEST_F(EvalTest, SliderReachStopsAtTheFirstMan) {
    constexpr const char* enemyB2 = "7k/8/8/8/8/8/1p6/7K w - - 0 1";
    constexpr const char* ownB2 = "7k/8/8/8/8/8/1P6/7K w - - 0 1";
    // Knights on all four neighbouring squares leave a slider on d4 no empty square. They are
    // black, so they count as enemy hits for white's rook and as own men for black's.
    constexpr const char* boxed = "7k/8/8/3n4/2n1n3/3n4/8/7K w - - 0 1";
    expectEntries({
        {enemyB2, wBishop, "a1", -10 + 8},  // reach 0, one enemy hit
        {ownB2, wBishop, "a1", -10},        // reach 0, the hit is an own man
        {ownB2, bBishop, "a1", -10 + 8 + 14},
        {boxed, wRook, "d4", (4 * 4 + 34 + 14) / 2},  // four enemy hits, no reach, open file
        {boxed, bRook, "d4", (32 + 12) / 2},
    });
}

TEST_F(EvalTest, LeverTermOnlyForTheEnginesSide) {
    struct LeverCase {
        std::int32_t mode, whiteE4, blackD5;
    };
    // The pawns on e4 and d5 attack each other, and the lever adds 20 (18 to 38) for one side. In
    // mode 1 that is white; in the other modes listed it is black.
    constexpr LeverCase cases[] = {{0, 18, 38}, {1, 38, 18}, {2, 18, 38}, {3, 18, 38}, {4, 18, 38}};
    setUp("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1");
    for (const LeverCase& c : cases) {
        engineMode = c.mode;
        evalPrep();
        EXPECT_EQ(pieceSquare[wPawn][sq("e4")], c.whiteE4) << "mode " << c.mode;
        EXPECT_EQ(pieceSquare[bPawn][sq("d5")], c.blackD5) << "mode " << c.mode;
    }
}

TEST_F(EvalTest, GameLengthAndDevelopment) {
    struct PlyCase {
        std::int32_t ply, knightB1, pawnE4, blackPawnC5;
    };
    // Plies 19 and 20 straddle the point where the knight still at home loses its 24-point
    // deduction, -15 to 9. The pawn entries grow slowly with the game: e4 has 18 at ply 0, 19 at
    // ply 20 and 21 at ply 40.
    constexpr PlyCase cases[] = {{19, -15, 19, 54}, {20, 9, 19, 54}, {40, 9, 21, 56}};
    setUp(start);
    for (const PlyCase& c : cases) {
        ply = c.ply;
        evalPrep();
        EXPECT_EQ(pieceSquare[wKnight][sq("b1")], c.knightB1) << "ply " << c.ply;
        EXPECT_EQ(pieceSquare[wPawn][sq("e4")], c.pawnE4) << "ply " << c.ply;
        EXPECT_EQ(pieceSquare[bPawn][sq("c5")], c.blackPawnC5) << "ply " << c.ply;
    }
}

TEST_F(EvalTest, StatisticsTermHalvesTheAverageCredit) {
    setUp(start);
    statSum[wKnight][sq("f3")] = 1000;  // average 10
    statCount[bKnight][sq("f6")] = 300;
    statSum[bKnight][sq("f6")] = 999;        // average 3, halved to 1
    // The sum exceeds a signed 32-bit integer. Read as signed it would turn negative, and the
    // large positive term expected below would be lost.
    statSum[bKing][sq("d4")] = 4000000000u;  // unsigned: average 40000000
    statSum[wPawn][sq("c4")] = 1000;
    // c5 is derived from the finished c4 entry, 24 below it: 58 - 24 = 34, which is 29 + 5. It
    // therefore inherits c4's statistics term instead of using its own.
    statSum[wPawn][sq("c5")] = 5000;  // discarded: c5 follows c4
    statSum[wPawn][sq("a2")] = 5000;  // discarded: the shelter sets a2
    evalPrep();
    EXPECT_EQ(pieceSquare[wKnight][sq("f3")], 64 + 5);
    EXPECT_EQ(pieceSquare[bKnight][sq("f6")], 64 + 1);
    EXPECT_EQ(pieceSquare[bKing][sq("d4")], -33 * 6 + 20000000);
    EXPECT_EQ(pieceSquare[wPawn][sq("c4")], 53 + 5);
    EXPECT_EQ(pieceSquare[wPawn][sq("c5")], 29 + 5);
    EXPECT_EQ(pieceSquare[wPawn][sq("a2")], 20);
}

// --- Pawn structure and the static evaluation -----------------------------------------------

TEST_F(EvalTest, PawnStructureScore) {
    struct PawnCase {
        const char* fen;
        std::int32_t mode, score;
    };
    // Scores are white's view, so black's doubled pawns count as positive. The same pair costs 36,
    // or 68 when it belongs to the engine's side: white's in mode 1, black's in mode 0.
    constexpr PawnCase cases[] = {
        {start, 0, 0},
        {start, 1, 0},
        {"4k3/8/8/8/8/P7/P7/4K3 w - - 0 1", 2, -36},
        {"4k3/8/8/8/8/P7/P7/4K3 w - - 0 1", 1, -68},
        {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", 0, -6},
        {"4k3/p7/8/8/8/8/P7/4K3 w - - 0 1", 2, 0},
        {"4k3/p7/p7/8/8/8/8/4K3 w - - 0 1", 0, 68},  // the engine's own black pawns, stricter
        {"4k3/p7/p7/8/8/8/8/4K3 w - - 0 1", 1, 36},
    };
    for (const PawnCase& c : cases) {
        setUp(c.fen);
        engineMode = c.mode;
        EXPECT_EQ(pawnScore(), c.score) << c.fen << " mode " << c.mode;
    }
}

TEST_F(EvalTest, StartPositionSums) {
    prepare(start);
    EXPECT_EQ(material[white], 6270);
    EXPECT_EQ(material[black], 6270);
    EXPECT_EQ(positional[white], -128);
    EXPECT_EQ(positional[black], -134);
    // Material cancels and the pawn score is 0, leaving -128 - (-134) = 6 for white, who is to
    // move.
    EXPECT_EQ(evaluate(), 6);
}

TEST_F(EvalTest, BishopPairAndSideToMove) {
    struct PairCase {
        const char* fen;
        std::int32_t term;
    };
    constexpr PairCase cases[] = {
        {"4k3/8/8/8/8/8/8/1BB1KB2 w - - 0 1", 32},  // three bishops: still one bonus
        {"2b1kb2/8/8/8/8/8/8/2B1KB2 w - - 0 1", 0},
        {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", 0},
        {"2b1kb2/8/8/8/8/8/8/4K3 w - - 0 1", -32},
    };
    for (const PairCase& c : cases) {
        prepare(c.fen);
        // Unequal bonuses make sure that evaluate() includes their difference, 4, and that
        // pairTerm() takes it out again.
        moveBonus[white] = 7;
        moveBonus[black] = 3;
        const std::int32_t whiteView = evaluate();
        EXPECT_EQ(pairTerm(), c.term) << c.fen;
        // Flipping the side by hand changes nothing else, so the evaluation must be the exact
        // negative while the pair term, being white's view, stays the same.
        sideToMove = 0;
        EXPECT_EQ(evaluate(), -whiteView) << c.fen;
        EXPECT_EQ(pairTerm(), c.term) << c.fen;
    }
    prepare("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    moveBonus[white] = 7;
    moveBonus[black] = 3;
    EXPECT_EQ(evaluate(), positional[white] - positional[black] + 4);
}

TEST_F(EvalTest, PawnTableEntries) {
    prepare("4k3/8/8/8/8/8/3P4/4K3 w - - 0 1");
    engineMode = 2;
    // The low bits of the pawn key pick the slot and the high 32 bits are stored as its signature.
    // The mask works as an index because the table size is a power of two.
    PawnEntry& entry = pawnTable[pawnPtr & (pawnTableSize - 1)];
    const auto signature = static_cast<std::uint32_t>(pawnPtr >> 32);
    const std::int32_t rest = 100 + positional[white] - positional[black];  // the pawn's value

    EXPECT_EQ(evaluate(), rest - 6);
    EXPECT_EQ(entry.signature, signature);
    EXPECT_EQ(entry.score, -6);

    // A matching entry is used even though the engine now plays white (it would score -18).
    engineMode = 1;
    // pawnScore() computes afresh and sees the new side at once, whereas evaluate() trusts the
    // stored entry. The signature covers the pawns and not the engine's side, which is why
    // matchPawnTable() must run when the side changes.
    EXPECT_EQ(pawnScore(), -18);
    EXPECT_EQ(evaluate(), rest - 6);

    // An entry stored for another structure is recomputed and replaced.
    entry = PawnEntry{signature ^ 1, 999};
    EXPECT_EQ(evaluate(), rest - 18);
    EXPECT_EQ(entry.signature, signature);
}

// Before a search or "eval" for another side the table is cleared, so no score stored under
// the other side's strictness is read; for the same side its entries stay.
TEST_F(EvalTest, PawnTableScoresHoldForTheSideTheyWereStoredFor) {
    prepare("4k3/8/8/8/8/8/3P4/4K3 w - - 0 1");
    const std::int32_t rest = 100 + positional[white] - positional[black];
    PawnEntry& entry = pawnTable[pawnPtr & (pawnTableSize - 1)];
    struct Step {
        std::int32_t mode;
        std::int32_t pawns;
    };
    // The single pawn costs 18 when the engine plays white and 6 in the other modes. The list
    // changes side in both directions and repeats white once, so a score kept from the wrong side
    // shows up as a difference of 12.
    constexpr Step steps[] = {{modeForce, -6},   {modeWhite, -18}, {modeWhite, -18},
                              {modeAnalyse, -6}, {modeBlack, -6},  {modeWhite, -18}};
    for (const Step& step : steps) {
        engineMode = step.mode;
        matchPawnTable();
        EXPECT_EQ(evaluate(), rest + step.pawns) << "mode " << step.mode;
        EXPECT_EQ(entry.score, step.pawns) << "mode " << step.mode;
    }
    // The last step left the engine on white, so the table must survive the next call. The planted
    // 5 cannot come from a computation, which would give -18.
    entry.score = 5;  // the same side again: the stored entry is read, not recomputed
    matchPawnTable();
    EXPECT_EQ(evaluate(), rest + 5);
}

TEST_F(EvalTest, ZeroSignatureMatchesAClearedEntry) {
    prepare("4k3/8/8/8/8/8/3P4/4K3 w - - 0 1");
    // This leaves the slot index alone and makes the signature 0, which equals that of an empty
    // entry. Its score of 0 is then taken as a hit, so the expected sum has no -6 for the pawn.
    pawnPtr &= 0xffffffffu;
    EXPECT_EQ(evaluate(), 100 + positional[white] - positional[black]);
}

TEST_F(EvalTest, EvalCommandPrintsTheEvaluation) {
    setUp(start);
    positional[white] = positional[black] = 999;  // stale sums must be recomputed
    ::testing::internal::CaptureStdout();
    evalCommand();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("-128"), std::string::npos) << out;
    // Taking the text from the last "Evaluation:" to the end also checks that nothing is printed
    // after it. If the label is missing, substr throws instead of comparing.
    EXPECT_EQ(out.substr(out.rfind("Evaluation:")), "Evaluation: 6\n") << out;

    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    ::testing::internal::CaptureStdout();
    evalCommand();
    out = ::testing::internal::GetCapturedStdout();
    // The same board with black to move: the printed value is the mover's view, so 6 becomes -6.
    EXPECT_EQ(out.substr(out.rfind("Evaluation:")), "Evaluation: -6\n") << out;
    EXPECT_EQ(sideToMove, 0);
}

}  // namespace
