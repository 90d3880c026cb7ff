// search/ttable.cpp: the transposition table, its two-slot buckets and the mate-score conversion.
#include "search/search.h"

#include <cstring>


HashEntry hashTable[hashTableSize];

namespace {

constexpr std::uint32_t bucketMask = static_cast<std::uint32_t>(hashTableSize - 2);  // even index
constexpr std::int32_t storedDepthLimit = 255;    // the depth field is 8 bits wide

HashEntry* bucketOf() { return &hashTable[static_cast<std::uint32_t>(hashPtr) & bucketMask]; }

std::uint32_t signatureOf() { return static_cast<std::uint32_t>(hashPtr >> 32); }

// Write one entry; the move word's fourth byte becomes the bound.
void fillEntry(HashEntry* e, std::int32_t score, std::int32_t depth, std::int32_t bound,
               MoveWord move, std::uint8_t age) {
    e->signature = signatureOf();
    e->fs = static_cast<std::uint8_t>(move);
    e->ts = static_cast<std::uint8_t>(move >> 8);
    e->t = static_cast<std::uint8_t>(move >> 16);
    e->bound = static_cast<std::uint8_t>(bound);
    e->score = static_cast<std::int16_t>(score);
    e->depth = static_cast<std::uint8_t>(depth);
    e->age = age;
}

}  // namespace

const HashEntry* hashProbe() {
    const HashEntry* e = bucketOf();
    const std::uint32_t signature = signatureOf();
    if (e[0].signature == signature) return &e[0];
    if (e[1].signature == signature) return &e[1];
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
    HashEntry* e = bucketOf();
    const auto age = static_cast<std::uint8_t>(rootPly);
    if (e[0].age == age && depth < e[0].depth) {
        // The first slot keeps the deeper result of this search; a result without a move is lost.
        if (static_cast<std::uint8_t>(move >> 16) == emptyType) return;
        fillEntry(&e[1], score, depth, bound, move, age);
        return;
    }
    if (e[0].t != emptyType) e[1] = e[0];
    fillEntry(&e[0], score, depth, bound, move, age);
}

// The first thousand entries stand for the table.
std::int32_t hashFull() {
    constexpr std::int32_t sample = 1000;
    std::int32_t used = 0;
    for (std::int32_t i = 0; i < sample; ++i)
        if (hashTable[i].signature != 0) ++used;
    return used;
}

void clearSearchTables() {
    std::memset(hashTable, 0, sizeof(hashTable));
    std::memset(histTried, 0, sizeof(histTried));
    std::memset(histGood, 0, sizeof(histGood));
    std::memset(counterMove, 0, sizeof(counterMove));
}

// A new game keeps the squares of the counter moves but clears their type and flags.
void resetSearch() {
    maxDepth = defaultMaxDepth;
    moveTime = defaultMoveTime;
    std::memset(hashTable, 0, sizeof(hashTable));
#pragma omp parallel for schedule(static) num_threads(clearingThreads)
    for (std::int32_t k = 0; k < 12; ++k)
        for (std::int32_t from = 0; from < 64; ++from)
            for (std::int32_t to = 0; to < 64; ++to) {
                histTried[k][from][to] = histGood[k][from][to] = 0;
                counterMove[k][from][to] &= 0x0000ffffu;  // keep fs and ts, clear t and f
            }
}
