// Unit tests of the command loop: the repetition table, argument scans, move entry and the
// end-of-game judgement. The exact output texts are covered by the end-to-end cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "core/core.h"
#include "learn/learn.h"
#include "protocol/protocol.h"
#include "search/search.h"
#include "test_support.h"

namespace {

class ProtocolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startUpTablesAndKeys();
        installReports();
    }
    void SetUp() override {
        xboardMode = 1;  // no board diagrams in the test output
        uciMode = 0;
        // No learn file here: the switches are off, as the engine has them then. A test that sets
        // a book mode for its own cases must not leave it to the tests after it.
        learnOn = useBook = savedUseBook = 0;
        while (takeHeldLine()) {
        }  // no line kept by a search of an earlier test
        newGame();
        engineMode = 2;
        limits.moveOverhead = 0;  // the clock cases give the budget as the rules alone have it
    }
};

// Execute one input line as getCommand would after reading it; 1 = getCommand would return.
std::int32_t command(const char* line) {
    std::snprintf(lineBuffer, lineBufferSize, "%s\n", line);
    if (!takeWord()) return 0;
    return executeWord();
}

// A set-up position whose game is still on, set up as setboard and UCI's position do.
void setUpGame(const char* fen) { ASSERT_TRUE(setPosition(fen)) << fen; }

// Live occurrences in the repetition table: every entry counts once plus its further count.
std::int32_t liveOccurrences() {
    std::int32_t total = 0;
    for (const RepEntry& e : repTable)
        if (e.signature != 0) total += e.count + 1;
    return total;
}

// --- Repetition table ------------------------------------------------------------------------

TEST_F(ProtocolTest, RepTableCountsOccurrencesAndEmptiesInStackOrder) {
    std::memset(repTable, 0, sizeof(repTable));
    hashPtr = 0x1234567800000005ull;
    EXPECT_EQ(repPush(), 0);
    EXPECT_EQ(curPly->repIndex, 5);
    EXPECT_EQ(repPush(), 1);
    EXPECT_EQ(repPush(), 2);
    repPop();
    repPop();
    EXPECT_EQ(repTable[5].count, 0);
    EXPECT_EQ(repTable[5].signature, 0x12345678u);
    repPop();
    EXPECT_EQ(repTable[5].signature, 0u) << "the last removal must empty the entry";
}

TEST_F(ProtocolTest, RepTableProbesPastOtherSignaturesAndWraps) {
    std::memset(repTable, 0, sizeof(repTable));
    const std::uint64_t last = repTableSize - 1;
    hashPtr = 0xaaaa000000000000ull | last;
    EXPECT_EQ(repPush(), 0);
    const std::int32_t first = curPly->repIndex;
    ++curPly;
    hashPtr = 0xbbbb000000000000ull | last;  // same index, other position: the next entry, wrapped
    EXPECT_EQ(repPush(), 0);
    EXPECT_EQ(first, repTableSize - 1);
    EXPECT_EQ(curPly->repIndex, 0);
    hashPtr = 0xaaaa000000000000ull | last;  // the first position again is still found
    EXPECT_EQ(repPush(), 1);
    EXPECT_EQ(curPly->repIndex, first);
    --curPly;
    curPly = plyStack;
}

TEST_F(ProtocolTest, RepTableNeverCountsASignatureOfZero) {
    std::memset(repTable, 0, sizeof(repTable));
    hashPtr = 0x0000000000000007ull;
    EXPECT_EQ(repPush(), 0);
    EXPECT_EQ(repPush(), 0);
    EXPECT_EQ(repPush(), 0);
}

// --- Clock commands ---------------------------------------------------------------------------

// Run one command line with its output captured; what it printed.
std::string printed(const char* line) {
    testing::internal::CaptureStdout();
    command(line);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct LevelCase {
    const char* line;
    std::int32_t moves;             // movesPerControl
    std::int64_t increment, clock;  // ms; the clock until the first "time" report is the whole base
    const char* error;              // the line refusing it, which changes nothing; nullptr: taken
};
constexpr LevelCase levelCases[] = {
    {"level 40 5 0", 40, 0, 300000, nullptr},
    {"level 40 0:30 0", 40, 0, 30000, nullptr},  // MIN:SEC base
    {"level 0 2:30 12", 0, 12000, 150000, nullptr},
    {"level 0 0:20 0.2", 0, 200, 20000, nullptr},  // increments are kept to the millisecond
    {"level 0 1 2.75", 0, 2750, 60000, nullptr},
    {"level 0 1 99999999", 0, 2147483647, 60000, nullptr},  // too many ms: the most that fit
    {"level 0 99999999 0", 0, 0, 2147483647, nullptr},      // a base too long: the longest clock
    {"level 30", -1, -1, -7, "Error (bad level): level 30\n"},
    {"level x y z", -1, -1, -7, "Error (bad level): level x y z\n"},
    {"level 40 5", -1, -1, -7, "Error (bad level): level 40 5\n"},
    {"level -1 5 0", -1, -1, -7, "Error (bad level): level -1 5 0\n"},
    {"level 40 5 -2", -1, -1, -7, "Error (bad level): level 40 5 -2\n"},
    {"  level 40 5 0", 40, 0, 300000, nullptr},  // blanks before the command as between words
    {"\t level\t40  5 0", 40, 0, 300000, nullptr},
};

TEST_F(ProtocolTest, LevelReadsMovesBaseAndIncrement) {
    for (const LevelCase& c : levelCases) {
        limits.movesPerControl = -1;
        limits.increment = -1;
        limits.clock = -7;
        limits.depth = 5;
        limits.timed = false;
        EXPECT_EQ(printed(c.line), c.error != nullptr ? c.error : "") << c.line;
        EXPECT_EQ(limits.movesPerControl, c.moves) << c.line;
        EXPECT_EQ(limits.increment, c.increment) << c.line;
        EXPECT_EQ(limits.clock, c.clock) << c.line;
        EXPECT_EQ(limits.depth, c.error != nullptr ? 5 : maxIterations) << c.line;
        EXPECT_EQ(limits.timed, c.error == nullptr) << c.line;
    }
    // Capitals: the command runs and turns the clock on, its arguments unread.
    for (const char* line : {"LEVEL 40 5 0"}) {
        limits.clock = -7;
        limits.timed = false;
        EXPECT_EQ(printed(line), "") << line;
        EXPECT_EQ(limits.clock, -7) << line;
        EXPECT_TRUE(limits.timed) << line;
    }
}

// A "go" after "level" and before any "time" spends a share of the base, and a control of no
// time at all spends none: never the budget of a game without a clock.
TEST_F(ProtocolTest, LevelBudgetsItsBaseBeforeTheFirstTimeReport) {
    command("new");
    EXPECT_EQ(moveBudget(limits), defaultMoveTime);
    command("level 40 5 0");
    EXPECT_EQ(moveBudget(limits), 300000 / 35);
    command("level 0 0 0");
    EXPECT_EQ(moveBudget(limits), 0);
    command("level 0 0:10 0.1");
    EXPECT_EQ(moveBudget(limits), 10000 / 40 + 100);
}

// "memory N" is the engine's whole footprint: the table gets what the other tables, those of every
// search thread included, leave of it, in a power of two of entries.
TEST_F(ProtocolTest, MemorySizesTheTableToWhatTheOtherTablesLeave) {
    reserveHashTable();
    command("memory 128");  // 128 MB less about 27: a table of 96 MB
    EXPECT_EQ(hashEntries, std::int64_t{1} << 23);
    command("cores 8");  // seven more threads' stacks and tables: no longer room for it
    EXPECT_EQ(hashEntries, std::int64_t{1} << 22);
    command("cores 1");
    EXPECT_EQ(hashEntries, std::int64_t{1} << 23);
    command("memory 1");  // less than the table of a new engine: that table
    EXPECT_EQ(hashEntries, hashTableSize);
    command("memory x");
    EXPECT_EQ(hashEntries, hashTableSize);
    memoryLimit = 0;
}

TEST_F(ProtocolTest, StGivesMillisecondsAndTurnsTheClockOn) {
    struct Case {
        const char* line;
        std::int64_t moveTime;
        const char* error;
    };
    constexpr Case cases[] = {
        {"st 10", 10000, nullptr},
        {"st 0.5", 500, nullptr},
        {"st 2.25", 2250, nullptr},
        {"st", 777, "Error (bad time): st\n"},
        {"st x", 777, "Error (bad time): st x\n"},
        {"st -1", 777, "Error (bad time): st -1\n"},
        {"st 0", 777, "Error (bad time): st 0\n"},
    };
    for (const Case& c : cases) {
        limits.fixedTime = false;
        limits.moveTime = 777;
        limits.timed = false;
        EXPECT_EQ(printed(c.line), c.error != nullptr ? c.error : "") << c.line;
        EXPECT_EQ(limits.moveTime, c.moveTime) << c.line;
        EXPECT_EQ(limits.fixedTime, c.error == nullptr) << c.line;
        EXPECT_EQ(limits.timed, c.error == nullptr) << c.line;
        if (c.error == nullptr) EXPECT_EQ(limits.depth, maxIterations) << c.line;
    }
}

// Every "time" is the clock of the next budget, from the number it reports or, when the number is
// missing, from the clock of the last report. Under "st" the move time stands whatever "time"
// says (xboard sends "time" before every move in that mode too); "level" goes back to the clock.
TEST_F(ProtocolTest, TimeReportsGiveTheBudgetUnlessStSetsAMoveTime) {
    limits.movesPerControl = 0;  // sudden death: the divisor is 40 at ply 0
    limits.increment = 0;
    struct Step {
        const char* line;
        std::int64_t clock, budget;
    };
    constexpr Step steps[] = {
        {"time 30000", 300000, 7500},
        {"st 5", 300000, 5000},
        {"time 100", 1000, 5000},
        {"time 100000", 1000000, 5000},
        {"level 0 5 0", 300000, 7500},
        {"time 20000", 200000, 5000},
        {"time", 200000, 5000},
        {"TIME 100", 200000, 5000},  // the command runs with its number unread
        {"st 1", 200000, 1000},
        {"time", 200000, 1000},
        {"new", 200000, defaultMoveTime},  // a new game forgets the budget, not the clock
        {"time 4000", 40000, 1000},
    };
    for (const Step& s : steps) {
        command(s.line);
        EXPECT_EQ(limits.clock, s.clock) << s.line;
        EXPECT_EQ(moveBudget(limits), s.budget) << s.line;
    }
}

// UCI's clocks give the budget xboard's "time" and "level" would: the side to move's own clock and
// increment, to the millisecond, and movestogo as the moves left before the next control.
TEST_F(ProtocolTest, UciGoTakesTheBudgetFromTheSideToMovesClock) {
    struct Case {
        const char* position;
        const char* go;
        std::int64_t budget;
        bool timed;
    };
    constexpr Case cases[] = {
        {"position startpos", "go wtime 20000 btime 30000 winc 200 binc 100", 700, true},
        {"position startpos moves e2e4", "go wtime 20000 btime 30000 winc 200 binc 100", 850, true},
        {"position startpos", "go wtime 30000 btime 30000 movestogo 35", 1000, true},
        {"position startpos", "go wtime 3000 btime 3000 winc 5000 binc 5000", 2000, true},  // 1 s
        {"position startpos", "go movetime 1500 wtime 3000", 1500, true},  // a move's time wins
        {"position startpos moves e2e4", "go wtime 3000 depth 4", defaultMoveTime, false},
    };
    uciMode = 1;
    for (const Case& c : cases) {
        command(c.position);
        command(c.go);
        EXPECT_EQ(moveBudget(limits), c.budget) << c.position << ", " << c.go;
        EXPECT_EQ(limits.timed, c.timed) << c.go;
        command("stop");
    }
    uciMode = 0;
    engineToMove = 0;
}

// The depth of a mate search is twice its moves, however many the interface asks for; what go
// leaves out is no limit, and an interface's move overhead outlives every go.
TEST_F(ProtocolTest, UciGoFillsTheWholeRecord) {
    uciMode = 1;
    command("position startpos");
    limits.moveOverhead = 30;
    command("go mate 3 nodes 5000 ponder");
    EXPECT_EQ(limits.depth, 6);
    EXPECT_EQ(limits.nodes, 5000);
    EXPECT_TRUE(limits.ponder);
    EXPECT_FALSE(limits.infinite);
    command("stop");
    command("go mate 2000000000");
    EXPECT_EQ(limits.depth, 2147483647);
    EXPECT_EQ(limits.nodes, 0);
    EXPECT_FALSE(limits.ponder);
    EXPECT_EQ(limits.moveOverhead, 30);
    command("stop");
    command("go infinite");
    EXPECT_EQ(limits.depth, maxIterations);
    EXPECT_TRUE(limits.infinite);
    command("stop");
    limits.moveOverhead = 0;
    uciMode = 0;
    engineToMove = 0;
}

// searchmoves reads its moves as a typed move is read: a bare promotion is a queen's, and a word
// that is no move is passed over.
TEST_F(ProtocolTest, UciSearchmovesReadsMovesAsTypedMovesAreRead) {
    uciMode = 1;
    command("position fen 2k5/4P3/8/8/8/8/8/4K3 w - - 0 1");
    command("go depth 1 searchmoves e7e8 e7e8n e1e2x zz e1d2");
    ASSERT_EQ(limits.rootMoveCount, 3);
    const Move& queen = limits.rootMoves[0];
    EXPECT_EQ(queen.fs, sq("e7"));
    EXPECT_EQ(queen.ts, sq("e8"));
    EXPECT_EQ(queen.f, promoQueen);
    EXPECT_EQ(limits.rootMoves[1].f, promoKnight);
    EXPECT_EQ(limits.rootMoves[2].fs, sq("e1"));
    EXPECT_EQ(limits.rootMoves[2].ts, sq("d2"));
    command("stop");
    limits.rootMoveCount = 0;
    uciMode = 0;
    engineToMove = 0;
}

// A depth limit and the clock both apply, whichever was set first, until a new game; a command in
// capitals runs with its number unread, and a depth below 1 is refused.
TEST_F(ProtocolTest, SdAndTheClockHoldTogether) {
    struct Step {
        const char* line;
        std::int32_t depth;
        bool timed;
        const char* error;
    };
    constexpr Step steps[] = {
        {"st 3", maxIterations, true, nullptr},
        {"SD 5", maxIterations, true, nullptr},
        {"sd 5", 5, true, nullptr},
        {"level 0 60 0", 5, true, nullptr},
        {"time 60000", 5, true, nullptr},
        {"st 2", 5, true, nullptr},
        {"sd 0", 5, true, "Error (bad depth): sd 0\n"},
        {"sd -3", 5, true, "Error (bad depth): sd -3\n"},
        {"sd x", 5, true, "Error (bad depth): sd x\n"},
        {"sd 7", 7, true, nullptr},
        {"new", defaultMaxDepth, true, nullptr},  // the clock stays on until "level" or "st" again
        {"level 40 5 0", maxIterations, true, nullptr},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(printed(s.line), s.error != nullptr ? s.error : "") << s.line;
        EXPECT_EQ(limits.depth, s.depth) << s.line;
        EXPECT_EQ(limits.timed, s.timed) << s.line;
    }
    EXPECT_EQ(moveBudget(limits), 300000 / 35);
}

TEST_F(ProtocolTest, SearchThenGoRestoresDepthAndClock) {
    command("sd 7");
    EXPECT_EQ(command("search"), 1);
    EXPECT_EQ(engineMode, 4);
    EXPECT_EQ(limits.depth, 7) << "search keeps the depth limit";
    command("st 2");  // the clock on, the depth of sd kept
    EXPECT_EQ(command("search"), 1);
    EXPECT_FALSE(limits.timed);
    command("sd 9");
    EXPECT_EQ(command("go"), 1);
    EXPECT_EQ(limits.depth, 7);
    EXPECT_TRUE(limits.timed);
    EXPECT_EQ(engineMode, sideToMove);
    EXPECT_EQ(engineToMove, 1);
    EXPECT_EQ(command("analyze"), 1);
    EXPECT_EQ(limits.depth, maxIterations);
    EXPECT_FALSE(limits.timed);
    command("sd 4");
    command("exit");
    EXPECT_EQ(limits.depth, 7) << "exit brings back what analyze replaced";
    EXPECT_TRUE(limits.timed);
}

// --- Options -------------------------------------------------------------------------------------

// An option set from any protocol has one behaviour: the same value lands in the same place, and
// a value out of its range is refused with that protocol's error and changes nothing.
TEST_F(ProtocolTest, AnOptionBehavesAlikeInEveryProtocol) {
    struct Case {
        bool uci;
        const char* line;
        std::int32_t book, resign;  // useBook and resignScore afterwards
        const char* said;
    };
    const Case cases[] = {
        {false, "book 2", 2, -1200, ""},
        {false, "option BookMode=2", 2, -1200, ""},
        {true, "setoption name BookMode value 2", 2, -1200, ""},
        {true, "setoption name bookmode value 2", 2, -1200, ""},  // UCI names in any case
        {false, "book 8", 1, -1200, "Error (bad option value): book\n"},
        {false, "book", 1, -1200, "Error (bad option value): book\n"},
        {false, "option BookMode=8", 1, -1200, "Error (bad option value): BookMode\n"},
        {false, "option BookMode=-1", 1, -1200, "Error (bad option value): BookMode\n"},
        {true, "setoption name BookMode value 8", 1, -1200,
         "info string Error (bad option): BookMode 8\n"},
        {false, "rb -5", 1, -500, ""},
        {false, "option ResignPawns=5", 1, -500, ""},
        {false, "rb 5", 1, -1200, "Error (bad option value): rb\n"},
        {false, "option ResignPawns=0", 1, -1200, "Error (bad option value): ResignPawns\n"},
        {false, "option ResignPawns=101", 1, -1200, "Error (bad option value): ResignPawns\n"},
        {false, "option Nonsense=1", 1, -1200, "Error (unknown option): Nonsense\n"},
        {true, "setoption name ResignPawns value 5", 1, -1200,
         "info string Error (bad option): ResignPawns 5\n"},  // not offered under UCI
    };
    for (const Case& c : cases) {
        useBook = savedUseBook = 1;
        resignScore = -1200;
        uciMode = c.uci ? 1 : 0;
        testing::internal::CaptureStdout();
        command(c.line);
        uciMode = 0;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said) << c.line;
        EXPECT_EQ(useBook, c.book) << c.line;
        EXPECT_EQ(savedUseBook, 1) << c.line << ": merge goes back to the mode replaced";
        EXPECT_EQ(resignScore, c.resign) << c.line;
    }
}

// The options an interface sets for the search: each lands where the search reads it, under
// either protocol, and a value outside its range changes nothing. The strength's Elo counts only
// while the switch is on.
TEST_F(ProtocolTest, SearchOptionsReachTheSearch) {
    struct Case {
        bool uci;
        const char* line;
        std::int64_t overhead;
        std::int32_t lines, elo, analyse;
    };
    const std::int32_t top = strongestElo(), low = weakestElo();
    char lowElo[64], belowRange[64], xboardElo[64];
    std::snprintf(lowElo, sizeof lowElo, "setoption name UCI_Elo value %d", low);
    std::snprintf(belowRange, sizeof belowRange, "setoption name UCI_Elo value %d", low - 1);
    std::snprintf(xboardElo, sizeof xboardElo, "option Elo=%d", top);
    const Case cases[] = {
        {true, "setoption name Move Overhead value 250", 250, 1, 0, 0},
        {true, "setoption name move overhead value 5001", 250, 1, 0, 0},
        {false, "option MoveOverhead=0", 0, 1, 0, 0},
        {true, "setoption name MultiPV value 3", 0, 3, 0, 0},
        {true, "setoption name MultiPV value 65", 0, 3, 0, 0},
        {false, "option MultiPV=64", 0, 64, 0, 0},
        {true, "setoption name MultiPV value 0", 0, 64, 0, 0},
        {true, lowElo, 0, 64, 0, 0},  // the switch is off
        {true, "setoption name UCI_LimitStrength value true", 0, 64, low, 0},
        {true, belowRange, 0, 64, low, 0},
        {false, xboardElo, 0, 64, top, 0},
        {false, "option LimitStrength=0", 0, 64, 0, 0},
        {true, "setoption name UCI_AnalyseMode value true", 0, 64, 0, 1},
        {true, "setoption name UCI_AnalyseMode value false", 0, 64, 0, 0},
    };
    for (const Case& c : cases) {
        uciMode = c.uci ? 1 : 0;
        testing::internal::CaptureStdout();
        command(c.line);
        testing::internal::GetCapturedStdout();
        uciMode = 0;
        EXPECT_EQ(limits.moveOverhead, c.overhead) << c.line;
        EXPECT_EQ(linesShown, c.lines) << c.line;
        EXPECT_EQ(strengthElo, c.elo) << c.line;
        EXPECT_EQ(analyseMode, c.analyse) << c.line;
    }
    linesShown = 1;

    // The overhead comes off a clock's budget, not off a fixed move time.
    uciMode = 1;
    command("setoption name Move Overhead value 250");
    command("position startpos");
    command("go wtime 30000 btime 30000 movestogo 35");
    EXPECT_EQ(moveBudget(limits), 1000 - 250);
    command("stop");
    command("go movetime 1500");
    EXPECT_EQ(moveBudget(limits), 1500);
    command("stop");
    uciMode = 0;
    engineToMove = 0;
    limits.moveOverhead = 0;
}

// UCI's Hash is the table alone, the largest power of two of entries that fits, down to the
// smallest table; the threads' own tables come on top and change nothing.
TEST_F(ProtocolTest, UciHashSizesTheTableAlone) {
    reserveHashTable();
    struct Case {
        const char* line;
        std::int64_t entries;
    };
    constexpr Case cases[] = {
        {"setoption name Hash value 64", std::int64_t{1} << 22},  // 48 MB
        {"setoption name Threads value 8", std::int64_t{1} << 22},
        {"setoption name Hash value 24", hashTableSize},
        {"setoption name Hash value 1", minHashEntries},      // 768 KB
        {"setoption name Hash value 16", hashTableSize / 2},  // 12 MB
        {"setoption name Threads value 1", hashTableSize / 2},
    };
    uciMode = 1;
    for (const Case& c : cases) {
        command(c.line);
        EXPECT_EQ(hashEntries, c.entries) << c.line;
    }
    uciMode = 0;
    setHashEntries(hashTableSize);
}

// An option's help line appears where the help places it, and one the help places nowhere still
// appears, once, before the help's last line.
TEST_F(ProtocolTest, EveryOptionOfTheConsoleHasItsHelpLineOnce) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(printOptionHelp("rb"));
    EXPECT_FALSE(printOptionHelp("nonsense"));
    const std::string placed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(placed.rfind("rb n ", 0), 0u) << placed;
    testing::internal::CaptureStdout();
    printOptionHelpLeft();
    const std::string left = testing::internal::GetCapturedStdout();
    EXPECT_EQ(left.find("rb n"), std::string::npos) << left;
    EXPECT_NE(left.find("book n "), std::string::npos) << left;
    EXPECT_NE(left.find("learn_on, learn_off, book_on, book_off"), std::string::npos) << left;
    testing::internal::CaptureStdout();
    command("help");
    const std::string help = testing::internal::GetCapturedStdout();
    for (const char* line : {"rb n ", "book n ", "learn_on, learn_off"}) {
        const std::size_t at = help.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(help.find(line, at + 1), std::string::npos) << line << " twice";
    }
    EXPECT_EQ(help.substr(help.rfind('\n', help.size() - 2) + 1),
              "help, h       this text; quit: leave\n");
}

// The forms of the options no row uses yet, as each protocol writes and reads them.
TEST_F(ProtocolTest, StringAndComboOptionsAreWrittenAndReadAsEachProtocolHasThem) {
    static const char* const styles[] = {"Solid", "Wild", nullptr};
    static const char* const shownChoice = "Wild";
    // clang-format off
    const Option combo = {.xboardName = "Style", .uciName = "Style", .console = nullptr,
                          .consoleOff = nullptr, .consoleSign = 1, .type = OptionType::combo,
                          .min = 0, .max = 0, .choices = styles,
                          .shown = [] { return OptionValue{1, shownChoice}; },
                          .apply = [](const OptionValue&) {}, .help = nullptr};
    // clang-format on
    // clang-format off
    const Option text = {.xboardName = "Log", .uciName = "Log", .console = nullptr,
                         .consoleOff = nullptr, .consoleSign = 1, .type = OptionType::string,
                         .min = 0, .max = 0, .choices = nullptr,
                         .shown = [] { return OptionValue{0, ""}; },
                         .apply = [](const OptionValue&) {}, .help = nullptr};
    // clang-format on
    testing::internal::CaptureStdout();
    printXboardOption(combo);
    printUciOption(combo);
    printXboardOption(text);
    printUciOption(text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "feature option=\"Style -combo Solid /// *Wild\"\n"
              "option name Style type combo default Wild var Solid var Wild\n"
              "feature option=\"Log -string \"\n"
              "option name Log type string default <empty>\n");
    OptionValue v{};
    EXPECT_TRUE(readOptionValue(combo, "wild", uciSyntax, v));
    EXPECT_EQ(v.number, 1);
    EXPECT_FALSE(readOptionValue(combo, "wild", xboardSyntax, v));
    EXPECT_FALSE(readOptionValue(combo, "Tame", uciSyntax, v));
    EXPECT_TRUE(readOptionValue(text, "zobu.log", xboardSyntax, v));
    EXPECT_STREQ(v.text, "zobu.log");
}

// The learn module's setters are the one rule for its switches: without a learn file there is
// neither learning nor a book, however they are asked for.
TEST_F(ProtocolTest, SwitchesStayOffWithoutALearnFile) {
    ASSERT_EQ(learnFile, nullptr);
    for (const char* line : {"learn_on", "book_on", "option Learning=1", "option Book=1"}) {
        command(line);
        EXPECT_EQ(learnOn | useBook, 0) << line;
    }
    uciMode = 1;
    for (const char* line :
         {"setoption name Learning value true", "setoption name OwnBook value true"}) {
        command(line);
        EXPECT_EQ(learnOn | useBook, 0) << line;
    }
    uciMode = 0;
}

TEST_F(ProtocolTest, MergeRestoresTheBookSwitchThatBookSaved) {
    useBook = 1;
    command("book 0");
    EXPECT_EQ(useBook, 0);
    command("merge no-such-file.pgn");
    EXPECT_EQ(useBook, 1);
}

TEST_F(ProtocolTest, MergeTakesTheWholeRestOfTheLineAsTheName) {
    testing::internal::CaptureStdout();
    command("merge  two words.pgn  ");  // inner blanks kept
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error (cannot open): two words.pgn\n");
}

// A position that is no legal one is refused; the game goes on from the position it had.
TEST_F(ProtocolTest, SetboardRefusesWhatIsNoLegalPosition) {
    const char* refused[] = {
        "",                                                             // no text at all
        "8/8/8/8/8/8/8/8 w - - 0 1",                                    // no kings
        "4k3/8/8/8/8/8/8 w - - 0 1",                                    // seven ranks
        "4k3/8/8/8/8/8/8/8/4K3 w - - 0 1",                              // nine ranks
        "4k3/8/8/8/8/8/8/4K2 w - - 0 1",                                // seven files
        "4k3/8/8/8/8/8/8/4K4 w - - 0 1",                                // nine files
        "4k3/8/8/8/8/8/8/4K3 w - - 0",                                  // no move number
        "4k3/8/8/8/8/8/8/4K3 w -",                                      // fields missing
        "4k3/8/8/8/8/8/8/4K3 x - - 0 1",                                // no side
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1 zz",                             // text after the fields
        "4k3/8/8/8/8/8/8/4K3 w - - z 1",                                // no half-move clock
        "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",                               // a pawn on the last rank
        "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",                               // a pawn on the first rank
        "4k2k/8/8/8/8/8/8/4K3 w - - 0 1",                               // two black kings
        "4k3/8/8/8/8/8/8/4K2r b - - 0 1",                               // black could take the king
        "4k3/8/8/8/8/8/8/4K3 w K - 0 1",                                // a castling without rook
        "4k3/8/8/8/8/8/8/3K3R w K - 0 1",                               // or without its king
        "r3k2r/8/8/8/8/8/8/R3K2R w KK - 0 1",                           // a right twice
        "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 2",  // no pawn passed e3
        "4k3/4p3/8/4p3/8/8/8/4K3 w - e6 0 1",                           // e7 is not empty
    };
    for (const char* fen : refused) {
        setUpGame("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
        learnOn = 1;
        const Snapshot before = snapshot();
        testing::internal::CaptureStdout();
        command((std::string("setboard ") + fen).c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "tellusererror Illegal position\n")
            << fen;
        EXPECT_EQ(differences(before, snapshot()), "") << fen;
        EXPECT_EQ(learnOn, 1) << fen;
        EXPECT_EQ(command("e2e4"), 1) << fen << ": moves go on from the position in force";
    }
    xboardMode = 0;
    testing::internal::CaptureStdout();
    command("setboard 8/8/8/8/8/8/8/8 w - - 0 1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error (illegal position): 8/8/8/8/8/8/8/8 w - - 0 1\n");
    std::string line = "setboard 4k3/8/8/8/8/8/8/4K3 b - - 0 1 ";
    line += std::string(200, 'z');  // cut to the buffer, the text is no FEN any more
    setUpGame("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    const Snapshot before = snapshot();
    testing::internal::CaptureStdout();
    command(line.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(differences(before, snapshot()), "");
}

TEST_F(ProtocolTest, SetboardTakesEveryLegalPosition) {
    const char* accepted[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",  // no capture needed
        "r3k2r/8/8/8/8/8/8/R3K2R b qkQK - 12 40",                       // rights in any order
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1  ",
    };
    for (const char* fen : accepted) {
        ASSERT_EQ(command("new"), 0);
        gameOver = 1;  // a finished game: a new position is a new game
        testing::internal::CaptureStdout();
        command((std::string("setboard ") + fen).c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << fen;
        EXPECT_EQ(gameOver, 0) << fen;
        EXPECT_EQ(learnOn, 0) << fen << ": a set-up position is not learned";
    }
    EXPECT_EQ(sideToMove, 1);
    EXPECT_EQ(pieceCount[wPawn] + pieceCount[bPawn], 0);
}

// --- Move entry ----------------------------------------------------------------------------------

struct PromotionCase {
    const char* move;
    std::int32_t kind;  // the kind that appears on e8
};
constexpr PromotionCase promotionCases[] = {
    {"e7e8", wQueen}, {"e7e8q", wQueen}, {"e7e8n", wKnight}, {"e7e8r", wRook}, {"e7e8b", wBishop},
};

TEST_F(ProtocolTest, PromotionLetterChoosesThePiece) {
    for (const PromotionCase& c : promotionCases) {
        setUpGame("2k5/4P3/8/8/8/8/8/4K3 w - - 0 1");
        EXPECT_EQ(command(c.move), 1) << c.move;
        EXPECT_EQ(ply, 1) << c.move;
        EXPECT_EQ(pieces[board[60]].kind, c.kind) << c.move;
    }
}

// A word in the form of a move that is no legal move is refused, and nothing changes: not the
// position, not the engine's side.
TEST_F(ProtocolTest, MoveWordsThatAreNoLegalMoveAreRefused) {
    struct Case {
        const char* fen;
        const char* word;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e5"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "a1a1"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e1g1"},  // through own men
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4q"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4x"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4zzz"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3q"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8k"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8qq"},
        {"4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "e2d3"},  // the bishop is pinned
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1g1"},     // the right has gone
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e1e2"},    // an own man there
    };
    for (const Case& c : cases) {
        setUpGame(c.fen);
        engineMode = modeBlack;
        const Snapshot before = snapshot();
        testing::internal::CaptureStdout();
        EXPECT_EQ(enterMove(c.word), moveRefused) << c.word;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("Illegal move: ") + c.word + "\n");
        EXPECT_EQ(differences(before, snapshot()), "") << c.word;
        EXPECT_EQ(engineMode, modeBlack) << c.word;
    }
    EXPECT_EQ(enterMove("z2e4"), notAMove);
    EXPECT_EQ(enterMove("e2"), notAMove);
}

TEST_F(ProtocolTest, CastlingIsTheKingsMoveWhileTheRightLasts) {
    setUpGame("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_EQ(command("e1g1"), 1);
    EXPECT_EQ(pieces[board[5]].kind, wRook);
}

TEST_F(ProtocolTest, NoMoveIsAcceptedOnceTheGameIsTooLong) {
    const std::int32_t savedPly = ply;
    ply = gamePlyLimit;
    EXPECT_EQ(enterMove("e2e4"), moveRefused);  // with an error line
    EXPECT_EQ(ply, gamePlyLimit);
    EXPECT_EQ(pieces[board[12]].kind, wPawn);
    ply = savedPly;
}

// --- End of the game ---------------------------------------------------------------------------

struct MaterialCase {
    const char* fen;  // white plays e1e2, a quiet move, into the position judged
    bool drawn;
};
constexpr MaterialCase materialCases[] = {
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},        // bare kings
    {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", true},      // K+B vs K
    {"4k3/8/8/8/8/8/8/4K2n w - - 0 1", true},       // K vs K+N
    {"3bk3/8/8/8/8/8/8/2B1K3 w - - 0 1", true},     // bishops on c1 and d8, both dark squares
    {"2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1", false},   // c1 dark, c8 light: a mate is possible
    {"4k3/8/8/8/8/8/8/2B1K2n w - - 0 1", false},    // K+B vs K+N: a mate is still possible
    {"4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", false},    // K+NN vs K likewise
    {"4k1n1/8/8/8/8/8/8/1NN1K3 w - - 0 1", false},  // K+NN vs K+N
    {"4k3/8/8/8/8/8/8/1BB1K3 w - - 0 1", false},    // two bishops can mate
    {"4k3/8/8/8/8/8/8/3RK3 w - - 0 1", false},
    {"4k3/p7/8/8/8/8/8/4K3 w - - 0 1", false},  // any pawn prevents the draw
    {"4k3/8/8/8/8/8/P7/2B1K2n w - - 0 1", false},
};

TEST_F(ProtocolTest, InsufficientMaterialDrawsOnlyWithoutMatingForce) {
    for (const MaterialCase& c : materialCases) {
        setUpGame(c.fen);
        engineMode = 0;
        EXPECT_EQ(command("e1e2"), 1) << c.fen;
        EXPECT_EQ(gameOver, c.drawn ? 16 : 0) << c.fen;
        EXPECT_EQ(engineMode, c.drawn ? 2 : 0) << c.fen;
    }
}

TEST_F(ProtocolTest, RepetitionOfTheStartPositionEndsTheGame) {
    const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"};
    for (const char* m : moves) {
        EXPECT_EQ(gameOver, 0) << m;
        ASSERT_EQ(command(m), 1) << m;
    }
    EXPECT_EQ(gameOver, 4);
    EXPECT_EQ(engineMode, 2);
    EXPECT_EQ(boardResult(), GameResult::draw);
}

// A set-up position counts as its first occurrence, as the start position does: back to it twice
// more is a third occurrence, whichever protocol set it up.
TEST_F(ProtocolTest, ASetUpPositionRepeatedTwiceMoreIsAThreefoldRepetition) {
    const char* fen = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
    const std::string moves = " a1a2 e8d8 a2a1 d8e8 a1a2 e8d8 a2a1 d8e8";
    ASSERT_EQ(command((std::string("setboard ") + fen).c_str()), 0);
    engineMode = modeForce;
    testing::internal::CaptureStdout();
    for (const char* m : {"a1a2", "e8d8", "a2a1", "d8e8", "a1a2", "e8d8", "a2a1"}) command(m);
    EXPECT_EQ(gameOver, 0) << "two occurrences of the set-up position are no repetition yet";
    command("d8e8");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1/2-1/2 {Zobu claims, draw by repetition}\n");
    EXPECT_EQ(gameOver, overRepetition);

    uciMode = 1;
    command((std::string("position fen ") + fen + " moves" + moves).c_str());
    EXPECT_EQ(repTable[curPly->repIndex].count, repetitionDraw) << "the third occurrence";
    command("ucinewgame");  // no UCI game is left to the tests after this one
    uciMode = 0;
}

TEST_F(ProtocolTest, FiftyMovesAndRepetitionTogetherGiveTwelve) {
    // The third occurrence of the set-up position is also the hundredth half-move.
    setUpGame("4k3/8/8/8/8/8/8/R3K3 w - - 92 1");
    const char* moves[] = {"a1a2", "e8d8", "a2a1", "d8e8", "a1a2", "e8d8", "a2a1", "d8e8"};
    for (const char* m : moves) {
        EXPECT_EQ(gameOver, 0) << m;
        ASSERT_EQ(command(m), 1) << m;
    }
    EXPECT_EQ(gameOver, 12);
}

// Where each game ends: a third occurrence and fifty moves are claimed at the console and under
// xboard, but under UCI only the draws that need no claim (a fifth occurrence, 75 moves) and dead
// material end the game, and the interface's later legal moves are still played.
struct EndCase {
    bool uci;
    const char* fen;    // nullptr: the start position
    const char* moves;  // played in turn, while they are accepted
    std::int32_t played;
    std::int32_t over;  // gameOver after them
};
// the start, three times
constexpr const char* shuffle = "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8";
constexpr const char* fiftyNear = "4k3/8/8/8/8/8/8/R3K3 w - - 99 1";
constexpr const char* seventyFiveNear = "4k3/8/8/8/8/8/8/R3K3 w - - 149 1";
constexpr const char* deadAfterE1e2 = "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1";
const EndCase endCases[] = {
    {false, nullptr, shuffle, 8, overRepetition},
    {true, nullptr, shuffle, 8, 0},
    {true, nullptr, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1",
     15, 0},
    {true, nullptr,
     "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 16,
     overFivefold},
    {true, nullptr,
     "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 e2e4 e7e5",
     18, overFivefold},  // played on, the first end stays the game's
    {false, fiftyNear, "a1a2", 1, overFifty},
    {true, fiftyNear, "a1a2 e8d8 a2a1", 3, 0},
    {true, seventyFiveNear, "a1a2", 1, overSeventyFive},
    {true, seventyFiveNear, "a1a2 e8d8 a2a1", 3, overSeventyFive},
    {false, deadAfterE1e2, "e1e2 e8d8", 1, overMaterial},  // no move after dead material
    {true, deadAfterE1e2, "e1e2 e8d8 c1d2", 3, overMaterial},
    {true, "k7/8/1K6/8/8/8/8/7R w - - 148 1", "h1h8", 1, overMate},  // a mate is a mate
    // Castling is neither a capture nor a pawn move: the count goes on through it.
    {false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 97 1", "e1c1 e8g8 h1h2", 3, overFifty},
};

TEST_F(ProtocolTest, EachProtocolEndsTheGameWhereItsRulesSay) {
    for (const EndCase& c : endCases) {
        uciMode = c.uci ? 1 : 0;
        if (c.fen == nullptr) newGame();
        else setUpGame(c.fen);
        gameOver = 0;
        engineMode = modeForce;
        std::int32_t played = 0;
        char moves[256];
        std::snprintf(moves, sizeof moves, "%s", c.moves);
        testing::internal::CaptureStdout();
        for (char* m = std::strtok(moves, " "); m != nullptr; m = std::strtok(nullptr, " "))
            if (enterMove(m) == moveMade) ++played;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(played, c.played) << c.moves;
        EXPECT_EQ(gameOver, c.over) << c.moves;
        EXPECT_EQ(ply, c.played) << c.moves;
    }
    uciMode = 0;
}

// A claimed draw offers the interface the game's end; one that plays on is followed, and the
// engine still plays its side.
TEST_F(ProtocolTest, AClaimedDrawGoesOnWhenTheInterfacePlaysOn) {
    engineMode = modeBlack;
    testing::internal::CaptureStdout();
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"}) {
        ASSERT_EQ(command(m), 1) << m;
        engineToMove = 0;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1/2-1/2 {Zobu claims, draw by repetition}\n");
    EXPECT_EQ(gameOver, overRepetition);
    EXPECT_EQ(engineMode, modeBlack) << "the claim keeps the engine's side";
    testing::internal::CaptureStdout();
    EXPECT_EQ(command("e2e5"), 0) << "an illegal move still changes nothing";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Illegal move: e2e5\n");
    EXPECT_EQ(gameOver, overRepetition);
    ASSERT_EQ(command("e2e4"), 1) << "a legal move after the claim is played";
    EXPECT_EQ(gameOver, 0);
    EXPECT_EQ(engineToMove, 1) << "and the engine answers it";

    setUpGame(fiftyNear);
    engineMode = modeForce;
    testing::internal::CaptureStdout();
    ASSERT_EQ(command("a1a2"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1/2-1/2 {Zobu claims, draw by 50 move rule}\n");
    EXPECT_EQ(command("go"), 1) << "go after a claim plays on";
    EXPECT_EQ(gameOver, 0);
    EXPECT_EQ(engineMode, modeBlack);
}

TEST_F(ProtocolTest, MateOnTheHundredthHalfMoveIsOnlyAMate) {
    setUpGame("k7/8/1K6/8/8/8/8/7R w - - 99 1");
    ASSERT_EQ(command("h1h8"), 1);
    EXPECT_EQ(gameOver, 1);
    EXPECT_EQ(boardResult(), GameResult::whiteWins);
}

TEST_F(ProtocolTest, StalemateEndsTheGame) {
    setUpGame("k7/8/1K6/8/8/8/8/2Q5 w - - 0 1");
    ASSERT_EQ(command("c1c7"), 1);
    EXPECT_EQ(gameOver, 2);
    EXPECT_EQ(boardResult(), GameResult::draw);
}

// The repetition table must stay a faithful record of the game when a finished game is taken
// back, including the final position of a mate.
TEST_F(ProtocolTest, UndoAndRemoveAfterMateKeepTheRepetitionTableExact) {
    const char* moves[] = {"f2f3", "e7e5", "g2g4", "d8h4"};
    for (const char* m : moves) ASSERT_EQ(command(m), 1) << m;
    ASSERT_EQ(gameOver, 1);
    EXPECT_EQ(boardResult(), GameResult::blackWins);
    EXPECT_EQ(liveOccurrences(), ply + 1);
    EXPECT_EQ(command("go"), 0) << "go after the end of the game does nothing";
    EXPECT_EQ(engineToMove, 0);
    engineMode = 3;
    command("undo");
    EXPECT_EQ(engineMode, 3) << "undo leaves an analysis running";
    EXPECT_EQ(gameOver, 0);
    EXPECT_EQ(boardResult(), GameResult::unfinished);
    EXPECT_EQ(liveOccurrences(), ply + 1);
    ASSERT_EQ(command("d8h4"), 1);
    ASSERT_EQ(gameOver, 1);
    command("remove");
    EXPECT_EQ(ply, 2);
    EXPECT_EQ(gameOver, 0);
    EXPECT_EQ(liveOccurrences(), ply + 1);
    engineMode = modeWhite;
    command("remove");  // exactly two plies played: both go
    EXPECT_EQ(ply, 0);
    EXPECT_EQ(liveOccurrences(), 1);
    EXPECT_EQ(engineMode, modeWhite) << "remove keeps the engine's side";
    command("new");
    EXPECT_EQ(liveOccurrences(), 1);
    command("e2e4");
    const Snapshot before = snapshot();
    EXPECT_FALSE(takeBackMoves(2)) << "a take-back of more moves than were played does nothing";
    EXPECT_EQ(differences(before, snapshot()), "");
}

TEST_F(ProtocolTest, EngineThinksWhenItHasTheSideToMove) {
    engineMode = 0;  // the engine plays black
    ASSERT_EQ(command("e2e4"), 1);
    EXPECT_EQ(engineToMove, 1);
    engineToMove = 0;
    engineMode = 1;
    ASSERT_EQ(command("e7e5"), 1);
    EXPECT_EQ(engineToMove, 1);
    engineToMove = 0;
    engineMode = 2;
    ASSERT_EQ(command("g1f3"), 1);
    EXPECT_EQ(engineToMove, 0);
}

// The command loop plays the move of the engine's turn next, unless the move was only shown; after
// an analysis, and under UCI (whose bestmove answers for the move), it reads the next line.
TEST_F(ProtocolTest, TheEngineTurnLeavesItsMoveToBePlayedNext) {
    struct Case {
        std::int32_t mode;
        std::int32_t uci;
        std::int32_t needInput;
    };
    constexpr Case cases[] = {
        {modeWhite, 0, 0},
        {modeSearchOnly, 0, 1},
        {modeAnalyse, 0, 1},
        {modeWhite, 1, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        useBook = 0;
        uciMode = c.uci;
        engineMode = c.mode;
        limits.depth = 2;
        limits.timed = false;
        testing::internal::CaptureStdout();
        engineThink();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(needInput, c.needInput) << c.mode << " " << c.uci << ": " << out;
    }
    uciMode = 0;
}

// A move made for the engine's side starts the ponder search. Here the opponent then has a
// single legal move, so the ponder search ends by itself after depth 6 without any input.
TEST_F(ProtocolTest, PonderSearchRestoresLimitsAndLeavesThePosition) {
    setUpGame("8/8/8/8/8/p4k2/P7/7K b - - 0 1");
    command("sd 5");
    limits.timed = false;
    command("hard");
    engineMode = 0;  // the engine plays black
    const std::int32_t savedSide = sideToMove;
    // At the console every line is shown at once; an interface's ponder lines wait a moment.
    xboardMode = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(command("f3f2"), 1);
    const std::string pondered = testing::internal::GetCapturedStdout();
    xboardMode = 1;
    EXPECT_NE(sideToMove, savedSide);
    EXPECT_EQ(ply, 1);
    EXPECT_EQ(limits.depth, 5);
    EXPECT_FALSE(limits.timed);
    EXPECT_EQ(silentThink, 0);
    EXPECT_EQ(engineToMove, 0);
    EXPECT_EQ(needInput, 1) << "a ponder search that ends by itself leaves the next line unread";
    EXPECT_EQ(gameOver, 0);
    EXPECT_EQ(curPly->learnDepth, 6) << "pondering lifts the depth limit; one reply stops it at 6";
    // The ponder search looks at the position with white to move; it shows the engine's view
    // (the console's form: depth, milliseconds, score, variation).
    const std::int32_t whiteView = curPly->learnScore;
    const std::regex sixth("\n6 [0-9]+ " + std::to_string(-whiteView) + " ");
    EXPECT_TRUE(std::regex_search(pondered, sixth)) << pondered;
}

// --- Platform layer ----------------------------------------------------------------------------

void feed(int fd, const std::string& text) {
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// A line longer than the buffer is never executed, not even a part of it: it is refused whole in
// its turn, as the protocol in use refuses a line. Under UCI a position too long leaves no
// position to search, and a go too long is answered without a move. (A part of the test of the
// whole input below: reading needs the input not to have ended.)
void refuseLinesTooLong(int writer) {
    std::string moves;
    while (moves.size() < static_cast<std::size_t>(lineBufferSize)) moves += " g1f3 g8f6 f3g1 f6g8";
    struct Case {
        bool uci;
        const char* head;
        const char* said;
    };
    const Case cases[] = {
        {false, "merge", "Error (line too long): merge\n"},
        {false, "quit", "Error (line too long): quit\n"},
        {false, "  setboard", "Error (line too long): setboard\n"},
        {true, "position startpos moves", "info string Error (line too long): position\n"},
        {true, "go searchmoves", "info string Error (line too long): go\nbestmove 0000\n"},
        {true, "quit", "info string Error (line too long): quit\n"},
    };
    for (const Case& c : cases) {
        uciMode = c.uci ? 1 : 0;
        feed(writer, std::string(c.head) + moves + "\ngo depth 1\n");
        ASSERT_EQ(readInputLine(), 1) << c.head;
        EXPECT_EQ(lineTooLong, 1) << c.head;
        ASSERT_GE(holdInputLine(), 0);
        lineTooLong = 0;
        ASSERT_EQ(takeHeldLine(), 1);
        EXPECT_EQ(lineTooLong, 1) << "a line kept stays marked";
        running = 1;
        testing::internal::CaptureStdout();
        executeWord();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said) << c.head;
        EXPECT_EQ(running, 1) << c.head;
        running = 0;
        EXPECT_EQ(ply, 0) << c.head;
        ASSERT_EQ(readInputLine(), 1) << "the next line is read as it is";
        EXPECT_EQ(lineTooLong, 0);
        EXPECT_STREQ(lineBuffer, "go depth 1\n");
    }
    testing::internal::CaptureStdout();
    executeWord();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Error (no position): the last position was refused, no move searched\n"
              "bestmove 0000\n")
        << "the position too long was refused: no move is searched";
    uciMode = 0;

    // The longest line read whole fills the buffer with its line end; one character more is too
    // long.
    const std::string longest = "echo " + std::string(lineBufferSize - 2 - 5, 'v');
    for (const std::int32_t extra : {0, 1}) {
        feed(writer, longest + std::string(extra, 'v') + "\n");
        ASSERT_EQ(readInputLine(), 1);
        EXPECT_EQ(lineTooLong, extra) << extra;
        if (extra == 0) EXPECT_EQ(std::strlen(lineBuffer), lineBufferSize - 1u);
    }
}

TEST_F(ProtocolTest, OverlongWordIsCutToItsBuffer) {
    const std::string line(100, 'X');
    std::snprintf(lineBuffer, lineBufferSize, "%s\n", line.c_str());
    ASSERT_EQ(takeWord(), 1);
    EXPECT_EQ(std::string(word), std::string(wordSize - 1, 'x'));
    std::strcpy(word, "keep");
    std::strcpy(lineBuffer, "   \t \n");
    EXPECT_EQ(takeWord(), 0);
    EXPECT_STREQ(word, "keep");
}

// Standard input replaced by a pipe. The reader's end of input is final, so this is one test
// that walks the whole life of the input: waiting bytes, lines, pieces of a long line, the end.
TEST_F(ProtocolTest, PipedInputIsReadLineByLineUntilItsEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedStdin = dup(0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    close(fds[0]);

    EXPECT_EQ(stdinIsPipe(), 1);
    EXPECT_EQ(inputWaiting(), 0);
    feed(fds[1], "\n");
    EXPECT_EQ(inputWaiting(), 0) << "a lone byte must not count as waiting input";
    feed(fds[1], "Go now\n");
    EXPECT_EQ(inputWaiting(), 1);
    std::strcpy(word, "keep");
    EXPECT_EQ(readInputLine(), 0) << "an empty line holds no word";
    EXPECT_STREQ(word, "keep");
    EXPECT_EQ(inputWaiting(), 1) << "bytes already in the reader's own buffer count";
    EXPECT_EQ(readInputLine(), 1);
    EXPECT_STREQ(word, "go");
    EXPECT_STREQ(lineBuffer, "Go now\n");

    // A line too long for the buffer comes as its first word alone, marked; the next one is read.
    feed(fds[1], std::string(lineBufferSize + 100, 'x') + " quit\nnext\n");
    EXPECT_EQ(readInputLine(), 1);
    EXPECT_EQ(lineTooLong, 1);
    EXPECT_EQ(std::string(word), std::string(wordSize - 1, 'x'));
    EXPECT_EQ(readInputLine(), 1);
    EXPECT_EQ(lineTooLong, 0);
    EXPECT_STREQ(word, "next");

    refuseLinesTooLong(fds[1]);

    feed(fds[1], "last");  // a last line without its newline still counts
    close(fds[1]);
    EXPECT_EQ(readInputLine(), 1);
    EXPECT_STREQ(word, "last");
    EXPECT_EQ(readInputLine(), 0);
    EXPECT_EQ(inputEnded(), 1);
    EXPECT_EQ(inputWaiting(), 1)
        << "the end, once read, waits for every later search to stop on it";
    EXPECT_EQ(readInputLine(), 0) << "and reading it again returns at once";

    dup2(savedStdin, 0);
    close(savedStdin);
}

}  // namespace
