// search/think.cpp: thinking: iterative deepening, the reports of its iterations and of its move,
// stop rules, and the landing point of an abandoned search.
#include "search/search.h"

#include <cstring>

#include "movegen/movegen.h"

thread_local constinit std::int32_t rootPly = 0;
std::int64_t elapsed = 0;
std::int64_t timeUsed = 0;
thread_local constinit std::int64_t nodes = 0, qNodes = 0;
thread_local constinit std::int32_t iterDepth = 0;
thread_local constinit std::int32_t rootLegal = 0;
thread_local constinit std::int32_t nullDepth = 0;
thread_local constinit std::int32_t probeDepth = 0;
thread_local constinit std::int32_t searchAborted = 0;
thread_local constinit std::jmp_buf searchJump;
std::int32_t mateSeen = 0;
thread_local constinit std::int64_t nextPoll = pollInterval;
std::int32_t benchMode = 0;
std::int32_t thinkScore = 0;
char hintText[moveTextSize] = "";
std::int64_t nodeLimit = 0;
thread_local constinit std::int32_t selDepth = 0;
std::int32_t moveAnnounced = 0;
std::int32_t heldBeforeThink = 0;
IterationHook iterationHook = nullptr;
MoveHook moveHook = nullptr;

namespace {

constexpr std::int32_t lineSize = 256;         // thinking line, terminator included
constexpr std::int32_t learnDepthLimit = 127;  // a ply record's learnDepth is a signed byte

// The iteration loop's state lives here, not in think's frame: the jump back into think would
// leave locals changed after setjmp undefined.
thread_local constinit std::int32_t alpha = -fullWindow;  // window of the next iteration
thread_local constinit std::int32_t beta = fullWindow;
thread_local constinit std::int32_t prevScore = fullWindow;  // score of the previous iteration
thread_local constinit std::int32_t score = 0;      // score of the last completed iteration
thread_local constinit std::int32_t lastDepth = 1;  // last iteration allowed (at least 1)
std::int32_t mateSeenPly = -1;                      // the root's ply when mateSeen was set
char line[lineSize];                                // thinking line being built
std::int32_t lineLength = 0;                        // characters in line

PlyRecord* rootRecord() { return &plyStack[rootPly - plyBase]; }

// Append the text of a move and a blank; 0 when it would not fit (the line is left as it was).
std::int32_t appendMove(const Move* m) {
    moveToText(m);
    const auto length = static_cast<std::int32_t>(std::strlen(word));
    if (lineLength + length + 1 >= lineSize) return 0;
    std::memcpy(line + lineLength, word, static_cast<std::size_t>(length));
    lineLength += length;
    line[lineLength++] = ' ';
    line[lineLength] = '\0';
    return 1;
}

// The index of the first legal root move in the list, or -1: searching is pointless without one.
std::int32_t firstLegalRootMove() {
    const PlyRecord* root = rootRecord();
    const Move* end = root[1].moveStart;
    for (const Move* m = root->moveStart; m < end; ++m)
        if (isLegal(m)) return static_cast<std::int32_t>(m - root->moveStart);
    return -1;
}

// Only the moves an interface named stay in the root list, in their order.
void filterRootMoves() {
    PlyRecord* root = rootRecord();
    Move* kept = root->moveStart;
    for (const Move* m = root->moveStart; m < root[1].moveStart; ++m)
        if (rootMoveAllowed(*m)) *kept++ = *m;
    root[1].moveStart = kept;
}

// The principal variation of the root into the table, so the next iteration tries it first.
void storeVariation() {
    const PlyRecord* root = rootRecord();
    const std::int32_t length = root->pvLength;
    std::int32_t made = 0;
    for (std::int32_t u = 0; u < length; ++u) {
        const Move* m = &root->pv[u];
        if (!validMove(m)) break;
        HashSlot* slot = positionBucket();
        HashEntry e = readEntry(slot);
        const auto signature = static_cast<std::uint32_t>(hashPtr >> 32);
        if (e.signature != signature) {
            // Depth never below 0: a line longer than the iteration must not look deep.
            const std::int32_t depth = iterDepth - u > 0 ? iterDepth - u : 0;
            e.signature = signature;
            e.fs = m->fs;
            e.ts = m->ts;
            e.t = m->t;
            e.bound = static_cast<std::uint8_t>(m->f | boundExact);
            e.score = static_cast<std::int16_t>(clampScore16(m->score));
            e.depth = static_cast<std::uint8_t>(depth);
            writeEntry(slot, e);  // Kept: the age of the entry it replaces
        }
        makeMove(m);
        ++made;
    }
    while (made-- > 0) takeBack();
}

// The game would end after the move just made: a mate or a stalemate, the fifty-move point, or a
// position met for the third time (occurrences counts the earlier ones). A client replays every
// variation on its own board, and takes a move beyond such an end for an illegal one.
bool gameEndsHere(std::int32_t occurrences) {
    return occurrences >= repetitionDraw || curPly->fifty >= fiftyMoveLimit || !hasLegalMove();
}

// The variation: pv[0], then whatever the table holds, each move a legal one of the position it is
// played in, until the table has no move, the game would end or the line is full. A castling
// right goes when the side's generation first finds its king or rook gone, so every position of
// the line is generated before its move is made, as the search does: a rook that leaves and comes
// back within the line must not bring its castling back.
void buildVariation() {
    const PlyRecord* root = rootRecord();
    lineLength = 0;
    line[0] = '\0';
    appendMove(&root->pv[0]);
    makeMove(&root->pv[0]);
    std::int32_t made = 1;
    std::int32_t count = repPush();
    while (!gameEndsHere(count)) {
        HashEntry e;
        if (hashProbe(&e) == nullptr || e.t == emptyType) break;
        const Move m = {e.fs, e.ts, e.t, e.bound, 0};
        if (!isListedLegal(&m) || !appendMove(&m)) break;
        genMoves();
        makeMove(&m);
        ++made;
        count = repPush();
    }
    while (made-- > 0) {
        repPop();
        takeBack();
    }
}

// The iteration just ended (or interrupted) to the front end, with its variation. The time is
// taken in any case: the stop rules read it.
void reportIteration() {
    elapsed = clockMs() - startTime;
    if (benchMode || !showThinking || iterationHook == nullptr || thinkingHeldBack()) return;
    const std::int64_t total = searchedNodes();
    buildVariation();
    iterationHook(IterationReport{iterDepth, selDepth, moveStack[0].score, score, total, elapsed,
                                  line, linesShown > 1 ? 1 : 0});
}

// --- Several lines -------------------------------------------------------------------------

RootLine foundLines[maxRootLines];  // this iteration's lines so far, in the order found
std::int32_t lineInProgress = 0;    // the line being searched (0 also when none is)

void copyLine(const PlyRecord* from, RootLine* to) {
    to->score = from->pv[0].score;
    to->length = from->pvLength;
    for (std::int32_t i = 0; i < from->pvLength; ++i) to->pv[i] = from->pv[i];
}

void takeLine(const RootLine& from, PlyRecord* to) {
    to->pvLength = from.length;
    for (std::int32_t i = 0; i < from.length; ++i) to->pv[i] = from.pv[i];
}

// The best-scored move of the root list from first on moved to first, the others after it in
// their order; among equal scores the earliest.
void pickBestFrom(Move* first, const Move* end) {
    if (first >= end) return;
    Move* best = first;
    for (Move* m = first + 1; m < end; ++m)
        if (m->score > best->score) best = m;
    const Move chosen = *best;
    for (Move* m = best; m > first; --m) *m = m[-1];
    *first = chosen;
}

// The lines found, best first (in the order found among equal scores), and the root list's first
// moves, which are theirs, in the same order.
void orderLines(std::int32_t count) {
    Move* first = rootRecord()->moveStart;
    for (std::int32_t i = 1; i < count; ++i)
        for (std::int32_t j = i; j > 0 && foundLines[j - 1].score < foundLines[j].score; --j) {
            const RootLine held = foundLines[j];
            foundLines[j] = foundLines[j - 1];
            foundLines[j - 1] = held;
            const Move m = first[j];
            first[j] = first[j - 1];
            first[j - 1] = m;
        }
}

// One iteration of several lines. Line k is the best of the moves the lines before it left (they
// stand before it in the root list), searched in a window around its score of the last iteration
// (line 0 in the iteration's own), and again with the full window when it falls outside. The
// lines found go to rootLines, best first, and lead the root list; the best is the root's
// variation, and its score is returned. The single-move rule counts the legal moves of the whole
// list.
std::int32_t searchLines(std::int32_t low, std::int32_t high) {
    PlyRecord* root = rootRecord();
    Move* first = root->moveStart;
    const auto listed = static_cast<std::int32_t>(root[1].moveStart - first);
    const std::int32_t wanted = linesSearched() < listed ? linesSearched() : listed;
    std::int32_t found = 0, legal = 0;
    for (lineInProgress = 0; lineInProgress < wanted; ++lineInProgress) {
        const std::int32_t k = lineInProgress;
        std::int32_t a = low, b = high;
        if (k > 0) {
            a = -fullWindow;  // a line the last iteration did not have
            b = fullWindow;
            if (k < rootLineCount) nextWindow(rootLines[k].score, rootLines[k].score, &a, &b);
        }
        std::int32_t s = rootSearchFrom(first + k, a, b, iterDepth);
        if (s <= a || s >= b) s = rootSearchFrom(first + k, -fullWindow, fullWindow, iterDepth);
        if (k == 0) legal = rootLegal;
        if (rootLegal == 0) break;  // the lines before took every legal move
        pickBestFrom(first + k, root[1].moveStart);
        copyLine(root, &foundLines[k]);
        storeVariation();
        ++found;
    }
    lineInProgress = 0;
    rootLegal = legal;
    orderLines(found);
    for (std::int32_t k = 0; k < found; ++k) rootLines[k] = foundLines[k];
    rootLineCount = found;
    takeLine(rootLines[0], root);
    return rootLines[0].score;
}

// An iteration abandoned after its first line: that line is the best it found.
void keepBestLine() {
    if (lineInProgress > 0) takeLine(foundLines[0], rootRecord());
    lineInProgress = 0;
}

// Each line shown, best first, its variation built from it as the best line's is (through the
// table, where it goes again first: the later lines' searches may have replaced its entries).
void reportLines() {
    elapsed = clockMs() - startTime;
    if (benchMode || !showThinking || iterationHook == nullptr) return;
    const std::int64_t total = searchedNodes();
    PlyRecord* root = rootRecord();
    const std::int32_t shown = linesShown < rootLineCount ? linesShown : rootLineCount;
    for (std::int32_t k = 0; k < shown; ++k) {
        takeLine(rootLines[k], root);
        storeVariation();
        buildVariation();
        iterationHook(IterationReport{iterDepth, selDepth, rootLines[k].score, rootLines[k].score,
                                      total, elapsed, line, k + 1});
    }
    takeLine(rootLines[0], root);
}

// A weakened search plays one of its lines within its margin of the best, drawn by random.
void playWeakerLine() {
    if (strengthElo == 0 || rootLineCount < 2) return;
    std::int32_t scores[maxRootLines];
    for (std::int32_t k = 0; k < rootLineCount; ++k) scores[k] = rootLines[k].score;
    const std::int32_t margin = strengthFor(strengthElo).margin;
    const std::int32_t k = weakerLine(scores, rootLineCount, margin, strengthRandom());
    if (k > 0) takeLine(rootLines[k], rootRecord());
}

// A mate found ends the thinking. Later in the game only a nearer one does: a mate no nearer than
// the last one seen makes no progress towards it (a shallow iteration may only be reading the
// table's old mate score), and stopping on it could leave the engine going round without ever
// giving the mate; such a think runs on to its other limits. That guard is for the positions
// that follow in the game: a position at the ply of the last stop or before it (the same one
// asked for again, as interfaces do, or another one set up there) stops at its mate at once.
std::int32_t mateStops() {
    const std::int32_t magnitude = score < 0 ? -score : score;
    if (magnitude <= mateStopScore || engineMode == modeAnalyse) return 0;
    if (magnitude <= mateSeen && rootPly > mateSeenPly) return 0;
    mateSeen = score;
    mateSeenPly = rootPly;
    return 1;
}

// After an iteration: 1 when thinking should stop.
std::int32_t iterationStops() {
    if (mateStops()) return 1;
    // Another one would not finish; after a ponderhit the budget counts from there.
    if (clockWatched &&
        deepeningStops(timeLimits, searchCourse, elapsed - (budgetStart - startTime)))
        return 1;
    if (iterDepth >= singleMoveDepth && rootLegal == 1) return 1;
    return 0;
}

// A depth as the signed byte of learnDepth holds it: "sd" may ask for more.
std::int32_t learnDepthOf(std::int32_t depth) {
    return depth < learnDepthLimit ? depth : learnDepthLimit;
}

// The searched score of this position goes with the game move for learning.
void recordLearnFields() {
    PlyRecord* root = rootRecord();
    root->learnScore = static_cast<std::int16_t>(score);
    root->learnDepth = static_cast<std::int8_t>(learnDepthOf(iterDepth));
    if (ply != 0) {
        root[-1].learnScore = static_cast<std::int16_t>(-score);
        root[-1].learnDepth = static_cast<std::int8_t>(learnDepthOf(iterDepth + 1));
    }
}

bool sameSquares(const Move& a, const Move& b) {
    return a.fs == b.fs && a.ts == b.ts && (a.f & promoMask) == (b.f & promoMask);
}

// The calling thread's result for the vote: its root's best move and expected reply.
void noteResult(ThreadResult* r) {
    const PlyRecord* root = rootRecord();
    r->move = root->pv[0];
    r->hasReply = root->pvLength > 1 ? 1 : 0;
    r->reply = r->hasReply ? root->pv[1] : nullMove;
}

// The iteration just finished as the calling thread's result.
void publishIteration() {
    ThreadResult r{iterDepth, score, nullMove, nullMove, 0};
    noteResult(&r);
    publishResult(r);
}

// The thinking line of a helper's result the vote took: its depth, score and the two moves it
// holds, so that the last line shown begins with the move played.
void reportVotedLine(const ThreadResult& r) {
    elapsed = clockMs() - startTime;
    if (benchMode || !showThinking || iterationHook == nullptr) return;
    lineLength = 0;
    line[0] = '\0';
    appendMove(&r.move);
    if (r.hasReply) appendMove(&r.reply);
    iterationHook(
        IterationReport{r.depth, selDepth, r.score, r.score, searchedNodes(), elapsed, line, 0});
}

// With helpers, the move played is the one the threads' finished iterations vote for, as far as
// they have got: the helpers search on until the move is announced. The main thread's move may
// come from an iteration abandoned after it found a better move than the last finished one's.
void takeVotedMove() {
    if (searchThreads == 1) return;
    ThreadResult results[maxSearchThreads];
    gatherResults(results);
    noteResult(&results[0]);
    const ThreadResult& chosen = results[voteThread(results, searchThreads)];
    if (sameSquares(chosen.move, results[0].move)) return;  // the main thread's variation stays
    PlyRecord* root = rootRecord();
    root->pv[0] = chosen.move;
    root->pvLength = 1;
    if (chosen.hasReply) {
        root->pv[1] = chosen.reply;
        root->pvLength = 2;
    }
    reportVotedLine(chosen);
}

// One iteration at iterDepth; a score outside the window is searched again with the full one.
void runIteration() {
    const bool lines = helperIndex == 0 && linesSearched() > 1;
    std::int32_t result = 0;
    if (lines) {
        result = searchLines(alpha, beta);
    } else {
        result = rootSearch(alpha, beta, iterDepth);
        if (result <= alpha || result >= beta)
            result = rootSearch(-fullWindow, fullWindow, iterDepth);
    }
    score = result;
    recordLearnFields();
    nextWindow(score, prevScore, &alpha, &beta);
    prevScore = score;
    storeVariation();
    rootListEnd = rootRecord()[1].moveStart;
    pickBest();
    publishIteration();
    if (helperIndex != 0) return;  // what follows is the main thread's alone
    thinkScore = score;
    noteIteration(searchCourse, clockMs());
    // An analysis suggests its best move; a game its expected reply (set when the move is made).
    if (engineMode == modeAnalyse) writeMoveText(&rootRecord()->pv[0], hintText);
    if (lines && linesShown > 1) reportLines();
    else reportIteration();
}

// The reply the table holds after the root's best move, when the variation has none (an iteration
// of depth 1, or one interrupted before the move had its line): a legal one is the hint.
void hintFromTable() {
    const PlyRecord* root = rootRecord();
    makeMove(&root->pv[0]);
    HashEntry e;
    if (hashProbe(&e) != nullptr && e.t != emptyType) {
        const Move m = {e.fs, e.ts, e.t, e.bound, 0};
        if (validMove(&m) && isLegal(&m)) writeMoveText(&m, hintText);
    }
    takeBack();
}

// Neither the variation nor the table knows a reply (an iteration of depth 1 searched none): the
// legal replies to the best move are looked at by quiescence, and the best of them is the hint.
// Quiescence never polls; what it counts here is not the search's.
void hintFromReplies() {
    const PlyRecord* root = rootRecord();
    const std::int64_t counted = qNodes;
    const std::int32_t deepest = selDepth;
    makeMove(&root->pv[0]);
    if (genMoves() != kingCapturable) {
        buildMoveList(curPly->moveStart, 1);
        std::int32_t best = -fullWindow;
        for (Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m) {
            if (!isLegal(m)) continue;
            makeMove(m);
            const std::int32_t s = -qSearch(-fullWindow, fullWindow);
            takeBack();
            if (s > best) {
                best = s;
                writeMoveText(m, hintText);
            }
        }
    }
    takeBack();
    qNodes = counted;
    selDepth = deepest;
}

// Back to the root after the poll jumped out of the search; the null move entered no position.
void unwindLine() {
    while (ply != rootPly) {
        if (curPly->repIndex >= 0) repPop();
        takeBack();
    }
}

}  // namespace

void announceMove(std::int32_t searched) {
    elapsed = clockMs() - startTime;
    timeUsed += elapsed;
    moveAnnounced = 1;
    const PlyRecord* root = rootRecord();
    hintText[0] = '\0';
    if (searched && (root->pvLength > 1 || !benchMode)) {
        // The search's line may go on past the game's end, or with a move that is none (after a
        // mate): only a legal reply in a game that goes on is a hint, or a move to ponder on, and
        // where the game ends neither the table nor the replies give one either.
        makeMove(&root->pv[0]);
        const bool goesOn = !gameEndsHere(repPush());
        if (goesOn && root->pvLength > 1 && isListedLegal(&root->pv[1]))
            writeMoveText(&root->pv[1], hintText);
        repPop();
        takeBack();
        if (goesOn && hintText[0] == '\0' && !benchMode) hintFromTable();
        if (goesOn && hintText[0] == '\0' && !benchMode) hintFromReplies();
    }
    const std::int64_t total = searched ? searchedNodes() : 0;
    if (moveHook != nullptr)
        moveHook(MoveReport{word, searched != 0, score, total, elapsed, timeUsed});
}

void nextWindow(std::int32_t s, std::int32_t previous, std::int32_t* low, std::int32_t* high) {
    *low = s - aspirationBelow;
    *high = previous - s > aspirationDropLimit ? s + aspirationAboveDrop : s + aspirationAboveRise;
}

void pickBest() { pickBestFrom(rootRecord()->moveStart, rootListEnd); }

void beginThink() {
    startSearchClock();
    matchPawnTable();  // before any helper reads the table
    nodeLimit = strengthNodeLimit(limits.nodes);
    rootLineCount = 0;
    rootPly = ply;
    searchAborted = probeDepth = nullDepth = stopWithoutMove = moveAnnounced = selDepth = 0;
    nodes = qNodes = 0;
    heldBeforeThink = heldInputLines();
    nextPoll = nodeLimit > 0 && nodeLimit < pollInterval ? nodeLimit : pollInterval;
    curPly->moveStart = moveStack;
}

void think() {
    beginThink();
    searchMove();
}

namespace {
void searchRoot();  // the main thread's search of the root begun, and its announcement
}  // namespace

// The helpers search while the main thread does and are stopped once it has announced its move.
void searchMove() {
    searchRoot();
    stopHelpers();
}

namespace {

// Helpers skip iterations, each in its own pattern, so that at any moment about half the threads
// search one ply deeper than the others and fill the table ahead of them: helper i (from 1) skips
// depth d when (d + rootPly + skipPhase[k]) / skipSize[k] is odd, k = (i - 1) % skipPatterns.
// Searching all the same depths, four threads reached the bench positions' depth 12 only 1.3 to
// 1.5 times as fast as one; skipping, 1.9 to 2.2 times.
constexpr std::int32_t skipPatterns = 20;
constexpr std::int32_t skipSize[skipPatterns] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr std::int32_t skipPhase[skipPatterns] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3,
                                                  4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

// The root's moves listed and the iterative deepening at its start, for the main thread and the
// helpers alike. Until an iteration completes, the first legal move stands as the best; false when
// there is no legal move.
bool prepareRoot() {
    PlyRecord* root = curPly;
    genMoves();
    buildMoveList(root->moveStart, 1);
    if (limits.rootMoveCount > 0) filterRootMoves();
    const std::int32_t legal = firstLegalRootMove();
    if (legal < 0) return false;
    root->pv[0] = root->moveStart[legal];
    root->pvLength = 1;
    alpha = -fullWindow;
    beta = fullWindow;
    prevScore = fullWindow;
    score = 0;
    lastDepth = limits.depth < 1 ? 1 : limits.depth;
    iterDepth = 1;
    return true;
}

// The last iteration allowed is never skipped.
bool helperSkips(std::int32_t depth) {
    const std::int32_t k = (helperIndex - 1) % skipPatterns;
    return depth < lastDepth && ((depth + rootPly + skipPhase[k]) / skipSize[k]) % 2 != 0;
}

}  // namespace

// Like the main thread's search, but silent and without a clock: it ends when the main thread's
// does (the poll jumps back here), or after its last iteration.
void helperThink() {
    rootPly = ply;
    searchAborted = probeDepth = nullDepth = selDepth = 0;
    nodes = qNodes = 0;
    nextPoll = helperPollInterval;
    curPly->moveStart = moveStack;
    if (!prepareRoot()) return;
    setjmp(searchJump);
    if (searchAborted) {
        unwindLine();
        return;
    }
    for (;;) {
        if (!helperSkips(iterDepth)) runIteration();
        if (++iterDepth > lastDepth) break;
    }
}

namespace {

void searchRoot() {
    if (!prepareRoot()) return;  // nothing to announce
    startHelpers();

    setjmp(searchJump);
    if (searchAborted) {
        unwindLine();
        keepBestLine();
        storeVariation();
        // The line that stopped an analysis or a ponder search, or ended the engine's turn, is
        // held: the command loop reads it next.
        if (engineMode == modeAnalyse || silentThink || stopWithoutMove) return;
        reportIteration();
        mateStops();
    } else {
        for (;;) {
            runIteration();
            if (iterationStops() || ++iterDepth > lastDepth) break;
        }
    }
    if (silentThink || engineMode == modeAnalyse) return;
    // A weakened search plays its own choice among the main thread's lines, as it was measured.
    if (strengthElo > 0) playWeakerLine();
    else takeVotedMove();
    moveToText(&rootRecord()->pv[0]);
    announceMove(1);
}

}  // namespace
