// Unit tests of the learn file, learning from games, the book and PGN import.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "search/search.h"
#include "test_support.h"

#define LEARNCHECK_NO_MAIN
#include "../../tools/learncheck.cpp"

namespace {

// One record as the file holds it, decoded here byte by byte, independently of the engine.
struct Raw {
    std::int32_t sib, chd, fs, ts, t, f, depth, s, score, w, l, draws;
};

std::int32_t le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

std::vector<std::uint8_t> fileBytes(const char* path = "learn.dat") {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        std::uint8_t buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

Raw raw(const std::vector<std::uint8_t>& bytes, std::int64_t n) {
    const std::uint8_t* p = bytes.data() + n * learnRecordSize;
    // clang-format off
    return Raw{le32(p),  le32(p + 4),
               p[8],     p[9],
               p[10],    p[11],
               static_cast<std::int8_t>(p[12]), p[13],
               static_cast<std::int16_t>(p[14] | p[15] << 8), le32(p + 16),
               le32(p + 20), le32(p + 24)};
    // clang-format on
}

Raw raw(std::int64_t n) { return raw(fileBytes(), n); }

std::int64_t fileSize(const char* path = "learn.dat") {
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

void writeFile(const char* path, const std::string& text) {
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A game on the ply stack as learning reads it: the moves and the search's depth and score behind
// each. Only learning and the book walk read these records, so no move is made on the board.
struct PlyData {
    const char* move;
    std::int32_t depth, score;
};

void putGame(std::initializer_list<PlyData> game) {
    std::int32_t i = 0;
    for (const PlyData& p : game) {
        plyStack[i].move = Move{static_cast<std::uint8_t>(sq(p.move)),
                                static_cast<std::uint8_t>(sq(p.move + 2)), 0, 0, 0};
        plyStack[i].learnDepth = static_cast<std::int8_t>(p.depth);
        plyStack[i].learnScore = static_cast<std::int16_t>(p.score);
        ++i;
    }
    ply = i;
}

// Learn a game given as moves with depth and score 0, with result kind (0 = no result, 1 white
// won, 2 white lost, 3 drawn). The tree follows squares alone: the moves need not be chess.
void learnMoves(const char* const* moves, std::size_t count, std::int32_t kind) {
    for (std::size_t i = 0; i < count; ++i) {
        const char* m = moves[i];
        plyStack[i].move =
            Move{static_cast<std::uint8_t>(sq(m)), static_cast<std::uint8_t>(sq(m + 2)), 0, 0, 0};
        plyStack[i].learnDepth = 0;
        plyStack[i].learnScore = 0;
    }
    ply = static_cast<std::int32_t>(count);
    resultWin = kind == 1;
    resultLoss = kind == 2;
    resultDraw = kind == 3;
    learnGame();
    ply = 0;
}

void learnMoves(std::initializer_list<const char*> moves, std::int32_t kind) {
    learnMoves(moves.begin(), moves.size(), kind);
}

// The record reached from record 1 by following the moves down the tree; 0 when it is missing.
std::int32_t findPath(std::initializer_list<const char*> moves) {
    const std::vector<std::uint8_t> bytes = fileBytes();
    std::int32_t node = 1, found = 0;
    for (const char* m : moves) {
        while (node != 0 && (raw(bytes, node).fs != sq(m) || raw(bytes, node).ts != sq(m + 2)))
            node = raw(bytes, node).sib;
        if (node == 0) return 0;
        found = node;
        node = raw(bytes, node).chd;
    }
    return found;
}

// Play coordinate moves on the board, as the move entry would; false at the first illegal one.
bool playMoves(std::initializer_list<const char*> moves) {
    for (const char* text : moves) {
        genMoves();
        buildMoveList(curPly->moveStart, 0);
        const Move* found = nullptr;
        for (const Move* m = curPly->moveStart; m < (curPly + 1)->moveStart; ++m)
            if (m->fs == sq(text) && m->ts == sq(text + 2)) found = m;
        if (found == nullptr) return false;
        Move m = *found;
        makeMove(&m);
        if (genMoves() == 2) {
            takeBack();
            return false;
        }
    }
    return true;
}

void setScore(std::int32_t n, std::int32_t score) {
    LearnRecord rec;
    readRecord(n, &rec);
    rec.score = static_cast<std::int16_t>(score);
    writeRecord(n, &rec);
}

}  // namespace

// Every test runs in a fresh temporary directory, where openLearn finds or makes learn.dat.
class LearnTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startUpTablesAndKeys(); }
    void SetUp() override {
        closeLearn();
        uciMode = 0;
        learnReportHook = nullptr;  // learning's lines printed as they are
        ply = 0;
        newGame();
        char pattern[] = "/tmp/zobu-learn-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        saved = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        useBook = 1;
        setOpponent(nullptr, false);
        resultWin = resultLoss = resultDraw = 0;
        for (PlyRecord& r : mainPlyStack) {  // as at program start
            r.learnDepth = 0;
            r.learnScore = 0;
            r.learnRecord = 0;
        }
    }
    void TearDown() override {
        setOpponent(nullptr, false);
        closeLearn();
        ply = 0;  // learning tests fill the ply stack without making moves
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, saved;
};

// --- The learn file -------------------------------------------------------------------------

TEST_F(LearnTest, FreshFileHoldsHeaderFirstMoveAndFreeList) {
    learnOn = useBook = savedUseBook = 0;
    openLearn();
    ASSERT_NE(learnFile, nullptr);
    EXPECT_EQ(fileSize(), 280000);
    const std::vector<std::uint8_t> bytes = fileBytes();
    const Raw h = raw(bytes, 0);
    EXPECT_EQ(h.sib, 2);
    EXPECT_EQ(h.chd, 0);
    EXPECT_EQ(h.t, 0);
    EXPECT_EQ(h.f, 0);
    EXPECT_EQ(h.draws, 1);
    const Raw r1 = raw(bytes, 1);
    EXPECT_EQ(r1.fs, 12);
    EXPECT_EQ(r1.ts, 28);
    EXPECT_EQ(r1.sib | r1.chd | r1.t | r1.f | r1.depth | r1.s | r1.score | r1.w | r1.l | r1.draws,
              0);
    for (std::int32_t n = 2; n < 9999; ++n) ASSERT_EQ(raw(bytes, n).sib, n + 1) << n;
    EXPECT_EQ(raw(bytes, 9998).sib, 9999);
    for (std::int32_t i = 9999 * learnRecordSize; i < 280000; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(learnOn, 1);
    EXPECT_EQ(useBook, bookModeDefault);
    EXPECT_EQ(savedUseBook, bookModeDefault);
}

TEST_F(LearnTest, RecordIsWrittenLittleEndianAtItsOffset) {
    openLearn();
    LearnRecord rec;
    initRecord(&rec, 0x01020304, 63, 0, 26, promoKnight, -3, -2, 0x7fffffff, -1, 258);
    rec.chd = 0x0a0b0c0d;
    rec.s = 1;
    writeRecord(5000, &rec);
    const std::vector<std::uint8_t> bytes = fileBytes();  // read while the file is still open
    const std::uint8_t expected[learnRecordSize] = {
        0x04, 0x03, 0x02, 0x01, 0x0d, 0x0c, 0x0b, 0x0a, 63,   0,    26,   0x40, 0xfd, 1,
        0xfe, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff, 0x02, 0x01, 0,    0};
    EXPECT_EQ(std::memcmp(bytes.data() + 5000 * learnRecordSize, expected, learnRecordSize), 0);
    EXPECT_EQ(raw(bytes, 4999).sib, 5000);  // neighbours untouched
    EXPECT_EQ(raw(bytes, 5001).sib, 5002);
    LearnRecord back;
    readRecord(5000, &back);
    EXPECT_EQ(back.sib, 0x01020304);
    EXPECT_EQ(back.depth, -3);
    EXPECT_EQ(back.score, -2);
    EXPECT_EQ(back.l, -1);
    EXPECT_EQ(back.draws, 258);
}

TEST_F(LearnTest, RecordsBeyondFourGigabytesAreAddressedExactly) {
    const std::int32_t blocks = 16000;
    const std::int64_t far = std::int64_t{blocks} * learnBlockRecords - 1;  // 28 * far > 2^32
    openLearn();
    LearnRecord header;
    readRecord(0, &header);
    header.draws = blocks;  // a header that counts them all, so that the file is ours
    writeRecord(0, &header);
    closeLearn();
    std::filesystem::resize_file("learn.dat", (far + 1) * learnRecordSize);  // sparse
    ASSERT_EQ(openLearn(), learnOpened);
    ASSERT_EQ(learnFileRecords, far + 1);
    LearnRecord rec;
    initRecord(&rec, 7, 12, 28, 0, 0, 3, -5, 1, 2, 3);
    writeRecord(static_cast<std::int32_t>(far), &rec);
    const int fd = open("learn.dat", O_RDONLY);
    ASSERT_GE(fd, 0);
    std::uint8_t at[learnRecordSize], wrapped[learnRecordSize];
    const off_t exact = static_cast<off_t>(far * learnRecordSize);
    const off_t wrap = static_cast<off_t>(static_cast<std::uint32_t>(far * learnRecordSize));
    ASSERT_EQ(pread(fd, at, sizeof at, exact), static_cast<ssize_t>(sizeof at));
    ASSERT_EQ(pread(fd, wrapped, sizeof wrapped, wrap), static_cast<ssize_t>(sizeof wrapped));
    close(fd);
    EXPECT_EQ(le32(at), 7);
    EXPECT_EQ(le32(at + 24), 3);
    EXPECT_EQ(le32(wrapped), 0);
    LearnRecord back;
    readRecord(static_cast<std::int32_t>(far), &back);
    EXPECT_EQ(back.sib, 7);
    EXPECT_EQ(back.score, -5);
    closeLearn();
    std::filesystem::remove("learn.dat");
}

TEST_F(LearnTest, AllocationTakesTheLowestFreeRecordAndGrowsByWholeBlocks) {
    openLearn();
    EXPECT_EQ(allocRecord(), 2);
    EXPECT_EQ(raw(0).sib, 3);
    EXPECT_EQ(raw(0).chd, 1);
    EXPECT_EQ(raw(2).sib, 0);
    for (std::int32_t n = 3; n <= 9998; ++n) ASSERT_EQ(allocRecord(), n);
    EXPECT_EQ(fileSize(), 280000);
    EXPECT_EQ(allocRecord(), 9999);  // the last record: the file grows behind it
    EXPECT_EQ(fileSize(), 560000);
    const std::vector<std::uint8_t> bytes = fileBytes();
    const Raw h = raw(bytes, 0);
    EXPECT_EQ(h.sib, 10000);
    EXPECT_EQ(h.chd, 9998);
    EXPECT_EQ(h.draws, 2);
    EXPECT_EQ(raw(bytes, 9999).sib, 0);
    for (std::int32_t n = 10000; n < 19999; ++n) ASSERT_EQ(raw(bytes, n).sib, n + 1) << n;
    EXPECT_EQ(raw(bytes, 19999).sib, 0);
    EXPECT_EQ(raw(bytes, 19999).draws, 0);
    EXPECT_EQ(allocRecord(), 10000);
    EXPECT_EQ(raw(0).sib, 10001);
}

TEST_F(LearnTest, GrowthStoppedBeforeItsHeaderIsDoneAgain) {
    // An engine stopped while it grew the file leaves the new block (sized, zero or partly
    // linked) behind a header that still counts one block; the next growth must finish it.
    openLearn();
    for (std::int32_t n = 2; n <= 9998; ++n) ASSERT_EQ(allocRecord(), n);
    closeLearn();
    std::filesystem::resize_file("learn.dat", 560000);
    openLearn();
    EXPECT_EQ(allocRecord(), 9999);
    EXPECT_EQ(fileSize(), 560000);
    const std::vector<std::uint8_t> bytes = fileBytes();
    EXPECT_EQ(raw(bytes, 0).sib, 10000);
    EXPECT_EQ(raw(bytes, 0).draws, 2);
    for (std::int32_t n = 10000; n < 19999; ++n) ASSERT_EQ(raw(bytes, n).sib, n + 1) << n;
    EXPECT_EQ(raw(bytes, 19999).sib, 0);
    EXPECT_EQ(allocRecord(), 10000);
}

TEST_F(LearnTest, AGrowthThatCannotBeWrittenIsReportedAndUncounted) {
    openLearn();
    for (std::int32_t n = 2; n <= 9998; ++n) ASSERT_EQ(allocRecord(), n);
    // A file-size limit of one block stands in for a full disk: the new block cannot be written.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit cap{280000, saved.rlim_max};
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    putGame({{"d2d4", 3, 20}, {"d7d5", 3, -20}});
    testing::internal::CaptureStdout();
    const std::int32_t stored = storeGame(GameResult::whiteWins);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(stored, storeFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error (learn file): File too large; game not learned\n");
    EXPECT_EQ(fileSize(), 280000);
    EXPECT_EQ(raw(0).draws, 1);
    EXPECT_EQ(raw(0).sib, 9999);  // the last free record is still free
    EXPECT_EQ(raw(1).sib, 0);     // and nothing links to it
    // With room again the same game grows the file.
    EXPECT_EQ(storeGame(GameResult::whiteWins), storeLearned);
    EXPECT_EQ(fileSize(), 560000);
    EXPECT_EQ(raw(0).draws, 2);
    EXPECT_EQ(raw(1).sib, 9999);
}

TEST_F(LearnTest, SwitchesPersistAcrossRuns) {
    openLearn();
    setBookSwitch(0);
    EXPECT_EQ(useBook, 0);
    closeLearn();
    useBook = 1;
    openLearn();
    EXPECT_EQ(useBook, 0);
    EXPECT_EQ(savedUseBook, 0);
    EXPECT_EQ(learnOn, 1);
    EXPECT_EQ(raw(0).f, 1);
    setLearnSwitch(0);
    closeLearn();
    openLearn();
    EXPECT_EQ(learnOn, 0);
    EXPECT_EQ(raw(0).t, 1);
    EXPECT_EQ(raw(0).sib, 2);  // the switches leave the rest of the header alone
    EXPECT_EQ(raw(0).draws, 1);
    setLearnSwitch(1);
    setBookSwitch(1);
    closeLearn();
    openLearn();
    EXPECT_EQ(learnOn, 1);
    EXPECT_EQ(useBook, bookModeDefault);
}

TEST_F(LearnTest, RestoringTheLearnSwitchReadsTheHeader) {
    openLearn();
    learnOn = 0;  // as after setboard
    restoreLearnSwitch();
    EXPECT_EQ(learnOn, 1);
    setLearnSwitch(0);
    learnOn = 1;
    restoreLearnSwitch();
    EXPECT_EQ(learnOn, 0);
}

TEST_F(LearnTest, PrintRecordShowsOneLineOrAnError) {
    openLearn();
    LearnRecord rec;
    initRecord(&rec, 8, 52, 36, 200, 0x40, -1, -300, 1, 2, 3);
    rec.s = 1;
    writeRecord(7, &rec);
    testing::internal::CaptureStdout();
    printRecord(1);
    printRecord(7);
    printRecord(-1);
    printRecord(10000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Record 1 sib 0 chd 0 fs 12 ts 28 t 0 f 0 d 0 s 0 score 0 w 0 l 0 d 0\n"
              "Record 7 sib 8 chd 0 fs 52 ts 36 t -56 f 64 d -1 s 1 score -300 w 1 l 2 d 3\n"
              "Error (no such record): -1\n"
              "Error (no such record): 10000\n");
}

TEST_F(LearnTest, WithoutALearnFileTheEnginePlaysWithoutLearningAndBook) {
    std::filesystem::create_directory("learn.dat");  // cannot be opened or created as a file
    learnOn = useBook = savedUseBook = 1;
    testing::internal::CaptureStdout();
    openLearn();
    printRecord(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot open learn.dat: playing without learning and book\n"
              "Error (no such record): 1\n");
    EXPECT_EQ(learnFile, nullptr);
    EXPECT_EQ(learnOn | useBook | savedUseBook, 0);
    LearnRecord rec;
    rec.w = 5;
    readRecord(1, &rec);
    EXPECT_EQ(rec.w, 0);
    writeRecord(1, &rec);
    EXPECT_EQ(allocRecord(), 0);
    EXPECT_EQ(countChildren(1, learnFileRecords), 0);
    setLearnSwitch(1);
    setBookSwitch(1);
    restoreLearnSwitch();
    EXPECT_EQ(learnOn | useBook, 0);
    putGame({{"e2e4", 5, 10}, {"e7e5", 5, -10}});
    storeGame(GameResult::whiteWins);
    EXPECT_EQ(chooseBookMove(1), 0u);
    EXPECT_EQ(bookMove().t, emptyType);
}

TEST_F(LearnTest, ForeignFilesAreNeverWritten) {
    openLearn();
    closeLearn();
    const std::vector<std::uint8_t> fresh = fileBytes();
    std::filesystem::remove("learn.dat");
    // A fresh file with one 32-bit field of record `record` changed at byte `at`.
    auto changed = [&fresh](std::int32_t record, std::int32_t at, std::uint32_t v) {
        std::string bytes(fresh.begin(), fresh.end());
        for (std::int32_t i = 0; i < 4; ++i)
            bytes[record * learnRecordSize + at + i] = static_cast<char>(v >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a text file", "[Event \"a game\"]\n1. e4 e5\n"},
        {"a text file of one block", std::string(280000, 'x')},
        {"an empty file", ""},
        {"a block and a half", std::string(fresh.begin(), fresh.end()) + std::string(140000, '\0')},
        {"a block cut short", std::string(fresh.begin(), fresh.end() - 1)},
        {"a block of zeros", std::string(280000, '\0')},
        {"two blocks counted, one there", changed(0, 24, 2)},
        {"learning-off byte 7", changed(0, 8, 0x00070000)},
        {"free list at the header", changed(0, 0, 0)},
        {"first move from a1 to a1", changed(1, 8, 0)},
    };
    for (const Case& c : cases) {
        writeFile("learn.dat", c.bytes);
        learnOn = useBook = savedUseBook = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(openLearn(), learnForeign) << c.what;
        setLearnSwitch(1);
        setBookSwitch(0);
        putGame({{"e2e4", 5, 10}});
        // nothing to store it in, nothing said
        EXPECT_EQ(storeGame(GameResult::whiteWins), storeLearned) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "learn.dat is not a learn file: playing without learning and book\n")
            << c.what;
        EXPECT_EQ(learnFile, nullptr) << c.what;
        EXPECT_EQ(learnOn | useBook | savedUseBook, 0) << c.what;
        const std::vector<std::uint8_t> after = fileBytes();
        EXPECT_TRUE(std::string(after.begin(), after.end()) == c.bytes) << c.what;
    }
    // Neither a FIFO (which must not block the start) nor a device is a learn file.
    std::filesystem::remove("learn.dat");
    ASSERT_EQ(mkfifo("learn.dat", 0600), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(openLearn(), learnForeign);
    std::filesystem::remove("learn.dat");
    ASSERT_EQ(symlink("/dev/zero", "learn.dat"), 0);
    EXPECT_EQ(openLearn(), learnForeign);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "learn.dat is not a learn file: playing without learning and book\n"
              "learn.dat is not a learn file: playing without learning and book\n");
    std::filesystem::remove("learn.dat");
}

TEST_F(LearnTest, AFileIsCreatedWholeOrNotAtAll) {
    // The new file is built under no name and given its name once it is complete: a second
    // engine never sees it half made, and nothing is left behind.
    ASSERT_EQ(openLearn(), learnCreated);
    std::int32_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        ++entries;
        EXPECT_EQ(e.path().filename(), "learn.dat");
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(fileSize(), 280000);
    closeLearn();
    EXPECT_EQ(openLearn(), learnOpened);
}

// --- Learning from a game --------------------------------------------------------------------

TEST_F(LearnTest, WhiteWinOfTwoMovesReinforcesAndExtends) {
    openLearn();
    putGame({{"e2e4", 6, 25}, {"e7e5", 4, -20}});
    storeGame(GameResult::whiteWins);
    const std::vector<std::uint8_t> bytes = fileBytes();
    const Raw e4 = raw(bytes, 1);
    EXPECT_EQ(e4.depth, 6);
    EXPECT_EQ(e4.w, 1);
    EXPECT_EQ(e4.l + e4.draws, 0);
    EXPECT_EQ(e4.score, 35);
    EXPECT_EQ(e4.chd, 2);
    const Raw e5 = raw(bytes, 2);
    EXPECT_EQ(e5.fs, sq("e7"));
    EXPECT_EQ(e5.ts, sq("e5"));
    EXPECT_EQ(e5.depth, 4);
    EXPECT_EQ(e5.score, -30);  // the loser's move loses k = 10
    EXPECT_EQ(e5.w, 1);
    EXPECT_EQ(e5.sib | e5.chd, 0);
    EXPECT_EQ(raw(bytes, 0).sib, 3);
    EXPECT_EQ(raw(bytes, 0).chd, 1);
    EXPECT_EQ(plyStack[0].learnRecord, 1);
    EXPECT_EQ(plyStack[1].learnRecord, 2);
}

TEST_F(LearnTest, ShallowerSearchKeepsTheStoredScoreAsBase) {
    openLearn();
    putGame({{"e2e4", 6, 25}});
    storeGame(GameResult::blackWins);  // 25 - 10
    putGame({{"e2e4", 5, 300}});
    storeGame(GameResult::blackWins);  // depth 5 < 6: base is the stored 15, not 300
    EXPECT_EQ(raw(1).score, 5);
    EXPECT_EQ(raw(1).depth, 6);
    EXPECT_EQ(raw(1).l, 2);
}

TEST_F(LearnTest, DrawsShrinkScoresTowardZero) {
    openLearn();
    putGame({{"e2e4", 3, 80}});
    // one ply: 80 - 10, then white's last move of a draw is reset to 0
    storeGame(GameResult::draw);
    EXPECT_EQ(raw(1).score, 0);
    EXPECT_EQ(raw(1).draws, 1);
    EXPECT_EQ(raw(1).depth, 3);
    putGame({{"e2e4", 3, 80}, {"e7e5", 3, -44}});
    storeGame(GameResult::draw);  // two plies: black made the last move, nothing is reset
    EXPECT_EQ(raw(1).score, 70);
    EXPECT_EQ(raw(2).score, -39);  // -44 - (-44 / 8), truncated toward zero
    EXPECT_EQ(raw(1).draws, 2);
    EXPECT_EQ(raw(2).draws, 1);
}

TEST_F(LearnTest, GameOfNoMovesOrNoResultCounts) {
    openLearn();
    const std::vector<std::uint8_t> before = fileBytes();
    ply = 0;
    storeGame(GameResult::whiteWins);
    storeGame(GameResult::draw);
    EXPECT_EQ(fileBytes(), before);
    putGame({{"e2e4", 2, 40}});
    storeGame(GameResult::unfinished);  // the scores are learned, no result is counted
    EXPECT_EQ(raw(1).score, 40);
    EXPECT_EQ(raw(1).w + raw(1).l + raw(1).draws, 0);
}

TEST_F(LearnTest, NewMovesAreAppendedToTheirChainsUnchanged) {
    openLearn();
    learnMoves({"e2e4", "e7e5"}, 1);
    putGame({{"d2d4", 4, 20000}});
    storeGame(GameResult::blackWins);
    putGame({{"e2e4", 0, 0}, {"c7c5", 7, 55}});
    storeGame(GameResult::whiteWins);
    putGame({{"c2c4", 1, 10}});
    storeGame(GameResult::whiteWins);
    const std::vector<std::uint8_t> bytes = fileBytes();
    EXPECT_EQ(raw(bytes, 1).sib, 3);
    const Raw d4 = raw(bytes, 3);
    EXPECT_EQ(d4.fs, sq("d2"));
    EXPECT_EQ(d4.score, 20000);  // a new record keeps the game's score, unreinforced
    EXPECT_EQ(d4.depth, 4);
    EXPECT_EQ(d4.l, 1);
    EXPECT_EQ(d4.w + d4.draws, 0);
    EXPECT_EQ(d4.sib, 5);
    EXPECT_EQ(raw(bytes, 2).sib, 4);  // c7c5 after e7e5 among the replies to e2e4
    EXPECT_EQ(raw(bytes, 4).fs, sq("c7"));
    EXPECT_EQ(raw(bytes, 4).score, 55);
    EXPECT_EQ(raw(bytes, 4).w, 1);
    EXPECT_EQ(raw(bytes, 5).fs, sq("c2"));
    EXPECT_EQ(raw(bytes, 5).score, 10);
    EXPECT_EQ(raw(bytes, 5).w, 1);
    EXPECT_EQ(raw(bytes, 1).w, 2);
}

TEST_F(LearnTest, ReinforcedScoresStayWithinTheLimit) {
    openLearn();
    putGame({{"e2e4", 9, 32000}, {"e7e5", 9, -32000}});
    storeGame(GameResult::whiteWins);
    EXPECT_EQ(raw(1).score, 8000);
    EXPECT_EQ(raw(2).score, -8000);
    putGame({{"e2e4", 9, -7995}});
    storeGame(GameResult::blackWins);
    EXPECT_EQ(raw(1).score, -8000);
}

TEST_F(LearnTest, BookModeTwoMarksTheWinnersMoves) {
    openLearn();
    useBook = 2;
    learnMoves({"e2e4", "e7e5", "g1f3", "b8c6"}, 1);
    learnMoves({"d2d4", "d7d5", "c2c4"}, 2);
    useBook = 1;
    learnMoves({"e2e4", "c7c5"}, 1);
    EXPECT_EQ(raw(findPath({"e2e4"})).s, 1);
    EXPECT_EQ(raw(findPath({"e2e4", "e7e5"})).s, 0);
    EXPECT_EQ(raw(findPath({"e2e4", "e7e5", "g1f3"})).s, 1);
    EXPECT_EQ(raw(findPath({"e2e4", "e7e5", "g1f3", "b8c6"})).s, 0);
    EXPECT_EQ(raw(findPath({"d2d4"})).s, 0);  // appended as a sibling: not updated, not marked
    EXPECT_EQ(raw(findPath({"d2d4", "d7d5"})).s, 1);  // black won
    EXPECT_EQ(raw(findPath({"d2d4", "d7d5", "c2c4"})).s, 0);
    EXPECT_EQ(raw(findPath({"e2e4", "c7c5"})).s, 0);  // book mode 1 marks nothing
}

TEST_F(LearnTest, OnlyTheFirst240PliesAreLearned) {
    openLearn();
    const char* cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (std::int32_t i = 0; i < 250; ++i) {
        plyStack[i].move = Move{static_cast<std::uint8_t>(sq(cycle[i & 3])),
                                static_cast<std::uint8_t>(sq(cycle[i & 3] + 2)), 0, 0, 0};
        plyStack[i].learnDepth = 1;
        plyStack[i].learnScore = 0;
        plyStack[i].learnRecord = 0;
    }
    ply = 250;
    storeGame(GameResult::whiteWins);
    const std::vector<std::uint8_t> bytes = fileBytes();
    EXPECT_EQ(raw(bytes, 0).chd, 240);  // the first move joined record 1's chain, 239 replies below
    std::int32_t node = raw(bytes, 1).sib, depth = 0, last = 0;
    for (; node != 0; node = raw(bytes, node).chd, ++depth) last = node;
    EXPECT_EQ(depth, 240);
    EXPECT_EQ(plyStack[239].learnRecord, last);
    EXPECT_EQ(plyStack[240].learnRecord, 0);
    EXPECT_EQ(raw(bytes, plyStack[1].learnRecord).score, -10);
    EXPECT_EQ(raw(bytes, plyStack[4].learnRecord).score, 11);
    EXPECT_EQ(raw(bytes, last).score, -69);  // k = (239 + 40) / 4
}

TEST_F(LearnTest, ScoresBackUpOnlyThroughWellAnsweredReplies) {
    openLearn();
    // After 1.e4 e5: 2.Nf3 has eight stored replies, 2.Bc4 seven; e5 has eight replies in all.
    for (const char* r : {"a7a6", "b7b6", "c7c6", "d7d6", "g7g6", "h7h6", "b8c6", "g8f6"})
        learnMoves({"e2e4", "e7e5", "g1f3", r}, 0);
    for (const char* r : {"a7a6", "b7b6", "c7c6", "d7d6", "g7g6", "h7h6", "b8c6"})
        learnMoves({"e2e4", "e7e5", "f1c4", r}, 0);
    for (const char* w : {"b1c3", "d2d4", "c2c3", "d1h5", "f2f4", "d2d3"})
        learnMoves({"e2e4", "e7e5", w}, 0);
    const std::int32_t nf3 = findPath({"e2e4", "e7e5", "g1f3"});
    const std::int32_t bc4 = findPath({"e2e4", "e7e5", "f1c4"});
    const std::int32_t e5 = findPath({"e2e4", "e7e5"});
    ASSERT_EQ(countChildren(nf3, learnFileRecords), 8);
    ASSERT_EQ(countChildren(bc4, learnFileRecords), 7);
    ASSERT_EQ(countChildren(e5, learnFileRecords), 8);
    setScore(nf3, -100);
    setScore(bc4, -300);
    // Backing up starts at black's last move and stops at the first record it leaves unchanged.
    learnMoves({"e2e4", "e7e5", "b1c3", "a7a6"}, 0);
    EXPECT_EQ(raw(e5).score, 0);
    putGame({{"e2e4", 9, 50}, {"e7e5", 9, 0}});
    storeGame(GameResult::unfinished);
    EXPECT_EQ(raw(e5).score, 100);  // from Nf3; Bc4's 300 has too few replies behind it
    EXPECT_EQ(raw(1).score, -100);  // white's move takes the lowest qualifying reply
    EXPECT_EQ(raw(nf3).score, -100);
}

// --- A damaged learn file ------------------------------------------------------------------------

TEST_F(LearnTest, DamagedLinksNeverHangOrSpreadTheDamage) {
    openLearn();
    learnMoves({"e2e4", "e7e5"}, 1);
    constexpr std::int32_t keep = INT32_MIN;
    struct Damage {
        const char* what;
        std::int32_t record, sib, chd;  // keep leaves a link as it is
    };
    const Damage cases[] = {
        {"first-move chain leaves the file", 1, 50000, keep},
        {"first-move chain loops", 1, 1, keep},
        {"negative link", 1, -7, keep},
        {"reply chain leaves the file", 2, 123456, keep},
        {"reply chain loops onto the first move", 2, 1, keep},
        {"child link loops back", 2, keep, 1},
    };
    const std::vector<std::uint8_t> sound = fileBytes();
    for (const Damage& d : cases) {
        closeLearn();
        writeFile("learn.dat", std::string(sound.begin(), sound.end()));
        openLearn();
        LearnRecord rec;
        readRecord(d.record, &rec);
        if (d.sib != keep) rec.sib = d.sib;
        if (d.chd != keep) rec.chd = d.chd;
        writeRecord(d.record, &rec);
        EXPECT_LE(countChildren(1, learnFileRecords), learnFileRecords) << d.what;
        learnMoves({"d2d4"}, 1);  // not in the first-move chain
        learnMoves({"e2e4", "c7c5", "g1f3"}, 2);
        EXPECT_EQ(fileSize(), 280000) << d.what;
        const std::vector<std::uint8_t> after = fileBytes();
        // Nothing is ever written into the header's allocation beyond what the path used, and
        // no record outside the file appears.
        EXPECT_LE(raw(after, 0).chd, 5) << d.what;
        const std::uint64_t position = hashPtr;
        bookMove();  // terminates, and leaves the position as it was
        EXPECT_EQ(hashPtr, position) << d.what;
        EXPECT_EQ(ply, 0) << d.what;
    }
}

// A crafted file: e2-e4 (record 1) with a chain of replies 2 .. replies + 1 that loops back to its
// start, every reply's children being that chain again, with scores that make each one look
// better than the last. Learning e2-e4 e7-e5 (the last reply) once walked the chain for every
// reply it looked at: records squared.
TEST_F(LearnTest, LoopingLinksAreWalkedOnce) {
    openLearn();
    constexpr std::int32_t replies = 3000;
    for (std::int32_t i = 0; i < replies; ++i) {
        const std::int32_t n = 2 + i;
        const bool last = i == replies - 1;
        LearnRecord rec;
        initRecord(&rec, last ? 2 : n + 1, last ? sq("e7") : 40 + i % 24, last ? sq("e5") : i % 24,
                   0, 0, 3, -i, 1, 0, 0);
        rec.chd = 2;
        writeRecord(n, &rec);
    }
    LearnRecord rec;
    readRecord(1, &rec);
    rec.chd = 2;
    writeRecord(1, &rec);
    readRecord(0, &rec);
    rec.sib = replies + 2;  // the free list starts behind the chain
    rec.chd = replies;
    writeRecord(0, &rec);
    std::int64_t before = learnRecordReads;
    learnMoves({"e2e4", "e7e5"}, 1);
    EXPECT_LT(learnRecordReads - before, 12 * replies);  // each reply and its first children
    EXPECT_EQ(raw(1).w, 1);
    // The book at the position after e2-e4: the looping chain is read a few times over to choose
    // and to plant (mode 6 once more, for the position's score), not once per step round the loop.
    ASSERT_TRUE(playMoves({"e2e4"}));
    const std::pair<std::int32_t, std::int32_t> modes[] = {{bookModeResults, 4},
                                                           {bookModeBacked, 5}};
    for (const auto& [mode, passes] : modes) {
        useBook = mode;
        before = learnRecordReads;
        bookMove();
        EXPECT_LT(learnRecordReads - before, passes * replies) << mode;
        EXPECT_EQ(ply, 1);
    }
    useBook = bookModeScores;
}

// A file of 1,000 blocks whose first-move chain loops: every book look-up once went round the loop
// until it had taken as many steps as the file has records.
TEST_F(LearnTest, ABookLookUpInALoopingChainEndsAtOnce) {
    openLearn();
    LearnRecord rec;
    readRecord(0, &rec);
    rec.draws = 1000;
    writeRecord(0, &rec);
    initRecord(&rec, 2, sq("e2"), sq("e4"), 0, 0, 3, 0, 1, 1, 0);
    writeRecord(1, &rec);
    initRecord(&rec, 1, sq("d2"), sq("d4"), 0, 0, 3, 0, 1, 1, 0);
    writeRecord(2, &rec);
    closeLearn();
    std::filesystem::resize_file("learn.dat", 1000 * std::int64_t{280000});  // sparse
    ASSERT_EQ(openLearn(), learnOpened);
    const std::int64_t before = learnRecordReads;
    bookMove();
    EXPECT_LT(learnRecordReads - before, 20);
    EXPECT_EQ(ply, 0);
}

TEST_F(LearnTest, BrokenFreeListRefusesToAllocate) {
    openLearn();
    learnMoves({"e2e4", "e7e5"}, 1);  // records 1, 2 in the tree; 3 is the first free
    struct FreeDamage {
        const char* what;
        std::int32_t headerSib, record, recordSib, recordW;
    };
    const FreeDamage cases[] = {
        {"free list points at the header", 0, 0, -1, 0},
        {"free list points at the first move", 1, 0, -1, 0},
        {"free list points at a tree record", 2, 0, -1, 0},
        {"free list points outside the file", 20000, 0, -1, 0},
        {"free record holds data", 3, 3, -1, 9},
        {"free record links downward", 3, 3, 2, 0},
        {"free record links outside the file", 3, 3, 99999, 0},
        {"end of the free list before the end of the file", 3, 3, 0, 0},
    };
    const std::vector<std::uint8_t> sound = fileBytes();
    for (const FreeDamage& d : cases) {
        closeLearn();
        writeFile("learn.dat", std::string(sound.begin(), sound.end()));
        openLearn();
        LearnRecord rec;
        readRecord(0, &rec);
        rec.sib = d.headerSib;
        writeRecord(0, &rec);
        if (d.record != 0) {
            readRecord(d.record, &rec);
            if (d.recordSib != -1) rec.sib = d.recordSib;
            rec.w = d.recordW;
            writeRecord(d.record, &rec);
        }
        const std::vector<std::uint8_t> damaged = fileBytes();
        EXPECT_EQ(allocRecord(), 0) << d.what;
        learnMoves({"d2d4", "d7d5"}, 1);  // needs a new record at once
        EXPECT_EQ(fileBytes(), damaged) << d.what;
    }
}

// --- The book ---------------------------------------------------------------------------------

namespace {

void takeBackAll() {
    while (ply > 0) takeBack();
}

// Learn a game played on the board with the given search depth at every ply, then take it back.
void learnPlayed(std::initializer_list<const char*> moves, std::int32_t kind, std::int32_t depth) {
    for (std::int32_t i = 0; i < 300; ++i) {
        plyStack[i].learnDepth = static_cast<std::int8_t>(depth);
        plyStack[i].learnScore = static_cast<std::int16_t>(10 * i + 1);
    }
    ASSERT_TRUE(playMoves(moves));
    resultWin = kind == 1;
    resultLoss = kind == 2;
    resultDraw = kind == 3;
    learnGame();
    takeBackAll();
}

void setCounts(std::int32_t n, std::int32_t w, std::int32_t l, std::int32_t draws,
               std::int32_t s = 0) {
    LearnRecord rec;
    readRecord(n, &rec);
    rec.w = w;
    rec.l = l;
    rec.draws = draws;
    rec.s = static_cast<std::uint8_t>(s);
    writeRecord(n, &rec);
}

// Append a record for the move text after record last in its chain.
std::int32_t appendSibling(std::int32_t last, const char* move, std::int32_t w, std::int32_t l,
                           std::int32_t draws, std::int32_t s = 0) {
    const std::int32_t n = allocRecord();
    LearnRecord rec;
    readRecord(last, &rec);
    rec.sib = n;
    writeRecord(last, &rec);
    initRecord(&rec, 0, sq(move), sq(move + 2), 0, 0, 0, 0, w, l, draws);
    rec.s = static_cast<std::uint8_t>(s);
    writeRecord(n, &rec);
    return n;
}

MoveWord wordOf(const char* move) {
    return packMove(Move{static_cast<std::uint8_t>(sq(move)),
                         static_cast<std::uint8_t>(sq(move + 2)), 0, 0, 0});
}

}  // namespace

TEST_F(LearnTest, BookPlaysTheClearFavourite) {
    openLearn();
    setCounts(1, 3, 1, 0);  // white: 4 games, 75 %, value 77..86
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::srand(seed);
        ASSERT_EQ(chooseBookMove(1), wordOf("e2e4")) << seed;
    }
    const MoveWord m = packMove(bookMove());
    EXPECT_EQ(m & 0xffff, wordOf("e2e4"));
    EXPECT_EQ(unpackMove(m).t, wPawn2);
    EXPECT_EQ(bookNode, 1);
    EXPECT_EQ(ply, 0);
}

TEST_F(LearnTest, BookValueIsTheScoreWithARandomPart) {
    openLearn();
    chooseBookMove(1);      // the first call seeds from the clock; the cases below seed themselves
    setCounts(1, 0, 0, 2);  // two draws: pct 50, h 1, value 51..60 against 55
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::srand(seed);
        const bool high = std::rand() % 10 >= 5;
        std::srand(seed);
        EXPECT_EQ(chooseBookMove(1) != 0, high) << seed;
    }
    ASSERT_TRUE(playMoves({"e2e4"}));
    const std::int32_t e5 = appendSibling(1, "e7e5", 0, 0, 2);  // a chain of its own for black
    LearnRecord rec;
    readRecord(1, &rec);
    rec.sib = 0;
    writeRecord(1, &rec);
    const std::int32_t c5 = appendSibling(e5, "c7c5", 0, 0, 1);  // one draw counts nothing
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::srand(seed);
        ASSERT_EQ(chooseBookMove(e5), wordOf("e7e5")) << seed;  // 45 for black
        ASSERT_EQ(chooseBookMove(c5), 0u) << seed;
    }
    setCounts(e5, 1, 0, 0);  // white won the only game: 0 % for black
    setCounts(c5, 0, 1, 0);  // black won it
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::srand(seed);
        ASSERT_EQ(chooseBookMove(e5), wordOf("c7c5")) << seed;
    }
}

TEST_F(LearnTest, BookTakesTheFirstMarkedCandidate) {
    openLearn();
    setCounts(1, 3, 1, 0);                                          // value 77..86
    const std::int32_t d4 = appendSibling(1, "d2d4", 0, 1, 0, 1);   // marked, value 0..9
    const std::int32_t c4 = appendSibling(d4, "c2c4", 0, 0, 1, 1);  // marked too, but later
    const std::int32_t nf3 = appendSibling(c4, "g1f3", 9, 0, 0);    // the best, but too late
    appendSibling(nf3, "b1c3", 0, 0, 0, 1);                         // marked, but never played
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::srand(seed);
        ASSERT_EQ(chooseBookMove(1), wordOf("d2d4")) << seed;
        ASSERT_EQ(chooseBookMove(c4), wordOf("c2c4")) << seed;
        ASSERT_EQ(chooseBookMove(nf3), wordOf("g1f3")) << seed;
    }
}

TEST_F(LearnTest, HeavilyPlayedMovesShutOutRarelyPlayedOnesAfterThem) {
    openLearn();
    setCounts(1, 20, 44, 0);                                    // 64 games (h 6), 31 %: below 55
    const std::int32_t d4 = appendSibling(1, "d2d4", 4, 0, 0);  // 4 games (h 2): 2 + 3 < 6
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::srand(seed);
        ASSERT_EQ(chooseBookMove(1), 0u) << seed;
        ASSERT_EQ(chooseBookMove(d4), wordOf("d2d4")) << seed;  // judged before c has grown
    }
    setCounts(1, 4, 4, 0);  // 8 games (h 3): 2 + 3 >= 3, d2-d4 is a candidate again
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::srand(seed);
        ASSERT_EQ(chooseBookMove(1), wordOf("d2d4")) << seed;
    }
}

TEST_F(LearnTest, BookFollowsTheGameThroughTheTree) {
    openLearn();
    learnPlayed({"e2e4", "e7e5", "g1f3"}, 1, 0);
    learnPlayed({"e2e4", "e7e5", "g1f3"}, 1, 0);
    ASSERT_TRUE(playMoves({"e2e4", "e7e5"}));
    rootPly = ply;
    EXPECT_EQ(packMove(bookMove()) & 0xffff, wordOf("g1f3"));
    EXPECT_EQ(ply, 2);
    takeBackAll();
    ASSERT_TRUE(playMoves({"d2d4"}));  // out of the tree: nothing chosen, nothing planted
    rootPly = ply;
    EXPECT_EQ(bookMove().t, emptyType);
    EXPECT_EQ(bookNode, 0);
    for (std::int64_t i = 0; i < hashEntries; ++i)
        ASSERT_EQ(readEntry(&hashTable[i]).signature, 0u) << i;
}

// What the tree knows of a book move: its learned score, and the reply played most often after
// it (the first of equal counts), for the move to ponder on and the hint. A move the tree has no
// reply to, or whose only reply does not fit the board, gives none.
TEST_F(LearnTest, ABookMoveComesWithItsScoreAndItsMostPlayedReply) {
    openLearn();
    learnPlayed({"e2e4", "c7c5", "g1f3"}, 1, 4);
    learnPlayed({"e2e4", "e7e5", "g1f3"}, 1, 4);
    learnPlayed({"e2e4", "e7e5", "b1c3"}, 2, 4);
    learnPlayed({"d2d4"}, 1, 4);
    const Move* e4 = nullptr;
    genMoves();
    buildMoveList(curPly->moveStart, 1);
    for (const Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m)
        if (m->fs == sq("e2") && m->ts == sq("e4")) e4 = m;
    ASSERT_NE(e4, nullptr);
    LearnRecord first;
    readRecord(1, &first);
    const BookLine line = bookLine(*e4);
    EXPECT_EQ(line.score, first.score);
    moveToText(&line.reply);
    EXPECT_STREQ(word, "e7e5");  // two games against one
    EXPECT_EQ(ply, 0);

    ASSERT_TRUE(playMoves({"d2d4"}));
    genMoves();
    buildMoveList(curPly->moveStart, 1);
    const Move* d5 = nullptr;
    for (const Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m)
        if (m->fs == sq("d7") && m->ts == sq("d5")) d5 = m;
    ASSERT_NE(d5, nullptr);
    EXPECT_EQ(bookLine(*d5).reply.t, emptyType);  // not in the tree
    takeBackAll();
}

// "go searchmoves": a book move the interface did not name is not played; one it named is.
TEST_F(LearnTest, BookKeepsToTheRootMovesNamed) {
    openLearn();
    setCounts(1, 3, 1, 0);  // e2-e4 would always be chosen
    struct Case {
        const char* named;
        bool played;
    };
    constexpr Case cases[] = {{"d2d4", false}, {"e2e4", true}};
    for (const Case& c : cases) {
        limits.rootMoveCount = 1;
        limits.rootMoves[0] = Move{static_cast<std::uint8_t>(sq(c.named)),
                                   static_cast<std::uint8_t>(sq(c.named + 2)), 0, promoQueen, 0};
        rootPly = ply;
        EXPECT_EQ(bookMove().t != emptyType, c.played) << c.named;
    }
    limits.rootMoveCount = 0;
}

TEST_F(LearnTest, BookNeverAnnouncesAMoveTheBoardDoesNotAllow) {
    openLearn();
    setCounts(1, 3, 1, 0);  // e2-e4 would always be chosen
    struct Case {
        const char* fen;
        const char* why;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "no pawn on e2"},
        {"4k3/8/b7/8/8/8/4P3/5K2 w - - 0 1", "the pawn on e2 is pinned"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(loadFen(c.fen), 1) << c.why;
        initPosition();
        const std::uint64_t position = hashPtr;
        EXPECT_EQ(bookMove().t, emptyType) << c.why;
        EXPECT_EQ(hashPtr, position) << c.why;
        EXPECT_EQ(ply, 0) << c.why;
    }
}

TEST_F(LearnTest, BookPlantsLearnedScoresBelowThePosition) {
    openLearn();
    useBook = bookModeScores;  // the threshold book and its planting
    // Irreversible moves only, so that no two positions of the line are the same.
    const std::initializer_list<const char*> line = {
        "a2a3", "a7a6", "a3a4", "a6a5", "b2b3", "b7b6", "b3b4", "b6b5", "c2c3", "c7c6", "c3c4",
        "c6c5", "d2d3", "d7d6", "d3d4", "d6d5", "e2e3", "e7e6", "e3e4", "e6e5", "f2f3", "f7f6",
        "f3f4", "f6f5", "g2g3", "g7g6", "g3g4", "g6g5", "h2h3", "h7h6", "h3h4", "h6h5", "b1c3",
        "b8c6", "g1f3", "g8f6", "a1a2", "a8a7", "h1h2", "h8h7", "c1b2", "c8b7", "f1g2", "f8g7"};
    learnPlayed(line, 0, 2);  // depth 2 everywhere, no result: never chosen, always planted
    // The rook moves cost castling rights, so their records carry the markers.
    EXPECT_EQ(raw(plyStack[36].learnRecord).t, markWhiteA1);
    EXPECT_EQ(raw(plyStack[39].learnRecord).t, markBlackH8);
    learnPlayed({"e2e4", "e7e5", "g1f3"}, 0, 0);  // depth 0: never planted
    LearnRecord rec;
    readRecord(findPath({"e2e4", "e7e5"}), &rec);
    rec.depth = 5;
    rec.score = -77;
    writeRecord(findPath({"e2e4", "e7e5"}), &rec);
    rootPly = 0;
    EXPECT_EQ(bookMove().t, emptyType);
    EXPECT_EQ(ply, 0);
    std::int32_t i = 0;
    for (const char* m : line) {
        HashEntry e;
        const HashSlot* found = hashProbe(&e);
        if (i < plantDepthLimit) {
            ASSERT_NE(found, nullptr) << "ply " << i;
            EXPECT_EQ(e.depth, 2) << i;
            EXPECT_EQ(e.bound, boundExact) << i;
            EXPECT_EQ(e.t, emptyType) << i;
            EXPECT_EQ(e.score, 10 * i + 1) << i;  // unreinforced: learned without a result
        } else {
            EXPECT_EQ(found, nullptr) << "ply " << i;  // 40 plies below the position and more
        }
        ASSERT_TRUE(playMoves({m}));
        ++i;
    }
    takeBackAll();
    ASSERT_TRUE(playMoves({"e2e4"}));
    HashEntry e;
    ASSERT_NE(hashProbe(&e), nullptr);  // e7-e5's score, for black to move here
    EXPECT_EQ(e.score, -77);
    EXPECT_EQ(e.depth, 5);
    ASSERT_TRUE(playMoves({"e7e5"}));
    EXPECT_EQ(hashProbe(), nullptr);  // g1-f3 was learned without a search behind it
}

// The results books' choices. Mode 3 replays the move whose games went best for the mover,
// counting one won and one lost game more for every move, and only a move won more often than
// lost; mode 4 replays the oldest such move of the chain. Mode 5 compares each move with the
// position's other moves, what the mover scored through them (one won and one lost game added),
// the move counted with four more games at that score: it replays the move most clearly above
// them, by at least 0.05. Mode 6 counts each move with two games more at the position's score
// and replays the best of them when it is at least 0.05 above what the other moves scored (one
// won and one lost game added).
TEST_F(LearnTest, ResultsBookReplaysTheBestRecordOfTheMover) {
    struct Case {
        const char* what;
        std::int32_t e4[3], d4[3], c4[3];  // white won, white lost, drawn
        const char* best;                  // mode 3's choice; nullptr: none
        const char* oldest;                // mode 4's
        const char* relative;              // mode 5's
        const char* backed;                // mode 6's
    };
    // clang-format off
    const Case cases[] = {
        {"won as often as lost is not replayed", {1, 1, 0}, {0, 0, 4}, {0, 0, 0}, nullptr,
         nullptr, nullptr, nullptr},
        // 5: c4 (3.5 + 4 * 0.667) / 8 = 0.771, 0.104 above e4 and d4; e4 0.056 above the rest
        // 6: e4 (1 + 2 * 0.75) / 3 = 0.833 and c4 (3.5 + 2 * 0.75) / 6 the same: the earliest
        {"the best value of those won more often", {1, 0, 0}, {2, 1, 0}, {3, 0, 1}, "c2c4",
         "e2e4", "c2c4", "e2e4"},
        // 6: e4 (1 + 2 * 0.8) / 3 = 0.867 above d4 (10 + 2 * 0.8) / 14 = 0.829
        {"one win counts less than many", {1, 0, 0}, {9, 1, 2}, {0, 0, 0}, "d2d4", "e2e4",
         "d2d4", "e2e4"},
        {"equal values: the earliest stands", {1, 0, 0}, {1, 0, 0}, {0, 5, 0}, "e2e4", "e2e4",
         "e2e4", "e2e4"},
        {"the oldest that qualifies", {1, 2, 0}, {1, 0, 0}, {5, 1, 0}, "c2c4", "d2d4", "c2c4",
         "c2c4"},
        // 5: e4 (4.5 + 4 * 0.25) / 13 = 0.423 where the rest scored 0.25
        {"draws: no reason in 3 and 4, above a lost line in 5", {0, 0, 9}, {0, 0, 1}, {0, 3, 0},
         nullptr, nullptr, "e2e4", "e2e4"},
        // 5: d4 (1 + 4 * 0.2) / 6 = 0.3 where e4 was lost
        {"draws where all else was lost", {0, 3, 0}, {0, 0, 2}, {0, 0, 0}, nullptr, nullptr,
         "d2d4", "d2d4"},
        {"one win in two where all else was lost", {0, 6, 0}, {0, 1, 0}, {1, 1, 0}, nullptr,
         nullptr, "c2c4", "c2c4"},
        // 5: e4 (1 + 4 * 0.4) / 6 = 0.433, only 0.033 above d4 0.4; 6: e4 (1 + 2 * 0.429) / 4
        // = 0.464, 0.064 above d4's 0.4
        {"above the others by too little", {1, 1, 0}, {1, 2, 0}, {0, 0, 0}, nullptr, nullptr,
         nullptr, "e2e4"},
        // A line that holds all of its position's games is still measured against the others:
        // 5: (20 + 4 * 0.5) / 24 = 0.917.
        {"a line won every time", {20, 0, 0}, {0, 0, 0}, {0, 0, 0}, "e2e4", "e2e4", "e2e4",
         "e2e4"},
    };
    // clang-format on
    for (const Case& c : cases) {
        openLearn();
        const std::int32_t d4 = appendSibling(1, "d2d4", c.d4[0], c.d4[1], c.d4[2]);
        appendSibling(d4, "c2c4", c.c4[0], c.c4[1], c.c4[2]);
        setCounts(1, c.e4[0], c.e4[1], c.e4[2]);
        for (const std::int32_t mode :
             {bookModeResults, bookModeSteady, bookModeRelative, bookModeBacked}) {
            useBook = mode;
            const char* chosen = mode == bookModeResults    ? c.best
                                 : mode == bookModeSteady   ? c.oldest
                                 : mode == bookModeRelative ? c.relative
                                                            : c.backed;
            EXPECT_EQ(chooseResultsMove(1), chosen ? wordOf(chosen) : 0u) << c.what << mode;
            double odds[3];  // "learn show" gives the choice as certain
            ASSERT_EQ(bookChoiceOdds(1, odds, 3), 3);
            const char* order[] = {"e2e4", "d2d4", "c2c4"};
            for (std::int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(odds[i], chosen && std::strcmp(chosen, order[i]) == 0 ? 1.0 : 0.0)
                    << c.what << " " << order[i] << mode;
        }
        useBook = bookModeScores;
        closeLearn();
        std::remove("learn.dat");
    }
    // Black's view: the moves black won. Read from white's side, mode 5 would take e7-e5.
    openLearn();
    ASSERT_TRUE(playMoves({"e2e4"}));
    const std::int32_t e5 = allocRecord();
    LearnRecord rec;
    readRecord(1, &rec);
    rec.chd = e5;
    writeRecord(1, &rec);
    initRecord(&rec, 0, sq("e7e5"), sq("e5"), 0, 0, 0, 0, 3, 1, 0);
    writeRecord(e5, &rec);
    appendSibling(e5, "c7c5", 1, 2, 0);
    for (const std::int32_t mode : {bookModeResults, bookModeRelative, bookModeBacked}) {
        useBook = mode;
        EXPECT_EQ(chooseResultsMove(e5), wordOf("c7c5")) << mode;
        rootPly = ply;
        EXPECT_EQ(packMove(bookMove()) & 0xffff, wordOf("c7c5")) << mode;
        EXPECT_EQ(ply, 1);
    }
}

// Mode 6 weighs the lines below a move. Each tree is learned from whole games; mode 3 sees only
// the records of the root's moves, and replays none of these (nor would mode 6 with the
// opponent's replies maxed instead of averaged, or without the two games at the position's
// score that each move's own are counted with).
TEST_F(LearnTest, BackedUpBookWeighsTheLinesBelowAMove) {
    struct Game {
        const char* moves;
        std::int32_t kind;  // 1 white won, 2 white lost, 3 drawn
        std::int32_t times;
    };
    struct Case {
        const char* what;
        std::vector<Game> games;
        std::vector<const char*> path;  // the position chosen in, reached from the start
        const char* chosen;             // mode 6's choice; nullptr: none
    };
    const Case cases[] = {
        // e4 lost 3 of 4 and d4 both, but against the same answers Bc4 won
        {"a deep win pulls its first move up",
         {{"e2e4 e7e5 g1f3 b8c6 f1c4", 1, 1},
          {"e2e4 e7e5 g1f3 b8c6 f1b5", 2, 3},
          {"d2d4 d7d5", 2, 2}},
         {},
         "e2e4"},
        // black lost e5 3 times of 4, but Nc6 won where Nf6 lost
        {"the same for black",
         {{"e2e4 e7e5 g1f3 b8c6", 2, 1}, {"e2e4 e7e5 g1f3 g8f6", 1, 3}, {"e2e4 c7c5", 1, 2}},
         {"e2e4"},
         "e7e5"},
        // after e4 white won all it played against e5, lost all against c5: worth 0.5 where the
        // line against d5 is worth 0.61 (maxed over the replies, e4 would be worth 0.69)
        {"the opponent's replies averaged",
         {{"e2e4 e7e5 g1f3", 1, 3},
          {"e2e4 c7c5 g1f3", 2, 3},
          {"d2d4 d7d5 c2c4", 1, 2},
          {"d2d4 d7d5 g1f3", 2, 2}},
         {},
         "d2d4"},
        // one win among four losses after e4 e5 is worth less than c4's 3 of 4 after d4 d5
        {"one game won among many lost",
         {{"e2e4 e7e5 g1f3", 1, 1},
          {"e2e4 e7e5 f1c4", 2, 1},
          {"e2e4 e7e5 d2d4", 2, 1},
          {"e2e4 e7e5 c2c3", 2, 1},
          {"e2e4 e7e5 b1c3", 2, 1},
          {"d2d4 d7d5 c2c4", 1, 3},
          {"d2d4 d7d5 c2c4", 2, 1},
          {"d2d4 d7d5 g1f3", 2, 2}},
         {},
         "d2d4"},
        {"a draw in each line is no reason",
         {{"e2e4 e7e5", 3, 2}, {"d2d4 d7d5", 3, 1}},
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        openLearn();
        for (const Game& g : c.games)
            for (std::int32_t i = 0; i < g.times; ++i) {
                char text[128];
                std::snprintf(text, sizeof text, "%s", g.moves);
                std::vector<const char*> moves;
                for (char* m = std::strtok(text, " "); m != nullptr; m = std::strtok(nullptr, " "))
                    moves.push_back(m);
                learnMoves(moves.data(), moves.size(), g.kind);
            }
        for (const char* m : c.path) ASSERT_TRUE(playMoves({m})) << c.what;
        rootPly = ply;
        const std::int32_t first = bookChain();
        useBook = bookModeResults;
        EXPECT_EQ(chooseResultsMove(first), 0u) << c.what;
        useBook = bookModeBacked;
        EXPECT_EQ(chooseResultsMove(first), c.chosen ? wordOf(c.chosen) : 0u) << c.what;
        const Move m = bookMove();
        EXPECT_EQ(m.t == emptyType ? 0u : packMove(m) & 0xffff, c.chosen ? wordOf(c.chosen) : 0u)
            << c.what;
        takeBackAll();
        useBook = bookModeScores;
        closeLearn();
        std::remove("learn.dat");
    }
}

// A position of too many games to weigh to the full depth within the budget is weighed to fewer
// plies: the reads stay within the budget whatever the tree holds.
TEST_F(LearnTest, BackedUpBookWeighsABigTreeWithinItsBudget) {
    openLearn();
    learnMoves({"e2e4", "e7e5", "g1f3"}, 1);
    for (std::int32_t i = 0; i < 3; ++i) learnMoves({"e2e4", "e7e5", "f1c4"}, 2);
    // 3,000 drawn games of 44 plies below d4, more records than the budget within the walk's
    // depth: random squares, as the tree follows squares alone
    std::mt19937 random(7);
    char text[44][5] = {"d2d4"};
    const char* moves[44];
    for (std::int32_t g = 0; g < 3000; ++g) {
        for (std::int32_t i = 1; i < 44; ++i)
            for (std::int32_t j = 0; j < 4; ++j)
                text[i][j] = static_cast<char>((j % 2 == 0 ? 'a' : '1') + random() % 8);
        for (std::int32_t i = 0; i < 44; ++i) moves[i] = text[i];
        learnMoves(moves, 44, 3);
    }
    ASSERT_GT(learnFileRecords, backedRecordBudget);
    useBook = bookModeBacked;
    const std::int64_t before = learnRecordReads;
    chooseResultsMove(1);
    const std::int64_t reads = learnRecordReads - before;
    EXPECT_LT(reads, backedRecordBudget + 1000);  // the full depth would read 117,000
    useBook = bookModeScores;
}

// Damaged links end the backed-up walk where they leave the file or loop back, and the tree
// above them is weighed as before.
TEST_F(LearnTest, BackedUpBookEndsItsWalkAtDamagedLinks) {
    openLearn();
    learnMoves({"e2e4", "e7e5", "g1f3", "b8c6", "f1c4"}, 1);
    for (std::int32_t i = 0; i < 3; ++i) learnMoves({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"}, 2);
    for (std::int32_t i = 0; i < 2; ++i) learnMoves({"d2d4", "d7d5"}, 2);
    useBook = bookModeBacked;
    ASSERT_EQ(chooseResultsMove(1), wordOf("e2e4"));
    const std::int32_t bc4 = findPath({"e2e4", "e7e5", "g1f3", "b8c6", "f1c4"});
    const std::int32_t bb5 = findPath({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"});
    const std::int32_t d5 = findPath({"d2d4", "d7d5"});
    ASSERT_NE(bc4 * bb5 * d5, 0);
    const std::int32_t leaves[] = {bc4, bb5, d5};
    for (const std::int32_t n : leaves) {
        LearnRecord rec;
        readRecord(n, &rec);
        rec.chd = n == d5 ? static_cast<std::int32_t>(learnFileRecords) + 7 : 1;  // out, or up
        if (n == bb5) rec.sib = raw(1).chd;  // Bb5's chain leads back to black's first moves
        writeRecord(n, &rec);
    }
    const std::int64_t reads = learnRecordReads;
    EXPECT_EQ(chooseResultsMove(1), wordOf("e2e4"));
    EXPECT_LT(learnRecordReads - reads, 40);  // each record read once at most, twice for the mean
    useBook = bookModeScores;
}

// When a results book replays nothing, the search is told what the refuted moves cost: their
// positions are planted for the side that answered them, deeper than any search. Mode 3 refutes
// a move at its first loss more than its wins and draws, mode 4 at its second, mode 5 a move at
// least 0.06 below its alternatives (15 centipawns a hundredth), however many games it holds.
TEST_F(LearnTest, ResultsBookMakesTheSearchAvoidRefutedMoves) {
    using Counts = std::int32_t[3];  // white won, white lost, drawn
    const Counts mixed[4] = {{0, 3, 1}, {1, 2, 1}, {0, 40, 0}, {0, 1, 0}};
    const Counts allLost[4] = {{0, 3, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
    const Counts oneLine[4] = {{0, 20, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    struct Case {
        const char* what;
        const Counts* tree;  // e4, d4, c4, b4
        std::int32_t mode;
        const char* chosen;  // the book move; nullptr: none, the penalties planted
        std::int32_t penalty[4];
    };
    const Case cases[] = {
        {"surplus losses, to the limit", mixed, bookModeResults, nullptr, {300, 0, 1500, 150}},
        {"one surplus loss waits", mixed, bookModeSteady, nullptr, {300, 0, 1500, 0}},
        // d4 (1.5 + 4 * 0.032) / 8 = 0.204 where the others scored 0.032
        {"mostly lost: the best of them is replayed",
         mixed,
         bookModeRelative,
         "d2d4",
         {0, 0, 0, 0}},
        // e4 (4 * 0.333) / 7 = 0.190, 0.143 below d4; d4 0.16 is 0.04 below e4 and the rest
        {"lost once where all was lost is kept",
         allLost,
         bookModeRelative,
         nullptr,
         {214, 0, 0, 0}},
        // (4 * 0.5) / 24 = 0.083: more losses refute the line more, not less
        {"a line lost every time", oneLine, bookModeRelative, nullptr, {625, 0, 0, 0}},
        // d4 (2 * 0.167) / 3 = 0.111 is the best, below the others' 0.2: mode 3's refutations
        {"backed up: nothing above the rest", allLost, bookModeBacked, nullptr, {450, 150, 0, 0}},
    };
    const char* moves[] = {"e2e4", "d2d4", "c2c4", "b2b4"};
    for (const Case& c : cases) {
        openLearn();
        std::int32_t last = 1;
        for (std::int32_t i = 1; i < 4; ++i)
            last = appendSibling(last, moves[i], c.tree[i][0], c.tree[i][1], c.tree[i][2]);
        setCounts(1, c.tree[0][0], c.tree[0][1], c.tree[0][2]);
        clearSearchTables();
        rootPly = 0;
        useBook = c.mode;
        const Move m = bookMove();
        EXPECT_EQ(m.t == emptyType ? 0u : packMove(m) & 0xffff, c.chosen ? wordOf(c.chosen) : 0u)
            << c.what;
        takeBackAll();
        for (std::int32_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(playMoves({moves[i]}));
            HashEntry e;
            if (c.penalty[i] == 0) {
                EXPECT_EQ(hashProbe(&e), nullptr) << c.what << " " << moves[i];
            } else {
                ASSERT_NE(hashProbe(&e), nullptr) << c.what << " " << moves[i];
                EXPECT_EQ(e.score, c.penalty[i]) << c.what << " " << moves[i];  // black to move
                EXPECT_EQ(e.bound, boundExact) << c.what;
                EXPECT_GT(e.depth, maxIterations) << c.what;
            }
            takeBackAll();
        }
        useBook = bookModeScores;  // the threshold book plants none of these: no search behind them
        clearSearchTables();
        EXPECT_EQ(bookMove().t, emptyType);
        ASSERT_TRUE(playMoves({"e2e4"}));
        EXPECT_EQ(hashProbe(), nullptr) << c.what;
        takeBackAll();
        closeLearn();
        std::remove("learn.dat");
    }
}

TEST_F(LearnTest, PlantingKeepsDeeperEntries) {
    openLearn();
    useBook = bookModeScores;  // the threshold book and its planting
    learnPlayed({"e2e4", "e7e5"}, 0, 4);
    rootPly = 0;
    hashStore(123, 9, boundLower, packMove(nullMove));
    HashSlot* slot = const_cast<HashSlot*>(hashProbe());
    HashEntry e = readEntry(slot);
    e.age = 200;  // left by an older search: replaceable
    writeEntry(slot, e);
    bookMove();
    e = readEntry(slot);
    EXPECT_EQ(e.depth, 9);
    EXPECT_EQ(e.score, 123);
    e.depth = 4;  // as deep as the record: replaced
    writeEntry(slot, e);
    bookMove();
    e = readEntry(slot);
    EXPECT_EQ(e.score, 1);
    EXPECT_EQ(e.bound, boundExact);
}

TEST_F(LearnTest, PlantingFollowsMovesThatCostCastlingOrCapturedEnPassant) {
    openLearn();
    useBook = bookModeScores;  // the threshold book and its planting
    learnPlayed({"e2e4", "d7d5", "e4e5", "f7f5", "e5f6", "e8f7", "g1f3", "b8c6"}, 0, 3);
    EXPECT_EQ(raw(plyStack[4].learnRecord).t, wPawnEp);
    EXPECT_EQ(raw(plyStack[5].learnRecord).t, markBlackKing);
    rootPly = 0;
    bookMove();
    ASSERT_TRUE(playMoves({"e2e4", "d7d5", "e4e5", "f7f5", "e5f6", "e8f7"}));
    HashEntry e;
    ASSERT_NE(hashProbe(&e), nullptr);
    EXPECT_EQ(e.score, 61);  // g1-f3's record, reached through both marked moves
    ASSERT_TRUE(playMoves({"g1f3"}));
    ASSERT_NE(hashProbe(&e), nullptr);
    EXPECT_EQ(e.score, 71);
}

// --- PGN import ---------------------------------------------------------------------------------

namespace {

// 40 plies each: a closed Spanish (with Nbd2 and Nbd7) and a Queen's Gambit Declined.
const char* const spanishPgn = R"([Event "one"]
[White "a"]
[Result "1-0"]

1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O
9. h3 Nb8 10. d4 Nbd7 11. Nbd2 Bb7 12. Bc2 Re8 13. Nf1 Bf8 14. Ng3 g6 15. a4 c5
16. d5 c4 17. Bg5 h6 18. Be3 Nc5 19. Qd2 h5 20. Bg5 Be7 1-0
)";
const char* const gambitPgn = R"(
[Event "two"]
[Result "0-1"]

1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 5. e3 O-O 6. Nf3 Nbd7 7. Rc1 c6 8. Bd3 dxc4
9. Bxc4 Nd5 10. Bxe7 Qxe7 11. O-O Nxc3 12. Rxc3 e5 13. Qc2 e4 14. Nd2 Nf6 15. Rc1 Bg4
16. h3 Bh5 17. Qb3 Rab8 18. a4 Rfe8 19. Be2 Rbd8 20. Rc5 g6 0-1
)";

// The plies of a game's line in the tree: follow chd links from the first-move record.
std::int32_t lineLength(std::int32_t first) {
    std::int32_t n = 0;
    for (std::int32_t node = first; node != 0; node = raw(node).chd) ++n;
    return n;
}

// The learned tree below the chain at first, as text: "e2e4 e7e5" for one line, a chain of
// several moves in brackets ("[e2e4 e7e5 | d2d4]"). Each record at most once, so a loop ends.
std::string treeText(const std::vector<std::uint8_t>& bytes, std::int32_t first,
                     std::vector<bool>& seen) {
    std::vector<std::string> moves;
    for (std::int32_t n = first; n > 0 && !seen[n]; n = raw(bytes, n).sib) {
        seen[n] = true;
        const Raw r = raw(bytes, n);
        std::string text = {
            static_cast<char>('a' + (r.fs & 7)), static_cast<char>('1' + (r.fs >> 3)),
            static_cast<char>('a' + (r.ts & 7)), static_cast<char>('1' + (r.ts >> 3))};
        if (r.chd != 0) text += " " + treeText(bytes, r.chd, seen);
        moves.push_back(text);
    }
    if (moves.size() == 1) return moves[0];
    std::string out = "[";
    for (std::size_t i = 0; i < moves.size(); ++i) out += (i ? " | " : "") + moves[i];
    return out + "]";
}

std::string treeText() {
    const std::vector<std::uint8_t> bytes = fileBytes();
    std::vector<bool> seen(bytes.size() / learnRecordSize, false);
    return treeText(bytes, 1, seen);
}

std::string importPgn(const std::string& text) {
    writeFile("games.pgn", text);
    testing::internal::CaptureStdout();
    readPgn("games.pgn", false);
    return testing::internal::GetCapturedStdout();
}

// The type code of the listed move with these squares.
std::int32_t listedType(std::int32_t fs, std::int32_t ts) {
    for (const Move* m = curPly->moveStart; m < (curPly + 1)->moveStart; ++m)
        if (m->fs == fs && m->ts == ts) return m->t;
    return -1;
}

void setUpPosition(const char* fen) {
    ASSERT_EQ(loadFen(fen), 1) << fen;
    initPosition();
    genMoves();
    buildMoveList(curPly->moveStart, 1);
}

}  // namespace

TEST_F(LearnTest, ImportLearnsEveryGameAndReportsAllButTheLast) {
    openLearn();
    EXPECT_EQ(importPgn(std::string(spanishPgn) + gambitPgn),
              "Game = 1  Ply = 40\nMerged 2 games, 79 new positions, 0 with an illegal move\n");
    EXPECT_EQ(ply, 0);
    const std::int32_t e4 = 1, d4 = raw(1).sib;
    EXPECT_EQ(lineLength(e4), 40);
    EXPECT_EQ(lineLength(d4), 40);
    EXPECT_EQ(raw(e4).w, 1);
    EXPECT_EQ(raw(d4).l, 1);
    EXPECT_EQ(raw(d4).fs, sq("d2"));
    // 10...Nbd7 took the knight from b8 although the one on f6 reaches d7 as well.
    EXPECT_NE(findPath({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4",
                        "g8f6", "e1g1", "f8e7", "f1e1", "b7b5", "a4b3", "d7d6",
                        "c2c3", "e8g8", "h2h3", "c6b8", "d2d4", "b8d7", "b1d2"}),
              0);
    // The import leaves the search's learn fields alone (all 0 at program start): the scores are
    // the reinforcement alone, and a new first move keeps the game's 0.
    EXPECT_EQ(raw(e4).depth, 0);
    EXPECT_EQ(raw(e4).score, 10);
    EXPECT_EQ(raw(raw(e4).chd).score, -10);
    EXPECT_EQ(raw(d4).score, 0);
    EXPECT_EQ(raw(raw(d4).chd).score, 10);
}

TEST_F(LearnTest, ImportSkipsGamesWithoutAKnownResult) {
    openLearn();
    const std::string unknown = "[Event \"x\"]\n[Result \"*\"]\n\n1. c4 c5 2. Nc3 *\n";
    EXPECT_EQ(importPgn(std::string(spanishPgn) + unknown + gambitPgn),
              "Game = 1  Ply = 40\nMerged 2 games, 79 new positions, 0 with an illegal move\n");
    EXPECT_EQ(lineLength(raw(1).sib), 40);  // d2-d4 follows e2-e4: c2-c4 was never played
    EXPECT_EQ(raw(raw(1).sib).fs, sq("d2"));
    EXPECT_EQ(raw(raw(1).sib).sib, 0);
}

TEST_F(LearnTest, ImportPlaysOnlyTheFirstSixtyPlies) {
    openLearn();
    std::string shuffle = "[Result \"1/2-1/2\"]\n";
    for (std::int32_t i = 0; i < 16; ++i) shuffle += "Nf3 Nf6 Ng1 Ng8 ";
    shuffle += "1/2-1/2\n";
    EXPECT_EQ(importPgn(shuffle + gambitPgn),
              "Game = 1  Ply = 60\nMerged 2 games, 100 new positions, 0 with an illegal move\n");
    const std::int32_t nf3 = raw(1).sib;
    EXPECT_EQ(raw(nf3).fs, sq("g1"));
    EXPECT_EQ(lineLength(nf3), 60);
    EXPECT_EQ(raw(nf3).draws, 1);
}

TEST_F(LearnTest, ImportReadsAwkwardFiles) {
    struct Case {
        const char* what;
        std::string text;
    };
    std::string crlf, cr;
    for (const char* c = spanishPgn; *c; ++c) {
        crlf += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
        cr += *c == '\n' ? '\r' : *c;
    }
    const std::string longWord(200, 'x');
    const Case cases[] = {
        {"separators first", std::string(" .. \n\n . ") + spanishPgn},
        {"CRLF line ends", crlf},
        {"CR line ends", cr},
        {"a long tag value", "[Event \"" + longWord + "\"]\n[Result \"1-0\"]\n1. e4 e5 1-0\n"},
        {"blanks and tabs in a tag", "[Result  \t\"1-0\" ]\n1.\te4\te5 1-0\n"},
        {"moves glued to their numbers", "[Result \"1-0\"]\n1.e4 e5 2.Nf3 1-0\n"},
        {"suffixes and NAGs", "[Result \"1-0\"]\n1. e4! $1 e5?! $6 2. Nf3+ 1-0\n"},
    };
    for (const Case& c : cases) {
        closeLearn();
        std::filesystem::remove("learn.dat");
        openLearn();
        const std::string out = importPgn(c.text);
        EXPECT_NE(out.find("Merged 1 game, "), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find(", 0 with an illegal move"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(raw(1).w, 1) << c.what;
        EXPECT_EQ(treeText().substr(0, 9), "e2e4 e7e5") << c.what;
    }
}

// What is not a move of the game's main line never reaches the tree.
TEST_F(LearnTest, ImportLearnsTheMainLineAlone) {
    struct Case {
        const char* what;
        const char* movetext;
        const char* tree;  // the tree learned from the empty file
    };
    const Case cases[] = {
        {"nested variations", "1. e4 (1. d4 d5) e5 (1... c5 (1... e6 2. d4) 2. Nf3 d6) 2. Nf3 a6",
         "e2e4 e7e5 g1f3 a7a6"},
        {"comments with moves and brackets",
         "1. e4 {c5 ( [Event \"x\"] } e5 ; c5 (d4\n2. Nf3 {a\nmulti-line} a6",
         "e2e4 e7e5 g1f3 a7a6"},
        {"a % line", "1. e4 e5\n% 2. d4 d5\n2. Nf3 a6", "e2e4 e7e5 g1f3 a7a6"},
        {"castling written with zeros", "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. 0-0 Nf6 5. d3 0-0",
         "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1g1 g8f6 d2d3 e8g8"},
        {"an unclosed variation ends with its game", "1. e4 (1. d4 d5 2. c4", "e2e4"},
    };
    for (const Case& c : cases) {
        closeLearn();
        std::filesystem::remove("learn.dat");
        openLearn();
        const std::string out =
            importPgn(std::string("[Result \"1-0\"]\n") + c.movetext + " 1-0\n");
        EXPECT_NE(out.find(", 0 with an illegal move"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(treeText(), c.tree) << c.what;
        EXPECT_EQ(ply, 0) << c.what;
    }
}

TEST_F(LearnTest, ImportStopsAGameAtItsFirstIllegalMove) {
    openLearn();
    const std::string longWord(400, 'x');
    const std::string out = importPgn(
        "[Result \"1-0\"]\n1. e4 e5 2. Ke3 Nc6 3. Nf3 a6 1-0\n"  // the king cannot go to e3
        "[Result \"0-1\"]\n1. d4 " +
        longWord +
        " d5 0-1\n"                                  // a word that is no move
        "[Result \"0-1\"]\n1. c4 e5 2. Nc3 0-1\n");  // read as usual after them
    EXPECT_EQ(out,
              "Game = 1  Ply = 2\nGame = 2  Ply = 1\n"
              "Merged 3 games, 5 new positions, 2 with an illegal move\n");
    EXPECT_EQ(treeText(), "[e2e4 e7e5 | d2d4 | c2c4 e7e5 b1c3]");
    EXPECT_EQ(raw(1).w, 1);
}

TEST_F(LearnTest, ImportSkipsGamesThatDoNotStartFromTheStartPosition) {
    openLearn();
    const std::string out = importPgn(
        "[Result \"1-0\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n1. e4 Kd7 "
        "1-0\n"
        "[Result \"1-0\"]\n[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n"
        "1. d4 d5 1-0\n");
    EXPECT_EQ(out, "Merged 1 game, 2 new positions, 0 with an illegal move\n");
    EXPECT_EQ(treeText(), "[e2e4 | d2d4 d7d5]");
    EXPECT_EQ(raw(1).w + raw(1).l + raw(1).draws, 0);  // e4 of the set-up game was not learned
}

// Under UCI an engine may say nothing outside its replies but "info string": every line learning
// has to say reaches the interface as one, from the start-up's learn file to a merge's count.
TEST_F(LearnTest, UnderUciEveryLearnLineIsAnInfoString) {
    installReports();
    uciMode = 1;
    std::filesystem::create_directory("folder.pgn");
    writeFile("learn.dat", "foreign\n");
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { openLearn(); },
         "info string learn.dat is not a learn file: playing without learning and book\n"},
        {[] { openPgn("missing.pgn", false); }, "info string Error (cannot open): missing.pgn\n"},
        {[] { openPgn("folder.pgn", false); },
         "info string Error (not a regular file): folder.pgn\n"},
    };
    for (const auto& [action, said] : cases) {
        testing::internal::CaptureStdout();
        action();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), said);
    }
    std::filesystem::remove("learn.dat");
    openLearn();
    EXPECT_EQ(importPgn("[Result \"1-0\"]\n1. c4 e5 1-0\n[Result \"0-1\"]\n1. f4 d5 0-1\n"),
              "info string Game = 1  Ply = 2\n"
              "info string Merged 2 games, 4 new positions, 0 with an illegal move\n");
}

TEST_F(LearnTest, BracketsInsideTagValuesLoseNoGame) {
    openLearn();
    const std::string out = importPgn(
        "[Event \"x ] y\"]\n[Site \"[ \\\" ]\"]\n[Result \"1-0\"]\n1. e4 e5 1-0\n"
        "[Event \"two\"]\n[Result \"0-1\"]\n1. d4 d5 0-1\n");
    EXPECT_EQ(out, "Game = 1  Ply = 2\nMerged 2 games, 3 new positions, 0 with an illegal move\n");
    EXPECT_EQ(treeText(), "[e2e4 e7e5 | d2d4 d7d5]");
}

TEST_F(LearnTest, ImportFromASetUpBoardPlaysFromTheStartPosition) {
    openLearn();
    setUp("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    importPgn("[Result \"1-0\"]\n1. e4 e5 2. Nf3 1-0\n");
    EXPECT_EQ(treeText(), "e2e4 e7e5 g1f3");
    EXPECT_EQ(ply, 0);
    EXPECT_EQ(pieceCount[wKnight], 2);  // the board is the start position now
}

TEST_F(LearnTest, PgnFilesThatCannotBeReadAreRefused) {
    openLearn();
    mkfifo("fifo.pgn", 0600);  // no writer: opening it for reading must not wait for one
    symlink("/dev/zero", "zero.pgn");
    const std::vector<std::uint8_t> before = fileBytes();
    testing::internal::CaptureStdout();
    readPgn("no-such-file.pgn", false);
    readPgn("fifo.pgn", false);
    readPgn("zero.pgn", false);
    readPgn(".", false);
    EXPECT_EQ(importBaseLine(false), mergeDone);  // no BaseLine.pgn: nothing to say
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error (cannot open): no-such-file.pgn\n"
              "Error (not a regular file): fifo.pgn\n"
              "Error (not a regular file): zero.pgn\n"
              "Error (not a regular file): .\n");
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(LearnTest, BaseLineIsImportedWhenTheFileIsCreated) {
    writeFile("BaseLine.pgn", spanishPgn);
    testing::internal::CaptureStdout();
    ASSERT_EQ(openLearnWithBaseLine(false), learnCreated);  // as start-up makes it
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Merged 1 game, 39 new positions, 0 with an illegal move\n");
    EXPECT_EQ(lineLength(1), 40);
    EXPECT_EQ(raw(1).w, 1);
    EXPECT_EQ(ply, 0);
    closeLearn();
    EXPECT_EQ(openLearn(), learnOpened);  // an existing file is only opened
}

TEST_F(LearnTest, SanMovesMatchTheListedMoves) {
    struct Case {
        const char* fen;
        const char* san;
        const char* move;  // nullptr: no move
    };
    const Case cases[] = {
        {"k7/8/8/8/8/4R3/8/4R1K1 w - - 0 1", "R1e2", "e1e2"},
        {"k7/8/8/8/8/4R3/8/4R1K1 w - - 0 1", "R3e2", "e3e2"},
        {"k7/8/8/8/8/4R3/8/4R1K1 w - - 0 1", "Re2", "e1e2"},  // the first listed
        {"1n2k3/8/5n2/8/8/8/8/4K3 b - - 0 1", "Nbd7", "b8d7"},
        {"1n2k3/8/5n2/8/8/8/8/4K3 b - - 0 1", "Nfd7", "f6d7"},
        {"1n2k3/8/5n2/8/8/8/8/4K3 b - - 0 1", "Nd7", "f6d7"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "exd5", "e4d5"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "cxd5", "c4d5"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "Pxd5", "c4d5"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "xd5", nullptr},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "Qd5", nullptr},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "e5+", "e4e5"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "e9", nullptr},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "N", nullptr},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "Xe4", nullptr},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "12", nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O-O", "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O", "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0", nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O+", nullptr},
        // Coordinate text, as some programs write their games: any man, castling as the king moves.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", "a1a8"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "e4d5", "e4d5"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "e1e2", "e1e2"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "d1d2", nullptr},  // no man on d1
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "e4e6", nullptr},
        // Three queens reach b2: the ones on a1 and a3 need their whole square.
        {"8/7k/8/8/8/Q7/8/Q1Q3K1 w - - 0 1", "Qa1b2", "a1b2"},
        {"8/7k/8/8/8/Q7/8/Q1Q3K1 w - - 0 1", "Qa3b2", "a3b2"},
        {"8/7k/8/8/8/Q7/1p6/Q1Q3K1 w - - 0 1", "Qa3xb2", "a3b2"},
        {"8/7k/8/8/8/Q7/8/Q1Q3K1 w - - 0 1", "Qcb2", "c1b2"},
        // The knight on f3 is pinned: SAN names the other one without a file.
        {"4k3/8/8/7b/2N5/5N2/4K3/8 w - - 0 1", "Nd2", "c4d2"},
    };
    for (const Case& c : cases) {
        setUpPosition(c.fen);
        const Move m = unpackMove(parseSan(c.san));
        if (c.move == nullptr) {
            EXPECT_EQ(packMove(m), packMove(nullMove)) << c.fen << " " << c.san;
        } else {
            EXPECT_EQ(m.fs, sq(c.move)) << c.fen << " " << c.san;
            EXPECT_EQ(m.ts, sq(c.move + 2)) << c.fen << " " << c.san;
            EXPECT_EQ(m.t, listedType(m.fs, m.ts)) << c.san;
            EXPECT_EQ(m.f, 0) << c.san;
        }
    }
}

TEST_F(LearnTest, PromotionMakesTheNamedPiece) {
    struct Case {
        const char* san;
        std::uint8_t flag;  // a queen keeps the flag byte 0 of a plain promotion
        std::int32_t kind;
    };
    const Case cases[] = {
        {"e8=Q", 0, wQueen},
        {"e8", 0, wQueen},
        {"e8=N", promoKnight, wKnight},
        {"e8B", promoBishop, wBishop},
        {"e8=R+", promoRook, wRook},
        // Coordinate text reads as the console reads it, a queen's flag kept 0 as above.
        {"e7e8", 0, wQueen},
        {"e7e8q", 0, wQueen},
        {"e7e8n", promoKnight, wKnight},
        {"e7e8r", promoRook, wRook},
        {"e7e8Q", 0, wQueen},
    };
    openLearn();
    for (const Case& c : cases) {
        setUpPosition("8/4P3/8/8/8/8/k7/4K3 w - - 0 1");
        const Move m = unpackMove(parseSan(c.san));
        EXPECT_EQ(m.fs, sq("e7")) << c.san;
        EXPECT_EQ(m.ts, sq("e8")) << c.san;
        EXPECT_EQ(m.t, wPawn7) << c.san;
        EXPECT_EQ(m.f, c.flag) << c.san;
        Move made = m;
        makeMove(&made);
        EXPECT_EQ(pieces[board[sq("e8")]].kind, c.kind) << c.san;
        takeBack();
    }
    setUpPosition("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(unpackMove(parseSan("e4=N")).f, 0);  // no promotion, no flag
}

// Every move of random legal games, written as SAN, reads back as the same move: the writer's
// disambiguation, capture and promotion marks and check signs all suit the import's reader. The
// reader makes every promotion a queen, so the promotion piece is not compared.
TEST_F(LearnTest, SanOfRandomGamesReadsBackAsTheSameMove) {
    std::mt19937 random(20240611u);
    static const std::uint8_t promotions[] = {0, promoQueen, promoRook, promoBishop, promoKnight};
    std::int32_t moves = 0;
    for (std::int32_t game = 0; game < 300; ++game) {
        newGame();
        for (std::int32_t i = 0; i < 200; ++i) {
            genMoves();
            buildMoveList(curPly->moveStart, 1);
            std::vector<Move> legal;
            for (const Move* m = curPly->moveStart; m < (curPly + 1)->moveStart; ++m) {
                if (m->f == promoKnight) continue;  // the list pairs each promotion
                Move copy = *m;
                makeMove(&copy);
                if (genMoves() != 2) legal.push_back(*m);
                takeBack();
            }
            if (legal.empty()) break;
            Move m = legal[random() % legal.size()];
            m.f = promotions[random() % 5];
            char text[8];
            moveToSan(&m, text);
            const Move read = unpackMove(parseSan(text));
            ++moves;
            ASSERT_TRUE(read.fs == m.fs && read.ts == m.ts && read.t == m.t)
                << "game " << game << " ply " << i << ": " << text << " read as " << int(read.fs)
                << "-" << int(read.ts) << " t " << int(read.t) << ", made " << int(m.fs) << "-"
                << int(m.ts) << " t " << int(m.t);
            makeMove(&m);
        }
    }
    EXPECT_GT(moves, 30000);
}

// --- What the tree shows ------------------------------------------------------------------------

namespace {

std::string captured(void (*action)()) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// The odds are those of the choice itself: each record's share of many seeded choices.
TEST_F(LearnTest, BookOddsAreTheChoicesShares) {
    openLearn();
    useBook = bookModeScores;  // the threshold book and its planting
    setCounts(1, 3, 1, 0);     // e2e4: 4 games, 75 %
    const std::int32_t d4 = appendSibling(1, "d2d4", 2, 0, 1);   // 3 games, 66 %: may beat it
    const std::int32_t c4 = appendSibling(d4, "c2c4", 1, 0, 0);  // 1 game, 100 %
    appendSibling(c4, "g1f3", 0, 1, 1);                          // never above the threshold
    double odds[bookOddsSize];
    ASSERT_EQ(bookChoiceOdds(1, odds, bookOddsSize), 4);
    const MoveWord moves[] = {wordOf("e2e4"), wordOf("d2d4"), wordOf("c2c4"), wordOf("g1f3")};
    std::int32_t counts[4] = {0, 0, 0, 0};
    constexpr std::int32_t trials = 4000;
    chooseBookMove(1);  // the first call seeds from the clock; the trials seed themselves
    for (std::int32_t seed = 1; seed <= trials; ++seed) {
        std::srand(static_cast<unsigned>(seed * 7919));
        const MoveWord m = chooseBookMove(1) & 0xffff;
        for (std::int32_t i = 0; i < 4; ++i) counts[i] += m == moves[i];
    }
    double total = 0.0;
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(odds[i], counts[i] / static_cast<double>(trials), 0.04) << i;
        total += odds[i];
    }
    EXPECT_NEAR(total, 1.0, 1e-9);
    EXPECT_EQ(odds[3], 0.0);
    setCounts(c4, 1, 0, 0, 1);  // a marked record is taken whatever the values
    bookChoiceOdds(1, odds, bookOddsSize);
    EXPECT_EQ(odds[2], 1.0);
    EXPECT_EQ(odds[0] + odds[1] + odds[3], 0.0);
}

TEST_F(LearnTest, StatsShowAndExportDescribeTheTree) {
    openLearn();
    learnPlayed({"e2e4", "e7e5", "g1f3"}, 1, 3);
    learnPlayed({"e2e4", "c7c5"}, 2, 3);
    learnPlayed({"d2d4", "d7d5"}, 3, 3);
    const std::string stats = captured(printLearnStats);
    EXPECT_NE(stats.find("Games learned: 3 (white won 1, drawn 1, white lost 1)"),
              std::string::npos)
        << stats;
    EXPECT_NE(stats.find("Deepest line: 3 plies"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Positions by depth: 1:2 2:3 3:1"), std::string::npos) << stats;
    EXPECT_NE(stats.find("Records in use: 6, free: "), std::string::npos) << stats;

    testing::internal::CaptureStdout();
    printLearnTree(2);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("e4      2 games  +1 =0 -1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n  e5      1 game  +0 =0 -1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n  c5      1 game  +1 =0 -0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Nf3"), std::string::npos) << "two plies only: " << shown;

    ASSERT_EQ(exportLearnTree("tree.pgn", 20), 1);
    std::ifstream in("tree.pgn");
    const std::string pgn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(pgn.find("1. e4 {2 1-0-1 "), std::string::npos) << pgn;
    EXPECT_NE(pgn.find("( 1. d4 {1 0-1-0 "), std::string::npos) << pgn;
    EXPECT_NE(pgn.find("2. Nf3 {1 1-0-0 "), std::string::npos) << pgn;
    EXPECT_NE(pgn.find("[Result \"*\"]"), std::string::npos) << pgn;

    // Read back by the PGN reader into a fresh tree, it gives the same tree: the same export.
    closeLearn();
    std::remove("learn.dat");
    ASSERT_EQ(openLearn(), learnCreated);
    testing::internal::CaptureStdout();
    readPgn("tree.pgn", false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(exportLearnTree("again.pgn", 20), 1);
    std::ifstream again("again.pgn");
    const std::string second((std::istreambuf_iterator<char>(again)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(second, pgn);
    EXPECT_EQ(ply, 0);
}

// --- The learn file in other hands --------------------------------------------------------------

namespace {

// A game stored as the command loop stores it, under the lock; what it printed.
std::string storeCaptured(std::initializer_list<PlyData> game, std::int32_t* status = nullptr) {
    putGame(game);
    testing::internal::CaptureStdout();
    const std::int32_t stored = storeGame(GameResult::whiteWins);
    ply = 0;
    if (status != nullptr) *status = stored;
    return testing::internal::GetCapturedStdout();
}

bool consistent(const char* path = "learn.dat") { return learnCheck(path, true) == 0; }

void putBytes(const char* path, const std::vector<std::uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// The user deletes learn.dat to start afresh while an engine runs: that engine does not go on
// learning into the unlinked file, nor makes a new one without the base games; it takes up the
// file the next engine to start makes.
TEST_F(LearnTest, ALearnFileDeletedUnderTheEngineIsNotLearnedIntoBlindly) {
    openLearn();
    EXPECT_EQ(storeCaptured({{"e2e4", 3, 20}, {"e7e5", 3, -20}}), "");
    const std::vector<std::uint8_t> made = fileBytes();
    ASSERT_EQ(std::remove("learn.dat"), 0);
    std::int32_t status = storeLearned;
    EXPECT_EQ(storeCaptured({{"d2d4", 3, 20}}, &status),
              "Error (learn file gone): game not learned\n");
    EXPECT_EQ(status, storeBusy);
    EXPECT_EQ(fileSize(), -1) << "made again";
    testing::internal::CaptureStdout();
    setLearnSwitch(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error (learn file gone): learn_off kept for this run only\n");
    learnOn = 1;

    putBytes("made.dat", made);  // made whole, then given the name, as an engine makes it
    ASSERT_EQ(std::rename("made.dat", "learn.dat"), 0);
    EXPECT_EQ(storeCaptured({{"d2d4", 3, 20}, {"d7d5", 3, -20}}, &status), "");
    EXPECT_EQ(status, storeLearned);
    EXPECT_NE(findPath({"e2e4", "e7e5"}), 0);
    EXPECT_NE(findPath({"d2d4", "d7d5"}), 0);
    EXPECT_TRUE(consistent());
}

// Another learn file put in its place is learned into from then on; a file that is no longer a
// learn file, whether replaced or cut short under the engine, is never written.
TEST_F(LearnTest, ALearnFileReplacedOrCutUnderTheEngineIsReopenedOrLeftAlone) {
    openLearn();
    EXPECT_EQ(storeCaptured({{"e2e4", 3, 20}}), "");
    const std::vector<std::uint8_t> oneGame = fileBytes();
    ASSERT_EQ(link("learn.dat", "old.dat"), 0);  // the file we opened, whatever learn.dat becomes
    putBytes("other.dat", oneGame);
    ASSERT_EQ(std::rename("other.dat", "learn.dat"), 0);
    EXPECT_EQ(storeCaptured({{"c2c4", 3, 20}}), "");
    EXPECT_NE(findPath({"c2c4"}), 0);
    EXPECT_EQ(fileBytes("old.dat"), oneGame) << "learned into the file no longer named learn.dat";
    EXPECT_TRUE(consistent());

    // A second block, so that a cut to whole blocks is a cut too.
    while (learnFileRecords == learnBlockRecords) ASSERT_NE(allocRecord(), 0);
    const std::vector<std::uint8_t> twoBlocks = fileBytes();
    struct Case {
        const char* what;
        void (*damage)();
    };
    const Case cases[] = {
        {"replaced by a foreign file",
         [] {
             writeFile("other.dat", "not a learn file\n");
             std::rename("other.dat", "learn.dat");
         }},
        {"cut to 100 bytes", [] { ASSERT_EQ(truncate("learn.dat", 100), 0); }},
        {"cut to its first block", [] { ASSERT_EQ(truncate("learn.dat", 280000), 0); }},
    };
    for (const Case& c : cases) {
        closeLearn();
        putBytes("learn.dat", twoBlocks);
        ASSERT_EQ(openLearn(), learnOpened);
        c.damage();
        const std::vector<std::uint8_t> damaged = fileBytes();
        std::int32_t status = storeLearned;
        EXPECT_EQ(storeCaptured({{"g1f3", 3, 20}}, &status),
                  "Error (learn.dat is not a learn file): game not learned\n")
            << c.what;
        EXPECT_EQ(status, storeBusy) << c.what;
        EXPECT_EQ(fileBytes(), damaged) << c.what;
    }
}

// --- Exports ------------------------------------------------------------------------------------

namespace {

std::string exportCaptured(const char* path, std::int32_t plies, std::int32_t* result) {
    testing::internal::CaptureStdout();
    *result = exportLearnTree(path, plies);
    return testing::internal::GetCapturedStdout();
}

std::string textOf(const char* path) {
    const std::vector<std::uint8_t> bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The names in the working directory, sorted, joined by spaces.
std::string listing() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

}  // namespace

// However the learn file is named, an export never writes over it.
TEST_F(LearnTest, AnExportNeverWritesOverTheLearnFile) {
    openLearn();
    learnPlayed({"e2e4", "e7e5"}, 1, 3);
    ASSERT_EQ(symlink("learn.dat", "link.pgn"), 0);
    ASSERT_EQ(link("learn.dat", "hard.bin"), 0);
    const std::string full = (dir / "learn.dat").string();
    const std::vector<std::uint8_t> before = fileBytes();
    for (const char* name : {"learn.dat", "./learn.dat", full.c_str(), "link.pgn", "hard.bin"}) {
        std::int32_t result = 1;
        EXPECT_EQ(exportCaptured(name, 20, &result),
                  std::string("Error (the learn file itself): ") + name + "\n");
        EXPECT_EQ(result, 0) << name;
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(listing(), "hard.bin learn.dat link.pgn");
    learnPlayed({"d2d4"}, 1, 3);
    EXPECT_NE(findPath({"d2d4"}), 0) << "the tree no longer learns";
    EXPECT_TRUE(consistent());

    // Deleted under the engine, the name is still the learn file's: the next start would take
    // an export written there for a damaged learn file.
    ASSERT_EQ(std::remove("learn.dat"), 0);
    std::int32_t result = 1;
    EXPECT_EQ(exportCaptured("learn.dat", 20, &result),
              "Error (the learn file itself): learn.dat\n");
    EXPECT_EQ(fileSize(), -1);
    // Nor is a learn.dat that is no learn file written, when there is no tree at all.
    closeLearn();
    writeFile("learn.dat", "foreign\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(openLearn(), learnForeign);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(exportCaptured("learn.dat", 20, &result),
              "Error (the learn file itself): learn.dat\n");
    EXPECT_EQ(textOf("learn.dat"), "foreign\n");
    // Nor an opponent's tree, nor any other learn file, open or not.
    ASSERT_EQ(std::rename("learn.dat", "foreign.txt"), 0);
    openLearn();  // a new tree
    ASSERT_NE(learnFile, nullptr);
    useBook = bookModeOpponent;
    setOpponent("Peer", true);
    ASSERT_TRUE(enterOpponentTree(true));
    leaveOpponentTree();
    putBytes("backup.dat", fileBytes());  // a copy, not the learn file itself
    for (const char* name : {"learn-peer.dat", "backup.dat"}) {
        const std::vector<std::uint8_t> kept = fileBytes(name);
        EXPECT_EQ(exportCaptured(name, 20, &result),
                  std::string("Error (a learn file): ") + name + "\n");
        EXPECT_EQ(fileBytes(name), kept) << name;
    }
    EXPECT_EQ(exportCaptured("foreign.txt", 20, &result), "") << "other files are written as ever";
    useBook = bookModeScores;
}

// Only regular files and new names are exported to, through a new file renamed into place: a
// FIFO without a reader is refused at once, a file replaced keeps its permissions, a link keeps
// leading to the file, and an export that fails leaves the old file as it was, with nothing left
// behind. Every export not written says so in one error line.
TEST_F(LearnTest, AnExportReplacesARegularFileWholeOrNotAtAll) {
    openLearn();
    learnPlayed({"e2e4", "e7e5"}, 1, 3);
    ASSERT_EQ(mkfifo("fifo.pgn", 0600), 0);
    std::int32_t result = 1;
    EXPECT_EQ(exportCaptured("fifo.pgn", 20, &result), "Error (not a regular file): fifo.pgn\n");
    EXPECT_EQ(exportCaptured(".", 20, &result), "Error (not a regular file): .\n");
    EXPECT_EQ(exportCaptured("no-such-dir/tree.pgn", 20, &result),
              "Error (cannot write): no-such-dir/tree.pgn\n");
    EXPECT_EQ(result, 0);
    struct stat st;
    ASSERT_EQ(stat("fifo.pgn", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    writeFile("old.pgn", "old\n");
    ASSERT_EQ(chmod("old.pgn", 0640), 0);
    ASSERT_EQ(symlink("old.pgn", "via.pgn"), 0);
    EXPECT_EQ(exportCaptured("via.pgn", 20, &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_NE(textOf("old.pgn").find("1. e4 {1 1-0-0 "), std::string::npos) << textOf("old.pgn");
    ASSERT_EQ(lstat("via.pgn", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat("old.pgn", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A file-size limit stands in for a full disk.
    const std::string written = textOf("old.pgn");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const rlimit cap{100, saved.rlim_max};
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    const std::string failed = exportCaptured("old.pgn", 20, &result);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(failed, "Error (cannot write): old.pgn\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(textOf("old.pgn"), written);
    EXPECT_EQ(listing(), "fifo.pgn learn.dat old.pgn via.pgn");

    // The tree is followed from the start position; a set-up board is not one.
    setUp("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(exportCaptured("new.pgn", 20, &result),
              "Error (export starts from the start position): new.pgn\n");
    EXPECT_EQ(fileSize("new.pgn"), -1);
}

// Counters below 0 or beyond what a record holds (each in 32 bits, and their sum, the record's
// games, too) refuse the whole tree they are in, before anything of it is stored; the file's
// other games are merged.
TEST_F(LearnTest, TreeCountersNoRecordCanHoldRefuseTheirTree) {
    // clang-format off
    const char* const bad[] = {
        "1 -1-0-0 0", "1 0--1-0 0", "1 0-0--1 0", "1 2147483648-0-0 0",
        "3 2147483647-1-0 0", "1 0-2147483647-1 0", "1 99999999999999999999-0-0 0",
        "1 1-0-0 40000",
    };
    // clang-format on
    for (const char* counters : bad) {
        closeLearn();
        std::remove("learn.dat");
        openLearn();
        const std::string tree = std::string("[Event \"Zobu learn tree\"]\n[Result \"*\"]\n\n") +
                                 "1. e4 {1 1-0-0 10} 1... c5 {" + counters + "} *\n\n" +
                                 "[Result \"1-0\"]\n\n1. d4 d5 1-0\n";
        const std::string out = importPgn(tree);
        EXPECT_EQ(out, std::string("Error (counters out of range): {") + counters +
                           "}; learn tree not merged\nMerged 1 game, 2 new positions, 0 with an "
                           "illegal move\n");
        EXPECT_EQ(findPath({"e2e4", "c7c5"}), 0) << counters;
        EXPECT_EQ(raw(1).w, 0) << counters << ": e4 stored before the bad counters";
        EXPECT_NE(findPath({"d2d4", "d7d5"}), 0) << counters;
    }
    // The limits themselves are stored as they stand.
    closeLearn();
    std::remove("learn.dat");
    openLearn();
    importPgn(
        "[Event \"Zobu learn tree\"]\n[Counters \"x\"]\n\n"
        "1. e4 {2147483647 2147483647-0-0 32767}\n"
        "1... c5 {2147483647 0-2147483647-0 -32768} *\n");
    const Raw c5 = raw(findPath({"e2e4", "c7c5"}));
    EXPECT_EQ(raw(1).w, 2147483647);
    EXPECT_EQ(raw(1).score, 32767);
    EXPECT_EQ(c5.draws, 2147483647);
    EXPECT_EQ(c5.score, -32767);
    EXPECT_TRUE(consistent());
}

// A tree's line longer than the plies learned stops there: the counters of a move beyond them
// never land on the last record learned.
TEST_F(LearnTest, TreeMovesBeyondThePliesLearnedAreReadOver) {
    openLearn();
    std::string tree = "[Event \"Zobu learn tree\"]\n[Counters \"x\"]\n\n";
    const char* const shuffle[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
    for (std::int32_t i = 0; i < learnPlyLimit; ++i)
        tree += std::string(shuffle[i % 4]) +
                (i + 1 < learnPlyLimit ? " {1 1-0-0 0} " : " {1 0-1-0 5} ");  // the last: drawn
    importPgn(tree + "Nf3 {9 9-0-0 77} ( Nc3 {9 9-0-0 77} ) *\n");
    const std::vector<std::uint8_t> bytes = fileBytes();
    const char* const squares[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::int32_t node = 1, last = 0;
    for (std::int32_t i = 0; i < learnPlyLimit && node != 0; ++i) {
        const char* m = squares[i % 4];
        while (node != 0 && (raw(bytes, node).fs != sq(m) || raw(bytes, node).ts != sq(m + 2)))
            node = raw(bytes, node).sib;
        last = node;
        node = node != 0 ? raw(bytes, node).chd : 0;
    }
    ASSERT_NE(last, 0);
    EXPECT_EQ(raw(bytes, last).draws, 1);
    EXPECT_EQ(raw(bytes, last).w, 0);
    EXPECT_EQ(raw(bytes, last).score, 5);
    EXPECT_EQ(raw(bytes, last).chd, 0);
    EXPECT_EQ(ply, 0);
    EXPECT_TRUE(consistent());
}

// Every won-drawn-lost the engine prints is the mover's: the export's comments agree with "bk"
// and "learn show", and say so in a tag. Exports made before that tag counted for white, and are
// still read so.
TEST_F(LearnTest, ExportedCountersAreTheMoversAndOlderExportsReadAsWhites) {
    openLearn();
    learnPlayed({"e2e4", "e7e5"}, 1, 3);
    std::int32_t result = 0;
    exportCaptured("tree.pgn", 20, &result);
    const std::string pgn = textOf("tree.pgn");
    EXPECT_NE(pgn.find(std::string("[Counters \"") + treeCountersView + "\"]"), std::string::npos)
        << pgn;
    EXPECT_NE(pgn.find("1. e4 {1 1-0-0 11} 1... e5 {1 0-0-1 1}"), std::string::npos) << pgn;
    ASSERT_TRUE(playMoves({"e2e4"}));
    EXPECT_NE(captured([] {
                  printBookMoves(ply, sideToMove);
              }).find(" e7e5  1 game  +0 =0 -1  score 1\n"),
              std::string::npos);
    EXPECT_NE(captured([] { printLearnTree(1); }).find("e5      1 game  +0 =0 -1  score 1 "),
              std::string::npos);
    takeBackAll();

    struct Case {
        const char* tags;
        std::int32_t e5w, e5l;  // the record of black's e5, white's view as the file keeps it
    };
    const Case cases[] = {
        {"[Event \"Zobu learn tree\"]\n", 0, 2},                    // made before the tag
        {"[Event \"Zobu learn tree\"]\n[Counters \"x\"]\n", 2, 0},  // black lost both
    };
    for (const Case& c : cases) {
        closeLearn();
        std::remove("learn.dat");
        openLearn();
        importPgn(std::string(c.tags) + "\n1. e4 {3 2-0-1 10} 1... e5 {2 0-0-2 -10} *\n");
        const Raw e5 = raw(findPath({"e2e4", "e7e5"}));
        EXPECT_EQ(raw(1).w, 2) << c.tags;
        EXPECT_EQ(raw(1).l, 1) << c.tags;
        EXPECT_EQ(e5.w, c.e5w) << c.tags;
        EXPECT_EQ(e5.l, c.e5l) << c.tags;
    }
}

// --- The Polyglot book --------------------------------------------------------------------------

// The keys the format publishes for these positions: castling rights lost, en passant files that
// count only when a pawn can take, the side to move.
TEST_F(LearnTest, PolyglotKeysAreThoseTheFormatPublishes) {
    struct KeyCase {
        std::initializer_list<const char*> moves;
        std::uint64_t key;
    };
    const KeyCase cases[] = {
        {{}, 0x463b96181691fc9c},
        {{"e2e4"}, 0x823c9b50fd114196},
        {{"e2e4", "d7d5"}, 0x0756b94461c50fb0},
        {{"e2e4", "d7d5", "e4e5"}, 0x662fafb965db29d4},
        {{"e2e4", "d7d5", "e4e5", "f7f5"}, 0x22a48b5a8e47ff78},
        {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2"}, 0x652a607ca3f242c1},
        {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2", "e8f7"}, 0x00fdd303c946bdd9},
        {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4"}, 0x3c8123ea7b067637},
        {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4", "b4c3", "a1a3"}, 0x5c3f9b829b279560},
    };
    for (const KeyCase& c : cases) {
        newGame();
        ASSERT_TRUE(playMoves(c.moves));
        EXPECT_EQ(polyglotKey(), c.key) << "after " << c.moves.size() << " plies";
    }
}

// Moves as the format codes them: to square, from square, promotion piece; castling as the king
// taking its own rook.
TEST_F(LearnTest, PolyglotMovesCodeCastlingAsTheKingTakingItsRook) {
    struct MoveCase {
        const char* fen;
        const char* move;
        std::uint8_t flags;
        const char* coded;  // the squares the book writes, from and to
        std::int32_t promotion;
    };
    constexpr const char* castles = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    constexpr const char* castlesBlack = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
    constexpr const char* promotes = "8/P6k/8/8/8/8/7p/K7 w - - 0 1";
    constexpr const char* promotesBlack = "8/P6k/8/8/8/8/7p/K7 b - - 0 1";
    const MoveCase cases[] = {
        {startFen, "e2e4", 0, "e2e4", 0},
        {castles, "e1g1", 0, "e1h1", 0},
        {castles, "e1c1", 0, "e1a1", 0},
        {castlesBlack, "e8g8", 0, "e8h8", 0},
        {castlesBlack, "e8c8", 0, "e8a8", 0},
        {castles, "e1f1", 0, "e1f1", 0},
        {promotes, "a7a8", promoKnight, "a7a8", 1},
        {promotes, "a7a8", promoBishop, "a7a8", 2},
        {promotesBlack, "h2h1", promoRook, "h2h1", 3},
        {promotesBlack, "h2h1", 0, "h2h1", 4},  // a queen: no flag, as the tree stores it
    };
    for (const MoveCase& c : cases) {
        setUp(c.fen);
        const Move m{static_cast<std::uint8_t>(sq(c.move)),
                     static_cast<std::uint8_t>(sq(c.move + 2)), 0, c.flags, 0};
        const std::int32_t code = sq(c.coded + 2) | sq(c.coded) << 6 | c.promotion << 12;
        EXPECT_EQ(polyglotMove(m), code) << c.fen << " " << c.move;
    }
}

namespace {

struct BookRead {
    std::uint64_t key;
    std::uint16_t move, weight;
    std::uint32_t learn;
};

// A book file's entries, read byte by byte as the format lays them out (big-endian).
std::vector<BookRead> readBook(const char* path) {
    const std::vector<std::uint8_t> bytes = fileBytes(path);
    EXPECT_EQ(bytes.size() % 16, 0u);
    std::vector<BookRead> out;
    auto be = [&bytes](std::size_t at, std::int32_t n) {
        std::uint64_t v = 0;
        for (std::int32_t i = 0; i < n; ++i) v = v << 8 | bytes[at + i];
        return v;
    };
    for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16)
        out.push_back({be(at, 8), static_cast<std::uint16_t>(be(at + 8, 2)),
                       static_cast<std::uint16_t>(be(at + 10, 2)),
                       static_cast<std::uint32_t>(be(at + 12, 4))});
    return out;
}

std::uint64_t keyAfter(std::initializer_list<const char*> moves) {
    newGame();
    EXPECT_TRUE(playMoves(moves));
    const std::uint64_t key = polyglotKey();
    newGame();
    return key;
}

// The entries of one key, in file order, as "move:weight" (move as the format codes it).
std::string entriesOf(const std::vector<BookRead>& book, std::uint64_t key) {
    std::string out;
    for (const BookRead& e : book)
        if (e.key == key)
            out +=
                (out.empty() ? "" : " ") + std::to_string(e.move) + ":" + std::to_string(e.weight);
    return out;
}

std::string coded(const char* move) { return std::to_string(sq(move + 2) | sq(move) << 6); }

}  // namespace

// The book holds each position of the tree once, sorted by key and best first within it; moves of
// a position reached in two orders are added up; a weight is the half-points the move brought
// its mover; only the plies asked for are written.
TEST_F(LearnTest, ABookExportHoldsTheTreesMovesSortedAndMerged) {
    openLearn();
    learnPlayed({"g1f3", "d7d5", "d2d4", "g8f6"}, 2, 3);                          // black won
    learnPlayed({"d2d4", "d7d5", "g1f3", "g8f6"}, 3, 3);                          // drawn
    learnPlayed({"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5", "e1g1"}, 1, 3);  // white won
    std::int32_t result = 0;
    EXPECT_EQ(exportCaptured("book.bin", 20, &result), "");
    ASSERT_EQ(result, 1);
    const std::vector<BookRead> book = readBook("book.bin");
    for (std::size_t i = 1; i < book.size(); ++i) {
        ASSERT_LE(book[i - 1].key, book[i].key) << i;
        if (book[i - 1].key == book[i].key) ASSERT_GE(book[i - 1].weight, book[i].weight) << i;
    }
    for (const BookRead& e : book) EXPECT_EQ(e.learn, 0u);
    EXPECT_EQ(entriesOf(book, 0x463b96181691fc9c),
              coded("e2e4") + ":2 " + coded("d2d4") + ":1 " + coded("g1f3") + ":0");
    EXPECT_EQ(entriesOf(book, keyAfter({"g1f3", "d7d5", "d2d4"})), coded("g8f6") + ":3");
    EXPECT_EQ(entriesOf(book, keyAfter({"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5"})),
              std::to_string(sq("h1") | sq("e1") << 6) + ":2");
    EXPECT_EQ(book.size(), 14u);  // 15 moves, two of them one entry

    EXPECT_EQ(exportCaptured("short.bin", 2, &result), "");
    EXPECT_EQ(readBook("short.bin").size(), 6u);  // the first moves and their replies
    EXPECT_TRUE(consistent());
}

// A tree whose moves do not fit the book's room is refused with its reason, and the target is
// left as it was; fewer plies of it can be written.
TEST_F(LearnTest, ABookTooLargeForItsRoomIsRefused) {
    // Every legal line four plies deep (206,603 records), and five-ply lines until the tree holds
    // more moves than a book can gather; written as the file lays them out, one won game each.
    constexpr std::int32_t wanted = (1 << 20) + 1000;
    std::vector<std::uint8_t> bytes(2 * learnRecordSize, 0);
    auto put = [&bytes](std::int64_t n, std::int32_t at, std::int32_t v) {
        for (std::int32_t i = 0; i < 4; ++i)
            bytes[n * learnRecordSize + at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::int32_t next = 1;
    // The chain of the position's legal moves, with their children depth - 1 plies deep.
    std::function<std::int32_t(std::int32_t)> build = [&](std::int32_t depth) -> std::int32_t {
        genMoves();
        buildMoveList(curPly->moveStart, 0);
        std::vector<Move> legal;
        for (const Move* m = curPly->moveStart; m < (curPly + 1)->moveStart; ++m)
            if (isLegal(m)) legal.push_back(*m);
        std::int32_t first = 0, last = 0;
        for (Move m : legal) {
            if (depth == 1 && next > wanted) break;
            const std::int32_t n = next++;
            bytes.resize(static_cast<std::size_t>(next) * learnRecordSize, 0);
            bytes[std::size_t{learnRecordSize} * n + 8] = m.fs;
            bytes[std::size_t{learnRecordSize} * n + 9] = m.ts;
            bytes[std::size_t{learnRecordSize} * n + 10] = m.t;
            put(n, 16, 1);
            if (last != 0) put(last, 0, n);
            else first = n;
            last = n;
            if (depth == 1) continue;
            makeMove(&m);
            put(n, 4, build(depth - 1));
            takeBack();
        }
        return first;
    };
    newGame();
    build(5);
    ASSERT_GT(next, wanted);
    // The header: every record below next handed out, the rest a free list to the file's end.
    const std::int64_t blocks = (next + learnBlockRecords) / learnBlockRecords;
    const std::int64_t records = blocks * learnBlockRecords;
    bytes.resize(static_cast<std::size_t>(records * learnRecordSize), 0);
    for (std::int64_t n = next; n + 1 < records; ++n) put(n, 0, static_cast<std::int32_t>(n + 1));
    put(0, 0, next);
    put(0, 4, next - 2);
    put(0, 24, static_cast<std::int32_t>(blocks));
    putBytes("learn.dat", bytes);
    ASSERT_EQ(openLearn(), learnOpened);
    ASSERT_TRUE(consistent());

    writeFile("book.bin", "old");
    std::int32_t result = 1;
    EXPECT_EQ(exportCaptured("book.bin", 20, &result),
              "Error (book too large): more than 1048576 moves in 20 plies\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(textOf("book.bin"), "old");
    EXPECT_EQ(ply, 0);
    EXPECT_EQ(exportCaptured("book.bin", 3, &result), "");
    EXPECT_EQ(readBook("book.bin").size(), 20u + 400u + 8902u);
}

// --- The opponent's own tree ------------------------------------------------------------------

// A name becomes part of a file name: nothing of it may lead out of the working directory, and
// one name always gives one file.
TEST_F(LearnTest, OpponentNamesBecomeSafeFileNames) {
    const struct {
        const char* name;
        const char* slug;
    } cases[] = {
        {"Stockfish 16", "stockfish_16"},
        {"  BOT  Leela-Chess_Zero  ", "bot_leela-chess_zero"},
        {"../../etc/passwd", "etc_passwd"},
        {"/tmp/x\\y", "tmp_x_y"},
        {"..", ""},
        {"", ""},
        {"\xc3\x91"
         "and\xc3\xba 2",
         "and_2"},  // letters beyond ASCII are dropped
        {"a2345678901234567890123456789012345", "a2345678901234567890123456789012"},
    };
    for (const auto& c : cases) {
        char slug[opponentSlugSize];
        EXPECT_EQ(reduceOpponentName(c.name, slug), static_cast<std::int32_t>(std::strlen(c.slug)));
        EXPECT_STREQ(slug, c.slug) << c.name;
    }
    // A title before an xboard name is not part of it: UCI_Opponent gives it apart.
    const struct {
        const char* name;
        const char* slug;
    } named[] = {
        {"BOT Peer 2", "peer_2"}, {" GM  Someone", "someone"},    {"BOT", "bot"},
        {"BOT ", "bot"},          {"BOTVINNIK 1", "botvinnik_1"}, {"Bot Peer", "bot_peer"},
    };
    for (const auto& n : named) {
        nameOpponent(n.name);
        EXPECT_STREQ(opponentSlug, n.slug) << n.name;
    }
    // xboard says "computer" before "name" (python-chess after it): the name leaves the mark be,
    // a new game clears it; UCI says both at once
    markOpponentComputer(false);
    markOpponentComputer(true);
    nameOpponent("Fairy-Max 5.0b");
    EXPECT_STREQ(opponentSlug, "fairy-max_5_0b");
    EXPECT_TRUE(opponentComputer) << "computer, then name";
    markOpponentComputer(false);
    nameOpponent("Peer");
    EXPECT_FALSE(opponentComputer) << "a new game, no computer yet";
    markOpponentComputer(true);
    EXPECT_TRUE(opponentComputer) << "name, then computer";
    setOpponent("Other", false);
    EXPECT_FALSE(opponentComputer);
    setOpponent("../..", true);
    ASSERT_TRUE(opponentComputer);
    useBook = bookModeOpponent;
    EXPECT_FALSE(enterOpponentTree(true)) << "nobody named";
}

namespace {

Move bookMoveIn(std::int32_t mode) {
    useBook = mode;
    clearSearchTables();
    rootPly = 0;
    const Move m = bookMove();
    takeBackAll();
    return m;
}

MoveWord wordOfMove(const Move& m) { return m.t == emptyType ? 0u : packMove(m) & 0xffff; }

}  // namespace

// Only a computer in book mode 7 gets a tree, made at its first game; it holds a game's opening
// alone, and learn.dat goes on as before while it is in use.
TEST_F(LearnTest, AnOpponentsTreeIsMadeForAComputerInModeSevenOnly) {
    openLearn();
    const std::int64_t records = learnFileRecords;
    useBook = bookModeOpponent;
    setOpponent("Peer", false);
    EXPECT_FALSE(enterOpponentTree(true)) << "a human";
    setOpponent("Peer", true);
    useBook = bookModeBacked;
    EXPECT_FALSE(enterOpponentTree(true)) << "mode 6";
    useBook = bookModeOpponent;
    EXPECT_FALSE(enterOpponentTree(false)) << "not made before its first game";
    EXPECT_EQ(fileSize("learn-peer.dat"), -1);
    std::vector<const char*> moves;
    for (std::int32_t i = 0; i < 60; ++i) moves.push_back(i % 4 < 2 ? "g1f3" : "f3g1");
    ASSERT_TRUE(enterOpponentTree(true));
    EXPECT_TRUE(opponentTreeInUse());
    learnMoves(moves.data(), moves.size(), 1);
    leaveOpponentTree();
    EXPECT_EQ(learnFileRecords, records);
    EXPECT_EQ(raw(1).w, 0) << "learn.dat untouched";
    const std::vector<std::uint8_t> bytes = fileBytes("learn-peer.dat");
    std::int32_t depth = 0;
    for (std::int32_t n = raw(bytes, 1).sib; n != 0; n = raw(bytes, n).chd) ++depth;
    EXPECT_EQ(depth, opponentPlyLimit);
    EXPECT_EQ(raw(bytes, raw(bytes, 1).sib).w, 1);
    ASSERT_TRUE(enterOpponentTree(false)) << "found again";
    leaveOpponentTree();
    // deleted under the engine: gone until the next game against it makes it anew
    std::remove("learn-peer.dat");
    EXPECT_FALSE(enterOpponentTree(false));
    ASSERT_TRUE(enterOpponentTree(true));
    leaveOpponentTree();
    EXPECT_EQ(raw(fileBytes("learn-peer.dat"), 1).sib, 0) << "a new tree";
    // a file of that name that is no learn file is left alone and gives no tree
    writeFile("learn-junk.dat", "not a learn file");
    setOpponent("junk", true);
    EXPECT_FALSE(enterOpponentTree(true));
    EXPECT_EQ(fileSize("learn-junk.dat"), 16);
    useBook = bookModeScores;
}

// learn.dat may learn a game that an opponent's tree cannot: the error line names the tree that
// failed, not learn.dat.
TEST_F(LearnTest, AnOpponentsTreeThatFailsIsNamedInTheError) {
    openLearn();
    useBook = bookModeOpponent;
    setOpponent("Peer", true);
    ASSERT_TRUE(enterOpponentTree(true));
    ASSERT_EQ(truncate("learn-peer.dat", 100), 0);
    std::int32_t status = storeLearned;
    EXPECT_EQ(storeCaptured({{"g1f3", 3, 20}}, &status),
              "Error (learn-peer.dat is not a learn file): game not learned into learn-peer.dat\n");
    EXPECT_EQ(status, storeBusy);
    leaveOpponentTree();
    EXPECT_EQ(storeCaptured({{"g1f3", 3, 20}}, &status), "") << "learn.dat learns it";
    EXPECT_EQ(status, storeLearned);
    useBook = bookModeScores;
}

// A move replayed from the opponent's tree is shown with that tree's reply, the one this opponent
// made; the shared tree's choice keeps the shared tree's, also against the same opponent once
// its tree no longer replays.
TEST_F(LearnTest, AnOpponentsBookMoveIsShownFromItsTree) {
    openLearn();
    for (std::int32_t i = 0; i < 3; ++i) learnPlayed({"d2d4", "d7d5"}, 1, 4);
    for (std::int32_t i = 0; i < 2; ++i) learnPlayed({"e2e4", "e7e5"}, 2, 4);
    setOpponent("Peer", true);
    useBook = bookModeOpponent;
    ASSERT_TRUE(enterOpponentTree(true));
    learnPlayed({"e2e4", "c7c5"}, 1, 4);
    leaveOpponentTree();
    Move m = bookMoveIn(bookModeOpponent);
    ASSERT_EQ(wordOfMove(m), wordOf("e2e4"));
    EXPECT_EQ(wordOfMove(bookLine(m).reply), wordOf("c7c5"));
    EXPECT_FALSE(opponentTreeInUse());
    ASSERT_TRUE(enterOpponentTree(false));
    for (std::int32_t i = 0; i < 2; ++i) learnPlayed({"e2e4", "c7c5"}, 2, 4);
    leaveOpponentTree();
    m = bookMoveIn(bookModeOpponent);
    ASSERT_EQ(wordOfMove(m), wordOf("d2d4"));
    EXPECT_EQ(wordOfMove(bookLine(m).reply), wordOf("d7d5"));
    useBook = bookModeScores;
    closeLearn();
    std::remove("learn.dat");
    std::remove("learn-peer.dat");
}

// Mode 7 replays what won against this opponent before the shared tree's choice, and does not
// replay the shared choice where it did badly against it; without an opponent's tree (nobody
// named, a human, or no game yet) it chooses exactly as mode 6.
TEST_F(LearnTest, AnOpponentsTreeReplaysAndVetoesBeforeTheSharedTree) {
    struct Case {
        const char* what;
        const char* line;               // learned into the opponent's tree; nullptr: no tree
        std::int32_t won, lost, drawn;  // its games there, white's view
        const char* chosen;             // mode 7's move; nullptr: none, d4 planted as refuted
    };
    const Case cases[] = {
        {"no tree: the shared choice", nullptr, 0, 0, 0, "d2d4"},
        {"won once here: replayed", "e2e4", 1, 0, 0, "e2e4"},
        {"lost once here: nothing to replay", "e2e4", 0, 1, 0, "d2d4"},
        {"the shared choice lost 3 of 3 here", "d2d4", 0, 3, 0, nullptr},
        {"lost 2 of 2: too few to judge", "d2d4", 0, 2, 0, "d2d4"},
        {"a draw and 2 losses, 0.17", "d2d4", 0, 2, 1, nullptr},
        {"2 draws and 2 losses, 0.25", "d2d4", 0, 2, 2, nullptr},
        {"a win and 2 losses, 0.33", "d2d4", 1, 2, 0, "d2d4"},
    };
    for (const Case& c : cases) {
        openLearn();
        for (std::int32_t i = 0; i < 3; ++i) learnMoves({"d2d4", "d7d5"}, 1);
        learnMoves({"e2e4", "e7e5"}, 2);
        ASSERT_EQ(wordOfMove(bookMoveIn(bookModeBacked)), wordOf("d2d4")) << c.what;
        setOpponent("Peer", true);
        useBook = bookModeOpponent;
        if (c.line != nullptr) {
            const char* moves[2] = {c.line, c.line[0] == 'e' ? "e7e5" : "d7d5"};
            ASSERT_TRUE(enterOpponentTree(true));
            const std::int32_t counts[3] = {c.won, c.lost, c.drawn};
            for (std::int32_t kind = 1; kind <= 3; ++kind)
                for (std::int32_t i = 0; i < counts[kind - 1]; ++i) learnMoves(moves, 2, kind);
            leaveOpponentTree();
        }
        EXPECT_EQ(wordOfMove(bookMoveIn(bookModeOpponent)), c.chosen ? wordOf(c.chosen) : 0u)
            << c.what;
        ASSERT_TRUE(playMoves({"d2d4"}));
        HashEntry e;
        if (c.chosen == nullptr) {
            ASSERT_NE(hashProbe(&e), nullptr) << c.what;
            EXPECT_GE(e.score, 300) << c.what << ": black to move, the mover's loss";
            EXPECT_EQ(e.bound, boundExact) << c.what;
        }
        takeBackAll();
        // Nobody named and a human opponent: mode 6's choice, whatever the tree holds.
        setOpponent(nullptr, false);
        EXPECT_EQ(wordOfMove(bookMoveIn(bookModeOpponent)), wordOf("d2d4")) << c.what;
        setOpponent("Peer", false);
        EXPECT_EQ(wordOfMove(bookMoveIn(bookModeOpponent)), wordOf("d2d4")) << c.what;
        useBook = bookModeScores;
        closeLearn();
        std::remove("learn.dat");
        std::remove("learn-peer.dat");
    }
}
