// learn/learnfile.cpp: the learn file learn.dat: creation, records by number, allocation, the lock,
// the switches and the marks that keep a walk of a damaged tree from going round in circles.
#include "learn/learn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

std::int32_t learnOn = 0;
std::int32_t useBook = 0;
std::int32_t savedUseBook = 0;

std::FILE* learnFile = nullptr;
std::int64_t learnFileRecords = 0;
std::int64_t learnRecordsAdded = 0;
std::int32_t learnWriteError = 0;
std::int64_t learnRecordReads = 0;
LearnRecord learnBuffer;

namespace {

using RecordBytes = std::array<std::uint8_t, learnRecordSize>;

constexpr std::int64_t blockBytes = std::int64_t{learnRecordSize} * learnBlockRecords;
constexpr std::int32_t runRecords = 1000;  // free records put together for one write
constexpr long lockPollNs = 10000000;      // pause between two tries for a busy lock, ns

std::array<std::uint8_t, runRecords * learnRecordSize> runBytes;  // a stretch of a free run
std::uint64_t walkMarks[walkMarkRecords / 64];  // bit n: record n seen by the current walk
std::int64_t walkMarked = 0;                    // records the current walk can mark
bool building = false;  // the open file is a new one, ours alone until it is named learn.dat
const char* treeName = learnFileName;  // the name of the tree in use: learn.dat or an opponent's

// An opponent's tree stands in for learn.dat while it is in use, so that every tree function
// works on it unchanged; learn.dat's stream and size wait here meanwhile. Its stream is made once
// at start-up, on /dev/null, and each opponent's file is put under that stream's descriptor:
// meeting a new opponent allocates nothing.
struct ParkedTree {
    std::FILE* file;
    std::int64_t records;
};
ParkedTree parked{nullptr, 0};
bool opponentTreeIn = false;          // the opponent's tree is the one in use
std::FILE* opponentStream = nullptr;  // its stream; nullptr: it could not be made
bool opponentAttached = false;        // the stream holds the file named opponentName
char opponentName[opponentFileNameSize] = "";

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

int learnFd() { return fileno(learnFile); }

// Write bytes at an offset, all or nothing as far as the caller can tell; a failure is noted in
// learnWriteError (a short write means the disk is full: the next write would say so).
bool putBytes(const std::uint8_t* bytes, std::size_t size, off_t at) {
    errno = 0;
    const ssize_t done = pwrite(learnFd(), bytes, size, at);
    if (done == static_cast<ssize_t>(size)) return true;
    if (learnWriteError == 0) learnWriteError = done >= 0 || errno == 0 ? ENOSPC : errno;
    return false;
}

bool putRecord(std::int64_t n, const LearnRecord& rec) {
    const RecordBytes b = encode(rec);
    return putBytes(b.data(), b.size(), offsetOf(n));
}

// Records first .. first + count - 2 linked upward, then first + count - 1 all zero: a free list
// of count records that ends the block. Written a stretch at a time.
bool writeFreeRun(std::int64_t first, std::int64_t count) {
    const std::int64_t end = first + count;
    for (std::int64_t start = first; start < end; start += runRecords) {
        const std::int64_t stop = start + runRecords < end ? start + runRecords : end;
        LearnRecord free{};
        for (std::int64_t n = start; n < stop; ++n) {
            free.sib = n + 1 < end ? static_cast<std::int32_t>(n + 1) : 0;
            const RecordBytes b = encode(free);
            std::memcpy(runBytes.data() + (n - start) * learnRecordSize, b.data(), b.size());
        }
        const auto size = static_cast<std::size_t>((stop - start) * learnRecordSize);
        if (!putBytes(runBytes.data(), size, offsetOf(start))) return false;
    }
    return true;
}

// Every field after the sib link is zero: what a record on the free list looks like.
bool blankBeyondSib(const LearnRecord& r) {
    return r.chd == 0 && r.fs == 0 && r.ts == 0 && r.t == 0 && r.f == 0 && r.depth == 0 &&
           r.s == 0 && r.score == 0 && r.w == 0 && r.l == 0 && r.draws == 0;
}

// Record n straight from the file, whatever the record count says; false when it is not there.
bool rawRecord(int fd, std::int64_t n, LearnRecord* rec) {
    RecordBytes b{};
    if (pread(fd, b.data(), b.size(), offsetOf(n)) != static_cast<ssize_t>(b.size())) return false;
    *rec = decode(b);
    return true;
}

// The records the header counts, as far as the file holds them: only those are used. Blocks
// behind them are a growth that never finished, and unused.
std::int64_t countedRecords() {
    struct stat st;
    LearnRecord header;
    if (fstat(learnFd(), &st) != 0 || !rawRecord(learnFd(), 0, &header)) return 0;
    const std::int64_t inFile = static_cast<std::int64_t>(st.st_size) / learnRecordSize;
    const std::int64_t counted = std::int64_t{header.draws} * learnBlockRecords;
    return counted < 0 ? 0 : counted < inFile ? counted : inFile;
}

// What the engine itself writes: a regular file of whole blocks whose header counts some of them,
// with switch bytes of 0 or 1, a free list that starts inside the counted blocks and a first move.
// Anything else was not written by us, and we never write it.
bool isLearnFile(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::int64_t size = st.st_size;
    LearnRecord header, first;
    if (size < blockBytes || size % blockBytes != 0) return false;
    if (!rawRecord(fd, 0, &header) || !rawRecord(fd, 1, &first)) return false;
    const std::int64_t counted = std::int64_t{header.draws} * learnBlockRecords;
    return header.draws >= 1 && counted <= size / learnRecordSize && header.t <= 1 &&
           header.f <= 1 && header.sib >= 2 && header.sib < counted && first.fs < 64 &&
           first.ts < 64 && first.fs != first.ts;
}

// The stream of the tree in use given up: the opponent's stream stays for the next file.
void dropStream() {
    if (learnFile != nullptr && !opponentTreeIn) std::fclose(learnFile);
    learnFile = nullptr;
}

void noLearnFile(const char* message) {
    dropStream();
    learnFileRecords = 0;
    learnOn = useBook = savedUseBook = 0;
    if (message != nullptr) learnReport("%s: playing without learning and book", message);
}

// The file's first block: the header, the first move e2-e4 and the free list.
bool writeFirstBlock() {
    // The header: the free list starts at record 2, one block, learning and book on.
    // clang-format off
    const LearnRecord header{.sib = 2, .chd = 0, .fs = 0, .ts = 0, .t = 0, .f = 0, .depth = 0,
                             .s = 0, .score = 0, .w = 0, .l = 0, .draws = 1};
    // clang-format on
    // The tree's first record: e2-e4 (squares 12 and 28), never played yet.
    // clang-format off
    const LearnRecord first{.sib = 0, .chd = 0, .fs = 12, .ts = 28, .t = 0, .f = 0, .depth = 0,
                            .s = 0, .score = 0, .w = 0, .l = 0, .draws = 0};
    // clang-format on
    return ftruncate(learnFd(), blockBytes) == 0 && putRecord(0, header) && putRecord(1, first) &&
           writeFreeRun(2, learnBlockRecords - 2);
}

// An unbuffered stream on fd, which it takes over (closed on failure): the opponent's stream with
// fd put under it, else a new one.
std::FILE* streamOn(int fd) {
    if (opponentTreeIn) {
        const bool moved = dup2(fd, fileno(opponentStream)) >= 0;
        close(fd);
        return moved ? opponentStream : nullptr;
    }
    std::FILE* f = fdopen(fd, "r+b");
    if (f == nullptr) {
        close(fd);
        return nullptr;
    }
    // Unbuffered: another engine may write the same file, and every record read must see it.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// A file of our own to build the new learn.dat in: unnamed where the file system allows it (so
// that nothing is left behind when we are killed), else under a name of this process.
int openScratch(char* name, std::size_t size) {
    name[0] = '\0';
    const int fd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::snprintf(name, size, "%s.new.%ld", treeName, static_cast<long>(getpid()));
    return open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// Give the finished scratch file the name learn.dat, unless another engine has given one first.
bool publish(const char* name) {
    if (name[0] != '\0') {
        const bool done = link(name, treeName) == 0;
        const int error = errno;
        unlink(name);
        errno = error;
        return done;
    }
    // An unnamed file is linked through /proc, or (with the privilege for it) directly.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", learnFd());
    if (linkat(AT_FDCWD, path, AT_FDCWD, treeName, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    return linkat(learnFd(), "", AT_FDCWD, treeName, AT_EMPTY_PATH) == 0;
}

constexpr std::int32_t createFailed = 0;   // no file could be made
constexpr std::int32_t createDone = 1;     // learn.dat is ours, open
constexpr std::int32_t createLost = 2;     // another engine made learn.dat meanwhile
constexpr std::int32_t createStopped = 3;  // the import was stopped: no file, try again next run

// A new learn.dat, made whole (with BaseLine.pgn's games when asked) before anybody can see it:
// another engine finds either no file or a finished one, and an existing file is never touched.
std::int32_t createLearnFile(bool baseLine, bool pollInput) {
    char name[64];
    const int fd = openScratch(name, sizeof name);
    if (fd < 0) return createFailed;
    learnFile = streamOn(fd);
    if (learnFile == nullptr) {
        if (name[0] != '\0') unlink(name);
        return createFailed;
    }
    learnFileRecords = learnBlockRecords;
    learnWriteError = 0;
    std::int32_t made = writeFirstBlock() ? createDone : createFailed;
    building = true;
    if (made == createDone && baseLine && importBaseLine(pollInput) == mergeStopped)
        made = createStopped;
    building = false;
    if (made == createDone && !publish(name)) made = errno == EEXIST ? createLost : createFailed;
    if (made != createDone) {
        if (name[0] != '\0') unlink(name);
        dropStream();
        learnFileRecords = 0;
    }
    return made;
}

// The result of opening an existing learn.dat: one of the learn* values, or noFile.
constexpr std::int32_t noFile = -1;

std::int32_t openExisting() {
    learnFile = std::fopen(learnFileName, "r+b");
    if (learnFile == nullptr) {
        if (errno == ENOENT) return noFile;
        noLearnFile("Cannot open learn.dat");
        return learnMissing;
    }
    // Unbuffered: another engine may write the same file, and every record read must see it.
    std::setvbuf(learnFile, nullptr, _IONBF, 0);
    if (!isLearnFile(learnFd())) {
        noLearnFile("learn.dat is not a learn file");
        return learnForeign;
    }
    learnFileRecords = countedRecords();
    return learnOpened;
}

std::int32_t openOrCreate(bool baseLine, bool pollInput) {
    if (learnFile != nullptr) closeLearn();
    if (opponentStream == nullptr) opponentStream = std::fopen("/dev/null", "rb");
    std::int32_t opened = noFile;
    // Twice at most: when another engine creates the file while we do, we open theirs.
    for (std::int32_t attempt = 0; attempt < 2 && opened == noFile; ++attempt) {
        opened = openExisting();
        if (opened != noFile) break;
        const std::int32_t made = createLearnFile(baseLine, pollInput);
        if (made == createDone) opened = learnCreated;
        if (made == createStopped) {
            noLearnFile(nullptr);  // the run ends; the next one imports again
            return learnMissing;
        }
        if (made == createFailed) break;
    }
    if (learnFile == nullptr) {
        if (opened == noFile) noLearnFile("Cannot open learn.dat");
        return opened == noFile ? learnMissing : opened;
    }
    readRecord(0, &learnBuffer);
    learnOn = learnBuffer.t == 0 ? 1 : 0;
    useBook = learnBuffer.f == 0 ? bookModeDefault : bookModeOff;
    savedUseBook = useBook;
    return opened;
}

// Grow the file by one block behind the last record n of the header's blocks, which must be the
// end of the free list. The block is written in full before the header counts it, so the file is
// sound at every moment: a stop or a failure in between leaves a block nobody uses, which the next
// growth writes again. Refused when the file is shorter than the header says.
bool growFile(LearnRecord& header, std::int32_t n) {
    const std::int64_t records = std::int64_t{header.draws} * learnBlockRecords;
    const std::int64_t grown = records + learnBlockRecords;
    if (n != records - 1 || learnFileRecords != records) return false;
    if (grown > std::numeric_limits<std::int32_t>::max()) return false;
    if (opponentTreeIn && grown > opponentTreeRecords) return false;
    // Sized first, so that the file is whole blocks even while the block is being written.
    if (ftruncate(learnFd(), offsetOf(grown)) != 0) {
        if (learnWriteError == 0) learnWriteError = errno;
        return false;
    }
    if (!writeFreeRun(records, learnBlockRecords)) {
        // Give the space back; should even that fail, the block stays behind unused.
        const int shrunk = ftruncate(learnFd(), offsetOf(records));
        static_cast<void>(shrunk);
        return false;
    }
    learnFileRecords = grown;
    header.draws += 1;
    return true;
}

}  // namespace

bool holdsLearnTree(int fd) { return isLearnFile(fd); }

std::int32_t openLearn() { return openOrCreate(false, false); }

std::int32_t openLearnWithBaseLine(bool pollInput) { return openOrCreate(true, pollInput); }

namespace {

// What became of learn.dat since we opened it, as seen under the lock.
constexpr std::int32_t fileKept = 0;      // the open file is still learn.dat, whole
constexpr std::int32_t fileGone = 1;      // no learn.dat any more (the user deleted it)
constexpr std::int32_t fileReplaced = 2;  // learn.dat is another file now
constexpr std::int32_t fileDamaged = 3;   // still ours, but cut short: no longer whole blocks

constexpr std::int32_t reopenLimit = 3;  // replacements followed within one lock

std::int32_t fileState() {
    struct stat named, opened;
    if (building) return fileKept;
    if (stat(treeName, &named) != 0) return fileGone;
    if (fstat(learnFd(), &opened) != 0) return fileDamaged;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return fileReplaced;
    // A learn file only ever grows: fewer records than we knew means it was cut.
    if (!isLearnFile(learnFd()) || countedRecords() < learnFileRecords) return fileDamaged;
    return fileKept;
}

// The learn.dat that replaced ours, taken in place of it on the same descriptor (the stream and
// the switches of this run stay); lockHeld, or why it could not be taken.
std::int32_t reopenLearnFile() {
    // Not blocking, so that a FIFO put there is refused rather than waited on.
    const int fd = open(treeName, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? lockGone : lockForeign;
    const bool sound = isLearnFile(fd);
    const int flags = sound ? fcntl(fd, F_GETFL) : -1;
    const bool taken =
        flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && dup2(fd, learnFd()) >= 0;
    close(fd);
    if (!sound) return lockForeign;
    if (!taken) return lockGone;
    learnFileRecords = countedRecords();
    return lockHeld;
}

// The lock on the open file, waited for until the deadline; false: another engine kept it.
bool waitForLock(std::int64_t deadline) {
    const timespec pause{0, lockPollNs};
    while (flock(learnFd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) break;  // no locks on this file system
        if (clockMs() >= deadline) return false;
        nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace

// Two engines of a match often share one working directory and so one learn.dat: every write of
// the file happens under an exclusive lock, so that their changes never interleave. A lock that
// another engine keeps for long is not waited for without end: the engine must go on answering.
// The user may delete or replace learn.dat while we run: what we write must go into the file that
// has the name now, whole, or nowhere.
std::int32_t lockLearnFile() {
    if (learnFile == nullptr) return lockGone;
    const std::int64_t deadline = clockMs() + learnLockWaitMs;
    for (std::int32_t reopened = 0;; ++reopened) {
        if (!waitForLock(deadline)) return lockBusy;
        const std::int32_t state = fileState();
        if (state == fileKept) {
            learnFileRecords = countedRecords();  // another engine may have grown the file
            return lockHeld;
        }
        flock(learnFd(), LOCK_UN);
        // A learn.dat deleted is not made again here: the next engine to start makes it, with the
        // games of BaseLine.pgn, and we take it up then.
        if (state == fileGone) return lockGone;
        if (state == fileDamaged) return lockForeign;
        if (reopened == reopenLimit) return lockBusy;  // replaced again and again meanwhile
        const std::int32_t status = reopenLearnFile();
        if (status != lockHeld) return status;
    }
}

const char* lockFailure(std::int32_t status) {
    if (status == lockBusy) return "learn file busy";
    if (status == lockGone) return "learn file gone";
    // The tree in use may be an opponent's: the line names the file it is about.
    static char foreign[opponentFileNameSize + 24];
    std::snprintf(foreign, sizeof foreign, "%s is not a learn file", treeName);
    return foreign;
}

const char* learnTreeName() { return treeName; }

void unlockLearnFile() {
    if (learnFile != nullptr) flock(learnFd(), LOCK_UN);
}

void closeLearn() {
    dropStream();
    learnFileRecords = 0;
    opponentAttached = false;  // the opponent's file is opened afresh with the next learn.dat
}

namespace {

// The opponent's existing file put under its stream; learnOpened, noFile, or why not.
std::int32_t attachOpponentFile() {
    // Not blocking, so that a FIFO put there is refused rather than waited on.
    const int fd = open(treeName, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? noFile : learnMissing;
    const int flags = fcntl(fd, F_GETFL);
    if (!isLearnFile(fd) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return learnForeign;
    }
    learnFile = streamOn(fd);
    if (learnFile == nullptr) return learnMissing;
    learnFileRecords = countedRecords();
    return learnOpened;
}

}  // namespace

bool enterOpponentTree(const char* name, bool create) {
    if (opponentStream == nullptr || opponentTreeIn || learnFile == nullptr) return false;
    if (std::strlen(name) >= sizeof opponentName) return false;
    parked = ParkedTree{learnFile, learnFileRecords};
    opponentTreeIn = true;
    if (std::strcmp(name, opponentName) != 0) {
        std::snprintf(opponentName, sizeof opponentName, "%s", name);
        opponentAttached = false;
    }
    treeName = opponentName;
    learnFile = nullptr;
    learnFileRecords = 0;
    // The file kept open is taken again while it still has the name: one deleted or replaced
    // meanwhile is looked for afresh.
    struct stat named, held;
    const bool same = stat(treeName, &named) == 0 && fstat(fileno(opponentStream), &held) == 0 &&
                      named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    if (opponentAttached && same && isLearnFile(fileno(opponentStream))) {
        learnFile = opponentStream;
        learnFileRecords = countedRecords();  // another engine may have grown it
    }
    // Twice at most, as for learn.dat: another engine may make the file while we do. A file
    // that is not a learn file is left alone, and so is its opponent.
    for (std::int32_t attempt = 0; attempt < 2 && learnFile == nullptr; ++attempt) {
        const std::int32_t opened = attachOpponentFile();
        if (opened != noFile || !create) break;
        if (createLearnFile(false, false) != createLost) break;
    }
    if (learnFile == nullptr) {
        leaveOpponentTree();
        return false;
    }
    return true;
}

void leaveOpponentTree() {
    if (!opponentTreeIn) return;
    opponentAttached = learnFile != nullptr;
    learnFile = parked.file;
    learnFileRecords = parked.records;
    treeName = learnFileName;
    opponentTreeIn = false;
}

bool opponentTreeInUse() { return opponentTreeIn; }

void readRecord(std::int32_t n, LearnRecord* rec) {
    ++learnRecordReads;
    if (learnFile == nullptr || n < 0 || n >= learnFileRecords || !rawRecord(learnFd(), n, rec))
        *rec = decode(RecordBytes{});
}

bool writeRecord(std::int32_t n, const LearnRecord* rec) {
    if (learnFile == nullptr || n < 0 || n >= learnFileRecords) return false;
    return putRecord(n, *rec);
}

void startWalk() {
    walkMarked = learnFileRecords < walkMarkRecords ? learnFileRecords : walkMarkRecords;
    std::memset(walkMarks, 0,
                static_cast<std::size_t>((walkMarked + 63) / 64) * sizeof walkMarks[0]);
}

// Records beyond what the marks cover always count as new: walks bound their steps as well.
bool firstVisit(std::int32_t n) {
    if (n < 0 || n >= walkMarked) return true;
    const std::uint64_t bit = std::uint64_t{1} << (n & 63);
    std::uint64_t& marks = walkMarks[n >> 6];
    if ((marks & bit) != 0) return false;
    marks |= bit;
    return true;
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
    if (!writeRecord(0, &header)) return 0;
    rec.sib = 0;
    if (!writeRecord(n, &rec)) return 0;
    ++learnRecordsAdded;
    return n;
}

// Only so far is the chain followed, so a loop in it costs no more than that: the count needs no
// walk marks, and a walk under way keeps its own.
std::int32_t countChildren(std::int32_t n, std::int32_t most) {
    LearnRecord rec;
    readRecord(n, &rec);
    std::int32_t count = 0;
    for (std::int32_t c = rec.chd; learnLinkOk(c) && count < most; c = rec.sib) {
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

namespace {

// A switch byte of the header, changed under the lock: the header also holds the free list,
// which another engine may be moving on, so it is read afresh and written back at once.
void storeSwitch(std::uint8_t LearnRecord::*field, std::uint8_t value, const char* command) {
    const std::int32_t lock = lockLearnFile();
    if (lock != lockHeld) {
        learnReport("Error (%s): %s kept for this run only", lockFailure(lock), command);
        return;
    }
    learnWriteError = 0;
    LearnRecord header;
    readRecord(0, &header);
    header.*field = value;
    if (!writeRecord(0, &header))
        learnReport("Error (learn file): %s kept for this run only", command);
    unlockLearnFile();
}

}  // namespace

void setLearnSwitch(std::int32_t on) {
    if (learnFile == nullptr) return;  // nothing can be learned without the file
    storeSwitch(&LearnRecord::t, on ? 0 : 1, on ? "learn_on" : "learn_off");
    learnOn = on ? 1 : 0;
}

void setBookSwitch(std::int32_t on) {
    if (learnFile == nullptr) return;  // the book is the file
    storeSwitch(&LearnRecord::f, on ? 0 : 1, on ? "book_on" : "book_off");
    useBook = on ? bookModeDefault : bookModeOff;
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
