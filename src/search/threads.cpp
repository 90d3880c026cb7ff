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

namespace {

// The helpers' stacks: the search's recursion, with room to spare. (The thread's copy of the
// engine state lives beside it.)
constexpr std::size_t helperStackBytes = std::size_t{16} << 20;
constexpr std::int32_t copiedRecords = 3;  // the root's ply record and the two before it

// Everything of the main thread's state a helper needs to search its root. The ply records
// before the root are read by the search (the previous moves' captures, attack sets, move counts)
// and the castling markers may be written two records back; the game further back is never read.
struct RootState {
    PieceRecord pieces[64];
    std::int32_t board[64];
    Bitboard sets[2];                       // whiteSet, blackSet
    Bitboard kinds[12];                     // kindBoard of each kind
    Bitboard all[2];                        // whiteAll, blackAll
    std::int32_t castleRookSlot[4];
    std::int32_t pieceCount[12], material[2], positional[2];
    std::uint64_t hashPtr, pawnPtr;
    std::int32_t sideToMove, ply;
    std::int32_t pieceSquare[12][64];
    PlyRecord records[copiedRecords];       // plyStack[first ...ply]
    std::int32_t first;                     // index of records[0] in the ply stack
    RepEntry repTable[repTableSize];
    Bitboard savedCastleSlots[2];
    std::int32_t savedMarkedType[6];
    std::uint32_t statCount[12][64], statSum[12][64];
    std::int32_t moveBonus[2];
    std::uint32_t histTried[12][64][64], histGood[12][64][64];
    MoveWord counterMove[12][64][64];
};

RootState rootState;                        // the root of the current search, written by main
std::int32_t helpersCreated = 0;            // threads started so far (they never end)
std::int32_t activeHelpers = 0;             // helpers that join a search: searchThreads - 1
std::atomic<std::uint32_t> generation{0};   // counts the searches handed out; helpers wait on it
std::atomic<std::int32_t> busyHelpers{0};   // helpers still searching the current root
std::atomic<bool> stopSearch{false};        // the main thread's search has ended
bool helpersSearching = false;              // main: startHelpers ran, stopHelpers has not
std::atomic<std::int64_t> helperCount[maxSearchThreads];  // nodes of each helper's search so far
std::uint32_t generationAtStart[maxSearchThreads];  // the generation a helper was created in

template <typename T, std::size_t N>
void copyArray(T (&to)[N], const T (&from)[N]) {
    std::memcpy(to, from, sizeof to);
}

// The main thread's root into rootState.
void saveRoot() {
    RootState& r = rootState;
    copyArray(r.pieces, pieces);
    copyArray(r.board, board);
    r.sets[white] = whiteSet;
    r.sets[black] = blackSet;
    for (std::int32_t k = 0; k < 12; ++k) r.kinds[k] = kindBoard(k);
    r.all[white] = whiteAll;
    r.all[black] = blackAll;
    copyArray(r.castleRookSlot, castleRookSlot);
    copyArray(r.pieceCount, pieceCount);
    copyArray(r.material, material);
    copyArray(r.positional, positional);
    r.hashPtr = hashPtr;
    r.pawnPtr = pawnPtr;
    r.sideToMove = sideToMove;
    r.ply = ply;
    copyArray(r.pieceSquare, pieceSquare);
    r.first = ply >= copiedRecords - 1 ? ply - (copiedRecords - 1) : 0;
    std::memcpy(r.records, &plyStack[r.first], sizeof(PlyRecord) * (ply - r.first + 1));
    copyArray(r.repTable, repTable);
    copyArray(r.savedCastleSlots, savedCastleSlots);
    copyArray(r.savedMarkedType, savedMarkedType);
    copyArray(r.statCount, statCount);
    copyArray(r.statSum, statSum);
    copyArray(r.moveBonus, moveBonus);
    copyArray(r.histTried, histTried);
    copyArray(r.histGood, histGood);
    copyArray(r.counterMove, counterMove);
}

// rootState into this helper's own state; the pointers into the main thread's tables and stacks
// are pointed at this thread's.
void loadRoot() {
    const RootState& r = rootState;
    copyArray(pieces, r.pieces);
    for (PieceRecord& p : pieces)
        if (p.pst != nullptr) p.pst = pieceSquare[p.kind];
    copyArray(board, r.board);
    whiteSet = r.sets[white];
    blackSet = r.sets[black];
    for (std::int32_t k = 0; k < 12; ++k) kindBoard(k) = r.kinds[k];
    whiteAll = r.all[white];
    blackAll = r.all[black];
    copyArray(castleRookSlot, r.castleRookSlot);
    copyArray(pieceCount, r.pieceCount);
    copyArray(material, r.material);
    copyArray(positional, r.positional);
    hashPtr = r.hashPtr;
    pawnPtr = r.pawnPtr;
    sideToMove = r.sideToMove;
    ply = r.ply;
    copyArray(pieceSquare, r.pieceSquare);
    std::memcpy(&plyStack[r.first], r.records, sizeof(PlyRecord) * (r.ply - r.first + 1));
    for (std::int32_t i = r.first; i <= r.ply; ++i) {
        plyStack[i].moveStart = plyStack[i].moveCur = moveStack;
        plyStack[i].hashEntry = nullptr;
    }
    // Above the position no record may promise an en passant capture: a make sets the square
    // only after a double step, and its take back clears it again. Records copied for an earlier
    // root (of another game, or before a take back) would otherwise still hold theirs.
    for (std::int32_t i = r.ply + 1; i < plyStackSize; ++i) plyStack[i].epSquare = noSquare;
    curPly = &plyStack[ply];
    copyArray(repTable, r.repTable);
    copyArray(savedCastleSlots, r.savedCastleSlots);
    copyArray(savedMarkedType, r.savedMarkedType);
    copyArray(statCount, r.statCount);
    copyArray(statSum, r.statSum);
    copyArray(moveBonus, r.moveBonus);
    copyArray(histTried, r.histTried);
    copyArray(histGood, r.histGood);
    copyArray(counterMove, r.counterMove);
    assert(stateOk());
}

// A helper's life: wait for a search, copy its root, search it until stopped, report, wait again.
// Helpers above the active count sit the searches out.
void* helperMain(void* argument) {
    helperIndex = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(argument));
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals are the main thread's business
    curPly = plyStack;
    rootListEnd = moveStack;
    plyStack[0].moveStart = moveStack;
    // Only searches handed out after the thread was created are its own: the first may well have
    // been handed out before the thread got this far.
    std::uint32_t seen = generationAtStart[helperIndex];
    for (;;) {
        generation.wait(seen, std::memory_order_acquire);
        seen = generation.load(std::memory_order_acquire);
        if (helperIndex > activeHelpers) continue;
        loadRoot();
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
    saveRoot();
    for (std::int32_t i = 1; i <= activeHelpers; ++i) helperCount[i].store(0, std::memory_order_relaxed);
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
