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

constexpr const char* version = "1.0";

void printBanner() {
    std::printf("Zobu, a chess engine by the Zobu developers\n");
    std::printf("Version %s, built %s\n", version, __DATE__);
    std::printf("Free software, without any warranty\n");
}

// Command-line use: 2, as for any other wrong use of a program.
constexpr int usageError = 2;

void printUsage() {
    std::printf(
        "Usage: zobu [--empty-book]        play: at the console, or under an interface that\n"
        "                                  starts it (xboard or UCI, found out by itself)\n"
        "       zobu bench [HASH [THREADS [DEPTH]]]\n"
        "                                  search the built-in positions and exit; HASH MB for\n"
        "                                  the tables (1-%d, default %d), THREADS (1-%d,\n"
        "                                  default 1), DEPTH (1-%d, default %d)\n"
        "       zobu --help                this text\n"
        "       zobu --version             the version\n"
        "--empty-book: a learn.dat made now starts empty, without BaseLine.pgn's games.\n"
        "At the console, \"help\" lists the commands.\n",
        maxHashMegabytes, defaultHashMegabytes, maxSearchThreads, maxIterations, benchDefaultDepth);
}

// What the command line asks for.
struct CommandLine {
    bool help, version, bench;
    BenchSettings settings;  // the bench's, when it is asked for
};

// False, with a message on standard error, for an argument Zobu does not know.
bool readCommandLine(int argc, char** argv, CommandLine& line) {
    line = CommandLine{false, false, false, BenchSettings{0, 0, benchDefaultDepth}};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            line.help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            line.version = true;
        } else if (std::strcmp(a, "--empty-book") == 0) {
            baseLineWanted = 0;
        } else if (std::strcmp(a, "bench") == 0) {
            line.bench = true;
            const char* bad = nullptr;
            if (!readBenchArguments(argv + i + 1, argc - i - 1, line.settings, &bad)) {
                std::fprintf(stderr,
                             "zobu: bench [HASH (1-%d) [THREADS (1-%d) [DEPTH (1-%d)]]]: bad "
                             "argument %s\n",
                             maxHashMegabytes, maxSearchThreads, maxIterations, bad);
                return false;
            }
            return true;
        } else {
            std::fprintf(stderr, "zobu: unknown argument: %s\nTry \"zobu --help\".\n", a);
            return false;
        }
    }
    return true;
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
            if (!lineTooLong && std::strcmp(word, "xboard") == 0) {
                enterInterface(false);
            } else {
                // "uci" is answered by the command loop, in UCI mode from the start.
                if (!lineTooLong && std::strcmp(word, "uci") == 0) enterInterface(true);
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

// The book answers first when it may: a legal book move is announced without a search.
bool playBookMove() {
    if (!useBook || silentThink || engineMode == modeAnalyse || bestMoveWaits) return false;
    const Move m = bookMove();
    if (m.t == emptyType) return false;
    if (uciMode) std::printf("info string book move\n");
    moveToText(&m);
    announceMove(0);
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
    lineTooLong = 0;  // word holds the move, which no line brought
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
    CommandLine line;
    if (!readCommandLine(argc, argv, line)) return usageError;
    if (line.help) {
        printUsage();
        return 0;
    }
    if (line.version) {
        std::printf("Zobu %s\n", version);
        return 0;
    }
    printBanner();
    if (line.bench) {
        startUpTablesAndKeys();
        reserveHashTable();
        ply = 0;
        newGame();
        benchCommand(line.settings);
        return 0;
    }
    shippedBaseLine = findShippedBaseLine();
    deferTermination();
    initialize();
    // A new learn file takes BaseLine.pgn's games before it is given its name. The import runs
    // to its end: lines that arrive meanwhile (quit and the end of input too) wait for it, and
    // only SIGTERM stops it, leaving no file. xboard waits two seconds for the features, which
    // an import on a slow machine may outlast: done=0 asks it to wait until done=1.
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
