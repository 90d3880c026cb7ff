// tests/fuzz/command_fuzz.cpp: any bytes as the engine's standard input, run through the command
// loop as the main program runs it, with thinking held to two plies.
//
// The input goes into a pipe on file descriptor 0 followed by a terminator line and "quit". The
// pipe's write end stays open, so the engine never sees the end of its input (which it would
// remember for good) and a search is always broken off by the waiting bytes. Whatever
// an early "quit" in the input leaves unread is drained before the next input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "protocol/protocol.h"
#include "search/search.h"

namespace {

constexpr char terminator[] = "\nzobu-fuzz-end\nquit\n";
constexpr std::size_t inputLimit = 60000;  // stays below the pipe's capacity with the terminator
constexpr std::int32_t depthCap = 2;       // no input may make a think deeper than this
constexpr std::int32_t passLimit = 20000;  // main-loop passes per input

int pipeWrite = -1;  // write end of the pipe on fd 0

void holdDepth() {
    if (limits.depth > depthCap) limits.depth = depthCap;
}

bool wordIs(const char* p, const char* end, const char* name) {
    std::size_t n = std::strlen(name);
    if (static_cast<std::size_t>(end - p) < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if ((p[i] | 0x20) != name[i]) return false;
    return p + n == end || p[n] == ' ' || p[n] == '\t' || p[n] == '\n' || p[n] == '\r';
}

// "bench" and a deep "perft" run for minutes whatever the depth limit: turn bench into an unknown
// word and every perft into "perft 2". "hard" becomes "easy": a ponder search ignores the depth
// limit and runs until its first input poll, 65536 nodes later, which would slow the fuzzing ten
// times over (the xboard soak games ponder instead). Lines are cut as the engine reads them, in
// pieces of at most 255 characters.
void tameSlowCommands(char* text, std::size_t size) {
    char* end = text + size;
    for (char* line = text; line < end;) {
        char* stop = line;
        while (stop < end && stop - line < lineBufferSize - 1 && *stop != '\n') ++stop;
        if (stop < end && *stop == '\n') ++stop;
        char* p = line;
        while (p < stop && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
        if (wordIs(p, stop, "bench")) *p = 'x';
        if (wordIs(p, stop, "hard")) std::memcpy(p, "easy", 4);
        if (wordIs(p, stop, "perft")) {
            for (char* q = p + 5; q < stop && *q != '\n'; ++q) *q = ' ';
            if (p + 6 < stop && p[6] != '\n') p[6] = '2';
        }
        line = stop;
    }
}

// Read and drop what an early quit left in the pipe, up to and including our own quit line.
void drain() {
    char line[lineBufferSize];
    bool endSeenHere = false;
    while (inputWaiting() && readLineRaw(line, lineBufferSize)) {
        if (std::strcmp(line, "zobu-fuzz-end\n") == 0) endSeenHere = true;
        if (endSeenHere && std::strcmp(line, "quit\n") == 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    startClock();
    startUpTablesAndKeys();
    installReports();
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    dup2(ends[0], 0);
    close(ends[0]);
    pipeWrite = ends[1];
    newGame();
    fuzz::freshLearnFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char text[inputLimit];
    if (size > inputLimit) return -1;
    std::memcpy(text, data, size);
    tameSlowCommands(text, size);
    if (write(pipeWrite, text, size) != static_cast<ssize_t>(size)) std::abort();
    if (write(pipeWrite, terminator, sizeof terminator - 1) != sizeof terminator - 1) std::abort();

    // The state a fresh program has after start-up; quit closed the learn file last time.
    if (learnFile == nullptr) openLearn();
    if (fuzz::fileSize("learn.dat") > 2 * 280000) fuzz::freshLearnFile();
    xboardMode = 0;
    newGame();
    running = 1;
    for (std::int32_t pass = 0; running && pass < passLimit; ++pass) {
        holdDepth();
        if (engineToMove) engineThink();
        getCommand();
        holdDepth();
    }
    if (running) {
        fuzz::report("the command loop did not reach the quit line\n");
        std::abort();
    }
    drain();
    if (!stateOk()) {
        fuzz::report("the position is not consistent after the commands\n");
        std::abort();
    }
    fuzz::requireConsistentLearnFile("the commands");
    return 0;
}
