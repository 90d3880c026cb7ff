// search/ttable.cpp: the transposition table, its two-slot buckets, the words an entry is kept in
// and the mate-score conversion.
#include "search/search.h"

#include <atomic>
#include <cstring>

namespace {

constexpr std::int32_t storedDepthLimit = 255;  // the depth field is 8 bits wide

HashSlot fixedTable[hashTableSize];            // the table until start-up reserves room
HashSlot* reserved = nullptr;                  // the reserved room, or nullptr
std::int64_t reservedEntries = hashTableSize;  // the most entries the table can have

// One word of a slot, read or written whole. Relaxed order is enough: the check word, not the
// order of the stores, tells a torn entry.
std::uint32_t loadWord(const std::uint32_t& w) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(w))
        .load(std::memory_order_relaxed);
}
void storeWord(std::uint32_t& w, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(w).store(value, std::memory_order_relaxed);
}

std::uint32_t signatureOf() { return static_cast<std::uint32_t>(hashPtr >> 32); }

// A large table is cleared by several threads: one alone would take a second for 3 GB.
void clearTable() {
    constexpr std::int64_t chunk = std::int64_t{1} << 16;  // entries a thread clears at a time
    const std::int64_t chunks = (hashEntries + chunk - 1) / chunk;
    HashSlot* const table = hashTable;
#pragma omp parallel for schedule(static) num_threads(clearingThreads)
    for (std::int64_t c = 0; c < chunks; ++c) {
        const std::int64_t first = c * chunk;
        const std::int64_t count = first + chunk <= hashEntries ? chunk : hashEntries - first;
        std::memset(table + first, 0, static_cast<std::size_t>(count) * sizeof(HashSlot));
    }
}

HashEntry decode(std::uint32_t check, std::uint32_t move, std::uint32_t data) {
    return HashEntry{check ^ move ^ data,
                     static_cast<std::uint8_t>(move),
                     static_cast<std::uint8_t>(move >> 8),
                     static_cast<std::uint8_t>(move >> 16),
                     static_cast<std::uint8_t>(move >> 24),
                     static_cast<std::int16_t>(data & 0xFFFFu),
                     static_cast<std::uint8_t>(data >> 16),
                     static_cast<std::uint8_t>(data >> 24)};
}

// Write one entry of the current position; the move word's fourth byte becomes the bound.
void fillEntry(HashSlot* slot, std::int32_t score, std::int32_t depth, std::int32_t bound,
               MoveWord move, std::uint8_t age) {
    writeEntry(
        slot, HashEntry{signatureOf(), static_cast<std::uint8_t>(move),
                        static_cast<std::uint8_t>(move >> 8), static_cast<std::uint8_t>(move >> 16),
                        static_cast<std::uint8_t>(bound), static_cast<std::int16_t>(score),
                        static_cast<std::uint8_t>(depth), age});
}

}  // namespace

HashSlot* hashTable = fixedTable;
std::int64_t hashEntries = hashTableSize;
std::uint32_t hashBucketMask = static_cast<std::uint32_t>(hashTableSize - 2);

HashEntry readEntry(const HashSlot* slot) {
    return decode(loadWord(slot->check), loadWord(slot->move), loadWord(slot->data));
}

void writeEntry(HashSlot* slot, const HashEntry& e) {
    const MoveWord move =
        MoveWord{e.fs} | MoveWord{e.ts} << 8 | MoveWord{e.t} << 16 | MoveWord{e.bound} << 24;
    const std::uint32_t data = static_cast<std::uint16_t>(e.score) | std::uint32_t{e.depth} << 16 |
                               std::uint32_t{e.age} << 24;
    storeWord(slot->move, move);
    storeWord(slot->data, data);
    storeWord(slot->check, e.signature ^ move ^ data);
}

const HashSlot* hashProbe(HashEntry* found) {
    const HashSlot* bucket = positionBucket();
    const std::uint32_t signature = signatureOf();
    for (const HashSlot* slot = bucket; slot < bucket + 2; ++slot) {
        const HashEntry e = readEntry(slot);
        if (e.signature != signature) continue;
        if (found != nullptr) *found = e;
        return slot;
    }
    return nullptr;
}

std::int32_t storedScore(std::int32_t score) {
    const std::int32_t dist = ply - rootPly;
    if (score >= mateThreshold) score += dist;
    else if (score <= -mateThreshold) score -= dist;
    // A window bound of 40000 would wrap in 16 bits and change sign.
    return clampScore16(score);
}

std::int32_t probedScore(const HashEntry* e) {
    const std::int32_t dist = ply - rootPly;
    std::int32_t score = e->score;
    if (score >= mateThreshold) score -= dist;
    else if (score <= -mateThreshold) score += dist;
    return score;
}

void hashStore(std::int32_t score, std::int32_t depth, std::int32_t bound, MoveWord move) {
    score = storedScore(score);
    if (depth < 0) depth = 0;
    if (depth > storedDepthLimit) depth = storedDepthLimit;
    HashSlot* bucket = positionBucket();
    const HashEntry first = readEntry(bucket);
    const auto age = static_cast<std::uint8_t>(rootPly);
    if (first.age == age && depth < first.depth) {
        // The first slot keeps the deeper result of this search; a result without a move is lost.
        if (static_cast<std::uint8_t>(move >> 16) == emptyType) return;
        fillEntry(&bucket[1], score, depth, bound, move, age);
        return;
    }
    if (first.t != emptyType) writeEntry(&bucket[1], first);
    fillEntry(&bucket[0], score, depth, bound, move, age);
}

// The first thousand entries stand for the table.
std::int32_t hashFull() {
    constexpr std::int32_t sample = 1000;
    std::int32_t used = 0;
    for (std::int32_t i = 0; i < sample; ++i)
        if (readEntry(&hashTable[i]).signature != 0) ++used;
    return used;
}

// Halving until the system agrees: under a limit of address space the table cannot grow as far.
void reserveHashTable() {
    if (reserved != nullptr) return;
    for (std::int64_t entries = maxHashEntries; entries > hashTableSize; entries /= 2) {
        void* room = reserveMemory(static_cast<std::size_t>(entries) * sizeof(HashSlot));
        if (room == nullptr) continue;
        reserved = static_cast<HashSlot*>(room);
        reservedEntries = entries;
        setHashEntries(hashTableSize);
        return;
    }
}

std::int64_t hashEntriesFor(std::int64_t bytes, std::int64_t least) {
    std::int64_t entries = least;
    while (entries < reservedEntries && 2 * entries * std::int64_t{sizeof(HashSlot)} <= bytes)
        entries *= 2;
    return entries;
}

void setHashEntries(std::int64_t entries) {
    if (reserved != nullptr) {
        // The pages a larger table touched go back before the smaller one is cleared.
        const std::size_t used = static_cast<std::size_t>(entries) * sizeof(HashSlot);
        const std::size_t room = static_cast<std::size_t>(reservedEntries) * sizeof(HashSlot);
        releasePages(reinterpret_cast<char*>(reserved) + used, room - used);
        hashTable = reserved;
        hashEntries = entries;
        adviseHugePages(hashTable, used);
    } else {
        hashEntries = entries;  // the fixed table, or the first part of it
    }
    hashBucketMask = static_cast<std::uint32_t>(hashEntries - 2);
    clearTable();
}

void clearSearchTables() {
    clearTable();
    std::memset(histTried, 0, sizeof(histTried));
    std::memset(histGood, 0, sizeof(histGood));
    std::memset(counterMove, 0, sizeof(counterMove));
}

// A new game keeps the squares of the counter moves but clears their type and flags.
void resetSearch() {
    newGameLimits();
    adviseHugePages(hashTable, static_cast<std::size_t>(hashEntries) * sizeof(HashSlot));
    clearTable();
#pragma omp parallel for schedule(static) num_threads(clearingThreads)
    for (std::int32_t k = 0; k < 12; ++k)
        for (std::int32_t from = 0; from < 64; ++from)
            for (std::int32_t to = 0; to < 64; ++to) {
                histTried[k][from][to] = histGood[k][from][to] = 0;
                counterMove[k][from][to] &= 0x0000ffffu;  // keep fs and ts, clear t and f
            }
}
