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
                xboardMode = 1;
                std::signal(SIGINT, SIG_IGN);  // as the xboard command does
            } else {
                // "uci" is answered by the command loop, in UCI mode from the start.
                if (std::strcmp(word, "uci") == 0) uciMode = xboardMode = 1;
                holdInputLine();
            }
            return;
        }
        nanosleep(&pause, nullptr);
    }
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

// The engine's turn: the book's move, or a search; either leaves the move in word. The scores of
// the moves it makes are kept for judging a draw offer.
void engineThink() {
    beginThink();
    if (playBookMove()) {
        noteBookMove();
        if (uciMode) finishUciSearch(0);
        return;
    }
    searchMove();
    if (uciMode) finishUciSearch(1);
    else if (needInput == 0 && engineMode != modeAnalyse && !silentThink) noteOwnScore(thinkScore);
}

}  // namespace

// Standard output was made unbuffered by runEngine before the banner, the only moment the C
// library allows it.
void initialize() {
    startUpTablesAndKeys();
    searchLineHook = lineDuringSearch;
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
    holdTermination();  // a new learn file imports BaseLine.pgn
    if (openLearn() == learnCreated) importBaseLine();
    releaseTermination();
    running = 1;
    while (running) {
        if (engineToMove) engineThink();
        getCommand();
        std::fflush(stdout);
    }
    return 0;
}
