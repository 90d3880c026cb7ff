// protocol/startup.cpp: the program run: banner, start-up with interface detection, the main loop,
// and the command-line bench.
#include "protocol/protocol.h"

#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "learn/learn.h"
#include "movegen/movegen.h"
#include "search/search.h"

namespace {

constexpr long detectionPollNs = 1000000;  // pause between two looks at the pipe, ns

void printBanner() {
    std::printf("Zobu, a chess engine by the Zobu developers\n");
    std::printf("Version 1.0, built %s\n", __DATE__);
    std::printf("Free software, without any warranty\n");
}

// An interface announces itself with "xboard" as its first line. Any other first line decides
// for the console and is kept, to be executed like every line after it; at a terminal the wait
// simply passes.
void detectInterface() {
    xboardMode = 0;
    const std::int64_t deadline = clockMs() + detectionWaitMs;
    const timespec pause{0, detectionPollNs};
    while (clockMs() < deadline) {
        if (stdinIsPipe() && inputWaiting()) {
            if (!readInputLine()) {
                if (inputEnded()) return;
                continue;  // a blank line decides nothing
            }
            if (std::strcmp(word, "xboard") == 0) {
                enterInterface(false);
            } else {
                // "uci" is answered by the command loop, in UCI mode from the start.
                if (std::strcmp(word, "uci") == 0) enterInterface(true);
                holdInputLine();
            }
            return;
        }
        nanosleep(&pause, nullptr);
    }
}

// Zobu's own BaseLine.pgn: an installed copy keeps it in share/zobu beside its bin folder, a
// build takes the one of the source tree it was built from.
const char* findShippedBaseLine() {
    static char path[PATH_MAX + 64];
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        char* slash = std::strrchr(self, '/');
        if (slash != nullptr) *slash = '\0';
        std::snprintf(path, sizeof path, "%s/../share/zobu/BaseLine.pgn", self);
        if (access(path, R_OK) == 0) return path;
    }
#ifdef ZOBU_DATA_DIR
    std::snprintf(path, sizeof path, "%s/BaseLine.pgn", ZOBU_DATA_DIR);
    if (access(path, R_OK) == 0) return path;
#endif
    return nullptr;
}

// Whether start-up will import games into a new learn file: there is none yet, and a BaseLine.pgn
// with something in it (the working directory's, else the shipped one).
bool importComing() {
    struct stat st;
    if (!baseLineWanted || access("learn.dat", F_OK) == 0) return false;
    if (lstat("BaseLine.pgn", &st) == 0) return st.st_size > 0;
    return shippedBaseLine != nullptr;
}

// The book answers first when it may: a legal book move is announced without a search, its
// expected reply the one the tree has seen most after it.
bool playBookMove() {
    if (!useBook || silentThink || engineMode == modeAnalyse || bestMoveWaits || analyseMode)
        return false;
    const Move m = bookMove();
    if (m.t == emptyType) return false;
    const BookLine line = bookLine(m);
    reportBookMove(m, line);
    moveToText(&m);
    announceMove(0);
    if (line.reply.t != emptyType) writeMoveText(&line.reply, hintText);
    return true;
}

}  // namespace

// Either leaves the move in word. Without a move to play the command loop reads a line (the one
// that stopped an analysis is held for it). The scores of the moves the engine makes are kept for
// judging a draw offer.
void engineThink() {
    beginThink();
    const bool book = playBookMove();
    if (!book) searchMove();
    const bool played = moveAnnounced && engineMode != modeSearchOnly && !uciMode;
    needInput = played ? 0 : 1;
    if (book) noteBookMove();
    if (uciMode) finishUciSearch(book ? 0 : 1);
    else if (!book && played && engineMode != modeAnalyse && !silentThink) noteOwnScore(thinkScore);
}

// Standard output was made unbuffered by runEngine before the banner, the only moment the C
// library allows it.
void initialize() {
    startUpTablesAndKeys();
    reserveHashTable();
    searchLineHook = lineDuringSearch;
    installReports();
    detectInterface();
    ply = 0;
    newGame();
}

int runEngine(int argc, char** argv) {
    startClock();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // An interface that has gone away must not kill us in the middle of a write: its closed
    // pipe shows as the end of input instead.
    std::signal(SIGPIPE, SIG_IGN);
    printBanner();
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0) {
        startUpTablesAndKeys();
        ply = 0;
        newGame();
        benchCommand();
        return 0;
    }
    for (std::int32_t i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--empty-book") == 0) baseLineWanted = 0;
    shippedBaseLine = findShippedBaseLine();
    deferTermination();
    initialize();
    // A new learn file takes BaseLine.pgn's games before it is given its name; the import looks
    // at the input between games, and quit, the end of input or SIGTERM stop it. xboard waits
    // two seconds for the features, which an import on a slow machine may outlast: done=0 asks
    // it to wait until done=1.
    if (xboardMode && !uciMode && importComing()) std::printf("feature done=0\n");
    openLearnWithBaseLine(true);
    running = 1;
    while (running) {
        if (engineToMove) engineThink();
        getCommand();
        std::fflush(stdout);
    }
    return 0;
}
