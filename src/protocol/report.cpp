// protocol/report.cpp: what the search and learning report, written as the protocol in use has it:
// thinking lines, the move announced (or its hint, or a resignation), learning's lines.
#include "protocol/protocol.h"

#include <cstdio>

#include "learn/learn.h"
#include "search/search.h"

namespace {

// A UCI score: centipawns, or the moves to a mate (negative when the side to move is mated).
void writeUciScore(std::int32_t s, char* out, std::size_t size) {
    if (s > mateStopScore || s < -mateStopScore) {
        const std::int32_t moves = (mateBase - (s < 0 ? -s : s)) / 2;
        std::snprintf(out, size, "mate %d", s < 0 ? -moves : moves);
    } else {
        std::snprintf(out, size, "cp %d", s);
    }
}

// A line of several gives its number ("multipv 2"); the best alone gives none.
void printUciInfo(const IterationReport& r) {
    const std::int64_t perSecond = r.elapsed > 0 ? r.nodes * msPerSecond / r.elapsed : 0;
    char scoreText[24];
    writeUciScore(r.rootScore, scoreText, sizeof scoreText);
    char lineText[24] = "";
    if (r.line > 0) std::snprintf(lineText, sizeof lineText, " multipv %d", r.line);
    std::printf(
        "info depth %d seldepth %d%s score %s nodes %lld nps %lld time %lld hashfull %d "
        "pv %s\n",
        r.depth, r.selDepth > r.depth ? r.selDepth : r.depth, lineText, scoreText,
        static_cast<long long>(r.nodes), static_cast<long long>(perSecond),
        static_cast<long long>(r.elapsed), hashFull(), r.variation);
}

// A ponder search looks at the position from the opponent's side: its scores are turned to the
// engine's own.
void printThinking(const IterationReport& r) {
    if (uciMode) {
        printUciInfo(r);
    } else {
        const std::int32_t sign = silentThink ? -1 : 1;
        if (xboardMode)
            std::printf("%d %d %d %lld ", r.depth, protocolScore(sign * r.rootScore),
                        static_cast<std::int32_t>(r.elapsed / msPerCentisecond),
                        static_cast<long long>(r.nodes));
        else
            std::printf("%d %d %d ", r.depth, static_cast<std::int32_t>(r.elapsed), sign * r.score);
        std::printf("%s\n", r.variation);
    }
    std::fflush(stdout);
}

// The console's statistics line and the move. A think shorter than a millisecond reports 0 nodes
// per second, not an infinity.
void printConsoleMove(const MoveReport& r) {
    const float seconds = static_cast<float>(r.elapsed) / static_cast<float>(msPerSecond);
    const float nps = seconds > 0.0F ? static_cast<float>(r.nodes) / seconds : 0.0F;
    std::printf("Nodes = %.0f,  msec. = %d, nps = %.2f, time = %d\n",
                static_cast<double>(static_cast<float>(r.nodes)),
                static_cast<std::int32_t>(r.elapsed), static_cast<double>(nps),
                static_cast<std::int32_t>(r.timeUsed));
    std::printf("My best move is %s", r.move);
}

// UCI's engine never plays a move itself: the command loop answers with bestmove. A search that
// only shows its move gives it to an interface as a hint, never as "move", which the interface
// would take as played.
void printMove(const MoveReport& r) {
    if (uciMode) return;
    if (!xboardMode) {
        printConsoleMove(r);
    } else if (engineMode == modeSearchOnly) {
        std::printf("Hint: %s\n", r.move);
    } else {
        std::printf("move %s\n", r.move);
        if (r.searched && r.score < resignScore) std::printf("resign\n");
    }
    std::fflush(stdout);
}

// UCI lets an engine say only that much outside its replies.
void printLearnLine(const char* line) {
    if (uciMode) std::printf("info string %s\n", line);
    else std::printf("%s\n", line);
}

}  // namespace

// xboard and the console show no thinking for a book move.
void reportBookMove(const Move& m, const BookLine& line) {
    if (!uciMode) return;
    char move[moveTextSize], reply[moveTextSize] = "";
    writeMoveText(&m, move);
    if (line.reply.t != emptyType) writeMoveText(&line.reply, reply);
    char scoreText[24];
    writeUciScore(line.score, scoreText, sizeof scoreText);
    std::printf("info string book move\n");
    std::printf("info depth 1 score %s nodes 0 time 0 pv %s%s%s\n", scoreText, move,
                reply[0] != '\0' ? " " : "", reply);
    std::fflush(stdout);
}

std::int32_t protocolScore(std::int32_t s) {
    if (s > mateStopScore) return protocolMate + (mateBase - s) / 2;
    if (s < -mateStopScore) return -protocolMate - (mateBase + s) / 2;
    return s;
}

void installReports() {
    iterationHook = printThinking;
    moveHook = printMove;
    learnReportHook = printLearnLine;
}
