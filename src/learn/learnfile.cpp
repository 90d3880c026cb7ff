// learn/learnfile.cpp: the learn file learn.dat: creation, records by number, allocation, switches.
#include "learn/learn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <limits>

std::int32_t learnOn = 0;
std::int32_t useBook = 0;
std::int32_t savedUseBook = 0;

std::FILE* learnFile = nullptr;
std::int64_t learnFileRecords = 0;
LearnRecord learnBuffer;

namespace {

using RecordBytes = std::array<std::uint8_t, learnRecordSize>;

constexpr const char* learnFileName = "learn.dat";
constexpr std::int64_t blockBytes = std::int64_t{learnRecordSize} * learnBlockRecords;

void put32(RecordBytes& b, std::int32_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    b[at] = static_cast<std::uint8_t>(u);
    b[at + 1] = static_cast<std::uint8_t>(u >> 8);
    b[at + 2] = static_cast<std::uint8_t>(u >> 16);
    b[at + 3] = static_cast<std::uint8_t>(u >> 24);
}

std::int32_t get32(const RecordBytes& b, std::int32_t at) {
    return static_cast<std::int32_t>(std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
                                     std::uint32_t{b[at + 2]} << 16 |
                                     std::uint32_t{b[at + 3]} << 24);
}

RecordBytes encode(const LearnRecord& r) {
    RecordBytes b{};
    put32(b, 0, r.sib);
    put32(b, 4, r.chd);
    b[8] = r.fs;
    b[9] = r.ts;
    b[10] = r.t;
    b[11] = r.f;
    b[12] = static_cast<std::uint8_t>(r.depth);
    b[13] = r.s;
    const auto score = static_cast<std::uint16_t>(r.score);
    b[14] = static_cast<std::uint8_t>(score);
    b[15] = static_cast<std::uint8_t>(score >> 8);
    put32(b, 16, r.w);
    put32(b, 20, r.l);
    put32(b, 24, r.draws);
    return b;
}

LearnRecord decode(const RecordBytes& b) {
    LearnRecord r;
    r.sib = get32(b, 0);
    r.chd = get32(b, 4);
    r.fs = b[8];
    r.ts = b[9];
    r.t = b[10];
    r.f = b[11];
    r.depth = static_cast<std::int8_t>(b[12]);
    r.s = b[13];
    r.score = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[14] | b[15] << 8));
    r.w = get32(b, 16);
    r.l = get32(b, 20);
    r.draws = get32(b, 24);
    return r;
}

// Byte offset of record n; 64-bit, so files of any record count are addressed correctly.
off_t offsetOf(std::int64_t n) { return static_cast<off_t>(n * learnRecordSize); }

// Seek and write one record without flushing; false when the file refused it.
bool putRecord(std::int64_t n, const LearnRecord& rec) {
    const RecordBytes b = encode(rec);
    return fseeko(learnFile, offsetOf(n), SEEK_SET) == 0 &&
           std::fwrite(b.data(), 1, b.size(), learnFile) == b.size();
}

// Records first .. first + count - 2 linked upward, then first + count - 1 all zero: a free list
// of count records that ends the file. Written in sequence, flushed once.
bool writeFreeRun(std::int64_t first, std::int64_t count) {
    if (fseeko(learnFile, offsetOf(first), SEEK_SET) != 0) return false;
    LearnRecord free{};
    for (std::int64_t n = first; n < first + count; ++n) {
        free.sib = n + 1 < first + count ? static_cast<std::int32_t>(n + 1) : 0;
        const RecordBytes b = encode(free);
        if (std::fwrite(b.data(), 1, b.size(), learnFile) != b.size()) return false;
    }
    return std::fflush(learnFile) == 0;
}

std::int64_t fileRecords() {
    if (fseeko(learnFile, 0, SEEK_END) != 0) return 0;
    const off_t size = ftello(learnFile);
    return size > 0 ? size / learnRecordSize : 0;
}

void noLearnFile() {
    learnFile = nullptr;
    learnFileRecords = 0;
    learnOn = useBook = savedUseBook = 0;
    std::printf("Cannot open learn.dat: playing without learning and book\n");
}

// A new learn.dat: one block with the header, the first move e2-e4 and the free list. Never
// touches an existing file (O_EXCL), so a file that merely failed to open is not overwritten.
bool createLearnFile() {
    const int fd = open(learnFileName, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    const bool sized = ftruncate(fd, blockBytes) == 0;
    close(fd);
    if (sized) learnFile = std::fopen(learnFileName, "r+b");
    if (learnFile != nullptr) std::setvbuf(learnFile, nullptr, _IONBF, 0);
    if (learnFile == nullptr) {
        unlink(learnFileName);
        return false;
    }
    learnFileRecords = learnBlockRecords;
    // The header: the free list starts at record 2, one block, learning and book on.
    const LearnRecord header{.sib = 2, .chd = 0, .fs = 0, .ts = 0, .t = 0, .f = 0, .depth = 0,
                             .s = 0, .score = 0, .w = 0, .l = 0, .draws = 1};
    // The tree's first record: e2-e4 (squares 12 and 28), never played yet.
    const LearnRecord first{.sib = 0, .chd = 0, .fs = 12, .ts = 28, .t = 0, .f = 0, .depth = 0,
                            .s = 0, .score = 0, .w = 0, .l = 0, .draws = 0};
    const bool ok = putRecord(0, header) && putRecord(1, first) &&
                    writeFreeRun(2, learnBlockRecords - 2);
    if (!ok) {
        std::fclose(learnFile);
        learnFile = nullptr;
        unlink(learnFileName);
    }
    return ok;
}

// Every field after the sib link is zero: what a record on the free list looks like.
bool blankBeyondSib(const LearnRecord& r) {
    return r.chd == 0 && r.fs == 0 && r.ts == 0 && r.t == 0 && r.f == 0 && r.depth == 0 &&
           r.s == 0 && r.score == 0 && r.w == 0 && r.l == 0 && r.draws == 0;
}

// Grow the file by one block behind the last record n of the header's blocks, which must be the
// end of the free list. The file may already hold that block: a growth stopped before the header
// was written leaves exactly that, and is simply done again. Refused when the header's block count
// describes the file in any other way, since growing such a file would write over what it holds.
bool growFile(LearnRecord& header, std::int32_t n) {
    const std::int64_t records = std::int64_t{header.draws} * learnBlockRecords;
    const std::int64_t grown = records + learnBlockRecords;
    if (n != records - 1 || (learnFileRecords != records && learnFileRecords != grown)) return false;
    if (grown > std::numeric_limits<std::int32_t>::max()) return false;
    if (std::fflush(learnFile) != 0 || ftruncate(fileno(learnFile), offsetOf(grown)) != 0)
        return false;
    learnFileRecords = grown;
    header.draws += 1;
    return writeFreeRun(n + 1, learnBlockRecords);
}

}  // namespace

std::int32_t openLearn() {
    if (learnFile != nullptr) closeLearn();
    std::int32_t opened = learnOpened;
    learnFile = std::fopen(learnFileName, "r+b");
    if (learnFile != nullptr) {
        // Unbuffered: another engine may write the same file, and every record read must see it.
        std::setvbuf(learnFile, nullptr, _IONBF, 0);
        learnFileRecords = fileRecords();
    } else {
        if (!createLearnFile()) {
            noLearnFile();
            return learnMissing;
        }
        opened = learnCreated;
    }
    readRecord(0, &learnBuffer);
    learnOn = learnBuffer.t == 0 ? 1 : 0;
    useBook = learnBuffer.f == 0 ? 1 : 0;
    savedUseBook = useBook;
    return opened;
}

// Two engines of a match often share one working directory and so one learn.dat: a game is
// learned, or a file imported, under an exclusive lock, so their allocations never interleave.
void lockLearnFile() {
    if (learnFile == nullptr) return;
    flock(fileno(learnFile), LOCK_EX);
    learnFileRecords = fileRecords();  // the other engine may have grown the file meanwhile
}

void unlockLearnFile() {
    if (learnFile != nullptr) flock(fileno(learnFile), LOCK_UN);
}

void closeLearn() {
    if (learnFile != nullptr) std::fclose(learnFile);
    learnFile = nullptr;
    learnFileRecords = 0;
}

void readRecord(std::int32_t n, LearnRecord* rec) {
    RecordBytes b{};
    if (learnFile != nullptr && n >= 0 && n < learnFileRecords &&
        fseeko(learnFile, offsetOf(n), SEEK_SET) == 0) {
        if (std::fread(b.data(), 1, b.size(), learnFile) != b.size()) b.fill(0);
    }
    *rec = decode(b);
}

void writeRecord(std::int32_t n, const LearnRecord* rec) {
    if (learnFile == nullptr || n < 0 || n >= learnFileRecords) return;
    if (putRecord(n, *rec)) std::fflush(learnFile);
}

void initRecord(LearnRecord* rec, std::int32_t sib, std::int32_t fs, std::int32_t ts,
                std::int32_t t, std::int32_t f, std::int32_t depth, std::int32_t score,
                std::int32_t w, std::int32_t l, std::int32_t draws) {
    rec->sib = sib;
    rec->chd = 0;
    rec->fs = static_cast<std::uint8_t>(fs);
    rec->ts = static_cast<std::uint8_t>(ts);
    rec->t = static_cast<std::uint8_t>(t);
    rec->f = static_cast<std::uint8_t>(f);
    rec->depth = static_cast<std::int8_t>(depth);
    rec->s = 0;
    rec->score = static_cast<std::int16_t>(score);
    rec->w = w;
    rec->l = l;
    rec->draws = draws;
}

std::int32_t allocRecord() {
    if (learnFile == nullptr) return 0;
    LearnRecord header, rec;
    readRecord(0, &header);
    const std::int32_t n = header.sib;
    // The head of the free list must be a free record inside the file; anything else means the
    // file is damaged, and handing it out would overwrite the header or the tree.
    if (n < 2 || n >= learnFileRecords) return 0;
    readRecord(n, &rec);
    if (!blankBeyondSib(rec)) return 0;
    if (rec.sib == 0) {
        if (!growFile(header, n)) return 0;
        rec.sib = n + 1;
    } else if (rec.sib <= n || rec.sib >= learnFileRecords) {
        return 0;  // the free list runs upward and stays inside the file
    }
    header.sib = rec.sib;
    header.chd = static_cast<std::int32_t>(static_cast<std::uint32_t>(header.chd) + 1);
    writeRecord(0, &header);
    rec.sib = 0;
    writeRecord(n, &rec);
    return n;
}

std::int32_t countChildren(std::int32_t n) {
    LearnRecord rec;
    readRecord(n, &rec);
    std::int32_t count = 0;
    // A sound chain holds each record once, so the file's size bounds it even when links loop.
    for (std::int32_t c = rec.chd; learnLinkOk(c) && count < learnFileRecords; c = rec.sib) {
        readRecord(c, &rec);
        ++count;
    }
    return count;
}

void printRecord(std::int32_t n) {
    if (n < 0 || n >= learnFileRecords) {
        std::printf("Error (no such record): %d\n", n);
        return;
    }
    readRecord(n, &learnBuffer);
    const LearnRecord& r = learnBuffer;
    std::printf("Record %d sib %d chd %d fs %d ts %d t %d f %d d %d s %d score %d w %d l %d d %d\n",
                n, r.sib, r.chd, static_cast<std::int8_t>(r.fs), static_cast<std::int8_t>(r.ts),
                static_cast<std::int8_t>(r.t), r.f, r.depth, r.s, r.score, r.w, r.l, r.draws);
}

void setLearnSwitch(std::int32_t on) {
    if (learnFile == nullptr) return;  // nothing can be learned without the file
    readRecord(0, &learnBuffer);
    learnBuffer.t = on ? 0 : 1;
    writeRecord(0, &learnBuffer);
    learnOn = on ? 1 : 0;
}

void setBookSwitch(std::int32_t on) {
    if (learnFile == nullptr) return;  // the book is the file
    readRecord(0, &learnBuffer);
    learnBuffer.f = on ? 0 : 1;
    writeRecord(0, &learnBuffer);
    useBook = on ? 1 : 0;
}

std::int32_t storedLearnSwitch() {
    if (learnFile == nullptr) return 0;
    LearnRecord header;
    readRecord(0, &header);
    return header.t == 0 ? 1 : 0;
}

std::int32_t storedBookSwitch() {
    if (learnFile == nullptr) return 0;
    LearnRecord header;
    readRecord(0, &header);
    return header.f == 0 ? 1 : 0;
}

void restoreLearnSwitch() {
    if (learnFile == nullptr) {
        learnOn = 0;
        return;
    }
    readRecord(0, &learnBuffer);
    learnOn = learnBuffer.t == 0 ? 1 : 0;
}
