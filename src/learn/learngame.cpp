// learn/learngame.cpp: storing a finished game in the learn tree, with result and backed-up scores.
#include "learn/learn.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

LearnReportHook learnReportHook = nullptr;
std::int16_t resultWin = 0;
std::int16_t resultLoss = 0;
std::int16_t resultDraw = 0;

namespace {

// Counters of a foreign or damaged file may sit at the limit; they stop there instead of wrapping.
std::int32_t addCount(std::int32_t count, std::int32_t add) {
    const std::int64_t sum = std::int64_t{count} + add;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The result applied to the record of ply i, starting from base.
void updateRecord(LearnRecord& rec, std::int32_t i, std::int32_t base) {
    const bool whiteMove = (i & 1) == 0;
    if (useBook == 2 && ((whiteMove && resultWin) || (!whiteMove && resultLoss))) rec.s = 1;
    rec.w = addCount(rec.w, resultWin);
    rec.l = addCount(rec.l, resultLoss);
    rec.draws = addCount(rec.draws, resultDraw);
    std::int32_t score;
    if (resultDraw) {
        score = base - base / 8;  // a draw pulls the score an eighth toward 0
    } else {
        // Later moves decided more of the game, so they gain (or lose) more.
        const std::int32_t k = (i + 40) / 4;
        const std::int32_t sign = whiteMove ? resultWin - resultLoss : resultLoss - resultWin;
        score = base + k * sign;
    }
    rec.score = static_cast<std::int16_t>(std::clamp(score, -learnScoreLimit, learnScoreLimit));
}

// A fresh record for the move made from ply i with the game's depth and score.
void newRecordFor(LearnRecord& rec, std::int32_t i, std::int32_t w, std::int32_t l,
                  std::int32_t draws) {
    const Move& m = plyStack[i].move;
    initRecord(&rec, 0, m.fs, m.ts, m.t, m.f, plyStack[i].learnDepth, plyStack[i].learnScore, w, l,
               draws);
}

// learnPly's answer when a link leaves the file or loops, no record can be allocated or a write
// fails.
constexpr std::int32_t walkDamaged = -1;

// Phase 1 for ply i: find (or append) the move in the chain at head, update it, note it in the
// ply record and make sure the next ply has a chain to look in. Returns the record's first child,
// 0 after the last ply, or walkDamaged when the file cannot be learned into any further.
std::int32_t learnPly(std::int32_t i, std::int32_t head, std::int32_t plies) {
    const Move& m = plyStack[i].move;
    LearnRecord& rec = learnBuffer;
    std::int32_t node = head;
    std::int32_t last = 0;
    // The chains along a game's path are distinct in a sound tree, so a record seen before on the
    // way down means the links loop: what is learned so far stays; the rest is not guessed.
    for (std::int64_t steps = 0;; ++steps) {
        if (!learnLinkOk(node) || steps >= learnFileRecords || !firstVisit(node))
            return walkDamaged;
        readRecord(node, &rec);
        if (rec.fs == m.fs && rec.ts == m.ts) break;
        last = node;
        node = rec.sib;
        if (node == 0) break;
    }
    if (node != 0) {
        std::int32_t base = rec.score;
        if (plyStack[i].learnDepth >= rec.depth) {
            rec.depth = plyStack[i].learnDepth;
            base = plyStack[i].learnScore;
        }
        updateRecord(rec, i, base);
        if (!writeRecord(node, &rec)) return walkDamaged;
    } else {
        // A move not seen here before joins the end of the chain with the game's own score.
        // The record is written before the link to it: an engine stopped in between leaves a
        // record handed out but unlinked, never a link to a blank record.
        node = allocRecord();
        if (node == 0) return walkDamaged;
        LearnRecord added;
        newRecordFor(added, i, resultWin, resultLoss, resultDraw);
        if (!writeRecord(node, &added)) return walkDamaged;
        rec.sib = node;
        if (!writeRecord(last, &rec)) return walkDamaged;
        rec = added;
    }
    plyStack[i].learnRecord = node;
    if (i + 1 >= plies) return 0;
    if (rec.chd != 0) return rec.chd;
    const std::int32_t child = allocRecord();
    if (child == 0) return walkDamaged;
    LearnRecord reply;
    newRecordFor(reply, i + 1, 0, 0, 0);
    if (!writeRecord(child, &reply)) return walkDamaged;
    rec.chd = child;
    if (!writeRecord(node, &rec)) return walkDamaged;
    return child;
}

// Phase 3 for ply j: a reply that has been answered often enough (more than seven stored answers)
// corrects the score of the move before it. Returns whether the record changed.
bool backUpPly(std::int32_t j) {
    const std::int32_t r = plyStack[j].learnRecord;
    LearnRecord& rec = learnBuffer;
    readRecord(r, &rec);
    const std::int32_t old = rec.score;
    std::int32_t best = old;
    LearnRecord child;
    std::int32_t c = rec.chd;
    for (std::int64_t steps = 0; learnLinkOk(c) && steps < learnFileRecords && firstVisit(c);
         ++steps) {
        readRecord(c, &child);
        const std::int32_t v = -std::int32_t{child.score};
        const bool better = (j & 1) == 0 ? v < best : v > best;
        if (better && countChildren(c, 8) > 7) best = v;
        c = child.sib;
    }
    if (best == old) return false;
    rec.score = static_cast<std::int16_t>(clampScore16(best));
    return writeRecord(r, &rec);
}

}  // namespace

void learnReport(const char* format, ...) {
    char line[learnReportSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (learnReportHook != nullptr) learnReportHook(line);
    else std::printf("%s\n", line);
}

void learnGame() {
    if (learnFile == nullptr) return;
    // An opponent's tree keeps the openings alone.
    const std::int32_t plies =
        std::min(ply, opponentTreeInUse() ? opponentPlyLimit : learnPlyLimit);
    // Phase 1: walk the game down the tree, extending it where the game left it.
    startWalk();
    std::int32_t head = 1;
    for (std::int32_t i = 0; i < plies; ++i) {
        head = learnPly(i, head, plies);
        if (head == walkDamaged) return;  // what is learned so far stays; the rest is not guessed
    }
    // Phase 2: a drawn game that white ended leaves white's last move at 0. When black made the
    // last move there is no record of this game at that point, and nothing is reset.
    const std::int32_t n = plies & ~1;
    if (resultDraw && (plies & 1)) {
        readRecord(plyStack[n].learnRecord, &learnBuffer);
        learnBuffer.score = 0;
        if (!writeRecord(plyStack[n].learnRecord, &learnBuffer)) return;
    }
    // Phase 3: back up from black's last move while records keep changing. The child chains it
    // reads are those phase 1 walked, so it counts its own visits.
    startWalk();
    for (std::int32_t j = n - 1; j >= 0; --j)
        if (!backUpPly(j)) break;
}

namespace {

// The line that says what was not stored and why: the lock that could not be had, else the write
// that failed.
void reportStoreFailure(std::int32_t lock, const char* what) {
    // learn.dat may have taken the game that an opponent's tree could not: say which one failed.
    const char* into = opponentTreeInUse() ? " into " : "";
    const char* tree = opponentTreeInUse() ? learnTreeName() : "";
    if (lock != lockHeld) {
        learnReport("Error (%s): %s%s%s", lockFailure(lock), what, into, tree);
        return;
    }
    const bool full = learnWriteError == ENOSPC || learnWriteError == EDQUOT;
    // Without a failed write, the tree's links or its free list gave no record to write.
    const char* why = learnWriteError == 0 ? "full or damaged"
                      : full               ? "no space left"
                                           : std::strerror(learnWriteError);
    learnReport("Error (learn file): %s; %s%s%s", why, what, into, tree);
}

}  // namespace

std::int32_t storeGame(GameResult result) {
    resultWin = result == GameResult::whiteWins ? 1 : 0;
    resultLoss = result == GameResult::blackWins ? 1 : 0;
    resultDraw = result == GameResult::draw ? 1 : 0;
    if (learnFile == nullptr) return storeLearned;
    const std::int32_t lock = lockLearnFile();
    if (lock != lockHeld) {
        reportStoreFailure(lock, "game not learned");
        return storeBusy;
    }
    holdTermination();
    learnWriteError = 0;
    learnGame();
    unlockLearnFile();
    releaseTermination();
    if (learnWriteError == 0) return storeLearned;
    reportStoreFailure(lockHeld, "game not learned");
    return storeFailed;
}

namespace {

// The record of the move made from ply i in the chain at head, appended when the chain lacks it;
// a missing chain (head 0) is made under parent. 0 when no record can be had.
std::int32_t treeRecordOfPly(std::int32_t i, std::int32_t head, std::int32_t parent) {
    const Move& m = plyStack[i].move;
    LearnRecord rec;
    std::int32_t last = 0;
    for (std::int32_t node = head; node != 0; node = rec.sib) {
        if (!learnLinkOk(node) || !firstVisit(node)) return 0;
        readRecord(node, &rec);
        if (rec.fs == m.fs && rec.ts == m.ts) return node;
        last = node;
    }
    const std::int32_t added = allocRecord();
    if (added == 0) return 0;
    LearnRecord fresh;
    initRecord(&fresh, 0, m.fs, m.ts, m.t, m.f, 0, 0, 0, 0, 0);
    if (!writeRecord(added, &fresh)) return 0;
    const std::int32_t linker = last != 0 ? last : parent;
    readRecord(linker, &rec);
    if (last != 0) rec.sib = added;
    else rec.chd = added;
    return writeRecord(linker, &rec) ? added : 0;
}

}  // namespace

std::int32_t storeTreeRecord(std::int32_t w, std::int32_t draws, std::int32_t l,
                             std::int32_t score) {
    if (learnFile == nullptr || ply == 0) return 0;
    const std::int32_t lock = lockLearnFile();
    if (lock != lockHeld) {
        reportStoreFailure(lock, "the rest of the learn tree not merged");
        return 0;
    }
    holdTermination();
    learnWriteError = 0;
    startWalk();
    std::int32_t node = 0, head = 1;
    LearnRecord rec;
    for (std::int32_t i = 0; i < ply; ++i) {
        node = treeRecordOfPly(i, head, node);
        if (node == 0) break;
        readRecord(node, &rec);
        head = rec.chd;
    }
    if (node != 0) {
        rec.w = w;
        rec.draws = draws;
        rec.l = l;
        rec.score = static_cast<std::int16_t>(clampScore16(score));
        if (!writeRecord(node, &rec)) node = 0;
    }
    unlockLearnFile();
    releaseTermination();
    if (node == 0) reportStoreFailure(lockHeld, "the rest of the learn tree not merged");
    return node;
}
