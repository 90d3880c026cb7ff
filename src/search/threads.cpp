// search/threads.cpp: the helper threads that search the main thread's root with it: created once
// when the thread count is set, handed a copy of the root at the start of every search, stopped
// when the main thread's search ends. They share only the transposition table (and the pawn
// table, a cache) with it; they print nothing, read no input and never look at the clock.
#include "search/search.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cassert>
#include <cstring>

#include "eval/eval.h"
#include "movegen/movegen.h"

std::int32_t searchThreads = 1;
thread_local constinit std::int32_t helperIndex = 0;
thread_local constinit PlyRecord helperPlyStack[helperPlyStackSize];

namespace {

// The helpers' stacks: the search's recursion, with room to spare. (The thread's copy of the
// engine state lives beside it.)
constexpr std::size_t helperStackBytes = std::size_t{16} << 20;

RootState rootState;                       // the root of the current search, written by main
std::int32_t helpersCreated = 0;           // threads started so far (they never end)
std::int32_t activeHelpers = 0;            // helpers that join a search: searchThreads - 1
std::atomic<std::uint32_t> generation{0};  // counts the searches handed out; helpers wait on it
std::atomic<std::int32_t> busyHelpers{0};  // helpers still searching the current root
std::atomic<bool> stopSearch{false};       // the main thread's search has ended
bool helpersSearching = false;             // main: startHelpers ran, stopHelpers has not
std::atomic<std::int64_t> helperCount[maxSearchThreads];  // nodes of each helper's search so far
std::uint32_t generationAtStart[maxSearchThreads];        // the generation a helper was created in
// The root move each thread is searching and the depth it searches it at (0: none), each on a
// line of its own: only its owner writes it, twice a root move.
struct alignas(64) RootMark {
    std::atomic<std::uint32_t> word{0};
};
RootMark rootMarks[maxSearchThreads];

std::uint32_t rootMoveKey(const Move& m) {
    return std::uint32_t{m.fs} | std::uint32_t{m.ts} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(m.f & promoMask)} << 16;
}

// A thread's published result: two words under a sequence count, odd while its owner writes them.
// The main thread reads them while the owner searches on; a count that changed while it read
// means a torn copy, read again.
struct PublishedResult {
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint64_t> head{0};  // depth | hasReply << 8 | score << 32
    // move | reply << 32, each fs | ts << 8 | t << 16 | f << 24
    std::atomic<std::uint64_t> moves{0};
};
PublishedResult published[maxSearchThreads];

std::uint64_t moveBits(const Move& m) {
    return std::uint64_t{m.fs} | std::uint64_t{m.ts} << 8 | std::uint64_t{m.t} << 16 |
           std::uint64_t{m.f} << 24;
}
Move moveOf(std::uint64_t bits) {
    return Move{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24), 0};
}

// Only the slot's own thread writes it, or the main thread while that one is idle.
void writeResult(PublishedResult& slot, const ThreadResult& r) {
    const std::uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees either word sees the odd count too.
    slot.head.store(std::uint64_t{static_cast<std::uint32_t>(r.depth)} |
                        std::uint64_t{static_cast<std::uint32_t>(r.hasReply)} << 8 |
                        std::uint64_t{static_cast<std::uint32_t>(r.score)} << 32,
                    std::memory_order_release);
    slot.moves.store(moveBits(r.move) | moveBits(r.reply) << 32, std::memory_order_release);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

ThreadResult readResult(const PublishedResult& slot) {
    for (;;) {
        const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
        const std::uint64_t head = slot.head.load(std::memory_order_acquire);
        const std::uint64_t moves = slot.moves.load(std::memory_order_acquire);
        if ((before & 1) == 0 && slot.sequence.load(std::memory_order_relaxed) == before)
            return ThreadResult{static_cast<std::int32_t>(head & 0xFF),
                                static_cast<std::int32_t>(static_cast<std::uint32_t>(head >> 32)),
                                moveOf(moves), moveOf(moves >> 32),
                                static_cast<std::int32_t>((head >> 8) & 1)};
    }
}

// A helper's life: wait for a search, copy its root, search it until stopped, report, wait again.
// Helpers above the active count sit the searches out.
void* helperMain(void* argument) {
    helperIndex = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(argument));
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals are the main thread's business
    startHelperStacks();
    // Only searches handed out after the thread was created are its own: the first may well have
    // been handed out before the thread got this far.
    std::uint32_t seen = generationAtStart[helperIndex];
    for (;;) {
        generation.wait(seen, std::memory_order_acquire);
        seen = generation.load(std::memory_order_acquire);
        if (helperIndex > activeHelpers) continue;
        loadRoot(rootState);
        if (!stopSearch.load(std::memory_order_acquire)) helperThink();
        publishHelperNodes();
        if (busyHelpers.fetch_sub(1, std::memory_order_acq_rel) == 1) busyHelpers.notify_all();
    }
    return nullptr;
}

// Start helpers up to `wanted`; the number running afterwards.
std::int32_t createHelpers(std::int32_t wanted) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, helperStackBytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    while (helpersCreated < wanted) {
        pthread_t thread;
        generationAtStart[helpersCreated + 1] = generation.load(std::memory_order_relaxed);
        void* index = reinterpret_cast<void*>(static_cast<std::intptr_t>(helpersCreated + 1));
        if (pthread_create(&thread, &attributes, helperMain, index) != 0) break;
        ++helpersCreated;
    }
    pthread_attr_destroy(&attributes);
    return helpersCreated;
}

}  // namespace

std::int32_t setSearchThreads(std::int32_t n) {
    assert(!helpersSearching);
    if (n < 1) n = 1;
    if (n > maxSearchThreads) n = maxSearchThreads;
    const std::int32_t available = createHelpers(n - 1);
    activeHelpers = available < n - 1 ? available : n - 1;
    searchThreads = activeHelpers + 1;
    return searchThreads;
}

void startHelpers() {
    if (activeHelpers == 0) return;
    saveRoot(rootState);
    // A helper stopped before it began leaves no result: none of an earlier search may count.
    for (std::int32_t i = 0; i <= activeHelpers; ++i) writeResult(published[i], ThreadResult{});
    for (std::int32_t i = 1; i <= activeHelpers; ++i)
        helperCount[i].store(0, std::memory_order_relaxed);
    // A search abandoned in the middle of a root move left its mark.
    for (std::int32_t i = 0; i <= activeHelpers; ++i)
        rootMarks[i].word.store(0, std::memory_order_relaxed);
    stopSearch.store(false, std::memory_order_relaxed);
    busyHelpers.store(activeHelpers, std::memory_order_relaxed);
    helpersSearching = true;
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
}

void stopHelpers() {
    if (!helpersSearching) return;
    stopSearch.store(true, std::memory_order_release);
    for (std::int32_t busy = busyHelpers.load(std::memory_order_acquire); busy != 0;
         busy = busyHelpers.load(std::memory_order_acquire))
        busyHelpers.wait(busy, std::memory_order_acquire);
    helpersSearching = false;
}

void startHelperStacks() {
    plyStack = helperPlyStack;
    plyBase = 0;
    plyCeiling = helperPlyStackSize;
    curPly = plyStack;
    rootListEnd = moveStack;
    plyStack[0].moveStart = moveStack;
}

void saveRoot(RootState& root) {
#define ZOBU_SAVE(name) std::memcpy(&root.name, &::name, sizeof root.name);
    ZOBU_HELPER_COPY(ZOBU_SAVE)
#undef ZOBU_SAVE
    root.first = ply - plyBase >= rootRecords - 1 ? ply - (rootRecords - 1) : plyBase;
    std::memcpy(root.records, &plyStack[root.first - plyBase],
                sizeof(PlyRecord) * (ply - root.first + 1));
}

void loadRoot(const RootState& root) {
#define ZOBU_LOAD(name) std::memcpy(&::name, &root.name, sizeof root.name);
    ZOBU_HELPER_COPY(ZOBU_LOAD)
#undef ZOBU_LOAD
    for (PieceRecord& p : pieces)
        if (p.pst != nullptr) p.pst = pieceSquare[p.kind];
    // The root's records go to the start of the thread's own stack: the game before them is never
    // read by a search.
    plyStack = helperPlyStack;
    plyBase = root.first;
    plyCeiling = root.first + helperPlyStackSize;
    const std::int32_t count = ply - root.first + 1;
    std::memcpy(plyStack, root.records, sizeof(PlyRecord) * count);
    for (std::int32_t i = 0; i < count; ++i) {
        plyStack[i].moveStart = plyStack[i].moveCur = moveStack;
        plyStack[i].hashEntry = nullptr;
    }
    curPly = &plyStack[ply - plyBase];
    assert(stateOk());
}

std::int32_t helperStopped() { return stopSearch.load(std::memory_order_relaxed) ? 1 : 0; }

void publishHelperNodes() {
    helperCount[helperIndex].store(nodes + qNodes, std::memory_order_relaxed);
}

std::int64_t searchedNodes() {
    std::int64_t total = nodes + qNodes;
    if (helpersSearching)
        for (std::int32_t i = 1; i <= activeHelpers; ++i)
            total += helperCount[i].load(std::memory_order_relaxed);
    return total;
}

namespace {

bool sameMove(const Move& a, const Move& b) {
    return a.fs == b.fs && a.ts == b.ts && (a.f & promoMask) == (b.f & promoMask);
}

// The votes of the finished iterations for move m.
std::int64_t votesFor(const Move& m, const ThreadResult* results, std::int32_t count,
                      std::int32_t lowest) {
    std::int64_t votes = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const ThreadResult& r = results[i];
        if (r.depth > 0 && sameMove(r.move, m))
            votes += std::int64_t{r.score - lowest + voteScoreBase} * r.depth;
    }
    return votes;
}

}  // namespace

void publishResult(const ThreadResult& r) {
    if (searchThreads > 1) writeResult(published[helperIndex], r);
}

void markRootMove(const Move* m, std::int32_t depth) {
    if (searchThreads == 1) return;
    const std::uint32_t mark =
        m == nullptr ? 0 : rootMoveKey(*m) | static_cast<std::uint32_t>(depth) << 24;
    rootMarks[helperIndex].word.store(mark, std::memory_order_relaxed);
}

bool rootMoveBusy(const Move& m, std::int32_t depth) {
    const std::uint32_t key = rootMoveKey(m);
    for (std::int32_t i = 0; i < searchThreads; ++i) {
        if (i == helperIndex) continue;
        const std::uint32_t mark = rootMarks[i].word.load(std::memory_order_relaxed);
        if ((mark & 0xFFFFFFu) == key && static_cast<std::int32_t>(mark >> 24) >= depth)
            return true;
    }
    return false;
}

void gatherResults(ThreadResult* results) {
    for (std::int32_t i = 0; i < searchThreads; ++i) results[i] = readResult(published[i]);
}

// A deeper iteration weighs more and so does a better score, but a move several threads found
// outweighs one thread's: a helper that went a ply deeper on a narrow line does not overrule the
// others alone. A mate is taken as it is, the shortest first; a thread that sees itself mated wins
// no vote.
std::int32_t voteThread(const ThreadResult* results, std::int32_t count) {
    std::int32_t best = -1;
    std::int32_t lowest = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (results[i].depth <= 0) continue;
        if (best < 0 || results[i].score < lowest) lowest = results[i].score;
        if (best < 0) best = i;
    }
    if (best < 0) return 0;
    for (std::int32_t i = best + 1; i < count; ++i) {
        const ThreadResult& r = results[i];
        const ThreadResult& b = results[best];
        if (r.depth <= 0) continue;
        if (b.score > mateStopScore) {
            if (r.score > b.score) best = i;
        } else if (r.score > mateStopScore ||
                   (r.score >= -mateStopScore && votesFor(r.move, results, count, lowest) >
                                                     votesFor(b.move, results, count, lowest))) {
            best = i;
        }
    }
    return best;
}
