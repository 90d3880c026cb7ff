// Unit tests of the board state, start-up tables and FEN set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "protocol/protocol.h"
#include "search/search.h"
#include "test_support.h"

// The engine keeps its state in globals, so the tests share one board. Tables and keys are set up
// once before the first test of the suite, and each test then begins with newGame, which gives it
// the normal starting position whatever the previous test left. The keys have to exist first
// because position hashes are built from them.
class CoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startUpTablesAndKeys(); }
    void SetUp() override { newGame(); }
};

TEST_F(CoreTest, KeysAreTheSameInEveryRun) {
    // Copies are taken before drawKeys runs again, since it writes to the same global tables.
    // Index 8 is a2: squares count from a1 = 0 along the rank, then up the board.
    const std::uint64_t first = pieceKeys[wPawn][8], side = sideKey;
    std::srand(12345);  // a new game seeds the generator; the keys must not follow it
    std::rand();
    drawKeys();
    EXPECT_EQ(pieceKeys[wPawn][8], first);
    EXPECT_EQ(sideKey, side);
    // The same square with the other colour must give another key, or swapping the two pawns would
    // not change the hash.
    EXPECT_NE(pieceKeys[wPawn][8], pieceKeys[bPawn][8]);
}

TEST_F(CoreTest, StartTextWithEmptyFieldsEqualsTheDigitForm) {
    // Taken before setUpFen overwrites the board, so it holds the position as newGame built it.
    const Snapshot fromStart = snapshot();
    EXPECT_EQ(setUpFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 1);
    repPush();  // the entry a new game makes for its first position
    EXPECT_EQ(differences(fromStart, snapshot()), "");
    EXPECT_EQ(material[white], 6270);
    EXPECT_EQ(material[black], 6270);
    EXPECT_TRUE(stateOk());
}

// A square holds a slot number, and the slot leads to the piece record. Black's slots are White's
// plus 32: the a-pawns have 0 and 32, the queens 14 and 46.
TEST_F(CoreTest, SlotsFollowTheSetUpOrder) {
    // White: pawns a2..h2 in 0..7, knights 8/9, bishops 10/11, rooks 12/13, queen 14, king 23.
    for (std::int32_t f = 0; f < 8; ++f) EXPECT_EQ(board[8 + f], f);
    EXPECT_EQ(board[sq("b1")], 8);
    EXPECT_EQ(board[sq("g1")], 9);
    EXPECT_EQ(board[sq("c1")], 10);
    EXPECT_EQ(board[sq("a1")], 12);
    EXPECT_EQ(board[sq("h1")], 13);
    EXPECT_EQ(board[sq("d1")], 14);
    EXPECT_EQ(board[sq("e1")], whiteKingSlot);
    EXPECT_EQ(board[sq("a7")], 32);
    EXPECT_EQ(board[sq("d8")], 46);
    EXPECT_EQ(board[sq("e8")], blackKingSlot);
    EXPECT_EQ(board[sq("e4")], emptySlot);
    // An empty square also leads to a real record, with its own type and value 0, so a lookup
    // through the board needs no separate test for emptiness.
    EXPECT_EQ(pieces[emptySlot].type, emptyType);
    EXPECT_EQ(pieces[emptySlot].value, 0);
    // Index 3 is White's short side and gives the h1 rook's slot 13. Index 0 is Black's long side
    // and gives the a8 rook's slot, 12 + 32 = 44.
    EXPECT_EQ(castleRookSlot[3], 13);
    EXPECT_EQ(castleRookSlot[0], 44);
    EXPECT_EQ(whiteSet, 0x0e807fffull);  // slots 0-14, 23, 25, 26, 27
    EXPECT_EQ(pieces[0].type, wPawn2);
    EXPECT_EQ(pieces[32].type, bPawn7);
}

// The rank is part of a pawn's type, and it is the real board rank for both colours: a white pawn
// on a7 is wPawn7, a black one on a2 is bPawn2.
TEST_F(CoreTest, PawnCodesComeFromTheRank) {
    ASSERT_EQ(setUpFen("4k3/P6P/8/8/3pP3/8/p6p/4K3 w - - 0 1"), 1);
    EXPECT_EQ(pieces[board[sq("a7")]].type, wPawn7);
    EXPECT_EQ(pieces[board[sq("e4")]].type, wPawn4);
    EXPECT_EQ(pieces[board[sq("d4")]].type, bPawn4);
    EXPECT_EQ(pieces[board[sq("a2")]].type, bPawn2);
}

TEST_F(CoreTest, CastlingFieldDecidesTheCastlingSlots) {
    ASSERT_EQ(setUpFen("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1"), 1);
    // The shift binds tighter than the &, so this tests three neighbouring slots starting at
    // whiteShortSlot, and the next line two for Black. Kings and rooks all stand at home here, so
    // only the "-" field can have left these slots out.
    EXPECT_EQ(whiteSet >> whiteShortSlot & 7, 0u);
    EXPECT_EQ(blackSet >> blackShortSlot & 3, 0u);
    // The king's square plays no part: a rook on h1 with "K" gets slot 26 even with the king on d1.
    ASSERT_EQ(setUpFen("4k3/8/8/8/8/8/8/3K3R w K - 0 1"), 1);
    EXPECT_TRUE(whiteSet >> whiteShortSlot & 1);
    EXPECT_FALSE(whiteSet >> whiteLongSlot & 1);
    EXPECT_EQ(castleRookSlot[3], board[sq("h1")]);
}

TEST_F(CoreTest, EnPassantFieldAndItsKey) {
    ASSERT_EQ(setUpFen("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1"), 1);
    // e3 is file 4 on the third rank: 4 + 2 * 8 = 20.
    EXPECT_EQ(curPly->epSquare, 20);
    const std::uint64_t withEp = hashPtr;
    ASSERT_EQ(setUpFen("4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"), 1);
    // The two positions differ only in the en passant square, so every other key cancels in the
    // XOR and the key of square 20 is left.
    EXPECT_EQ(withEp ^ hashPtr, epKeys[20]);
    // A rank digit of 0 or 9 ends parsing; the square is then none.
    EXPECT_EQ(setUpFen("4k3/8/8/8/4P3/8/8/4K3 b - e9 0 1"), 0);
    EXPECT_EQ(curPly->epSquare, noSquare);
    EXPECT_EQ(setUpFen("4k3/8/8/8/4P3/8/8/4K3 b - e0 0 1"), 0);
    // No pawn that could just have made a double step: no en passant square at all.
    EXPECT_EQ(setUpFen("4k3/8/8/8/8/8/8/4K3 b - e3 0 1"), 1);
    EXPECT_EQ(curPly->epSquare, noSquare);
    // With black to move and no rights, the hash is just the two kings on e1 (4) and e8 (60). The
    // side key is not part of it, nor is any en passant key.
    EXPECT_EQ(hashPtr, pieceKeys[wKing][4] ^ pieceKeys[bKing][60]);
}

// setUpFen has three outcomes: 1 for a text read to its end, 0 for a position set up from a text
// that was only partly accepted, and fenRejected for one that sets up nothing.
TEST_F(CoreTest, PartlyReadTextKeepsWhatWasRead) {
    // A full-move number of 0 makes the result 0, but the position stands.
    EXPECT_EQ(setUpFen("4k3/8/8/8/8/8/8/4K2R b K - 12 0"), 0);
    EXPECT_EQ(sideToMove, 0);
    EXPECT_EQ(curPly->fifty, 12);
    // Slot numbers are not tied to piece kinds. With no other white man besides the king, the rook
    // takes slot 0, which is therefore an occupied square and not an empty one.
    EXPECT_EQ(board[sq("h1")], 0);
    EXPECT_EQ(setUpFen("4k3/8/8/8/8/8/8/4K2R w - - 0 1 x"), 0);
    EXPECT_EQ(setUpFen("4k3/8/8/8/8/8/8/4K2R w - - 0 1   "), 1);
}

TEST_F(CoreTest, UnrepresentablePlacementChangesNothing) {
    // Side, castling right and fifty count all differ from the values in the rejected texts' usual
    // "w - - 0 1", so a refusal that had already stored some fields would show up in the
    // comparison.
    ASSERT_EQ(setUpFen("4k3/8/8/8/8/8/8/4K2R b K - 5 1"), 1);
    const Snapshot before = snapshot();
    const char* rejected[] = {
        "4k3/8/8/8/8/8/8/4K2R1p w - - 0 1",  // ninth file
        "4k3/8/8/8/8/8/8/8/4K3 w - - 0 1",   // ninth rank
        "8/8/8/8/8/8/8/4K3 w - - 0 1",       // no black king
        "4k2k/8/8/8/8/8/8/4K3 w - - 0 1",    // two black kings
        "4k3/8/8/8/8/8/8/4K2r b - - 0 1",    // black to move could take the king
        "4k3/8/8/8/8/5n2/8/4K3 b - - 0 1",   // likewise with a knight
        "4k3/8/8/8/8/8/5p2/4K3 b - - 0 1",   // likewise with a pawn
        "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",    // a pawn on the last rank
        "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",    // a pawn on the first rank
    };
    for (const char* fen : rejected) {
        EXPECT_EQ(setUpFen(fen), fenRejected) << fen;
        EXPECT_EQ(differences(before, snapshot()), "") << fen;
    }
    // in check, to move: a position to answer
    EXPECT_EQ(setUpFen("4k3/8/8/8/8/8/5p2/4K3 w - - 0 1"), 1);
    // 24 white men besides the king cannot be held by the piece list; 23 can.
    EXPECT_EQ(setUpFen("QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/8/8/8/8/k1K5 w - - 0 1"), fenRejected);
    // a1 attacked
    EXPECT_EQ(setUpFen("QQQQQQQQ/QQQQQQQQ/QQQQQQQ1/8/8/8/8/k1K5 w - - 0 1"), fenRejected);
    // The same 23 queens and king are accepted once Black is to move, because the attacked king on
    // a1 can then answer the check.
    EXPECT_EQ(setUpFen("QQQQQQQQ/QQQQQQQQ/QQQQQQQ1/8/8/8/8/k1K5 b - - 0 1"), 1);
}

// A FEN as interfaces send it and the full text it stands for; nullptr: no position can be read.
struct LooseFenCase {
    const char* text;
    const char* full;
};
// A castling right survives only with king and rook at home, so KQkq with just Ke1 and Rh1 shrinks
// to K. An en passant square survives only if the other side's pawn stands just beyond it and the
// square itself is empty.
constexpr LooseFenCase looseFenCases[] = {
    {"4k3/8/8/8/8/8/4P3/4K3 w - -", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"},  // no counters
    {"4k3/8/8/8/8/8/4P3/4K3 b", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1"},      // board and side
    {"4k3/8/8/8/8/8/4P3/4K3", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"},        // the board alone
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 7", "4k3/8/8/8/8/8/4P3/4K3 w - - 7 1"},
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 5 0", "4k3/8/8/8/8/8/4P3/4K3 w - - 5 1"},  // full move 0
    {" 4k3/8/8/8/8/8/4P3/4K3 \t w  - -  0  7 ", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 7"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b qkQK - 12 40", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 12 40"},
    {"4k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K2R w K - 0 1"},     // no rook, no king
    {"r3k3/8/8/8/8/8/8/R2K3R w KQq - 0 1", "r3k3/8/8/8/8/8/8/R2K3R w q - 0 1"},  // king not home
    {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1"},
    {"4k3/8/8/8/8/8/8/4K3 b - e3 0 1", "4k3/8/8/8/8/8/8/4K3 b - - 0 1"},      // no pawn passed e3
    {"4k3/8/8/8/4P3/8/8/4K3 w - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3 w - - 0 1"},  // not after black
    {"4k3/8/8/8/4P3/4P3/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/4P3/8/4K3 b - - 0 1"},  // e3 taken
    {"4k3/8/8/8/8/8/4P3/4K3 x", nullptr},
    {"4k3/8/8/8/8/8/4P3/4K3 w X", nullptr},
    {"4k3/8/8/8/8/8/4P3/4K3 w - e9", nullptr},
    {"4k3/8/8/8/8/8/4P3/4K3 w - - -1 1", nullptr},
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1x", nullptr},
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 x", nullptr},  // a seventh field
    {"4k3/8/8/8/8/8/4P3/4K3/8 w", nullptr},          // nine ranks
    {"4k3/8/8/8/8/8/4P3/4K2 w", nullptr},            // seven files
    {"8/8/8/8/8/8/8/8 w - - 0 1", nullptr},          // no kings
    {"4k3/8/8/8/8/8/8/4K2r b", nullptr},             // black to move could take the king
    {"", nullptr},
    {"   ", nullptr},
};

TEST_F(CoreTest, LooseFenIsCompletedOrRefused) {
    for (const LooseFenCase& c : looseFenCases) {
        // The marker text shows that a refused FEN leaves the caller's buffer as it was.
        char out[fenTextSize] = "untouched";
        const bool read = completeFen(c.text, out, sizeof out);
        EXPECT_EQ(read, c.full != nullptr) << c.text;
        if (!read) {
            EXPECT_STREQ(out, "untouched") << c.text;
            continue;
        }
        EXPECT_STREQ(out, c.full) << c.text;
        EXPECT_TRUE(fenValid(out)) << out;
        char again[fenTextSize];
        // Completing an already full text must change nothing, so callers may pass a FEN through
        // more than once.
        ASSERT_TRUE(completeFen(out, again, sizeof again)) << out;
        EXPECT_STREQ(again, out) << "a full FEN stays as it is";
    }
    char small[20];
    // The completed text needs 31 characters and a terminator. A buffer of 20 must give false and
    // not a shortened FEN.
    EXPECT_FALSE(completeFen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", small, sizeof small));
}

TEST_F(CoreTest, WrittenFenIsThePositionWithTheRightsItStillHas) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 12 1",  // the move number counts from the set-up
        "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    char out[fenTextSize];
    for (const char* fen : fens) {
        setUp(fen);
        writeFen(out, sizeof out);
        EXPECT_STREQ(out, fen);
    }
    newGame();
    xboardMode = 1;
    engineMode = modeForce;
    // The king's trip to e2 and back costs White both rights although the king and rooks end up at
    // home, so the rights cannot be read off the board alone. Black's a8b8 then removes only q.
    const char* moves[] = {"e2e4", "e7e5", "e1e2", "b8c6", "e2e1", "a8b8"};
    // The en passant square is written after every double step, even when no enemy pawn could
    // capture there. The fifty count runs 0, 0, 1, 2, 3, 4, and the move number rises after
    // Black's moves.
    const char* after[] = {
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPPKPPP/RNBQ1BNR b kq - 1 2",
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/8/PPPPKPPP/RNBQ1BNR w kq - 2 3",
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/8/PPPP1PPP/RNBQKBNR b kq - 3 3",  // home again, rights gone
        "1rbqkbnr/pppp1ppp/2n5/4p3/4P3/8/PPPP1PPP/RNBQKBNR w k - 4 4",
    };
    for (std::int32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(enterMove(moves[i]), moveMade) << moves[i];
        writeFen(out, sizeof out);
        EXPECT_STREQ(out, after[i]) << moves[i];
    }
    // newGame chooses engineMode by xboardMode, so a leftover 1 would change the state in which
    // later tests start.
    xboardMode = 0;
}

TEST_F(CoreTest, NewGameResetsTheLimits) {
    // SetUp has already run newGame, so the values are spoiled first; otherwise the checks below
    // would pass even if the second call reset nothing.
    limits.depth = 3;
    limits.fixedTime = true;
    limits.moveTime = 5;
    resignScore = 0;
    newGame();
    EXPECT_EQ(limits.depth, 12);
    EXPECT_EQ(moveBudget(limits), 10000000);
    EXPECT_EQ(resignScore, -1200);
    EXPECT_EQ(engineMode, xboardMode ? 0 : 2);
    // The move number is (ply + moveNumberBase) / 2, so base 2 gives move 1 for plies 0 and 1 when
    // White starts.
    EXPECT_EQ(moveNumberBase, 2);
}

TEST_F(CoreTest, BlackToMoveStartsAtMoveOne) {
    ASSERT_EQ(setUpFen("4k3/8/8/8/8/8/8/4K3 b - - 0 1"), 1);
    // Both results together require a base of 3: (0 + 3) / 2 = 1 for Black's first move and (1 +
    // 3) / 2 = 2 for White's reply. A base of 2 would still give 1 at the second ply.
    EXPECT_EQ((ply + moveNumberBase) / 2, 1);
    EXPECT_EQ((ply + 1 + moveNumberBase) / 2, 2);
}

TEST_F(CoreTest, BoardPrintShowsLettersAndSignatures) {
    testing::internal::CaptureStdout();
    printBoard();
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "\n r  n  b  q  k  b  n  r \n p  p  p  p  p  p  p  p \n"
                  " .  .  .  .  .  .  .  . \n .  .  .  .  .  .  .  . \n"
                  " .  .  .  .  .  .  .  . \n .  .  .  .  .  .  .  . \n"
                  " P  P  P  P  P  P  P  P \n R  N  B  Q  K  B  N  R \n"
                  "hashPtr = %llx\npawnPtr = %llx\n",
                  static_cast<unsigned long long>(hashPtr),
                  static_cast<unsigned long long>(pawnPtr));
    EXPECT_EQ(out, expected);
}

// Scanning an empty set yields 64, which is then used as an index without a check. Entry 64 must
// therefore be neutral: no bits where a table is ORed in, all bits where it is used as an AND
// mask. These tests have no fixture and so build the tables themselves.
TEST(TablesTest, EntrySixtyFourServesAnEmptyScan) {
    startUpTablesAndKeys();
    EXPECT_EQ(bitOf[64], 0u);
    for (const Bitboard* t : {clearBit, aboveBlocker, belowBlocker, fromMask})
        EXPECT_EQ(t[64], ~Bitboard{0});
    EXPECT_EQ(lowestBit(0), 64);
    EXPECT_EQ(highestBit(0), 64);
    EXPECT_EQ(lowestBit(bitOf[0] | bitOf[63]), 0);
    EXPECT_EQ(highestBit(bitOf[0] | bitOf[63]), 63);
}

TEST(TablesTest, GeometryOfLeapersPawnsAndRays) {
    startUpTablesAndKeys();
    struct Case {
        const char* what;
        Bitboard got, want;
    };
    // Some edges of these masks are easy to get wrong: a push from the home rank includes the
    // double step, the passed-pawn mask stops at the seventh rank, and the support mask includes
    // the pawn's own rank.
    const Case cases[] = {
        {"white pawn captures a1", whitePawnCaptures[sq("a1")], squares({"b2"})},
        {"white pawn captures h8", whitePawnCaptures[sq("h8")], 0},
        {"white pawn push a1", whitePawnPush[sq("a1")], 0},
        {"white pawn push e2", whitePawnPush[sq("e2")], squares({"e3", "e4"})},
        {"black pawn push a7", blackPawnPush[sq("a7")], squares({"a6", "a5"})},
        {"black pawn captures e5", blackPawnCaptures[sq("e5")], squares({"d4", "f4"})},
        {"knight a1", knightAttacks[sq("a1")], squares({"b3", "c2"})},
        {"king h8", kingAttacks[sq("h8")], squares({"g8", "g7", "h7"})},
        {"ray north e4", ray[1][sq("e4")], squares({"e5", "e6", "e7", "e8"})},
        {"ray south-east e4", ray[4][sq("e4")], squares({"f3", "g2", "h1"})},
        {"ray west a4", ray[7][sq("a4")], 0},
        {"white passed e2", whitePassedMask[sq("e2")],
         squares({"d3", "e3", "f3", "d4", "e4", "f4", "d5", "e5", "f5", "d6", "e6", "f6", "d7",
                  "e7", "f7"})},
        {"white passed e7", whitePassedMask[sq("e7")], 0},
        {"white passed e8", whitePassedMask[sq("e8")], 0},
        {"white support e4", whiteSupportMask[sq("e4")],
         squares({"d2", "f2", "d3", "f3", "d4", "f4"})},
        {"white support e2", whiteSupportMask[sq("e2")], squares({"d2", "f2"})},
        {"black support a6", blackSupportMask[sq("a6")], squares({"b6", "b7"})},
        {"white file ahead g5", whiteFileAhead[sq("g5")], squares({"g6", "g7"})},
        {"black attack span b4", blackAttackSpan[sq("b4")], squares({"a3", "c3", "a2", "c2"})},
        {"pawn file c", pawnFile[2], squares({"c2", "c3", "c4", "c5", "c6", "c7"})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // From a corner the bishop has a single diagonal, so its attacks equal one ray. Ray numbers go
    // clockwise from north-west = 0, which makes 2 north-east.
    EXPECT_EQ(bishopAttacks[sq("a1")], ray[2][sq("a1")]);
    // On an empty board a rook reaches 7 squares along its file and 7 along its rank.
    EXPECT_EQ(popCount(rookAttacks[sq("d4")]), 14);
}

TEST(TablesTest, DirectionLookup) {
    startUpTablesAndKeys();
    // Target e4, slider e8: the north ray from e4, nearest square by the lowest bit.
    EXPECT_EQ(directionOf(sq("e4"), sq("e8")), 1);
    // f6 is a knight's move from e4, so no ray joins them and the result is -1. A square paired
    // with itself gives the same.
    EXPECT_EQ(directionOf(sq("e4"), sq("f6")), -1);
    EXPECT_EQ(directionOf(sq("e4"), sq("e4")), -1);
    EXPECT_EQ(directionOf(sq("e4"), sq("a8")), 0);
    EXPECT_EQ(directionOf(sq("e4"), sq("b1")), 6);
    EXPECT_EQ(directionOf(sq("h1"), sq("a8")), 0);
    EXPECT_EQ(directionOf(sq("a8"), sq("h1")), 4);
    EXPECT_EQ(nearestOnRay(1, sq("e4"), squares({"e6", "e8"})), sq("e6"));
    // Rays to the south run towards lower square numbers, so the nearest piece is the highest bit:
    // e2 (12) before e1 (4). To the north it is the lowest bit.
    EXPECT_EQ(nearestOnRay(5, sq("e4"), squares({"e1", "e2"})), sq("e2"));
    // e6 lies behind a ray going south from e4, so nothing is found and noSquare comes back.
    EXPECT_EQ(nearestOnRay(5, sq("e4"), squares({"e6"})), noSquare);
}
