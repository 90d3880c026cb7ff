// Unit tests of the search: transposition table, time budget, quiescence, move picker, root and
// alpha-beta rules, and think's stop, output and announcement rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "eval/eval.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "search/search.h"
#include "test_support.h"

namespace {

class SearchTest : public ::testing::Test {
protected:
    // Searches look at standard input. The reader's end of input is final, so the runner's own
    // (often one at its end) would stop every later search of the process: the suite reads an
    // empty pipe held open instead, and PipedInput lays its pipes over that one.
    static void SetUpTestSuite() {
        startUpTablesAndKeys();
        static int quietInput[2] = {-1, -1};
        if (quietInput[0] < 0 && pipe(quietInput) == 0) dup2(quietInput[0], 0);
    }
    void SetUp() override {
        xboardMode = 1;
        newGame();
        // What newGame leaves over from earlier searches, so each test starts alike.
        clearSearchTables();
        for (std::int32_t i = 0; i < searchPlyRoom; ++i)
            plyStack[i].killer1 = plyStack[i].killer2 = 0;
        moveBonus[white] = moveBonus[black] = 0;
        mateSeen = 0;
        useBook = 0;
        limits.timed = false;
        benchMode = 0;
        engineMode = modeForce;
        rootPly = 0;
        silentThink = 0;
        showThinking = 1;
        searchLineHook = lineDuringSearch;
        installReports();
        while (heldInputLines() > 0) readInputLine();
    }
};

std::string text(const Move& m) {
    moveToText(&m);
    return word;
}

// Play a move given as text (with the repetition entry the game would make); false if absent.
bool play(const char* move) {
    genMoves();
    buildMoveList(curPly->moveStart, 0);
    for (Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m) {
        if (m->fs != sq(move) || m->ts != sq(move + 2)) continue;
        if (move[4] == 'n') m->f = promoKnight;
        makeMove(m);
        repPush();
        return true;
    }
    return false;
}

// Run think with standard output captured; the lines it printed.
std::vector<std::string> thinkLines() {
    testing::internal::CaptureStdout();
    think();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::int32_t thinkingLineCount(const std::vector<std::string>& lines) {
    std::int32_t n = 0;
    for (const std::string& l : lines)
        if (l.rfind("move ", 0) != 0 && l != "resign") ++n;
    return n;
}

// --- Transposition table -----------------------------------------------------------------------

constexpr MoveWord knightMove = 0x00070000u | 6u | (21u << 8);  // g1f3, type 7

TEST_F(SearchTest, StoreKeepsTheDeeperResultOfThisSearchInTheFirstSlot) {
    hashPtr = 0xABCD000100000010ull;
    HashSlot* e = &hashTable[0x10];
    rootPly = 7;
    hashStore(50, 5, boundExact, knightMove);
    hashStore(-20, 3, boundLower, knightMove);
    EXPECT_EQ(readEntry(&e[0]).depth, 5);
    EXPECT_EQ(readEntry(&e[0]).score, 50);
    EXPECT_EQ(readEntry(&e[1]).depth, 3);
    EXPECT_EQ(readEntry(&e[1]).score, -20);
    EXPECT_EQ(readEntry(&e[1]).bound, boundLower);
    EXPECT_EQ(readEntry(&e[1]).age, 7);
    EXPECT_EQ(hashProbe(), &e[0]);

    // A shallower result without a move is dropped when the first slot is protected.
    const HashSlot before[2] = {e[0], e[1]};
    hashStore(99, 2, boundUpper, packMove(nullMove));
    EXPECT_EQ(std::memcmp(before, e, sizeof before), 0);

    // From a later search the first slot is replaceable; its old content moves to the second.
    rootPly = 8;
    hashStore(11, 3, boundUpper, knightMove);
    EXPECT_EQ(readEntry(&e[0]).depth, 3);
    EXPECT_EQ(readEntry(&e[0]).score, 11);
    EXPECT_EQ(readEntry(&e[0]).age, 8);
    EXPECT_EQ(readEntry(&e[1]).depth, 5);
    EXPECT_EQ(readEntry(&e[1]).score, 50);
    EXPECT_EQ(readEntry(&e[1]).age, 7);
    EXPECT_EQ(readEntry(&e[1]).signature, 0xABCD0001u);
}

TEST_F(SearchTest, FirstSlotWithoutMoveIsOverwrittenNotCopied) {
    hashPtr = 0x1111000200000020ull;
    HashSlot* e = &hashTable[0x20];
    rootPly = 3;
    hashStore(7, 4, boundUpper, packMove(nullMove));
    rootPly = 4;
    hashStore(8, 1, boundExact, knightMove);
    EXPECT_EQ(readEntry(&e[0]).score, 8);
    EXPECT_EQ(readEntry(&e[1]).signature, 0u);  // nothing was copied
}

TEST_F(SearchTest, ProbeFindsEitherSlotByTheHighSignatureBits) {
    hashPtr = 0x2222000300000031ull;  // odd low bits: the bucket is the even index below
    rootPly = 0;
    hashStore(5, 9, boundExact, knightMove);
    hashStore(6, 2, boundExact, knightMove);
    HashEntry found{};
    EXPECT_EQ(hashProbe(&found), &hashTable[0x30]);
    EXPECT_EQ(found.score, 5);
    std::memset(&hashTable[0x30], 0, sizeof(HashSlot));
    EXPECT_EQ(hashProbe(&found), &hashTable[0x31]);
    EXPECT_EQ(found.score, 6);
    hashPtr ^= 0x1ull << 40;
    EXPECT_EQ(hashProbe(), nullptr);
}

// A larger table indexes by more of the key: two positions that share the low 21 bits no longer
// share a bucket. Back at the fixed size they do again, and the table is clear.
TEST_F(SearchTest, AResizedTableIndexesByItsOwnMask) {
    EXPECT_EQ(hashEntriesFor(0), hashTableSize);  // never below the table of a new engine
    EXPECT_EQ(hashEntriesFor(0, minHashEntries), minHashEntries);  // or below it, when asked
    EXPECT_EQ(hashEntriesFor(std::int64_t{1} << 20, minHashEntries), minHashEntries);  // 1 MB
    EXPECT_EQ(hashEntriesFor(std::int64_t{16} << 20, minHashEntries), hashTableSize / 2);
    reserveHashTable();
    constexpr std::int64_t entryBytes = sizeof(HashSlot);
    struct Case {
        std::int64_t bytes, entries;
    };
    const Case cases[] = {
        {0, hashTableSize},
        {2 * hashTableSize * entryBytes - 1, hashTableSize},
        {2 * hashTableSize * entryBytes, 2 * hashTableSize},
        {std::int64_t{1} << 40, maxHashEntries},  // the most there is room for
    };
    for (const Case& c : cases) EXPECT_EQ(hashEntriesFor(c.bytes), c.entries) << c.bytes;

    setHashEntries(4 * hashTableSize);
    EXPECT_EQ(hashEntries, 4 * hashTableSize);
    rootPly = 0;
    hashPtr = 0x4444000500000040ull;
    hashStore(1, 3, boundExact, knightMove);
    hashPtr = 0x5555000600000040ull | std::uint64_t{hashTableSize};  // same low 21 bits
    hashStore(2, 3, boundExact, knightMove);
    HashEntry found{};
    ASSERT_NE(hashProbe(&found), nullptr);
    EXPECT_EQ(found.score, 2);
    EXPECT_EQ(hashProbe(), &hashTable[0x40 + hashTableSize]);
    hashPtr = 0x4444000500000040ull;
    ASSERT_NE(hashProbe(&found), nullptr);
    EXPECT_EQ(found.score, 1);
    EXPECT_EQ(readEntry(&hashTable[0x41]).signature, 0u);  // the second slot stayed empty

    setHashEntries(hashTableSize);
    EXPECT_EQ(hashEntries, hashTableSize);
    EXPECT_EQ(hashProbe(), nullptr);
}

// Another thread's store may land between the words of ours: an entry whose words come from two
// stores must not be found, whichever word came from the other store.
TEST_F(SearchTest, AnEntryMixedFromTwoStoresFailsItsSignature) {
    hashPtr = 0x4444000500000050ull;
    rootPly = 0;
    hashStore(40, 6, boundExact, knightMove);
    const HashSlot ours = hashTable[0x50];
    hashStore(-3, 7, boundLower, knightMove ^ 0x0100u);  // the same position, another move
    const HashSlot theirs = hashTable[0x50];
    std::memset(&hashTable[0x51], 0, sizeof(HashSlot));
    struct Mix {
        bool check, move, data;
    };  // which words come from the other store
    constexpr Mix mixes[] = {{true, false, false}, {false, true, false}, {false, false, true},
                             {true, true, false},  {false, true, true},  {true, false, true}};
    for (const Mix& m : mixes) {
        HashSlot& slot = hashTable[0x50];
        slot.check = m.check ? theirs.check : ours.check;
        slot.move = m.move ? theirs.move : ours.move;
        slot.data = m.data ? theirs.data : ours.data;
        EXPECT_EQ(hashProbe(), nullptr) << m.check << m.move << m.data;
    }
    hashTable[0x50] = theirs;
    HashEntry found{};
    ASSERT_EQ(hashProbe(&found), &hashTable[0x50]);
    EXPECT_EQ(found.score, -3);
    EXPECT_EQ(found.depth, 7);
}

TEST_F(SearchTest, MateScoresAreStoredRelativeToThePosition) {
    struct Case {
        std::int32_t score, storeDist, stored, probeDist, probed;
    };
    constexpr Case cases[] = {
        {32767 - 7, 3, 32767 - 4, 5, 32767 - 9},
        {-(32767 - 7), 3, -(32767 - 4), 5, -(32767 - 9)},
        {-100, 3, -100, 5, -100},
        {fullWindow, 2, 32767, 2, 32765},  // a window bound must not wrap in 16 bits
        {-fullWindow, 2, -32767, 2, -32765},
    };
    ply = 10;
    for (const Case& c : cases) {
        hashPtr = 0x3333000400000040ull;
        std::memset(&hashTable[0x40], 0, 2 * sizeof(HashSlot));
        rootPly = ply - c.storeDist;
        hashStore(c.score, 1, boundExact, knightMove);
        EXPECT_EQ(readEntry(&hashTable[0x40]).score, c.stored) << c.score;
        rootPly = ply - c.probeDist;
        HashEntry found{};
        ASSERT_NE(hashProbe(&found), nullptr);
        EXPECT_EQ(probedScore(&found), c.probed) << c.score;
    }
    ply = 0;
}

// --- Time control --------------------------------------------------------------------------------

// The soft and the hard limit of a search from its limits: the soft limit is two thirds of the
// move's budget, rounded down (an iteration that ends beyond it is the last). A fixed time and a
// move without a clock end at the budget; a clock game may run on to three budgets, but not past
// a quarter of the clock (less the overhead) unless the budget itself does.
struct LimitsCase {
    const char* what;
    bool fixedTime;
    std::int64_t moveTime;
    bool clockKnown;
    std::int64_t clock, increment;
    std::int32_t movesPerControl, movesToGo, clockPly;
    std::int64_t overhead;
    std::int64_t soft, hard;
    bool clockGame;
};
constexpr LimitsCase limitsCases[] = {
    {"40 moves in 5 min, at ply 0: divisor 35", false, 0, true, 300000, 0, 40, 0, 0, 0, 5714, 25713,
     true},
    {"move 40 of the control: 40 left again", false, 0, true, 300000, 0, 40, 0, 79, 0, 5714, 25713,
     true},
    {"one move left: divisor 8, a quarter of the clock", false, 0, true, 300000, 0, 40, 0, 77, 0,
     25000, 75000, true},
    {"an increment on top of a control's share", false, 0, true, 300000, 2000, 40, 0, 0, 0, 7047,
     31713, true},
    {"increment: divisor 40, plus the increment", false, 0, true, 60000, 12000, 0, 0, 0, 0, 9000,
     15000, true},
    {"increment, late: divisor 16, the budget beyond a quarter", false, 0, true, 60000, 12000, 0, 0,
     280, 0, 10500, 15750, true},
    {"20 s + 0.2 s, to the millisecond", false, 0, true, 20000, 200, 0, 0, 0, 0, 466, 2100, true},
    {"the increment leaves a second on the clock", false, 0, true, 3000, 5000, 0, 0, 0, 0, 1333,
     2000, true},
    {"below that second the share alone", false, 0, true, 800, 200, 0, 0, 0, 0, 13, 60, true},
    {"sudden death: divisor 40", false, 0, true, 300000, 0, 0, 0, 0, 0, 5000, 22500, true},
    {"sudden death, late: divisor 12 at least", false, 0, true, 300000, 0, 0, 0, 280, 0, 16666,
     75000, true},
    {"three moves a control count as sudden death", false, 0, true, 300000, 0, 3, 0, 0, 0, 5000,
     22500, true},
    {"or as an increment game", false, 0, true, 60000, 5000, 3, 0, 0, 0, 4333, 15000, true},
    {"UCI's movestogo wins over a level's", false, 0, true, 30000, 0, 40, 35, 0, 0, 666, 3000,
     true},
    {"a move overhead comes off the clock's budget", false, 0, true, 300000, 0, 0, 0, 0, 100, 4933,
     22200, true},
    {"a fixed time wins over the clock", true, 10000, true, 300000, 0, 0, 0, 0, 100, 6666, 10000,
     false},
    {"no clock reported: a game without one", false, 0, false, 300000, 0, 0, 0, 0, 0, 6666666,
     10000000, false},
    {"a clock gone below 0 stops after an iteration", false, 0, true, -1000, 0, 0, 0, 0, 0, -17,
     -25, true},
};

SearchLimits limitsOf(const LimitsCase& c) {
    SearchLimits l{};
    l.fixedTime = c.fixedTime;
    l.moveTime = c.moveTime;
    l.clockKnown = c.clockKnown;
    l.clock = c.clock;
    l.increment = c.increment;
    l.movesPerControl = c.movesPerControl;
    l.movesToGo = c.movesToGo;
    l.clockPly = c.clockPly;
    l.moveOverhead = c.overhead;
    return l;
}

TEST_F(SearchTest, LimitsGiveTheSoftAndTheHardLimit) {
    for (const LimitsCase& c : limitsCases) {
        const TimeLimits t = timeLimitsFor(limitsOf(c));
        EXPECT_EQ(t.soft, c.soft) << c.what;
        EXPECT_EQ(t.hard, c.hard) << c.what;
        EXPECT_EQ(t.clockGame, c.clockGame) << c.what;
    }
}

// The next iteration's time foreseen from the ends of the last ones: the last one's time times its
// growth over the one before, counted as 1.5 to 3; after a single iteration (or one of no time
// before the last) twice the last.
TEST_F(SearchTest, TheNextIterationIsForeseenFromTheLastTwo) {
    struct Case {
        const char* what;
        std::int64_t ends[3];
        std::int32_t count;
        std::int64_t next;
    };
    constexpr Case cases[] = {
        {"before any iteration: nothing", {}, 0, 0},
        {"after one: twice its time", {100}, 1, 200},
        {"a growth of 2 as it is", {100, 300}, 2, 400},
        {"a growth below 1.5 counts 1.5", {100, 300, 500}, 3, 300},
        {"a growth above 3 counts 3", {100, 200, 900}, 3, 2100},
        {"after an iteration of no time, twice the last", {0, 50}, 2, 100},
        {"an iteration of no time foresees none", {100, 100}, 2, 0},
    };
    for (const Case& k : cases) {
        SearchCourse c;
        beginCourse(c, 0);
        for (std::int32_t i = 0; i < k.count; ++i) noteIteration(c, k.ends[i]);
        EXPECT_EQ(nextIterationMs(c), k.next) << k.what;
    }
}

// Deepening stops past the soft limit, or when the next iteration (the last one's time times its
// growth, 1.5 to 3) would end beyond the hard limit; under a fixed time only the soft limit counts.
TEST_F(SearchTest, NoIterationBeginsThatCouldNotEnd) {
    struct Case {
        TimeLimits limits;
        std::int64_t ends[3];
        std::int64_t elapsed;
        bool stops;
    };
    constexpr Case cases[] = {
        {{1000, 3000, true}, {100, 300, 900}, 900, false},   // 900 + 600 * 3 = 2700
        {{1000, 2600, true}, {100, 300, 900}, 900, true},    // 2700 would pass 2600
        {{1000, 1500, false}, {100, 300, 900}, 900, false},  // a fixed time: the soft limit alone
        {{1000, 3000, true}, {100, 300, 900}, 1001, true},   // past the soft limit
        {{1000, 1100, true}, {100, 600, 700}, 700, false},   // 700 + 100 * 1.5 = 850
        {{1000, 800, true}, {100, 600, 700}, 700, true},
    };
    for (const Case& k : cases) {
        SearchCourse c;
        beginCourse(c, 0);
        for (const std::int64_t end : k.ends) noteIteration(c, end);
        EXPECT_EQ(deepeningStops(k.limits, c, k.elapsed), k.stops)
            << k.limits.hard << " " << k.elapsed;
    }
}

// Whatever the clock, the soft limit stays within the hard one (a budget gone below 0 stops after
// the first iteration anyway), and the hard limit within a quarter of the clock, unless the budget
// alone is more.
TEST_F(SearchTest, TheHardLimitHoldsOverEveryClock) {
    constexpr std::int64_t clocks[] = {-500, 0, 50, 900, 1200, 5000, 20000, 300000, 2147483647};
    constexpr std::int64_t increments[] = {0, 100, 2000, 30000};
    constexpr std::int32_t controls[] = {0, 1, 40};
    constexpr std::int32_t plies[] = {0, 39, 79, 400};
    for (const std::int64_t clock : clocks)
        for (const std::int64_t increment : increments)
            for (const std::int32_t control : controls)
                for (const std::int32_t atPly : plies) {
                    SearchLimits l{};
                    l.clockKnown = true;
                    l.clock = clock;
                    l.increment = increment;
                    l.movesPerControl = control;
                    l.clockPly = atPly;
                    l.moveOverhead = 30;
                    const TimeLimits t = timeLimitsFor(l);
                    const std::int64_t budget = moveBudget(l);
                    EXPECT_GE(t.hard, budget);
                    EXPECT_TRUE(t.hard == budget || t.hard <= clock / 4 - l.moveOverhead)
                        << clock << " " << increment << " " << control << " " << atPly;
                    if (budget >= 0) EXPECT_LE(t.soft, t.hard) << clock << " " << increment;
                }
}

// A clock reported in milliseconds too large for 32 bits is the largest that fits; the share of
// the moves left follows the ply it was reported at, not the ply the search starts from.
TEST_F(SearchTest, ClockReportKeepsItsPly) {
    limits = SearchLimits{};
    ply = 0;
    reportClock(std::int64_t{1} << 40);
    EXPECT_EQ(limits.clock, 2147483647);
    reportClock(300000);
    EXPECT_TRUE(limits.clockKnown);
    EXPECT_EQ(limits.clockPly, 0);
    ply = 280;  // a later ply would give divisor 12
    EXPECT_EQ(moveBudget(limits), 7500);
    ply = 0;
    newGameLimits();
}

// A ponder search and an infinite one do not watch the clock; ponderhit makes a ponder search the
// real one, watched when it had a clock.
TEST_F(SearchTest, PonderAndInfiniteSearchesWatchTheClockOnlyAfterPonderhit) {
    struct Case {
        bool timed, infinite, ponder, watchedAtStart, watchedAfterHit;
    };
    constexpr Case cases[] = {
        {true, false, false, true, false},  // not a ponder search: ponderhit changes nothing
        {true, false, true, false, true},
        {false, false, true, false, false},
        {true, true, false, false, false},
    };
    for (const Case& c : cases) {
        limits.timed = c.timed;
        limits.infinite = c.infinite;
        limits.ponder = c.ponder;
        startSearchClock();
        EXPECT_EQ(clockWatched, c.watchedAtStart) << c.timed << c.infinite << c.ponder;
        if (c.ponder) {
            // The budget counts from the hit, what the search reports from its start.
            const std::int64_t started = startTime;
            startTime -= 500;  // as if it had pondered for half a second
            ponderHit();
            EXPECT_EQ(clockWatched, c.watchedAfterHit) << c.timed << c.infinite << c.ponder;
            EXPECT_EQ(startTime, started - 500);
            EXPECT_GE(budgetStart, started);
            EXPECT_EQ(stopTime, budgetStart + timeLimits.hard);
        }
    }
    limits = SearchLimits{};
    newGameLimits();
}

// The stop rule after an iteration reads the soft limit: a budget spent before the search began
// still lets the first iteration finish, and then it stops; without the clock the depth decides.
TEST_F(SearchTest, SoftLimitEndsTheDeepening) {
    for (const bool timed : {true, false}) {
        SetUp();
        limits.timed = timed;
        limits.fixedTime = true;
        limits.moveTime = -3;
        limits.depth = 3;
        EXPECT_EQ(thinkingLineCount(thinkLines()), timed ? 1 : 3) << timed;
    }
    newGameLimits();
}

// --- Quiescence ----------------------------------------------------------------------------------

TEST_F(SearchTest, QuiescenceStandsPatWithTheCheckMargins) {
    struct Case {
        const char* moves[3];
        std::int32_t betaOffset;  // beta = eval + this
        bool inCheck;
        std::int32_t expect;  // offset from eval, or 1000 for "beta"
    };
    constexpr std::int32_t isBeta = 1000;
    constexpr Case cases[] = {
        {{"e2e4", nullptr}, 15, false, isBeta},
        {{"e2e4", nullptr}, 20, false, isBeta},
        {{"e2e4", nullptr}, 21, false, 0},  // no capture: the stand-pat value, below alpha
        {{"e2e4", nullptr}, 25, false, 0},
        {{"e2e4", "f7f6", "d1h5"}, 15, true, -80},  // in check, no capture: 80 worse
        {{"e2e4", "f7f6", "d1h5"}, -59, true, -80},
        {{"e2e4", "f7f6", "d1h5"}, -60, true, isBeta},
    };
    for (const Case& c : cases) {
        newGame();
        for (const char* m : c.moves)
            if (m != nullptr) ASSERT_TRUE(play(m)) << m;
        rootPly = ply - 1;
        evalPrep();
        sumMaterial();
        const std::int32_t e = evaluate();
        ASSERT_EQ(inCheck(sideToMove) != 0, c.inCheck);
        const std::int32_t beta = e + c.betaOffset;
        const std::int32_t expect = c.expect == isBeta ? beta : e + c.expect;
        EXPECT_EQ(qSearch(beta - 1, beta), expect) << c.moves[0] << " offset " << c.betaOffset;
    }
}

TEST_F(SearchTest, QuiescenceCutsOffWithExactlyBeta) {
    setUp("4k3/8/8/3q4/8/8/3R4/4K3 b - - 0 1");
    ASSERT_TRUE(play("d5d4"));  // the queen walks into the rook's file
    rootPly = ply - 1;
    evalPrep();
    sumMaterial();
    const std::int32_t e = evaluate();
    EXPECT_EQ(qSearch(e + 100, e + 200), e + 200);
    // The capture that cut off carries its searched score.
    const Move& first = curPly->moveStart[0];
    EXPECT_EQ(text(first), "d2d4");
    EXPECT_GE(first.score, e + 200);
}

TEST_F(SearchTest, QuiescenceAfterAnIllegalMoveGivesTheMateScore) {
    setUp("4r1k1/8/8/8/8/8/4B3/4K3 w - - 0 1");
    genMoves();
    buildMoveList(curPly->moveStart, 0);  // the next ply's list starts behind this one
    const Move pinned = {static_cast<std::uint8_t>(sq("e2")), static_cast<std::uint8_t>(sq("d3")),
                         wBishopT, 0, 0};
    makeMove(&pinned);
    rootPly = ply - 1;
    EXPECT_EQ(qSearch(-fullWindow, fullWindow), mateBase - 1);
    takeBack();
}

// --- Move picker ---------------------------------------------------------------------------------

// The moves nextMove hands out at a node, advancing moveCur as the search does.
std::vector<std::string> pickAll(std::int32_t depth) {
    std::vector<std::string> out;
    curPly->phase = pickerFirstPhase;
    curPly->moveCur = curPly->moveStart;
    while (nextMove(-fullWindow, fullWindow, depth, 0)) {
        out.push_back(text(*curPly->moveCur));
        ++curPly->moveCur;
        if (curPly->phase == 0) break;
    }
    return out;
}

std::int32_t indexOf(const std::vector<std::string>& moves, const char* m) {
    for (std::size_t i = 0; i < moves.size(); ++i)
        if (moves[i] == m) return static_cast<std::int32_t>(i);
    return -1;
}

// Black has just played Kh8-g8: its pawn f7 guards e6, nothing guards c6.
constexpr const char* pickerFen = "7k/1P3p2/2p1p3/8/3N4/8/8/K7 b - - 0 1";

MoveWord wordOf(const char* move, std::int32_t type) {
    return static_cast<MoveWord>(sq(move)) | static_cast<MoveWord>(sq(move + 2)) << 8 |
           static_cast<MoveWord>(type) << 16;
}

TEST_F(SearchTest, PickerHandsOutEachStageInOrderAndEveryMoveOnce) {
    setUp(pickerFen);
    ASSERT_TRUE(play("h8g8"));
    rootPly = ply - 1;
    ASSERT_EQ(genMoves(), 0);
    hashStore(0, 1, boundLower, wordOf("d4f5", wKnightT));
    curPly->hashEntry = hashProbe();
    curPly->killer1 = wordOf("d4f5", wKnightT);  // the table move again: not handed out twice
    curPly->killer2 = wordOf("a1b1", wKingT);
    const std::vector<std::string> moves = pickAll(2);
    const std::vector<std::string> head = {"d4f5", "b7b8q", "b7b8n", "d4c6", "a1b1"};
    ASSERT_GE(moves.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(moves.begin(), moves.begin() + 5), head);
    // Nxe6 loses the knight for a pawn (100 - 320 < -60): it waits for the quiet moves.
    EXPECT_GT(indexOf(moves, "d4e6"), 4);
    EXPECT_EQ(std::set<std::string>(moves.begin(), moves.end()).size(), moves.size());
    EXPECT_EQ(moves.size(), 2u + 8u + 3u);  // promotions, knight, king
}

TEST_F(SearchTest, PickerNeverTakesAPromotionFromTheTable) {
    setUp(pickerFen);
    ASSERT_TRUE(play("h8g8"));
    rootPly = ply - 1;
    ASSERT_EQ(genMoves(), 0);
    hashStore(0, 1, boundLower, wordOf("b7b8", wPawn7));
    curPly->hashEntry = hashProbe();
    const std::vector<std::string> moves = pickAll(2);
    ASSERT_GE(moves.size(), 3u);
    EXPECT_EQ(moves[0], "b7b8q");
    EXPECT_EQ(moves[1], "b7b8n");
    EXPECT_EQ(moves[2], "d4c6");
}

TEST_F(SearchTest, PickerSkipsTableMovesThatAreNotPlayableHere) {
    setUp(pickerFen);
    ASSERT_TRUE(play("h8g8"));
    rootPly = ply - 1;
    ASSERT_EQ(genMoves(), 0);
    struct Case {
        MoveWord stored;
    };
    const Case cases[] = {
        {wordOf("d4d5", wKnightT)},      // not a knight move
        {wordOf("f7f6", bPawn7)},        // the opponent's man
        {wordOf("e1g1", wCastleShort)},  // a castling without the right (stale slot)
    };
    for (const Case& c : cases) {
        ASSERT_EQ(genMoves(), 0);
        std::memset(positionBucket(), 0, 2 * sizeof(HashSlot));
        hashStore(0, 1, boundLower, c.stored);
        curPly->destinations[whiteShortSlot] = bitOf[sq("g1")];
        curPly->hashEntry = hashProbe();
        const std::vector<std::string> moves = pickAll(2);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves[0], "b7b8q");
        EXPECT_EQ(moves.size(), 13u);
    }
}

// --- Root search ---------------------------------------------------------------------------------

// Root position with its list built, as think prepares it.
void prepareRoot() {
    rootPly = ply;
    curPly->moveStart = moveStack;
    genMoves();
    buildMoveList(curPly->moveStart, 1);
    iterDepth = 1;
}

const Move* rootMove(const char* m) {
    for (const Move* r = moveStack; r < curPly[1].moveStart; ++r)
        if (r->fs == sq(m) && r->ts == sq(m + 2)) return r;
    return nullptr;
}

TEST_F(SearchTest, RootMoveIntoARepetitionScoresTheDrawByPly) {
    // Knights out and back: after the last knight move the start position comes again.
    const char* shuffle[] = {"g1f3", "g8f6", "f3g1"};
    for (const char* m : shuffle) ASSERT_TRUE(play(m));
    prepareRoot();
    rootSearch(-fullWindow, fullWindow, 2);
    EXPECT_EQ(rootMove("f6g8")->score, (4 >> 1) - 100);

    // Two hundred half-moves of shuffling later the same draw is worth more than nothing.
    newGame();
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (std::int32_t i = 0; i < 201; ++i) ASSERT_TRUE(play(cycle[i % 4]));
    prepareRoot();
    rootSearch(-fullWindow, fullWindow, 2);
    EXPECT_EQ(rootMove("g8f6")->score, 1);  // (202 >> 1) - 100
}

TEST_F(SearchTest, RootReducesQuietMovesAfterTheFirstByTwoPlies) {
    // Start position: pawn moves are searched at depth - 1, the knight moves at depth - 2, and
    // the child positions' table entries show the depth each was searched at.
    prepareRoot();
    rootSearch(-fullWindow, fullWindow, 4);
    for (const Move* m = moveStack; m < curPly[1].moveStart; ++m) {
        makeMove(m);
        HashEntry e;
        const HashSlot* found = hashProbe(&e);
        takeBack();
        ASSERT_NE(found, nullptr) << text(*m);
        const bool knight = m->t == wKnightT;
        if (knight) EXPECT_LE(e.depth, 2) << text(*m);
        else EXPECT_GE(e.depth, 3) << text(*m);
    }
}

// A helper puts off the root moves another thread is on at its depth or deeper, but searches each
// of them in the end and finds what the main thread finds: here the only mate, marked by the main
// thread, once before and once behind the helper's first move. Its own mark is gone afterwards.
// (The thread slots only: no helper is started, the calling thread stands in for one.)
TEST_F(SearchTest, AHelperPutsOffBusyRootMovesYetSearchesThemAll) {
    constexpr std::int32_t unscored = 12345;
    for (const bool mateFirst : {false, true}) {
        SetUp();
        setUp("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1");
        prepareRoot();
        Move* mate = const_cast<Move*>(rootMove("a1a8"));
        ASSERT_NE(mate, nullptr);
        // Where the mate stands in the list: first (never put off) or behind the first.
        Move* const place = mateFirst ? moveStack : moveStack + 1;
        std::swap(*mate, *place);
        mate = place;
        for (Move* m = moveStack; m < curPly[1].moveStart; ++m) m->score = unscored;
        searchThreads = 2;
        nextPoll = std::numeric_limits<std::int64_t>::max();  // no poll: no helper's stop flag
        markRootMove(mate, 9);  // the main thread, on the mate at depth 9
        helperIndex = 1;
        const std::int32_t score = rootSearch(-fullWindow, fullWindow, 3);
        helperIndex = 0;
        for (const Move* m = moveStack; m < curPly[1].moveStart; ++m) {
            EXPECT_NE(m->score, unscored) << text(*m) << " was never searched";
            EXPECT_FALSE(rootMoveBusy(*m, 1)) << text(*m) << " still marked by the helper";
        }
        EXPECT_EQ(text(curPly->pv[0]), "a1a8") << mateFirst;
        EXPECT_EQ(score, mateBase - 2) << mateFirst;  // as one thread scores it
        EXPECT_EQ(curPly->movesTried, curPly[1].moveStart - moveStack) << mateFirst;
        markRootMove(nullptr, 0);
        searchThreads = 1;
        nextPoll = pollInterval;
    }
}

TEST_F(SearchTest, RootWithoutLegalMoveScoresMateOrStalemate) {
    struct Case {
        const char* fen;
        std::int32_t expect;
    };
    constexpr Case cases[] = {
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", -illegalScore},  // mated
        {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 0},               // stalemated
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        prepareRoot();
        EXPECT_EQ(rootSearch(-fullWindow, fullWindow, 3), c.expect) << c.fen;
        EXPECT_EQ(rootLegal, 0);
    }
}

TEST_F(SearchTest, InterruptedRootSearchNeverHoldsAnIllegalMoveAsBest) {
    // The pinned bishop's moves come first in the list and are all illegal; the clock runs out
    // at the first node below the rook's first move, before any legal move is scored.
    setUp("4r1k1/8/8/8/8/8/4B3/R3K3 w - - 0 1");
    prepareRoot();
    curPly->pv[0] = *rootMove("a1a2");  // think's stand-in until a legal move is scored
    nodes = qNodes = 0;
    nextPoll = 2;
    clockWatched = true;
    stopTime = clockMs() - 1;
    if (setjmp(searchJump) == 0) {
        rootSearch(-fullWindow, fullWindow, 3);
        FAIL() << "the search was not abandoned";
    }
    while (ply != rootPly) {
        if (curPly->repIndex >= 0) repPop();
        takeBack();
    }
    clockWatched = false;
    nextPoll = pollInterval;
    EXPECT_EQ(rootMove("e2d1")->score, -illegalScore);  // it was scored before the interruption
    EXPECT_EQ(text(plyStack[0].pv[0]), "a1a2");
    EXPECT_EQ(plyStack[0].pvLength, 0);
}

// --- Alpha-beta ----------------------------------------------------------------------------------

TEST_F(SearchTest, SearchScoresMateAndStalemateWhateverTheWindow) {
    struct Case {
        const char* fen;
        const char* move;
        std::int32_t alpha, beta, expect;
    };
    constexpr Case cases[] = {
        {"k7/7Q/1K6/8/8/8/8/8 w - - 0 1", "h7b7", -fullWindow, fullWindow, 1 - illegalScore},
        {"k7/7Q/1K6/8/8/8/8/8 w - - 0 1", "h7b7", -500, 500, -500},  // alpha above the mate
        {"k7/8/8/1Q6/8/8/8/7K w - - 0 1", "b5b6", 100, 200, 0},      // stalemate, outside
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(c.fen);
        rootPly = ply;
        ASSERT_TRUE(play(c.move));
        iterDepth = 3;
        // Depth 3: below it a king walking into check may be stood pat on before it is caught.
        EXPECT_EQ(search(c.alpha, c.beta, 3, 0), c.expect) << c.fen;
        HashEntry e;
        ASSERT_NE(hashProbe(&e), nullptr);
        EXPECT_EQ(e.bound, c.expect == c.alpha ? boundUpper : boundExact) << c.fen;
    }
}

// A mate on the move that reaches the fifty-move point is a mate, at the root and below it.
TEST_F(SearchTest, MatesInOneAndTwoAreFoundAtLowDepth) {
    struct Case {
        const char* fen;
        std::int32_t depth;
        const char* move;
        std::int32_t score;
    };
    constexpr Case cases[] = {
        {"7k/8/6K1/8/8/8/8/1R6 w - - 99 80", 2, "b1b8", mateBase - 2},
        {"7k/8/6K1/8/8/8/8/1R6 b - - 98 80", 3, "h8g8", -(mateBase - 3)},
        {"7k/8/6K1/8/8/8/8/1R6 b - - 99 80", 3, "h8g8", -drawBase},  // its own move draws first
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 2, "a1a8", mateBase - 2},
        {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 1", 4, "d5d8", mateBase - 4},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 3, "h5f7",
         mateBase - 2},
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        limits.depth = c.depth;
        thinkLines();
        EXPECT_EQ(word, std::string(c.move)) << c.fen;
        EXPECT_EQ(plyStack[0].learnScore, c.score) << c.fen;
    }
}

// --- Think -------------------------------------------------------------------------------------

TEST_F(SearchTest, AspirationWindowIsWiderAboveAfterADrop) {
    struct Case {
        std::int32_t score, previous, alpha, beta;
    };
    constexpr Case cases[] = {
        {60, 100, 10, 110},         // dropped by 40
        {84, 100, 34, 134},         // dropped by 16
        {85, 100, 35, 115},         // dropped by 15: not a drop
        {120, 100, 70, 150},        // rose
        {20, fullWindow, -30, 70},  // after the first iteration
    };
    for (const Case& c : cases) {
        std::int32_t a = 0, b = 0;
        nextWindow(c.score, c.previous, &a, &b);
        EXPECT_EQ(a, c.alpha) << c.score << " after " << c.previous;
        EXPECT_EQ(b, c.beta) << c.score << " after " << c.previous;
    }
}

TEST_F(SearchTest, SingleLegalMoveStopsAfterDepthSix) {
    setUp("1b6/8/8/8/p7/8/P4k2/7K w - - 0 1");  // only a2a3
    limits.depth = 12;
    const std::vector<std::string> lines = thinkLines();
    EXPECT_EQ(thinkingLineCount(lines), 6);
    EXPECT_EQ(lines.back(), "move a2a3");
}

// A mate stops the think that finds it, and again when the same position is asked for again. Later
// in the game only a nearer mate stops one, until the mate seen is reset.
TEST_F(SearchTest, MateStopsAThinkUnlessTheGameMovedOnWithoutComingNearer) {
    setUp("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1");
    limits.depth = 5;
    EXPECT_EQ(thinkingLineCount(thinkLines()), 2);
    EXPECT_EQ(mateSeen, mateBase - 2);
    EXPECT_EQ(thinkingLineCount(thinkLines()), 2);  // the same position again: the same mate
    ASSERT_TRUE(play("g1f1"));
    ASSERT_TRUE(play("g8h8"));
    EXPECT_EQ(thinkingLineCount(thinkLines()), 5);  // two plies on and no nearer: to the limit
    EXPECT_EQ(thinkingLineCount(thinkLines()), 5);  // asked again, it does the same again
    mateSeen = 0;                                   // as "new", "undo" and "remove" do
    EXPECT_EQ(thinkingLineCount(thinkLines()), 2);
    engineMode = 3;  // analysis never stops for a mate
    mateSeen = 0;
    EXPECT_EQ(thinkingLineCount(thinkLines()), 5);
}

TEST_F(SearchTest, LearnDepthIsTheIterationDepthUpToWhatItsByteHolds) {
    // Every white king move repeats an earlier position, so each iteration costs nothing and
    // the depths run far beyond a byte.
    setUp("2k5/8/8/8/8/8/8/K7 w - - 0 1");
    const char* visits[] = {"a1a2", "c8d8", "a2a1", "d8c8", "a1b1", "c8d8",
                            "b1a1", "d8c8", "a1b2", "c8d8", "b2a1", "d8c8"};
    for (const char* m : visits) ASSERT_TRUE(play(m));
    struct Case {
        std::int32_t depth, root, previous;
    };
    constexpr Case cases[] = {{126, 126, 127}, {127, 127, 127}, {130, 127, 127}};
    for (const Case& c : cases) {
        limits.depth = c.depth;
        thinkLines();
        EXPECT_EQ(plyStack[ply].learnDepth, c.root) << c.depth;
        EXPECT_EQ(plyStack[ply - 1].learnDepth, c.previous) << c.depth;
        EXPECT_EQ(plyStack[ply].learnScore, (13 >> 1) - 100);  // the repetition draw
    }
}

TEST_F(SearchTest, ResignsOnlyBelowTheThreshold) {
    // The score of the search decides; the threshold sits just above it, then at it.
    constexpr const char* lostFen = "r2qk2r/8/8/8/8/8/PPP5/1K6 w - - 0 1";
    setUp(lostFen);
    limits.depth = 3;
    thinkLines();
    const std::int32_t score = plyStack[0].learnScore;
    ASSERT_LT(score, -1200);
    ASSERT_GT(score, -mateStopScore);
    struct Case {
        std::int32_t threshold;
        bool resigns;
    };
    const Case cases[] = {{score + 1, true}, {score, false}, {-1200 - 100 * 100, false}};
    for (const Case& c : cases) {
        SetUp();
        setUp(lostFen);
        limits.depth = 3;
        resignScore = c.threshold;
        const std::vector<std::string> lines = thinkLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back() == "resign", c.resigns) << c.threshold;
        EXPECT_EQ(plyStack[0].learnScore, score);
    }
}

TEST_F(SearchTest, ModesDecideWhatIsAnnounced) {
    struct Case {
        std::int32_t mode;
        const char* last;
        std::int32_t announced;
    };
    constexpr Case cases[] = {
        {modeBlack, "move ", 1},        // playing: the move
        {modeSearchOnly, "Hint: ", 1},  // search only: shown to an interface as a hint, not played
        {modeAnalyse, "3 ", 0},         // analysis: nothing announced
    };
    for (const Case& c : cases) {
        newGame();
        engineMode = c.mode;
        limits.depth = 3;
        const std::vector<std::string> lines = thinkLines();
        ASSERT_FALSE(lines.empty()) << c.mode;
        EXPECT_EQ(lines.back().rfind(c.last, 0), 0u) << c.mode << ": " << lines.back();
        EXPECT_EQ(moveAnnounced, c.announced) << c.mode;
    }
}

TEST_F(SearchTest, DepthLimitBelowOneStillAnnouncesALegalMove) {
    setUp("1b6/8/8/8/p7/8/P4k2/7K w - - 0 1");
    limits.depth = 0;
    const std::vector<std::string> lines = thinkLines();
    EXPECT_EQ(thinkingLineCount(lines), 1);
    EXPECT_EQ(lines.back(), "move a2a3");
}

TEST_F(SearchTest, NoLegalMoveAnnouncesNothing) {
    setUp("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1");
    EXPECT_TRUE(thinkLines().empty());
    EXPECT_EQ(moveAnnounced, 0);
}

// --- Several lines and a weakened search -------------------------------------------------------

// What the iteration hook was given, with the variation's text kept.
struct Reported {
    std::int32_t depth, line, score;
    std::string variation;
};
std::vector<Reported> reported;
void keepReport(const IterationReport& r) {
    reported.push_back({r.depth, r.line, r.rootScore, r.variation});
}

// The legal moves of the position, as text.
std::set<std::string> legalMoveTexts() {
    std::set<std::string> legal;
    genMoves();
    buildMoveList(curPly->moveStart, 1);
    for (const Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m)
        if (isLegal(m)) legal.insert(text(*m));
    return legal;
}

std::string firstMove(const std::string& variation) {
    return variation.substr(0, variation.find(' '));
}

// Think to a depth with the reports kept; the move announced.
std::string thinkReporting(std::int32_t depth) {
    reported.clear();
    iterationHook = keepReport;
    limits.depth = depth;
    thinkLines();
    installReports();
    return moveAnnounced ? word : "";
}

// Every iteration reports the lines asked for (or as many as there are legal moves, or named root
// moves), numbered from 1, best first, each beginning with another legal move; the move played
// is the best line's. One line keeps today's report, without a number.
TEST_F(SearchTest, SeveralLinesAreDistinctLegalAndBestFirst) {
    struct Case {
        const char* fen;
        std::int32_t shown, named, expected;
    };
    constexpr Case cases[] = {
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 3, 0, 3},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 5, 2, 2},
        {"k7/8/8/8/8/8/P7/K7 w - - 0 1", 8, 0, 4},  // four legal moves
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(c.fen);
        const std::set<std::string> legal = legalMoveTexts();
        limits.rootMoveCount = c.named;
        if (c.named > 0) {
            limits.rootMoves[0] = Move{static_cast<std::uint8_t>(sq("b1")),
                                       static_cast<std::uint8_t>(sq("c3")), 0, promoQueen, 0};
            limits.rootMoves[1] = Move{static_cast<std::uint8_t>(sq("d2")),
                                       static_cast<std::uint8_t>(sq("d4")), 0, promoQueen, 0};
        }
        linesShown = c.shown;
        const std::string played = thinkReporting(5);
        linesShown = 1;
        limits.rootMoveCount = 0;
        ASSERT_EQ(reported.size(), std::size_t(5 * c.expected)) << c.fen << " " << c.shown;
        for (std::size_t i = 0; i < reported.size(); i += c.expected) {
            std::set<std::string> firsts;
            for (std::int32_t k = 0; k < c.expected; ++k) {
                const Reported& r = reported[i + k];
                EXPECT_EQ(r.line, c.shown > 1 ? k + 1 : 0) << r.variation;
                EXPECT_EQ(r.depth, reported[i].depth);
                if (k > 0) EXPECT_LE(r.score, reported[i + k - 1].score) << r.variation;
                const std::string m = firstMove(r.variation);
                EXPECT_TRUE(legal.count(m)) << m;
                if (c.named > 0) EXPECT_TRUE(m == "b1c3" || m == "d2d4") << m;
                firsts.insert(m);
            }
            EXPECT_EQ(firsts.size(), std::size_t(c.expected)) << "depth " << reported[i].depth;
        }
        EXPECT_EQ(played, firstMove(reported[reported.size() - c.expected].variation));
    }
}

// The lines a weakened search may play: those no more than the margin below the best, whatever
// the random number, and each of them for some number.
TEST_F(SearchTest, AWeakerLineStaysWithinItsMargin) {
    constexpr std::int32_t scores[] = {100, 90, 90, 40, -500};
    struct Case {
        std::int32_t margin, within;
    };
    constexpr Case cases[] = {{0, 1}, {9, 1}, {10, 3}, {59, 3}, {60, 4}, {2000, 5}};
    for (const Case& c : cases) {
        std::set<std::int32_t> drawn;
        for (std::uint32_t random = 0; random < 64; ++random)
            drawn.insert(weakerLine(scores, 5, c.margin, random));
        EXPECT_EQ(drawn.size(), std::size_t(c.within)) << c.margin;
        EXPECT_EQ(*drawn.rbegin(), c.within - 1) << c.margin;
    }
    EXPECT_EQ(weakerLine(scores, 1, 2000, 7), 0);
}

// A strength between two calibrated levels lies between them, nodes and margin alike; outside the
// range it is the nearest level. The node limit is the smaller of the asked and the level's.
TEST_F(SearchTest, StrengthIsDrawnBetweenItsLevels) {
    for (std::int32_t i = 0; i < strengthLevelCount; ++i) {
        const StrengthLevel l = strengthFor(strengthLevels[i].elo);
        EXPECT_EQ(l.nodes, strengthLevels[i].nodes);
        EXPECT_EQ(l.margin, strengthLevels[i].margin);
    }
    for (std::int32_t i = 1; i < strengthLevelCount; ++i) {
        const StrengthLevel& low = strengthLevels[i - 1];
        const StrengthLevel& high = strengthLevels[i];
        const StrengthLevel mid = strengthFor((low.elo + high.elo) / 2);
        EXPECT_GT(mid.nodes, low.nodes);
        EXPECT_LT(mid.nodes, high.nodes);
        EXPECT_LE(mid.margin, low.margin);
        EXPECT_GE(mid.margin, high.margin);
    }
    EXPECT_EQ(strengthFor(weakestElo() - 500).nodes, strengthLevels[0].nodes);
    EXPECT_EQ(strengthFor(strongestElo() + 500).nodes,
              strengthLevels[strengthLevelCount - 1].nodes);
    EXPECT_EQ(strengthNodeLimit(5), 5);  // full strength: the limits' own
    strengthElo = weakestElo();
    EXPECT_EQ(strengthNodeLimit(0), strengthLevels[0].nodes);
    EXPECT_EQ(strengthNodeLimit(7), 7);
    EXPECT_EQ(strengthNodeLimit(std::int64_t{1} << 40), strengthLevels[0].nodes);
    strengthElo = 0;
}

// A weakened search plays a legal move of one of its lines, within its margin of the best; with
// a queen to take and the narrowest margin it always takes it. It searches within its nodes.
TEST_F(SearchTest, AWeakenedSearchPlaysALegalMoveWithinItsMargin) {
    struct Case {
        const char* fen;
        std::int32_t elo;
        const char* only;
    };
    const Case cases[] = {
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", weakestElo(), ""},
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", strongestElo(), "d2d5"},
    };
    for (const Case& c : cases) {
        for (std::int32_t run = 0; run < 8; ++run) {
            SetUp();
            setUp(c.fen);
            const std::set<std::string> legal = legalMoveTexts();
            strengthElo = c.elo;
            const std::string played = thinkReporting(maxIterations);
            strengthElo = 0;
            EXPECT_TRUE(legal.count(played)) << played;
            // quiescence runs on a little
            EXPECT_LE(nodes + qNodes, strengthFor(c.elo).nodes + 64);
            if (c.only[0] != '\0') EXPECT_EQ(played, c.only);
            ASSERT_GE(rootLineCount, 2);
            std::int32_t k = 0;
            while (k < rootLineCount && text(rootLines[k].pv[0]) != played) ++k;
            ASSERT_LT(k, rootLineCount) << played;
            EXPECT_LE(rootLines[0].score - rootLines[k].score, strengthFor(c.elo).margin);
        }
    }
}

TEST_F(SearchTest, ThinkingLineStopsBeforeItWouldOverflow) {
    // A long chain of table moves behind the only legal move, longer than a line can hold.
    setUp("1b6/8/8/8/p7/8/P4k2/7K w - - 0 1");
    ASSERT_TRUE(play("a2a3"));
    std::set<std::uint64_t> seen = {hashPtr};
    std::int32_t chain = 0;
    for (; chain < 70; ++chain) {
        genMoves();
        buildMoveList(curPly->moveStart, 0);
        std::vector<const Move*> fresh;  // legal moves to positions not on the chain yet
        for (Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m) {
            if (!isLegal(m)) continue;
            makeMove(m);
            if (!seen.count(hashPtr)) fresh.push_back(m);
            takeBack();
        }
        if (fresh.empty()) break;
        const Move* next = fresh[static_cast<std::size_t>(chain * 7) % fresh.size()];
        hashStore(0, 1, boundExact, packMove(*next));
        makeMove(next);
        repPush();
        seen.insert(hashPtr);
    }
    ASSERT_GE(chain, 60);
    while (ply > 0) {
        repPop();
        takeBack();
    }
    limits.depth = 1;
    const std::vector<std::string> lines = thinkLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string& line = lines[0];
    EXPECT_LT(line.size(), 256u + 40u);  // head plus at most 255 characters of moves
    const std::size_t moves = line.find("a2a3 ");
    ASSERT_NE(moves, std::string::npos);
    EXPECT_LE(line.size() - moves, 255u);
    EXPECT_GT(line.size() - moves, 250u - 6u);  // it ran until the line was full
    EXPECT_EQ(line.back(), ' ');
}

TEST_F(SearchTest, SearchGivesBackTheIdenticalPosition) {
    const char* moves[] = {"e2e4", "e7e5", "g1f3", "b8c6"};
    for (const char* m : moves) ASSERT_TRUE(play(m));
    const Snapshot before = snapshot();
    limits.depth = 6;
    thinkLines();
    EXPECT_EQ(differences(before, snapshot(), Compare::withoutPositional), "");
}

// The position with the most kinds of moves (castlings, promotions near, captures everywhere).
constexpr const char* busyFen =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// --- Printed variations ------------------------------------------------------------------------

// The legal moves of the position, found by generation and the king test.
std::vector<Move> legalMoves() {
    genMoves();
    buildMoveList(curPly->moveStart, 1);
    std::vector<Move> legal;
    for (const Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m)
        if (isLegal(m)) legal.push_back(*m);
    return legal;
}

// The moves of a printed variation replayed from the position searched: "" when each is a legal
// move of the position it is played in and none follows the game's end (a mate, a stalemate, the
// fifty-move point, a third occurrence); else the first fault. The position is given back.
std::string variationFault(const std::string& variation) {
    std::istringstream moves(variation);
    std::string fault, m;
    std::int32_t made = 0;
    bool over = false;
    while (fault.empty() && moves >> m) {
        if (over) {
            fault = "goes on after the game's end with " + m;
            break;
        }
        const std::vector<Move> legal = legalMoves();
        const Move* found = nullptr;
        for (const Move& c : legal)
            if (text(c) == m) found = &c;
        if (found == nullptr) {
            fault = "not a legal move: " + m;
            break;
        }
        const Move played = *found;
        makeMove(&played);
        ++made;
        over =
            repPush() >= repetitionDraw || curPly->fifty >= fiftyMoveLimit || legalMoves().empty();
    }
    while (made-- > 0) {
        repPop();
        takeBack();
    }
    return fault;
}

// The variation of a thinking line in each of the three forms: the moves after the numbers.
std::string variationOf(const std::string& line) {
    if (line.rfind("info ", 0) == 0) {
        const std::size_t pv = line.find(" pv ");
        return pv == std::string::npos ? "" : line.substr(pv + 4);
    }
    std::istringstream in(line);
    std::string token, rest;
    while (in >> token) {
        if (token.find_first_not_of("-0123456789") == std::string::npos) continue;
        rest += token + " ";
    }
    return rest;
}

// Every variation printed is a line a client can replay: legal moves ending where the game would,
// in UCI, the protocol and the console alike; a mate's ends with the mating move.
TEST_F(SearchTest, EveryPrintedVariationIsALegalLineThatStopsAtTheGamesEnd) {
    enum Form { protocol, uci, console };
    struct Case {
        const char* fen;
        std::int32_t depth;
        const char* last;
    };
    constexpr Case cases[] = {
        // Mate in one, given and taken: nothing may follow the mating move.
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 4, "h5f7 "},
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 4, "a1a8 "},
        {"k7/8/1K6/8/8/8/8/7R b - - 0 1", 4, "a8b8 h1h8 "},
        {"8/8/1p1k4/p1p5/P1P5/1P2K3/8/8 w - - 0 1", 8, nullptr},
        // Four plies from the fifty-move point, then one, with mates close by.
        {"8/8/8/4k3/8/8/3QK3/8 w - - 96 80", 8, nullptr},
        {"7k/8/6K1/8/8/8/8/1R6 w - - 99 80", 6, nullptr},
        {"8/8/8/3k4/8/8/2R1K3/8 w - - 99 80", 6, nullptr},
        // Stalemate ahead: the line stops at it.
        {"k7/8/1K6/8/8/8/8/2Q5 b - - 0 1", 6, nullptr},
    };
    for (const Form form : {protocol, uci, console}) {
        for (const Case& c : cases) {
            SetUp();
            xboardMode = form == console ? 0 : 1;
            uciMode = form == uci ? 1 : 0;
            setUp(c.fen);
            limits.depth = c.depth;
            const std::vector<std::string> lines = thinkLines();
            uciMode = 0;
            xboardMode = 1;
            std::string last;
            for (const std::string& l : lines) {
                if (l.rfind("move ", 0) == 0 || l == "resign" || l.rfind("Nodes", 0) == 0 ||
                    l.rfind("My best", 0) == 0)
                    continue;
                const std::string variation = variationOf(l);
                if (variation.empty()) continue;
                EXPECT_EQ(variationFault(variation), "") << form << " " << c.fen << ": " << l;
                last = variation;
            }
            ASSERT_FALSE(last.empty()) << c.fen;
            if (c.last != nullptr) EXPECT_EQ(last, c.last) << form << " " << c.fen;
            // The hint (the move to ponder on) is the reply in a game that goes on, or none.
            std::string moved;
            for (const std::string& l : lines)
                if (l.rfind("move ", 0) == 0) moved = l.substr(5);
            if (form == protocol) {
                ASSERT_FALSE(moved.empty()) << c.fen;
                EXPECT_EQ(variationFault(moved + " " + hintText), "") << "hint " << hintText;
            }
        }
    }
}

// A chain of table moves behind the root move goes into the line only up to the game's end: the
// start position's third occurrence (the game holds it once already), the fifty-move point.
TEST_F(SearchTest, VariationFromTheTableStopsWhereTheGameEnds) {
    struct Case {
        const char* fen;
        std::vector<const char*> chain;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, {"g1f3", "g8f6", "f3g1", "f6g8"}, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 "},
        {"8/8/8/4k3/8/8/4K3/R7 w - - 97 80",
         {"e2d2", "e5d5", "d2c2", "d5c5", "c2b2"},
         "e2d2 e5d5 d2c2 "},
        // A rook that went away and came back took its castling with it, though the table's
        // move from a game where it never left castles.
        {"r3k2r/pppq1ppp/2n1b3/8/8/2N1B3/PPPQ1PPP/R3K2R b KQkq - 0 1",
         {"a8d8", "h1f1", "d8c8", "f1h1", "c6b4", "e1g1"},
         "a8d8 h1f1 d8c8 f1h1 c6b4 "},
    };
    for (const Case& c : cases) {
        SetUp();  // the game's start position, which the game holds once
        if (c.fen != nullptr) setUp(c.fen);
        for (const char* m : c.chain) {
            bool listed = false;
            for (const Move& legal : legalMoves())
                if (text(legal) == m) {
                    hashStore(0, 1, boundExact, packMove(legal));
                    listed = true;
                }
            // The rook's return cost the castling, so the last move is stored as found where
            // the rook had never moved.
            if (!listed) hashStore(0, 1, boundExact, packMove({4, 6, wCastleShort, 0, 0}));
            if (listed) ASSERT_TRUE(play(m)) << m;
        }
        while (ply > 0) {
            repPop();
            takeBack();
        }
        limits.rootMoves[0] = Move{static_cast<std::uint8_t>(sq(c.chain[0])),
                                   static_cast<std::uint8_t>(sq(c.chain[0] + 2)), 0, 0, 0};
        limits.rootMoveCount = 1;
        limits.depth = 1;
        const std::vector<std::string> lines = thinkLines();
        limits.rootMoveCount = 0;
        ASSERT_EQ(lines.size(), 2u) << c.line;
        EXPECT_EQ(variationOf(lines[0]), c.line);
    }
}

// The walk that builds the printed line generates in positions the search will meet again: it
// must leave nothing behind that changes a node, so a search prints or keeps quiet alike.
TEST_F(SearchTest, PrintingTheVariationsChangesNoNode) {
    for (const char* fen : {busyFen, "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1"}) {
        std::int64_t counted[2] = {0, 0};
        std::string moves[2];
        for (const std::int32_t shown : {0, 1}) {
            SetUp();
            setUp(fen);
            showThinking = shown;
            limits.depth = 7;
            const std::vector<std::string> lines = thinkLines();
            counted[shown] = nodes + qNodes;
            moves[shown] = lines.back();
        }
        EXPECT_EQ(counted[0], counted[1]) << fen;
        EXPECT_EQ(moves[0], moves[1]) << fen;
    }
}

// --- Interruption by input -----------------------------------------------------------------------

// Standard input replaced by a pipe holding `input` while think runs.
class PipedInput {
public:
    explicit PipedInput(const char* input) {
        saved_ = dup(0);
        if (pipe(fds_) != 0) return;
        dup2(fds_[0], 0);
        const ssize_t written = write(fds_[1], input, std::strlen(input));
        (void)written;
    }
    ~PipedInput() {
        dup2(saved_, 0);
        close(saved_);
        close(fds_[0]);
        close(fds_[1]);  // closed only now, so the reader never sees the end of input
    }

private:
    int saved_ = -1;
    int fds_[2] = {-1, -1};
};

TEST_F(SearchTest, InputLineAbandonsTheSearchAndLeavesThePositionIntact) {
    struct Case {
        std::int32_t mode;
        const char* input;
        const char* word;
        bool announced;
    };
    constexpr Case cases[] = {
        {3, "force\n", "force", false},        // analysis: the interrupting command runs next
        {0, "?\n", nullptr, true},             // playing: the best move so far is announced at once
        {0, "result 1-0\n", "result", false},  // the game is over: no move, the result is learned
        {0, "force\n", "force", false},        // the interface takes the game out of our hands
        {0, "undo\n", "undo", true},           // anything else: the move, then the line
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(busyFen);
        const Snapshot before = snapshot();
        engineMode = c.mode;
        limits.depth = maxIterations;
        std::vector<std::string> lines;
        {
            PipedInput input(c.input);
            lines = thinkLines();
        }
        EXPECT_EQ(searchAborted, 1);
        EXPECT_EQ(differences(before, snapshot(), Compare::withoutPositional), "") << c.input;
        EXPECT_EQ(moveAnnounced, c.announced ? 1 : 0) << c.input;
        if (c.announced) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "move " + std::string(word));
        } else {
            for (const std::string& l : lines) EXPECT_NE(l.rfind("move ", 0), 0u) << c.input;
        }
        // The line that stopped the search is kept for the command loop, "?" excepted.
        EXPECT_EQ(heldInputLines(), c.word != nullptr ? 1 : 0) << c.input;
        if (c.word != nullptr) {
            ASSERT_EQ(readInputLine(), 1);
            EXPECT_STREQ(word, c.word);
        }
    }
}

// Lines that need no stop are answered during a ponder search or an analysis; on the engine's
// own turn a ping waits for the move, and the search goes on.
TEST_F(SearchTest, LinesThatNeedNoStopAreAnsweredWithoutOne) {
    enum Kind { pondering, analysing, ownTurn };
    struct Case {
        Kind kind;
        const char* input;
        const char* printed;
        std::int32_t held;
    };
    constexpr Case cases[] = {
        {pondering, "ping 7\n", "pong 7", 0}, {analysing, "ping 8\n", "pong 8", 0},
        {ownTurn, "ping 7\n", nullptr, 1},    {pondering, "nopost\n", nullptr, 0},
        {ownTurn, "hint\n", nullptr, 1},      {ownTurn, "post\n", nullptr, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(busyFen);
        engineMode = c.kind == analysing   ? modeAnalyse
                     : c.kind == pondering ? modeBlack
                                           : modeWhite;
        silentThink = ponderOn = c.kind == pondering ? 1 : 0;
        limits.depth = 6;
        std::vector<std::string> lines;
        {
            PipedInput input(c.input);
            lines = thinkLines();
        }
        silentThink = ponderOn = 0;
        EXPECT_EQ(searchAborted, 0) << c.input;
        EXPECT_EQ(heldInputLines(), c.held) << c.input;
        bool found = false;
        for (const std::string& l : lines)
            found = found || (c.printed != nullptr && l == c.printed);
        EXPECT_EQ(found, c.printed != nullptr) << c.input;
        while (heldInputLines() > 0) readInputLine();
        showThinking = 1;
    }
}

// Each look at the input reads every line waiting, not one: a thousand pings during an analysis
// are all answered at the first poll, and the exit behind them stops it there.
TEST_F(SearchTest, EveryWaitingLineIsReadAtOnePoll) {
    setUp(busyFen);
    engineMode = modeAnalyse;
    limits.depth = maxIterations;
    std::string input;
    for (std::int32_t i = 1; i <= 1000; ++i) input += "ping " + std::to_string(i) + "\n";
    input += "exit\n";
    std::vector<std::string> lines;
    {
        PipedInput piped(input.c_str());
        lines = thinkLines();
    }
    EXPECT_EQ(searchAborted, 1);
    EXPECT_LT(nodes + qNodes, 2 * pollInterval);
    std::int32_t pongs = 0;
    for (const std::string& l : lines) pongs += l.rfind("pong ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(pongs, 1000);
    ASSERT_EQ(heldInputLines(), 1);
    ASSERT_EQ(readInputLine(), 1);
    EXPECT_STREQ(word, "exit");
}

// A long command runs to its end whatever waits behind it, quit included: the lines are kept as
// far as there is room, the rest stays unread, and all of them come back in order afterwards;
// a status request means nothing to a count and is dropped.
TEST_F(SearchTest, ALongCommandRunsToItsEndAndLosesNoLine) {
    std::string input = ".\nquit\n";
    for (std::int32_t i = 1; i <= 100; ++i) input += "ping " + std::to_string(i) + "\n";
    std::string out;
    std::vector<std::string> words;
    {
        PipedInput piped(input.c_str());
        testing::internal::CaptureStdout();
        perftCommand(4);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(heldLineRoom(), 0);  // the queue is full, the rest waits unread
        while (inputWaiting() && readInputLine()) words.push_back(lineBuffer);
    }
    EXPECT_NE(out.find("\nNodes searched: 197281\n"), std::string::npos) << out;
    ASSERT_EQ(words.size(), 101u);
    EXPECT_EQ(words[0], "quit\n");
    for (std::size_t i = 1; i < words.size(); ++i)
        EXPECT_EQ(words[i], "ping " + std::to_string(i) + "\n");
}

TEST_F(SearchTest, StatusRequestsAndBlankLinesDoNotInterrupt) {
    const char* inputs[] = {".\n", "   \n"};
    for (const char* in : inputs) {
        SetUp();
        setUp(busyFen);
        engineMode = 3;
        limits.depth = 8;
        {
            PipedInput input(in);
            thinkLines();
            EXPECT_EQ(inputWaiting(), 0);  // the line was read and dropped
        }
        EXPECT_GE(nodes + qNodes, pollInterval);
        EXPECT_EQ(searchAborted, 0) << "input '" << in << "'";
    }
}

// --- Search threads ------------------------------------------------------------------------------

class ThreadedSearchTest : public SearchTest {
protected:
    void TearDown() override { setSearchThreads(1); }
};

// Whichever thread's move the vote takes, it is legal, and where the position forces the move (a
// mate, a single reply) it is the one a single thread plays; the game position is given back as
// it was.
TEST_F(ThreadedSearchTest, ThreadsFindMatesAndAnnounceLegalMoves) {
    struct Case {
        const char* fen;
        std::int32_t depth;
        const char* move;
        std::int32_t score;
    };
    constexpr Case cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 4, "a1a8", mateBase - 2},
        {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 1", 5, "d5d8", mateBase - 4},
        {"k7/8/8/8/8/8/1q6/K7 w - - 0 1", 8, "a1b2", 0},  // the only reply: take the queen
        {"1r4k1/5ppp/8/8/8/8/R4PPP/6K1 b - - 0 1", 4, "b8b1", mateBase - 2},  // black mates
        {busyFen, 7, nullptr, 0},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 9, nullptr, 0},
    };
    for (const std::int32_t threads : {1, 2, 4, 8}) {
        ASSERT_EQ(setSearchThreads(threads), threads);
        for (const Case& c : cases) {
            SetUp();
            benchMode = 1;  // no input poll: the suite's standard input may be at its end
            setUp(c.fen);
            const Snapshot before = snapshot();
            limits.depth = c.depth;
            const std::vector<std::string> lines = thinkLines();
            const std::string announced = word;
            ASSERT_FALSE(lines.empty()) << c.fen;
            EXPECT_EQ(lines.back(), "move " + announced) << c.fen;
            EXPECT_EQ(differences(before, snapshot(), Compare::withoutPositional), "") << c.fen;
            if (c.move != nullptr) {
                EXPECT_EQ(announced, c.move) << threads << " threads: " << c.fen;
                if (c.score != 0)
                    EXPECT_EQ(plyStack[0].learnScore, c.score) << threads << " threads: " << c.fen;
            }
            const Move* chosen = nullptr;
            genMoves();
            buildMoveList(curPly->moveStart, 1);
            for (const Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m)
                if (text(*m) == announced) chosen = m;
            ASSERT_NE(chosen, nullptr) << announced << " is no move of " << c.fen;
            EXPECT_TRUE(isLegal(chosen)) << announced << " in " << c.fen;
        }
    }
}

// An input line stops the main thread's search and with it the helpers': think returns, and the
// next search hands out a new root to the same helpers.
TEST_F(ThreadedSearchTest, AnInputLineEndsEveryThreadsSearch) {
    ASSERT_EQ(setSearchThreads(4), 4);
    setUp(busyFen);
    engineMode = modeAnalyse;
    limits.depth = maxIterations;
    {
        PipedInput input("exit\n");
        thinkLines();
    }
    EXPECT_EQ(searchAborted, 1);
    EXPECT_EQ(std::string(word), "exit");
    // The line is held for the command loop, which reads it before anything thinks again; left
    // there, it would meet the next search and stop it too.
    EXPECT_EQ(heldInputLines(), 1);
    EXPECT_EQ(readInputLine(), 1);
    engineMode = modeForce;
    limits.depth = 5;
    const std::vector<std::string> lines = thinkLines();
    EXPECT_EQ(thinkingLineCount(lines), 5) << testing::PrintToString(lines);
    EXPECT_EQ(searchAborted, 0);
}

// A helper's ply records above a new root must not keep what an earlier root copied in: here the
// en passant square of f7-f5 in the first game would stay two plies above the root of the second,
// where black has only king moves to play, and e5xf6 would take a pawn that is not there. (The
// Debug pass of the suite checks every make and take back of the helpers too.)
TEST_F(ThreadedSearchTest, HelpersForgetTheRecordsOfAnEarlierRoot) {
    ASSERT_EQ(setSearchThreads(3), 3);
    benchMode = 1;
    setUp("4k3/5p2/8/4P3/8/8/8/4K3 w - - 0 1");
    for (const char* m : {"e1d1", "f7f5"}) ASSERT_TRUE(play(m));
    ASSERT_EQ(curPly->epSquare, sq("f6"));
    limits.depth = 6;
    thinkLines();
    setUp("4k3/8/8/4P3/8/8/8/4K3 w - - 0 1");
    const Snapshot before = snapshot();
    limits.depth = 8;
    thinkLines();
    EXPECT_EQ(differences(before, snapshot(), Compare::withoutPositional), "");
}

// A helper starts from the main thread's root, field by field: each name of the copied list holds
// in a fresh thread, once the root is loaded there, what it holds in the main thread, and held
// something else before (or the comparison could not have seen a copy). The piece records point
// at the helper's own tables, the root's ply records at its own move stack.
TEST_F(ThreadedSearchTest, AHelperStartsFromEveryListedFieldOfTheRoot) {
    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    for (const char* m : {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5", "e1g1", "e8f8", "d2d3"})
        ASSERT_TRUE(play(m)) << m;
    genMoves();  // black's generation marks the king's move two plies back, saving its type
    evalPrep();
    sumMaterial();
    // What searches leave in the learning tables, a pattern of its own in each.
    for (std::int32_t k = 0; k < 12; ++k)
        for (std::int32_t from = 0; from < 64; ++from) {
            statSum[k][from] = 3 * k + from;
            for (std::int32_t to = 0; to < 64; ++to) {
                histTried[k][from][to] = k + from + to;
                histGood[k][from][to] = k * from + to;
                counterMove[k][from][to] = packMove(
                    Move{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to), 7, 0, 0});
            }
        }
    moveBonus[white] = 7;
    moveBonus[black] = -4;

    for (std::int32_t i = ply - (rootRecords - 1); i <= ply; ++i) plyStack[i].hashEntry = hashTable;

    static RootState mainRoot, freshRoot, helperRoot;
    saveRoot(mainRoot);
    for (std::int32_t i = ply - (rootRecords - 1); i <= ply; ++i) plyStack[i].hashEntry = nullptr;
    const std::int32_t* helperTables = nullptr;
    const Move* helperMoves = nullptr;
    std::int32_t helperCurrent = -1;
    std::thread helper([&] {
        startHelperStacks();
        saveRoot(freshRoot);
        loadRoot(mainRoot);
        saveRoot(helperRoot);
        helperTables = &pieceSquare[0][0];
        helperMoves = moveStack;
        helperCurrent = static_cast<std::int32_t>(curPly - helperPlyStack) + plyBase;
    });
    helper.join();

    for (std::int32_t slot = 0; slot < 64; ++slot) {
        PieceRecord& h = helperRoot.pieces[slot];
        const PieceRecord& m = mainRoot.pieces[slot];
        const std::int32_t* own = m.pst == nullptr ? nullptr : helperTables + 64 * m.kind;
        EXPECT_EQ(h.pst, own) << "slot " << slot;
        h.pst = m.pst;
    }
    const auto same = [](const auto& a, const auto& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
#define ZOBU_COMPARE(name)                                                             \
    EXPECT_FALSE(same(freshRoot.name, mainRoot.name)) << #name " starts out the same"; \
    EXPECT_TRUE(same(helperRoot.name, mainRoot.name)) << #name " was not copied";
    ZOBU_HELPER_COPY(ZOBU_COMPARE)
#undef ZOBU_COMPARE

    ASSERT_EQ(helperRoot.first, mainRoot.first);
    EXPECT_EQ(mainRoot.first, ply - (rootRecords - 1));
    for (std::int32_t i = 0; i <= ply - mainRoot.first; ++i) {
        PlyRecord h, m;
        std::memcpy(&h, &helperRoot.records[i], sizeof h);
        std::memcpy(&m, &mainRoot.records[i], sizeof m);
        EXPECT_EQ(h.moveStart, helperMoves) << "record " << i;
        EXPECT_EQ(h.moveCur, helperMoves) << "record " << i;
        EXPECT_EQ(h.hashEntry, nullptr) << "record " << i;
        h.moveStart = m.moveStart;
        h.moveCur = m.moveCur;
        h.hashEntry = m.hashEntry;
        EXPECT_TRUE(same(h, m)) << "record " << i;
    }
    EXPECT_EQ(helperCurrent, ply) << "the root's record, in the helper's own stack";
}

// The vote on made-up results: main thread first, then helpers. A move is the squares from and to
// (e2e4 = 12, 28) with its promotion flags.
TEST(VoteTest, PicksTheMoveTheFinishedIterationsVoteFor) {
    const Move e4 = {12, 28, 0, 0, 0}, d4 = {11, 27, 0, 0, 0}, c4 = {10, 26, 0, 0, 0};
    const Move queen = {52, 60, 0, 0x08, 0}, knight = {52, 60, 0, 0x40, 0};
    constexpr std::int32_t mateIn2 = mateBase - 3, mateIn3 = mateBase - 5;
    struct Case {
        const char* what;
        std::vector<ThreadResult> results;  // depth, score, move
        std::int32_t chosen;
    };
    const auto r = [](std::int32_t depth, std::int32_t score, Move m) {
        return ThreadResult{depth, score, m, m, 0};
    };
    const Case cases[] = {
        {"one thread", {r(9, 20, e4)}, 0},
        {"no iteration finished: the main thread's", {r(0, 0, e4), r(0, 0, d4)}, 0},
        {"an unfinished iteration has no vote, however it scored",
         {r(8, 10, e4), r(0, 900, d4), r(0, 900, d4)},
         0},
        {"the main thread unfinished: the first finished helper",
         {r(0, 0, e4), r(7, 10, d4), r(7, 10, c4)},
         1},
        {"deeper and better outvotes one thread", {r(10, 20, e4), r(11, 30, d4)}, 1},
        {"two threads agreeing outvote one a ply deeper",
         {r(10, 20, e4), r(10, 20, e4), r(11, 22, d4)},
         0},
        {"ties stay with the earlier thread", {r(10, 20, e4), r(10, 20, d4)}, 0},
        {"a promotion to another man is another move",
         {r(6, 0, queen), r(6, 0, knight), r(6, 5, knight)},
         1},
        {"a mate found by a helper", {r(12, 50, e4), r(12, 50, e4), r(9, mateIn3, c4)}, 2},
        {"the shorter mate", {r(12, mateIn3, e4), r(11, mateIn2, d4), r(13, mateIn3, e4)}, 1},
        {"a mate is not given up for votes", {r(12, mateIn3, e4), r(14, 60, d4), r(14, 60, d4)}, 0},
        {"a thread that sees itself mated wins no vote", {r(5, -10, e4), r(20, -mateIn2, d4)}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voteThread(c.results.data(), static_cast<std::int32_t>(c.results.size())),
                  c.chosen)
            << c.what;
}

// The main thread reads a helper's result while the helper publishes new ones: each read is one
// of the results published, never the words of two.
TEST(VoteTest, AResultIsNeverReadHalfOldHalfNew) {
    searchThreads = 2;  // the slots only: no helper is started
    const ThreadResult a = {7, -120, {12, 28, 9, 0, 0}, {52, 36, 22, 0, 0}, 1};
    const ThreadResult b = {8, 45, {6, 21, 7, 0, 0}, {0, 0, emptyType, 0, 0}, 0};
    std::atomic<bool> started{false}, done{false};
    std::thread writer([&] {
        helperIndex = 1;
        publishResult(a);  // over whatever an earlier search left in the slot
        started.store(true);
        for (std::int32_t i = 0; i < 200000; ++i) publishResult(i % 2 ? a : b);
        done.store(true);
    });
    while (!started.load()) {
    }
    const auto same = [](const ThreadResult& x, const ThreadResult& y) {
        return x.depth == y.depth && x.score == y.score && x.hasReply == y.hasReply &&
               std::memcmp(&x.move, &y.move, 4) == 0 && std::memcmp(&x.reply, &y.reply, 4) == 0;
    };
    std::int32_t torn = 0, reads = 0;
    ThreadResult results[2];
    while (!done.load()) {
        gatherResults(results);
        ++reads;
        if (!same(results[1], a) && !same(results[1], b)) ++torn;
    }
    writer.join();
    searchThreads = 1;
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST_F(ThreadedSearchTest, ThreadCountIsClampedAndCanGoBackToOne) {
    EXPECT_EQ(setSearchThreads(0), 1);
    EXPECT_EQ(setSearchThreads(maxSearchThreads + 1), maxSearchThreads);
    EXPECT_EQ(setSearchThreads(3), 3);
    EXPECT_EQ(setSearchThreads(1), 1);
    setUp(busyFen);
    limits.depth = 6;
    thinkLines();
    EXPECT_EQ(searchedNodes(), nodes + qNodes);  // the helpers left over sat the search out
}

}  // namespace
