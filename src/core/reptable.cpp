// core/reptable.cpp: the repetition table, the positions of the game and of the line searched.
#include "core/core.h"

#include <cassert>

// Counts earlier occurrences of a position in an open-addressed table, one per thread: low key
// bits choose the first entry, the high 32 bits identify it, and the ply record keeps its index
// for repPop.
thread_local constinit RepEntry repTable[repTableSize];

namespace {

constexpr std::uint32_t repMask = repTableSize - 1;  // probe index wraps within the table

}  // namespace

std::int32_t repPush() {
    const std::uint32_t signature = static_cast<std::uint32_t>(hashPtr >> 32);
    std::uint32_t index = static_cast<std::uint32_t>(hashPtr) & repMask;
    for (std::int32_t probes = 0; probes < repTableSize; ++probes) {
        RepEntry& entry = repTable[index];
        if (entry.signature == 0) {
            entry.signature = signature;
            entry.count = 0;
            curPly->repIndex = static_cast<std::int32_t>(index);
            return 0;
        }
        if (entry.signature == signature) {
            curPly->repIndex = static_cast<std::int32_t>(index);
            return ++entry.count;
        }
        index = (index + 1) & repMask;
    }
    assert(false && "the repetition table holds more entries than the ply stack has records");
    return 0;
}

// Needs curPly on the record repPush used, and pops in reverse order of pushes, or a freed entry
// could cut a probe chain. A count of 0 drops to -1 and frees the entry.
void repPop() {
    RepEntry& entry = repTable[curPly->repIndex];
    if (--entry.count < 0) entry = RepEntry{0, 0};
}
