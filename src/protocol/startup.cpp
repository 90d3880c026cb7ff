// protocol/startup.cpp: the program run: banner, start-up with interface detection, the main loop,
// and the command-line bench.
#include "protocol/protocol.h"

#include <time.h>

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

// An interface announces itself with "xboard" as its first line. Anything else that arrives on
// the pipe in the meantime is read and dropped; at a terminal the wait simply passes.
void detectInterface() {
    xboardMode = 0;
    const std::int64_t deadline = clockMs() + detectionWaitMs;
    const timespec pause{0, detectionPollNs};
    while (clockMs() < deadline) {
        if (stdinIsPipe() && inputWaiting()) {
            if (readInputLine() && std::strcmp(word, "xboard") == 0) {
                xboardMode = 1;
                std::signal(SIGINT, SIG_IGN);  // as the xboard command does
                return;
            }
            continue;
        }
        nanosleep(&pause, nullptr);
    }
}

// The book answers first when it may: a legal book move is announced without a search.
bool playBookMove() {
    if (!useBook || silentThink || engineMode == modeAnalyse) return false;
    const Move m = bookMove();
    if (m.t == emptyType) return false;
    moveToText(&m);
    announceMove(0);
    return true;
}

// The engine's turn: the book's move, or a search; either leaves the move in word.
void engineThink() {
    beginThink();
    if (!playBookMove()) searchMove();
}

}  // namespace

// Standard output was made unbuffered by runEngine before the banner, the only moment the C
// library allows it.
void initialize() {
    startUpTablesAndKeys();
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
    deferTermination();
    initialize();
    // A new learn file takes BaseLine.pgn's games before it is given its name; the import looks
    // at the input between games, and quit, the end of input or SIGTERM stop it.
    openLearnWithBaseLine(true);
    running = 1;
    while (running) {
        if (engineToMove) engineThink();
        getCommand();
        std::fflush(stdout);
    }
    return 0;
}
