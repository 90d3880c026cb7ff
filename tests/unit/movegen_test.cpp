// Unit tests of move generation, capture generation, make, take back, attack tests and move text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "eval/eval.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "test_support.h"

namespace {

// A move in coordinate text ("e2e4", "a7a8n", "e1g1" for castling, "null") on the present board.
Move parse(const char* text) {
    if (std::strcmp(text, "null") == 0) return nullMove;
    Move m{static_cast<std::uint8_t>(sq(text)), static_cast<std::uint8_t>(sq(text + 2)), 0, 0, 0};
    std::int32_t t = pieces[board[m.fs]].type;
    const std::int32_t step = m.ts - m.fs;
    if (t == wKingT && (step == 2 || step == -2)) t = step > 0 ? wCastleShort : wCastleLong;
    if (t == bKingT && (step == 2 || step == -2)) t = step > 0 ? bCastleShort : bCastleLong;
    m.t = static_cast<std::uint8_t>(t);
    switch (text[4]) {
        case 'q': m.f = promoQueen; break;
        case 'r': m.f = promoRook; break;
        case 'b': m.f = promoBishop; break;
        case 'n': m.f = promoKnight; break;
        default: break;
    }
    return m;
}

// The slot whose destination set holds a move: the castling slot for castlings.
std::int32_t slotOf(const Move& m) {
    switch (m.t) {
        case wCastleShort: return whiteShortSlot;
        case wCastleLong: return whiteLongSlot;
        case bCastleShort: return blackShortSlot;
        case bCastleLong: return blackLongSlot;
        default: return board[m.fs];
    }
}

// Plays a line of moves, generating and listing before each as the game does (the list also
// places the next ply's list behind this one).
void play(std::initializer_list<const char*> line) {
    for (const char* text : line) {
        ASSERT_EQ(genMoves(), 0) << text;
        buildMoveList(curPly->moveStart, 1);
        const Move m = parse(text);
        makeMove(&m);
    }
}

// Everything make changes and take back must put back.
// Every pseudo-legal move of the present position from its destination sets, each promotion with
// every flag a caller may pass (0 included).
std::vector<Move> pseudoMoves() {
    std::vector<Move> moves;
    Bitboard set = sideToMove ? whiteSet & clearBit[whiteKingTestSlot]
                              : blackSet & clearBit[blackKingTestSlot];
    for (; set; set &= set - 1) {
        const std::int32_t s = lowestBit(set);
        const PieceRecord& p = pieces[s];
        for (Bitboard d = curPly->destinations[s]; d; d &= d - 1) {
            Move m{static_cast<std::uint8_t>(p.square), static_cast<std::uint8_t>(lowestBit(d)),
                   static_cast<std::uint8_t>(p.type), 0, 0};
            if (p.type == wPawn7 || p.type == bPawn2) {
                for (std::uint8_t f : {0, 0x08, 0x10, 0x20, 0x40, 0x18}) {
                    m.f = f;
                    moves.push_back(m);
                }
            } else {
                moves.push_back(m);
            }
        }
    }
    return moves;
}

// The entries between this ply's moveStart and the next record's.
std::vector<Move> listed() { return std::vector<Move>(curPly->moveStart, curPly[1].moveStart); }

const Move* findEntry(const std::vector<Move>& list, const char* text, std::uint8_t f = 0) {
    const Move m = parse(text);
    for (const Move& e : list)
        if (e.fs == m.fs && e.ts == m.ts && e.f == f) return &e;
    return nullptr;
}

std::int32_t pst(std::int32_t kind, const char* square) { return pieceSquare[kind][sq(square)]; }

class MovegenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startUpTablesAndKeys();
        // Distinct table values, so that a positional update at a wrong square shows.
        for (std::int32_t k = 0; k < 12; ++k)
            for (std::int32_t s = 0; s < 64; ++s) pieceSquare[k][s] = (k * 64 + s) * 37 % 101 - 50;
    }
    void SetUp() override { newGame(); }
};

// --- Perft ------------------------------------------------------------------------------------

struct PerftCase {
    const char* fen;
    std::int32_t depth;
    std::uint64_t nodes;
};

// Published counts of the standard test positions.
constexpr PerftCase knownCounts[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 4, 422333},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 4, 182838},
    {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", 4, 7059},
};

// Counts of an independent generator on positions reached by random play.
constexpr PerftCase independentCounts[] = {
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 81467},
    {"r2k3r/Ppp2ppp/1b3nbN/nP1pP3/B1P4P/q4N2/P2P1BP1/3r1RK1 w - d6 0 5", 3, 41118},
    {"3rk2r/p2pqpb1/Bn2pnN1/2pP4/1p2P1P1/2N2Q1p/PPPB1P1P/R3K2R b KQk - 0 3", 3, 48944},
    {"rnq1kb1r/2p1p1pp/p4p1B/3p1P2/p2P2b1/2N4N/RPP1PKPP/3Q1BR1 b kq - 0 11", 3, 21367},
    {"2r2bnr/p1pbkpB1/Bpn1p3/6pp/1P2P3/5qP1/P1PP1P1P/RNK3NR w - - 8 12", 3, 35845},
    {"3rkr2/PpppBppp/1bn2n1N/1P3b2/B1PPP1P1/5N2/Pp5P/RQ3RK1 b - - 6 6", 3, 51587},
    {"5r2/r1pk1Npp/1bp2nb1/1P1p3q/4P3/BB6/3PN1PP/R3R2K b - - 0 12", 3, 81613},
    {"8/2p5/1P6/K3P3/3p4/4R1P1/8/5rk1 w - - 1 14", 3, 4737},
    {"8/8/K1pp4/8/5p2/8/4Pk2/2R3r1 w - - 2 9", 3, 5014},
    {"r2qk1nr/p1pp1pb1/bn2p1p1/1N1PN3/1p2P3/5Q1p/PPPBBPPP/2R1K2R w Kkq - 4 3", 3, 100432},
    {"r3k2r/Pppp1ppp/1b3n1N/nP6/BBPPP1b1/q4N2/PpQ3PP/R4RK1 w kq - 3 3", 3, 86581},
    {"2r1k2r/Ppp2ppp/1b1B1nbN/nP1p4/2q1P3/5N2/PQ1P2PP/R4R1K w k - 0 5", 3, 113524},
    {"8/2P5/3p4/8/1K2P1k1/6p1/r1R5/8 w - - 1 9", 3, 6774},
    {"8/1P6/2p5/K3R3/8/5P2/8/6k1 w - - 1 13", 4, 15377},
    {"8/2p5/8/KP1p1k2/6Rr/8/4P1P1/8 b - - 10 8", 4, 72363},
    {"K7/8/2Pp4/5R2/4P3/8/6pk/2r5 b - - 2 15", 4, 110724},
    {"rnbqkbnr/ppppp1p1/8/5p1p/P6P/2P5/1P1PPPP1/RNBQKBNR w KQkq - 0 4", 4, 227506},
    {"rnbqkb1r/1pppnppp/8/p3p3/P1P5/7N/RP1PPPPP/1NBQKB1R b Kkq - 3 4", 4, 303124},
    {"rnbqkbnr/pppp1p1p/4p3/6p1/8/NP6/P1PPPPPP/R1BQKBNR w KQkq - 0 3", 4, 374362},
};

TEST_F(MovegenTest, PerftMatchesKnownCounts) {
    for (const PerftCase& c : knownCounts) {
        setUp(c.fen);
        EXPECT_EQ(perft(c.depth), c.nodes) << c.fen << " depth " << c.depth;
    }
    for (const PerftCase& c : independentCounts) {
        setUp(c.fen);
        EXPECT_EQ(perft(c.depth), c.nodes) << c.fen << " depth " << c.depth;
    }
}

// A count leaves no trace: neither the castling slots its generation settles nor the markers it
// writes into the game's records.
TEST_F(MovegenTest, PerftCommandPrintsEachRootMoveAndLeavesTheGameAlone) {
    setUp("r3k3/1P6/8/8/8/8/8/4K2R w Kq - 0 1");
    // Both kings step off; the count is the first generation to see it, at the root and below.
    play({"e1e2", "e8d8"});
    const Snapshot before = snapshot();
    const MoveWord moves[2] = {packMove(plyStack[0].move), packMove(plyStack[1].move)};
    ::testing::internal::CaptureStdout();
    perftCommand(2);
    const std::string out = "\n" + ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(differences(before, snapshot()), "");
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_EQ(packMove(plyStack[i].move), moves[i]) << i;
    EXPECT_NE(whiteSet & bitOf[whiteShortSlot], 0u);
    EXPECT_NE(blackSet & bitOf[blackLongSlot], 0u);
    for (const char* line : {"\nb7a8q: ", "\nb7a8r: ", "\nb7a8b: ", "\nb7a8n: ", "\nb7b8r: "})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_EQ(out.find("e1g1"), std::string::npos);  // the king has moved: no castling
    const std::uint64_t total = perft(2);
    setUp("r2k4/1P6/8/8/8/8/4K3/7R w - - 2 2");
    EXPECT_EQ(total, perft(2));
    const std::string tail = "\n\nNodes searched: " + std::to_string(total) + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// --- Generation -------------------------------------------------------------------------------

TEST_F(MovegenTest, StartPositionHasTwentyMovesAndTheExpectedAttackSet) {
    ASSERT_EQ(genMoves(), 0);
    buildMoveList(curPly->moveStart, 1);
    EXPECT_EQ(listed().size(), 20u);
    EXPECT_EQ(curPly->moveStart, moveStack);
    const Bitboard ranks23 = 0xffffffULL & ~0xffULL;
    EXPECT_EQ(curPly->attackSet, ranks23 | squares({"b1", "c1", "d1", "e1", "f1", "g1"}));
    EXPECT_EQ(curPly->destinations[board[sq("e2")]], squares({"e3", "e4"}));
    EXPECT_EQ(curPly->destinations[board[sq("g1")]], squares({"f3", "h3"}));
}

TEST_F(MovegenTest, PawnPushesStopAtTheFirstMan) {
    struct Case {
        const char* fen;
        const char* pawn;
        Bitboard expected;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "e2", 0},
        {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", "e2", squares({"e3"})},
        {"4k3/8/8/8/8/3n4/4P3/4K3 w - - 0 1", "e2", squares({"e3", "e4", "d3"})},
        {"4k3/4p3/4N3/8/8/8/8/4K3 b - - 0 1", "e7", 0},
        {"4k3/4p3/8/4N3/8/8/8/4K3 b - - 0 1", "e7", squares({"e6"})},
        {"4k3/8/8/8/8/8/1p6/R3K3 b - - 0 1", "b2", squares({"b1", "a1"})},
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        ASSERT_EQ(genMoves(), 0);
        EXPECT_EQ(curPly->destinations[board[sq(c.pawn)]], c.expected) << c.fen;
    }
}

TEST_F(MovegenTest, OnlyFifthRankPawnsCaptureEnPassant) {
    setUp("4k3/8/8/3pP3/8/8/2P5/4K3 w - d6 0 1");
    ASSERT_EQ(genMoves(), 0);
    EXPECT_EQ(curPly->destinations[board[sq("e5")]], squares({"e6", "d6"}));
    curPly->epSquare = sq("d3");  // within reach of the c2 pawn's capture squares
    ASSERT_EQ(genMoves(), 0);
    EXPECT_EQ(curPly->destinations[board[sq("c2")]], squares({"c3", "c4"}));
    setUp("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1");
    ASSERT_EQ(genMoves(), 0);
    EXPECT_EQ(curPly->destinations[board[sq("d4")]], squares({"d3", "e3"}));
}

TEST_F(MovegenTest, CastlingNeedsEmptyAndUnattackedKingSquares) {
    struct Case {
        const char* fen;
        Bitboard shortDest, longDest;
    };
    const Bitboard g1 = squares({"g1"}), c1 = squares({"c1"});
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", g1, c1},
        {"4k3/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", 0, 0},
        {"4k3/8/8/8/8/3n4/8/R3K2R w KQ - 0 1", 0, 0},    // in check
        {"4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", 0, c1},    // f1 attacked
        {"4k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", 0, c1},   // g1 attacked
        {"3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", g1, 0},    // d1 attacked
        {"2r1k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", g1, 0},   // c1 attacked
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", g1, c1},  // only the rook passes b1
        {"4k3/8/8/8/8/8/5p2/R3K2R w KQ - 0 1", 0, 0},    // the pawn checks and covers g1
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        ASSERT_EQ(genMoves(), 0);
        EXPECT_EQ(curPly->destinations[whiteShortSlot], c.shortDest) << c.fen;
        EXPECT_EQ(curPly->destinations[whiteLongSlot], c.longDest) << c.fen;
    }
    setUp("r3k2r/8/8/8/8/8/8/4K1R1 b kq - 0 1");
    ASSERT_EQ(genMoves(), 0);
    EXPECT_EQ(curPly->destinations[blackShortSlot], 0u);
    EXPECT_EQ(curPly->destinations[blackLongSlot], squares({"c8"}));
}

// --- Lazy castling rights -----------------------------------------------------------------------

TEST_F(MovegenTest, CapturedCornerRookMarksTheCaptureOnePlyBack) {
    setUp("4k3/8/2b5/8/8/8/8/4K2R b K - 0 1");
    const Snapshot before = snapshot();
    play({"c6h1"});
    ASSERT_EQ(genMoves(), 0);
    EXPECT_EQ(whiteSet & bitOf[whiteShortSlot], 0u);
    EXPECT_EQ(plyStack[0].move.t, markWhiteH1);
    EXPECT_EQ(savedMarkedType[markWhiteH1 - markWhiteKing], bBishopT);
    takeBack();
    EXPECT_EQ(differences(before, snapshot()), "");
    EXPECT_EQ(plyStack[0].move.t, bBishopT);
}

TEST_F(MovegenTest, RookOrKingLeavingHomeMarksItsOwnMoveTwoPliesBack) {
    setUp("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    const Snapshot before = snapshot();
    play({"h1h2", "e8d8"});
    ASSERT_EQ(genMoves(), 0);
    EXPECT_EQ(whiteSet & (bitOf[whiteShortSlot] | bitOf[whiteLongSlot]), bitOf[whiteLongSlot]);
    EXPECT_EQ(plyStack[0].move.t, markWhiteH1);
    EXPECT_EQ(plyStack[1].move.t, bKingT);
    takeBack();
    takeBack();
    EXPECT_EQ(differences(before, snapshot()), "");

    // A king move costs both castlings at the first castling slot; the second is not visited, so
    // the saved slots and the saved type stay those of the first.
    play({"e1f1", "e8d8"});
    ASSERT_EQ(genMoves(), 0);
    EXPECT_EQ(whiteSet & (bitOf[whiteShortSlot] | bitOf[whiteLongSlot]), 0u);
    EXPECT_EQ(savedCastleSlots[white], bitOf[whiteShortSlot] | bitOf[whiteLongSlot]);
    EXPECT_EQ(plyStack[0].move.t, markWhiteKing);
    EXPECT_EQ(savedMarkedType[0], wKingT);
    takeBack();
    takeBack();
    EXPECT_EQ(differences(before, snapshot()), "");
    EXPECT_EQ(plyStack[0].move.t, wKingT);
}

TEST_F(MovegenTest, RookTakingRookCostsBothSidesARightAndOneTakeBackRestoresBoth) {
    setUp("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    const Snapshot before = snapshot();
    play({"h1h8"});
    ASSERT_EQ(genMoves(), 0);  // black: the corner holds a white rook
    EXPECT_EQ(plyStack[0].move.t, markBlackH8);
    EXPECT_EQ(blackSet & bitOf[blackShortSlot], 0u);
    const Move reply = parse("e8d7");
    makeMove(&reply);
    ASSERT_EQ(genMoves(), 0);  // white: the h1 corner is empty
    EXPECT_EQ(plyStack[0].move.t, markWhiteH1);
    EXPECT_EQ(savedMarkedType[markWhiteH1 - markWhiteKing], markBlackH8);
    EXPECT_EQ(whiteSet & bitOf[whiteShortSlot], 0u);
    takeBack();
    takeBack();
    EXPECT_NE(whiteSet & bitOf[whiteShortSlot], 0u);
    EXPECT_NE(blackSet & bitOf[blackShortSlot], 0u);
    EXPECT_EQ(plyStack[0].move.t, wRookT);
    EXPECT_EQ(differences(before, snapshot()), "");
    EXPECT_TRUE(stateOk());
}

// Set-up flags can promise a castling whose king is not at home. The record the marker would blame
// lies before the set-up position; the right goes without a marker, and nothing comes back later.
TEST_F(MovegenTest, CastlingFlagsWithoutTheirKingAreDroppedWithoutAMarker) {
    struct Case {
        const char* promised;
        const char* honest;
        const char* first;
        Bitboard lost;
    };
    const Bitboard whiteSlots = bitOf[whiteShortSlot] | bitOf[whiteLongSlot];
    const Bitboard blackSlots = bitOf[blackShortSlot] | bitOf[blackLongSlot];
    const Case cases[] = {
        // Found at the set-up position itself: the blamed record would lie two plies before it.
        {"r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R2K3R w kq - 0 1", "d1d2",
         whiteSlots},
        {"r2k3r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "r2k3r/8/8/8/8/8/8/R3K2R b KQ - 0 1", "d8d7",
         blackSlots},
        // Found one ply in: the blamed record would lie one ply before the set-up position.
        {"r2k3r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "r2k3r/8/8/8/8/8/8/R3K2R w KQ - 0 1", "h1h2",
         blackSlots},
    };
    const std::int32_t sentinels[6] = {90, 91, 92, 93, 94, 95};
    for (const Case& c : cases) {
        setUp(c.honest);
        const std::uint64_t honest = perft(3);
        setUp(c.promised);
        EXPECT_EQ(perft(3), honest) << c.promised;
        std::memcpy(savedMarkedType, sentinels, sizeof sentinels);
        savedCastleSlots[white] = savedCastleSlots[black] = 0;
        const std::int32_t firstType = pieces[board[sq(c.first)]].type;
        play({c.first});
        ASSERT_EQ(genMoves(), 0);
        EXPECT_EQ(plyStack[0].move.t, firstType) << c.promised;
        EXPECT_EQ((whiteSet | blackSet) & c.lost, 0u) << c.promised;
        takeBack();
        ASSERT_EQ(genMoves(), 0);
        EXPECT_EQ((whiteSet | blackSet) & c.lost, 0u) << c.promised;  // nothing to give back
        EXPECT_EQ((whiteSet | blackSet) & (whiteSlots | blackSlots) & ~c.lost,
                  (whiteSlots | blackSlots) & ~c.lost)
            << c.promised;
        EXPECT_EQ(std::memcmp(savedMarkedType, sentinels, sizeof sentinels), 0) << c.promised;
        EXPECT_EQ(savedCastleSlots[white] | savedCastleSlots[black], 0u) << c.promised;
        EXPECT_TRUE(stateOk());
    }
}

TEST_F(MovegenTest, KingCaptureTestStopsBeforeTheCastlingSlots) {
    setUp("r3k2r/8/8/8/8/8/4r3/4K2R w Kkq - 0 1");
    play({"h1h8"});  // ignores the check from e2
    EXPECT_EQ(genMoves(), 2);
    EXPECT_NE(blackSet & bitOf[blackShortSlot], 0u);
    EXPECT_EQ(plyStack[0].move.t, wRookT);
}

// --- Move list ----------------------------------------------------------------------------------

TEST_F(MovegenTest, MoveListScoresPromotionPairsAndTheCoveredSquarePenalty) {
    setUp("r5k1/4P3/8/8/8/8/8/4K2R b K - 0 1");
    play({"g8g7"});
    ASSERT_EQ(genMoves(), 0);
    buildMoveList(curPly->moveStart, 1);
    std::vector<Move> list = listed();
    // e8 is covered by the a8 rook and is not where black's last move went.
    const std::int32_t base = pst(wPawn, "e8") - pst(wPawn, "e7") - 50;
    const Move* queen = findEntry(list, "e7e8", promoQueen);
    const Move* knight = findEntry(list, "e7e8", promoKnight);
    ASSERT_TRUE(queen && knight);
    EXPECT_EQ(queen->score, base + 950);
    EXPECT_EQ(knight->score, base + 220);
    EXPECT_EQ(knight, queen + 1);
    EXPECT_FALSE(findEntry(list, "e7e8", 0));
    // The castling entry is the king's move, scored with the king's table and no penalty.
    const Move* castle = findEntry(list, "e1g1");
    ASSERT_TRUE(castle);
    EXPECT_EQ(castle->t, wCastleShort);
    EXPECT_EQ(castle->score, pst(wKing, "g1") - pst(wKing, "e1"));
    // h8 was covered by the king before it moved; h2 never was.
    const Move* covered = findEntry(list, "h1h8");
    const Move* free = findEntry(list, "h1h2");
    ASSERT_TRUE(covered && free);
    EXPECT_EQ(covered->score, pst(wRook, "h8") - pst(wRook, "h1") - 275);
    EXPECT_EQ(free->score, pst(wRook, "h2") - pst(wRook, "h1"));
    EXPECT_EQ(list.back().t, wCastleShort);

    buildMoveList(curPly->moveStart, 0);
    list = listed();
    const Move* single = findEntry(list, "e7e8", 0);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->score, base);
    EXPECT_FALSE(findEntry(list, "e7e8", promoKnight));
}

// --- Capture list -------------------------------------------------------------------------------

TEST_F(MovegenTest, StartPositionHasNoCaptures) {
    EXPECT_EQ(genCaptures(), 0);
    EXPECT_EQ(rootListEnd, curPly->moveStart);
    EXPECT_EQ(curPly[1].moveStart, curPly->moveStart);
}

TEST_F(MovegenTest, CaptureScoresGuessTheExchange) {
    struct Case {
        const char* fen;
        const char* reply;
        const char* capture;
        std::uint8_t f;
        std::int32_t score;
    };
    const Case cases[] = {
        {"4k3/8/8/5p2/4p3/3Q4/8/4K3 b - - 0 1", "e8f8", "d3e4", 0, 100 - 1050},  // defended
        {"4k3/8/p7/8/8/3Q4/8/4K3 b - - 0 1", "e8f8", "d3a6", 0, 100},            // loose
        {"4k3/8/8/8/2b5/3N4/2P5/4K3 b - - 0 1", "c4d3", "c2d3", 0, 340},         // recapture
        {"4k3/P7/8/8/8/8/8/4K3 b - - 0 1", "e8d8", "a7a8", promoQueen, 800},
        {"4k3/P7/8/8/8/8/8/4K3 b - - 0 1", "e8d8", "a7a8", promoKnight, 190},
        {"1r2k3/P7/8/8/8/8/8/4K3 b - - 0 1", "e8f8", "a7a8", promoQueen, 700},
        {"1r2k3/P7/8/8/8/8/8/4K3 b - - 0 1", "e8f8", "a7a8", promoKnight, 90},
        {"1r2k3/P7/8/8/8/8/8/4K3 b - - 0 1", "e8f8", "a7b8", promoQueen, 550 + 800},
        {"4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 1", "d7d5", "e5d6", 0, 0},  // en passant
        {"4k3/1n1p4/8/4P3/8/8/8/4K3 b - - 0 1", "d7d5", "e5d6", 0, -100},
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        play({c.reply});
        ASSERT_EQ(genCaptures(), 0) << c.fen;
        EXPECT_EQ(rootListEnd, curPly[1].moveStart);
        const std::vector<Move> list = listed();
        const Move* e = findEntry(list, c.capture, c.f);
        ASSERT_TRUE(e) << c.fen << " " << c.capture;
        EXPECT_EQ(e->score, c.score) << c.fen << " " << c.capture;
    }
}

TEST_F(MovegenTest, CaptureWalkSeesOnlyTheFirstManOfEachRay) {
    setUp("r3k3/8/8/8/8/8/P7/R3K3 w - - 0 1");
    ASSERT_EQ(genCaptures(), 0);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(curPly->attackSet & squares({"a2", "e1"}), squares({"a2", "e1"}));
    EXPECT_EQ(curPly->attackSet & squares({"a3", "a8", "b1"}), 0u);
}

TEST_F(MovegenTest, CaptureWalkReportsACapturableKingAfterWritingEntries) {
    setUp("8/8/4k3/p7/1P6/8/8/Q3K3 b - - 0 1");
    play({"e6e5"});  // onto the queen's diagonal
    EXPECT_EQ(genCaptures(), 2);
    EXPECT_GT(rootListEnd, curPly->moveStart);
}

// --- Make and take back -----------------------------------------------------------------------

TEST_F(MovegenTest, DoubleStepSetsTheEnPassantSquareAndTheSingleStepInItsPlaceNone) {
    ASSERT_EQ(genMoves(), 0);
    buildMoveList(curPly->moveStart, 1);
    const std::uint64_t hash = hashPtr, pawns = pawnPtr;
    const Move m = parse("e2e4");
    makeMove(&m);
    EXPECT_EQ(pieces[board[sq("e4")]].type, wPawn4);
    EXPECT_EQ(curPly->epSquare, sq("e3"));
    EXPECT_EQ(curPly->fifty, 0);
    const std::uint64_t step = pieceKeys[wPawn][sq("e2")] ^ pieceKeys[wPawn][sq("e4")];
    EXPECT_EQ(hashPtr, hash ^ step ^ epKeys[sq("e3")] ^ sideKey);
    EXPECT_EQ(pawnPtr, pawns ^ step ^ sideKey);
    play({"g8f6"});  // the key of e3 stays in the signature after the reply
    EXPECT_EQ(hashPtr ^ plyStack[1].savedHashPtr,
              pieceKeys[bKnight][sq("g8")] ^ pieceKeys[bKnight][sq("f6")] ^ sideKey);
    takeBack();
    takeBack();
    EXPECT_EQ(hashPtr, hash);
    play({"e2e3"});
    EXPECT_EQ(curPly->epSquare, noSquare);
}

TEST_F(MovegenTest, FiftyCountAndCapturedSlot) {
    setUp("4k3/8/8/8/8/8/8/R3KN2 w - - 7 1");
    play({"f1g3"});
    EXPECT_EQ(curPly->fifty, 8);
    EXPECT_EQ(plyStack[0].captured, emptySlot);
    setUp("r3k3/8/8/8/8/8/8/R3K3 w - - 7 1");
    const std::int32_t rook = board[sq("a8")];
    play({"a1a8"});
    EXPECT_EQ(curPly->fifty, 0);
    EXPECT_EQ(plyStack[0].captured, rook);
    EXPECT_EQ(blackSet & bitOf[rook], 0u);
    EXPECT_EQ(blackRooks, 0u);
    EXPECT_EQ(material[black], 2000);
}

TEST_F(MovegenTest, EnPassantCaptureAndItsTakeBack) {
    setUp("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    const Snapshot before = snapshot();
    const std::int32_t victim = board[sq("d5")], pawn = board[sq("e5")];
    play({"e5d6"});
    EXPECT_EQ(plyStack[0].move.t, wPawnEp);
    EXPECT_EQ(pieces[victim].type, bPawnEp);
    EXPECT_EQ(board[sq("d5")], emptySlot);
    EXPECT_EQ(board[sq("d6")], pawn);
    EXPECT_EQ(material[black], 2000);
    EXPECT_EQ(blackPawns, 0u);
    EXPECT_EQ(positional[black], before.positional[black] - pst(bPawn, "d5"));
    EXPECT_TRUE(stateOk());
    takeBack();
    EXPECT_EQ(pieces[victim].type, bPawn5);
    EXPECT_EQ(board[sq("d6")], emptySlot);
    EXPECT_EQ(differences(before, snapshot()), "");
}

TEST_F(MovegenTest, PromotionFollowsTheFlagsAndTakeBackRestoresThePawn) {
    struct Case {
        std::uint8_t f;
        std::int32_t type, kind;
    };
    const Case cases[] = {
        {0, wQueenT, wQueen},
        {promoQueen, wQueenT, wQueen},
        {promoRook, wRookT, wRook},
        {promoBishop, wBishopT, wBishop},
        {promoKnight, wKnightT, wKnight},
        {promoQueen | promoRook, wQueenT, wQueen},
        {promoRook | promoKnight, wQueenT, wQueen},
    };
    for (const Case& c : cases) {
        setUp("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
        const Snapshot before = snapshot();
        const std::int32_t slot = board[sq("a7")];
        ASSERT_EQ(genMoves(), 0);
        Move m = parse("a7b8");
        m.f = c.f;
        makeMove(&m);
        EXPECT_EQ(pieces[slot].type, c.type) << int(c.f);
        EXPECT_EQ(plyStack[0].move.f, c.f);
        EXPECT_EQ(material[white], 2000 + pieceValue[c.kind]);
        EXPECT_EQ(material[black], 2000);
        EXPECT_EQ(positional[white],
                  before.positional[white] - pst(wPawn, "a7") + pst(c.kind, "b8"));
        EXPECT_EQ(pieceCount[c.kind], 1);
        EXPECT_EQ(pieceCount[wPawn], 0);
        EXPECT_TRUE(stateOk());
        takeBack();
        EXPECT_EQ(pieces[slot].type, wPawn7);
        EXPECT_EQ(pieces[slot].value, 100);
        EXPECT_EQ(differences(before, snapshot()), "") << int(c.f);
    }
}

TEST_F(MovegenTest, CastlingMovesBothMenAndChangesOnlyItsKeyInTheSignature) {
    struct Case {
        const char* fen;
        const char* move;
        std::int32_t key, bonus;
        const char* rookFrom;
        const char* rookTo;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 0, 40, "h1", "f1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", 1, 0, "a1", "d1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", 2, 40, "h8", "f8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 3, 0, "a8", "d8"},
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        ASSERT_EQ(genMoves(), 0);
        const Snapshot before = snapshot();
        const Move m = parse(c.move);
        const std::int32_t side = sideToMove ? white : black;
        const std::int32_t king = side == white ? wKing : bKing, rook = king - 2;
        const std::int32_t rookSlot = board[sq(c.rookFrom)];
        makeMove(&m);
        EXPECT_EQ(hashPtr, before.hash ^ castleKeys[c.key] ^ sideKey) << c.move;
        EXPECT_EQ(positional[side], before.positional[side] + pieceSquare[king][m.ts] -
                                        pieceSquare[king][m.fs] + pst(rook, c.rookTo) -
                                        pst(rook, c.rookFrom) + c.bonus)
            << c.move;
        EXPECT_EQ(board[m.ts], side == white ? whiteKingSlot : blackKingSlot);
        EXPECT_EQ(board[sq(c.rookTo)], rookSlot);
        EXPECT_EQ(slotSet(side) & castling[c.key].sideSlots, 0u);
        EXPECT_EQ(curPly->fifty, before.fifty + 1) << "no capture, no pawn move";
        EXPECT_TRUE(stateOk());
        takeBack();
        EXPECT_EQ(differences(before, snapshot()), "") << c.move;
    }
}

// A record above the position may hold anything: an en passant square left by another line (or
// a helper's records, never cleared) must not give the position reached a capture it lacks.
TEST_F(MovegenTest, EveryMoveWritesTheEnPassantSquareOfThePositionItReaches) {
    setUp("4k3/3p4/8/4P3/8/8/8/4K3 w - - 0 1");
    plyStack[1].epSquare = sq("d6");
    plyStack[2].epSquare = sq("d6");
    for (const char* m : {"e1e2", "e8d8"}) {
        ASSERT_EQ(genMoves(), 0);
        const Move move = parse(m);
        makeMove(&move);
        EXPECT_EQ(curPly->epSquare, noSquare) << m;
    }
    ASSERT_EQ(genMoves(), 0);
    EXPECT_EQ(curPly->destinations[board[sq("e5")]], squares({"e6"})) << "no capture on d6";
}

TEST_F(MovegenTest, NullMoveOnlyPassesTheTurn) {
    setUp("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1");
    ASSERT_EQ(genMoves(), 0);
    Snapshot expected = snapshot();
    curPly[1].moveStart = nullptr;
    curPly[1].fifty = 77;
    makeMove(&nullMove);
    expected.side = 0;
    expected.ply = 1;
    expected.cur = plyStack + 1;
    expected.epHere = noSquare;
    expected.fifty = 77;
    expected.gameMoves[0] = packMove(nullMove);
    expected.hash ^= sideKey;
    expected.pawn ^= sideKey;
    EXPECT_EQ(differences(expected, snapshot()), "");
    EXPECT_EQ(curPly->moveStart, plyStack[0].moveStart);
    EXPECT_EQ(curPly->fifty, 77);
    takeBack();
    EXPECT_EQ(hashPtr, expected.hash ^ sideKey);
}

// Every move of each position, and every reply to each legal one, is undone exactly.
TEST_F(MovegenTest, MakeThenTakeBackRestoresEverything) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "r2k3r/Ppp2ppp/1b3nbN/nP1pP3/B1P4P/q4N2/P2P1BP1/3r1RK1 w - d6 0 5",
        "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1",
    };
    for (const char* fen : fens) {
        setUp(fen);
        ASSERT_EQ(genMoves(), 0);
        const Snapshot root = snapshot();
        for (const Move& m : pseudoMoves()) {
            makeMove(&m);
            ASSERT_TRUE(stateOk()) << fen;
            if (genMoves() != 2) {
                const Snapshot mid = snapshot();
                for (const Move& r : pseudoMoves()) {
                    makeMove(&r);
                    ASSERT_TRUE(stateOk()) << fen;
                    takeBack();
                    ASSERT_EQ(differences(mid, snapshot()), "") << fen;
                }
            }
            takeBack();
            ASSERT_EQ(differences(root, snapshot()), "")
                << fen << " move " << int(m.fs) << "-" << int(m.ts) << " t " << int(m.t);
        }
    }
}

// --- Every type code through every table ---------------------------------------------------------

// A line of moves whose last step exercises one code: as the mover's code (the generation,
// capture-list, validation, make and take-back rows), as the stored mark it leaves (6, 21, the
// castling-right markers 31..36), as the king test that catches an illegal move (12, 27), or as
// the victim's code (the capture removal and restore rows).
struct CodeCase {
    std::int32_t code;
    const char* fen;
    std::initializer_list<const char*> line;
    const char* victim;  // square of the man captured by the last move, or nullptr
};

const CodeCase moverCases[] = {
    {0, "4k3/8/8/8/8/8/P7/4K3 w - - 0 1", {"a2a4"}, nullptr},
    {1, "4k3/8/8/8/8/P7/8/4K3 w - - 0 1", {"a3a4"}, nullptr},
    {2, "4k3/8/8/8/P7/8/8/4K3 w - - 0 1", {"a4a5"}, nullptr},
    {3, "4k3/8/8/P7/8/8/8/4K3 w - - 0 1", {"a5a6"}, nullptr},
    {4, "4k3/8/P7/8/8/8/8/4K3 w - - 0 1", {"a6a7"}, nullptr},
    {5, "4k3/P7/8/8/8/8/8/4K3 w - - 0 1", {"a7a8n"}, nullptr},
    {6, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", {"e5d6"}, "d5"},
    {7, "4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", {"b1c3"}, nullptr},
    {8, "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", {"c1h6"}, nullptr},
    {9, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", {"a1a7"}, nullptr},
    {10, "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", {"d1h5"}, nullptr},
    {11, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", {"e1d2"}, nullptr},
    {12, "4k3/4R3/8/8/8/8/8/4K3 b - - 0 1", {"e8d7"}, nullptr},
    {13, "4k3/8/8/8/8/8/8/4K2R w K - 0 1", {"e1g1"}, nullptr},
    {14, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", {"e1c1"}, nullptr},
    {15, "4k3/7p/8/8/8/8/8/4K3 b - - 0 1", {"h7h5"}, nullptr},
    {16, "4k3/8/7p/8/8/8/8/4K3 b - - 0 1", {"h6h5"}, nullptr},
    {17, "4k3/8/8/7p/8/8/8/4K3 b - - 0 1", {"h5h4"}, nullptr},
    {18, "4k3/8/8/8/7p/8/8/4K3 b - - 0 1", {"h4h3"}, nullptr},
    {19, "4k3/8/8/8/8/7p/8/4K3 b - - 0 1", {"h3h2"}, nullptr},
    {20, "4k3/8/8/8/8/8/7p/4K3 b - - 0 1", {"h2h1q"}, nullptr},
    {21, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", {"d4e3"}, "e4"},
    {22, "1n2k3/8/8/8/8/8/8/4K3 b - - 0 1", {"b8c6"}, nullptr},
    {23, "2b1k3/8/8/8/8/8/8/4K3 b - - 0 1", {"c8h3"}, nullptr},
    {24, "r3k3/8/8/8/8/8/8/4K3 b - - 0 1", {"a8a2"}, nullptr},
    {25, "3qk3/8/8/8/8/8/8/4K3 b - - 0 1", {"d8h4"}, nullptr},
    {26, "4k3/8/8/8/8/8/8/4K3 b - - 0 1", {"e8d7"}, nullptr},
    {27, "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", {"e1d2"}, nullptr},
    {28, "4k2r/8/8/8/8/8/8/4K3 b k - 0 1", {"e8g8"}, nullptr},
    {29, "r3k3/8/8/8/8/8/8/4K3 b q - 0 1", {"e8c8"}, nullptr},
    {30, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", {"null"}, nullptr},
    {31, "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"e1f1", "e8d8"}, nullptr},
    {32, "4k3/8/2b5/8/8/8/8/4K2R b K - 0 1", {"c6h1"}, "h1"},
    {33, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", {"a1a2", "e8d8"}, nullptr},
    {34, "r3k3/8/8/8/8/8/8/4K3 b q - 0 1", {"e8d8", "e1d1"}, nullptr},
    {35, "4k2r/8/8/8/8/8/8/4K2R w Kk - 0 1", {"h1h8"}, "h8"},
    {36, "r3k3/8/8/8/8/8/8/R3K3 w Qq - 0 1", {"a1a8"}, "a8"},
};

const CodeCase victimCases[] = {
    {0, "4k3/8/8/8/2n5/8/1P6/4K3 b - - 0 1", {"c4b2"}, "b2"},
    {1, "4k3/8/8/8/8/1P6/8/2n1K3 b - - 0 1", {"c1b3"}, "b3"},
    {2, "1r2k3/8/8/8/1P6/8/8/4K3 b - - 0 1", {"b8b4"}, "b4"},
    {3, "4k3/8/2p5/1P6/8/8/8/4K3 b - - 0 1", {"c6b5"}, "b5"},
    {4, "1r2k3/8/1P6/8/8/8/8/4K3 b - - 0 1", {"b8b6"}, "b6"},
    {5, "1r2k3/1P6/8/8/8/8/8/4K3 b - - 0 1", {"b8b7"}, "b7"},
    {6, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", {"d4e3"}, "e4"},
    {7, "4k3/8/8/8/8/8/1p6/N3K3 b - - 0 1", {"b2a1q"}, "a1"},
    {8, "r3k3/8/8/8/8/8/8/B3K3 b - - 0 1", {"a8a1"}, "a1"},
    {9, "r3k3/8/8/8/8/8/8/R3K3 b - - 0 1", {"a8a1"}, "a1"},
    {10, "r3k3/8/8/8/8/8/8/Q3K3 b - - 0 1", {"a8a1"}, "a1"},
    {15, "4k3/6p1/8/8/8/8/8/4K1R1 w - - 0 1", {"g1g7"}, "g7"},
    {16, "4k3/8/6p1/8/8/8/8/4K1R1 w - - 0 1", {"g1g6"}, "g6"},
    {17, "4k3/8/8/6p1/8/8/8/4K1R1 w - - 0 1", {"g1g5"}, "g5"},
    {18, "4k3/8/8/8/6p1/8/8/4K1R1 w - - 0 1", {"g1g4"}, "g4"},
    {19, "4k3/8/8/8/8/6p1/8/4K1R1 w - - 0 1", {"g1g3"}, "g3"},
    {20, "4k3/8/8/8/8/8/6p1/4K1R1 w - - 0 1", {"g1g2"}, "g2"},
    {21, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", {"e5d6"}, "d5"},
    {22, "4k1n1/8/8/8/8/8/8/4K1R1 w - - 0 1", {"g1g8"}, "g8"},
    {23, "4k1b1/8/8/8/8/8/8/4K1R1 w - - 0 1", {"g1g8"}, "g8"},
    {24, "4k1r1/8/8/8/8/8/8/4K1R1 w - - 0 1", {"g1g8"}, "g8"},
    {25, "4k1q1/8/8/8/8/8/8/4K1R1 w - - 0 1", {"g1g8"}, "g8"},
};

void walkCase(const CodeCase& c, bool asVictim) {
    SCOPED_TRACE(std::string(asVictim ? "victim " : "code ") + std::to_string(c.code) + " " +
                 c.fen);
    setUp(c.fen);
    const Snapshot before = snapshot();
    std::int32_t victimCode = -1;
    std::int32_t plies = 0;
    for (const char* text : c.line) {
        ASSERT_EQ(genCaptures(), 0);
        const std::vector<Move> captures = listed();
        ASSERT_EQ(genMoves(), 0);
        const Move m = parse(text);
        if (m.t != emptyType) EXPECT_NE(curPly->destinations[slotOf(m)] & bitOf[m.ts], 0u) << text;
        EXPECT_EQ(validMove(&m), m.t == emptyType ? 0 : 1) << text;
        const bool taking = pieces[board[m.ts]].type != emptyType || m.t == wPawn7 ||
                            m.t == bPawn2 ||
                            ((m.t == wPawn5 || m.t == bPawn4) && m.ts == curPly->epSquare);
        EXPECT_EQ(findEntry(captures, text, m.f) != nullptr, taking) << text;
        if (c.victim) victimCode = pieces[board[sq(c.victim)]].type;
        makeMove(&m);
        ++plies;
        EXPECT_TRUE(stateOk()) << text;
    }
    const bool kingTest = !asVictim && (c.code == wKingTest || c.code == bKingTest);
    EXPECT_EQ(genMoves(), kingTest ? 2 : 0);
    if (kingTest) EXPECT_EQ(genCaptures(), 2);
    if (asVictim) {
        // The en passant victim only gets its mark when taken.
        const std::int32_t victimSlot = curPly[-1].captured;
        EXPECT_EQ(c.code == wPawnEp || c.code == bPawnEp ? pieces[victimSlot].type : victimCode,
                  c.code);
    } else if (!kingTest) {
        const std::int32_t marked = c.code >= markWhiteKing ? 0 : plies - 1;
        EXPECT_EQ(plyStack[marked].move.t, c.code);
    }
    while (ply > 0) takeBack();
    EXPECT_EQ(differences(before, snapshot()), "");
}

TEST_F(MovegenTest, EveryTypeCodeRunsThroughEveryTable) {
    std::int32_t next = 0;
    for (const CodeCase& c : moverCases) {
        EXPECT_EQ(c.code, next++) << "mover cases cover the codes in order";
        walkCase(c, false);
    }
    EXPECT_EQ(next, storedCodeCount);
    for (const CodeCase& c : victimCases) walkCase(c, true);
    // The men that can be captured are exactly the victim cases: kings, pseudo-men and the empty
    // square have no removal of their own.
    std::int32_t capturable = 0;
    for (std::int32_t code = 0; code < typeCodeCount; ++code) {
        bool listedCode = false;
        for (const CodeCase& c : victimCases) listedCode |= c.code == code;
        const bool man = (code <= wQueenT) || (code >= bPawn7 && code <= bQueenT);
        EXPECT_EQ(listedCode, man) << code;
        capturable += listedCode;
    }
    EXPECT_EQ(capturable, 22);
}

// --- Attack tests, validation and text -----------------------------------------------------------

TEST_F(MovegenTest, AttackedAndInCheck) {
    EXPECT_EQ(attacked(1, sq("e3")), 1);
    EXPECT_EQ(attacked(1, sq("e4")), 0);
    EXPECT_EQ(attacked(0, sq("f6")), 1);
    EXPECT_EQ(attacked(0, sq("a5")), 0);
    setUp("4k3/8/8/8/p7/8/8/R3K3 w - - 0 1");
    EXPECT_EQ(attacked(1, sq("a4")), 1);
    EXPECT_EQ(attacked(1, sq("a5")), 0);
    EXPECT_EQ(attacked(1, sq("d1")), 1);
    EXPECT_EQ(attacked(0, sq("b3")), 1);  // the black pawn
    EXPECT_EQ(attacked(0, sq("a3")), 0);
    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play({"f2f3", "e7e5", "g2g4"});
    EXPECT_EQ(inCheck(1), 0);
    play({"d8h4"});
    EXPECT_EQ(inCheck(1), 1);
    EXPECT_EQ(inCheck(0), 0);
}

// The attack test and the generator's attack set come from different code: they must agree on
// every square, for both sides, in positions crowded with sliders, blockers and lines that run
// over an edge (a wrong line table shows as a square seen through a man or round the board).
TEST_F(MovegenTest, AttackTestAgreesWithTheGeneratorsAttackSet) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
        "4k3/8/3q4/8/1B1Q1b2/8/3r4/4K3 w - - 0 1",
        "4k3/8/3q4/8/1B1Q1b2/8/3r4/4K3 b - - 0 1",
        "7q/1r4b1/3k4/8/4K3/8/1B4R1/Q7 w - - 0 1",
        "7q/1r4b1/3k4/8/4K3/8/1B4R1/Q7 b - - 0 1",
        "B6r/8/8/8/8/8/8/R3K1kb w - - 0 1",
        "B6r/8/8/8/8/8/8/R3K1kb b - - 0 1",
    };
    for (const char* fen : fens) {
        setUp(fen);
        ASSERT_EQ(genMoves(), 0) << fen;
        for (std::int32_t s = 0; s < 64; ++s)
            EXPECT_EQ(attacked(sideToMove, s),
                      static_cast<std::int32_t>((curPly->attackSet >> s) & 1))
                << fen << " square " << s;
    }
}

TEST_F(MovegenTest, ValidMoveChecksStoredMovesAgainstThePosition) {
    struct Case {
        const char* fen;
        std::uint8_t fs, ts, t;
        std::int32_t valid;
    };
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const char* corners = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const Case cases[] = {
        {start, 12, 28, wPawn2, 1},   // e2e4
        {start, 12, 20, wPawn2, 1},   // e2e3
        {start, 52, 36, bPawn7, 0},   // black's e7e5, white to move
        {start, 2, 19, wKnightT, 0},  // a knight move from the c1 bishop
        {start, 6, 21, wKnightT, 1},  // g1f3
        {start, 6, 12, wKnightT, 0},  // onto an own man
        {start, 3, 39, wQueenT, 0},   // blocked queen
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", 12, 28, wPawn2, 0},
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", 12, 20, wPawn2, 0},
        {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", 12, 28, wPawn2, 0},
        {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", 12, 20, wPawn2, 1},
        {"4k3/4p3/4N3/8/8/8/8/4K3 b - - 0 1", 52, 36, bPawn7, 0},
        {"4k3/4p3/8/4N3/8/8/8/4K3 b - - 0 1", 52, 36, bPawn7, 0},
        {"4k3/4p3/8/4N3/8/8/8/4K3 b - - 0 1", 52, 44, bPawn7, 1},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0, 17, wRookT, 0},  // a1b3: no common line
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0, 56, wRookT, 1},
        {"4k3/8/8/8/p7/8/8/R3K3 w - - 0 1", 0, 56, wRookT, 0},  // through the a4 pawn
        {"4k3/8/8/8/p7/8/8/R3K3 w - - 0 1", 0, 24, wRookT, 1},  // taking it
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0, 9, wRookT, 1},    // a1b2: the line, not the piece
        {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", 4, 11, wKingT, 1},
        {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", 4, 11, wKingT, 0},
        {corners, 4, 6, wCastleShort, 1},
        {corners, 4, 2, wCastleLong, 1},
        {corners, 60, 62, bCastleShort, 0},  // black's castling, white to move
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 60, 58, bCastleLong, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1", 4, 6, wCastleShort, 0},
        {"r3k1r1/8/8/8/8/8/8/R3K2R w KQq - 0 1", 4, 6, wCastleShort, 0},
        {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", 4, 2, wCastleLong, 0},
        {start, 12, 28, wKingTest, 0},
        {start, 12, 28, emptyType, 0},
        {start, 12, 28, markWhiteKing, 0},
        {start, 12, 28, 200, 0},
        {start, 64, 28, wPawn2, 0},  // squares off the board
        {start, 12, 255, wPawn2, 0},
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        const Move m{c.fs, c.ts, c.t, 0, 0};
        EXPECT_EQ(validMove(&m), c.valid)
            << c.fen << " " << int(c.fs) << "-" << int(c.ts) << " t " << int(c.t);
    }
    // Never onto the enemy king, even where the king has just stepped into the line.
    setUp("1k6/8/8/8/8/8/8/R3K3 b - - 0 1");
    play({"b8a8"});
    const Move ontoKing{0, 56, wRookT, 0, 0};
    EXPECT_EQ(validMove(&ontoKing), 0);
    // En passant is valid only while the square is set.
    setUp("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    const Move ep{36, 43, wPawn5, 0, 0};
    EXPECT_EQ(validMove(&ep), 1);
    setUp("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(validMove(&ep), 0);
}

TEST_F(MovegenTest, MoveTextIsCoordinateNotation) {
    struct Case {
        Move m;
        const char* text;
    };
    const Case cases[] = {
        {{52, 60, wPawn7, promoKnight, 0}, "e7e8n"}, {{52, 60, wPawn7, promoQueen, 0}, "e7e8q"},
        {{52, 60, wPawn7, promoRook, 0}, "e7e8q"},   {{52, 60, wPawn7, promoBishop, 0}, "e7e8q"},
        {{52, 61, wPawn7, 0, 0}, "e7f8q"},           {{9, 0, bPawn2, promoKnight, 0}, "b2a1n"},
        {{12, 28, wPawn2, promoKnight, 0}, "e2e4"},  {{4, 6, wCastleShort, 0, 0}, "e1g1"},
        {{60, 58, bCastleLong, 0, 0}, "e8c8"},       {{0, 0, emptyType, 0, 0}, "a1a1"},
        {{63, 0, markBlackH8, 0, 0}, "h8a1"},
    };
    for (const Case& c : cases) {
        moveToText(&c.m);
        EXPECT_STREQ(word, c.text);
    }
}

// One reader for every coordinate move: the squares, then nothing or one small promotion letter.
TEST_F(MovegenTest, CoordinateTextReadsSquaresAndOnePromotionLetter) {
    struct Case {
        const char* text;
        std::int32_t form, from, to;
        std::uint8_t promotion;
    };
    // clang-format off
    const Case cases[] = {
        {"e2e4", textMove, 12, 28, 0},       {"e7e8", textMove, 52, 60, 0},
        {"e7e8q", textMove, 52, 60, promoQueen}, {"e7e8r", textMove, 52, 60, promoRook},
        {"e7e8b", textMove, 52, 60, promoBishop}, {"b2a1n", textMove, 9, 0, promoKnight},
        {"h8a1", textMove, 63, 0, 0},        {"e1g1", textMove, 4, 6, 0},
        {"e7e8k", textBadEnd, 52, 60, 0},    {"e7e8Q", textBadEnd, 52, 60, 0},
        {"e7e8qq", textBadEnd, 52, 60, 0},   {"e2e4x", textBadEnd, 12, 28, 0},
        {"e2e4 ", textBadEnd, 12, 28, 0},    {"E2E4", textNoMove, 0, 0, 0},
        {"i2e4", textNoMove, 0, 0, 0},       {"e9e4", textNoMove, 0, 0, 0},
        {"e2e0", textNoMove, 0, 0, 0},       {"e2e", textNoMove, 0, 0, 0},
        {"", textNoMove, 0, 0, 0},           {"O-O", textNoMove, 0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        MoveText read{-1, -1, 0xff};
        EXPECT_EQ(readMoveText(c.text, read), c.form) << c.text;
        if (c.form == textNoMove) continue;
        EXPECT_EQ(read.from, c.from) << c.text;
        EXPECT_EQ(read.to, c.to) << c.text;
        if (c.form == textMove) EXPECT_EQ(read.promotion, c.promotion) << c.text;
    }
}

TEST_F(MovegenTest, BitScansOfEmptyAndCornerSets) {
    EXPECT_EQ(lowestBit(0), 64);
    EXPECT_EQ(highestBit(0), 64);
    EXPECT_EQ(lowestBit(squares({"a1", "h8"})), 0);
    EXPECT_EQ(highestBit(squares({"a1", "h8"})), 63);
    EXPECT_EQ(lowestBit(squares({"d4", "e6"})), sq("d4"));
    EXPECT_EQ(highestBit(squares({"d4", "e6"})), sq("e6"));
    // The branch-free form: the highest bit as a set, bit 0 (a1) for the empty set.
    EXPECT_EQ(highestBitOrFirst(0), squares({"a1"}));
    EXPECT_EQ(highestBitOrFirst(squares({"a1"})), squares({"a1"}));
    EXPECT_EQ(highestBitOrFirst(squares({"a1", "h8"})), squares({"h8"}));
    EXPECT_EQ(highestBitOrFirst(squares({"d4", "e6"})), squares({"e6"}));
}

// --- Standard algebraic text ---------------------------------------------------------------------

struct SanCase {
    const char* fen;
    const char* move;  // coordinate text, as parse() reads it
    const char* san;
};
constexpr SanCase sanCases[] = {
    // Two knights reach d2 from different files; the pinned one on f3 is no rival.
    {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "b1d2", "Nbd2"},
    {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "f1d2", "Nfd2"},
    {"4k3/8/8/7b/2N5/5N2/4K3/8 w - - 0 1", "c4d2", "Nd2"},
    {"4k3/8/8/7b/2N5/5N2/4K3/8 w - - 0 1", "c4e5", "Ne5"},
    // Rooks on one file need the rank; rooks on one rank the file.
    {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
    {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5a3", "R5a3"},
    {"4k3/8/8/8/8/8/8/R3K2R w - - 0 1", "h1f1", "Rf1"},  // the king stands between
    {"4k3/8/8/8/8/8/8/R4R1K w - - 0 1", "a1d1", "Rad1"},
    {"4k3/8/8/8/8/8/8/R4R1K w - - 0 1", "f1d1", "Rfd1"},
    {"3r1r1k/8/8/8/8/8/8/4K3 b - - 0 1", "d8e8", "Rde8+"},
    {"6k1/8/8/R2r3R/8/8/8/6K1 w - - 0 1", "a5d5", "Raxd5"},
    {"6k1/8/8/R2r3R/8/8/8/6K1 w - - 0 1", "h5d5", "Rhxd5"},
    // Three queens onto b2: a rival on the file and one on the rank need both letters.
    {"8/7K/8/7k/8/Q7/8/Q1Q5 w - - 0 1", "a1b2", "Qa1b2"},
    {"8/7K/8/7k/8/Q7/8/Q1Q5 w - - 0 1", "a3b2", "Q3b2"},
    {"8/7K/8/7k/8/Q7/8/Q1Q5 w - - 0 1", "c1b2", "Qcb2"},
    // Pawn captures name their file; en passant is a capture onto the empty square.
    {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "e4d5", "exd5"},
    {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "c4d5", "cxd5"},
    {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "e4e5", "e5"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
    {"4k3/8/8/8/3pP3/8/8/3K4 b - e3 0 1", "d4e3", "dxe3"},
    // Promotions: a flag of 0 is a queen, captures keep the pawn's file.
    {"1n5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", "a8=Q"},
    {"1n5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", "a8=Q"},
    {"1n5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8r", "a8=R"},
    {"1n5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8b", "a8=B"},
    {"1n5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", "a8=N"},
    {"1n5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8n", "axb8=N"},
    {"1n5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8", "axb8=Q+"},
    {"4k3/8/8/8/8/8/1p6/R3K3 b - - 0 1", "b2a1r", "bxa1=R+"},
    {"4k3/8/8/8/8/8/1p6/R3K3 b - - 0 1", "b2b1", "b1=Q+"},
    {"4k3/8/8/8/8/8/1p6/R3K3 b - - 0 1", "b2b1n", "b1=N"},
    // Castling, with the check the rook can give.
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "O-O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", "O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "O-O-O"},
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+"},
    // Checks, a discovered one, and mates; a block by a pinned man does not save the king.
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", "Rxa8+"},
    {"4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1", "e2c3", "Nc3+"},
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8#"},
    {"6k1/5ppp/8/8/8/8/1q6/R5K1 w - - 0 1", "a1a8", "Ra8+"},
    {"6k1/5rpp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8+"},
    {"6k1/5rpp/8/8/8/1B6/8/R5K1 w - - 0 1", "a1a8", "Ra8#"},
    {"rnbqkbnr/ppppp2p/5p2/6p1/4P3/8/PPPP1PPP/RNBQKBNR w KQkq g6 0 3", "d1h5", "Qh5#"},
    {"7k/8/6KP/8/8/8/8/8 w - - 0 1", "h6h7", "h7"},
};

// Everything SAN writing may touch on its way: the board state, the ply records around the
// current one (lists, destination sets, castling markers) and the castling bookkeeping.
struct SanState {
    Snapshot board;
    std::vector<unsigned char> records;
    std::vector<Move> list;  // the caller's move list, where one was built
    Bitboard castleSlots[2];
    std::int32_t marked[6];
};

SanState sanState(bool withList) {
    SanState s{snapshot(), {}, {}, {savedCastleSlots[0], savedCastleSlots[1]}, {}};
    if (withList) s.list = listed();
    const auto* from = reinterpret_cast<const unsigned char*>(plyStack);
    s.records.assign(from, from + sizeof(PlyRecord) * (ply + 3));
    std::memcpy(s.marked, savedMarkedType, sizeof s.marked);
    return s;
}

void expectSameState(const SanState& a, const SanState& b, const char* what) {
    EXPECT_EQ(differences(a.board, b.board), "") << what;
    EXPECT_TRUE(a.records == b.records) << what << ": ply records changed";
    ASSERT_EQ(a.list.size(), b.list.size()) << what;
    for (std::size_t i = 0; i < a.list.size(); ++i)
        EXPECT_EQ(packMove(a.list[i]), packMove(b.list[i])) << what << ": list entry " << i;
    EXPECT_EQ(0, std::memcmp(a.castleSlots, b.castleSlots, sizeof a.castleSlots)) << what;
    EXPECT_EQ(0, std::memcmp(a.marked, b.marked, sizeof a.marked)) << what;
}

TEST_F(MovegenTest, SanNamesTheMoveAsGameRecordsDo) {
    for (const SanCase& c : sanCases) {
        setUp(c.fen);
        ASSERT_EQ(genMoves(), 0) << c.fen;
        buildMoveList(curPly->moveStart, 1);
        const Move m = parse(c.move);
        const SanState before = sanState(true);
        char out[8];
        moveToSan(&m, out);
        EXPECT_STREQ(out, c.san) << c.fen << " " << c.move;
        expectSameState(before, sanState(true), c.move);
    }
}

// Generation drops castlings lazily, writing markers into earlier records; making a capture of a
// corner rook or a move of a king triggers that inside the SAN writer, which must undo it all.
TEST_F(MovegenTest, SanLeavesCastlingBookkeepingAndListsAsTheyWere) {
    struct Case {
        const char* fen;
        std::initializer_list<const char*> line;
        const char* move;
        const char* san;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1f1", "h8h7"}, "a1a8", "Rxa8+"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"h1h2", "e8d8"}, "e1c1", "O-O-O+"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"a1b1", "a8a1"}, "b1a1", "Rxa1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"a8a1", "e1e2"}, "h8h1", "Rhxh1"},
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        play(c.line);
        // As a game record is written: before this ply's generation has run, and after.
        for (bool generated : {false, true}) {
            if (generated) {
                ASSERT_EQ(genMoves(), 0) << c.move;
                buildMoveList(curPly->moveStart, 1);
            }
            const Move m = parse(c.move);
            const SanState before = sanState(generated);
            char out[8];
            moveToSan(&m, out);
            EXPECT_STREQ(out, c.san) << c.move;
            expectSameState(before, sanState(generated), c.move);
        }
        EXPECT_TRUE(stateOk());
    }
}

}  // namespace
