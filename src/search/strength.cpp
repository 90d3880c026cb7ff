// search/strength.cpp: the lines a search looks for, and a weakened search's playing strength: the
// calibrated levels, the node limit of an Elo and the random choice among its lines.
#include "search/search.h"

#include <chrono>
#include <cmath>

std::int32_t linesShown = 1;
std::int32_t strengthElo = 0;

namespace {

std::uint32_t randomState = 0;  // xorshift32; 0 until the first draw seeds it from the clock

}  // namespace

std::int32_t linesSearched() {
    if (strengthElo > 0 && linesShown < strengthLines) return strengthLines;
    return linesShown;
}

// Between two levels the node count grows by the same factor for every Elo point: strength
// follows the logarithm of the nodes searched.
StrengthLevel strengthFor(std::int32_t elo) {
    if (elo <= strengthLevels[0].elo) return strengthLevels[0];
    for (std::int32_t i = 1; i < strengthLevelCount; ++i) {
        const StrengthLevel& low = strengthLevels[i - 1];
        const StrengthLevel& high = strengthLevels[i];
        if (elo > high.elo) continue;
        const double t = static_cast<double>(elo - low.elo) / (high.elo - low.elo);
        const double ratio = static_cast<double>(high.nodes) / static_cast<double>(low.nodes);
        const auto count =
            static_cast<std::int64_t>(static_cast<double>(low.nodes) * std::pow(ratio, t));
        const auto margin = low.margin + static_cast<std::int32_t>((high.margin - low.margin) * t);
        return {elo, count, margin};
    }
    return strengthLevels[strengthLevelCount - 1];
}

std::int64_t strengthNodeLimit(std::int64_t asked) {
    if (strengthElo == 0) return asked;
    const std::int64_t cap = strengthFor(strengthElo).nodes;
    return asked > 0 && asked < cap ? asked : cap;
}

std::int32_t weakerLine(const std::int32_t* scores, std::int32_t count, std::int32_t margin,
                        std::uint32_t random) {
    std::int32_t within = 1;
    while (within < count && scores[0] - scores[within] <= margin) ++within;
    return static_cast<std::int32_t>(random % static_cast<std::uint32_t>(within));
}

std::uint32_t strengthRandom() {
    // Nanoseconds, not the engine's milliseconds since start-up: every run draws differently.
    if (randomState == 0) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        randomState = static_cast<std::uint32_t>(now ^ (now >> 32)) | 1U;
    }
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    return randomState;
}
