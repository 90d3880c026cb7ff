// search/clock.cpp: time control: the limits of a search and the budget taken from the clock.
#include "search/search.h"

#include <limits>

std::int64_t moveTime = defaultMoveTime;
std::int32_t maxDepth = defaultMaxDepth, savedMaxDepth = defaultMaxDepth;
std::int32_t timeLimited = 0, savedTimeLimited = 0;
std::int32_t clockTime = 0;
std::int32_t levelMoves = 0, levelBase = 0, levelIncrement = 0;
std::int32_t opponentTime = 0;
std::int64_t startTime = 0, stopTime = 0;

namespace {

constexpr std::int32_t movesPerControlMin = 3;   // a level of more moves is a real move control
constexpr std::int32_t controlShareNum = 7;      // the divisor is 7/8 of the moves left
constexpr std::int32_t controlShareDen = 8;
constexpr std::int32_t controlDivisorMin = 8;
constexpr std::int32_t incrementDivisor = 16;    // increment games: 16 - ply / 10, at least 2
constexpr std::int32_t incrementDivisorMin = 2;
constexpr std::int32_t suddenDivisor = 40;       // sudden death: 40 - ply / 10, at least 12
constexpr std::int32_t suddenDivisorMin = 12;
constexpr std::int32_t pliesPerStep = 10;

// How many parts of the remaining clock one move may take.
std::int32_t budgetDivisor() {
    if (levelMoves > movesPerControlMin) {
        const std::int32_t movesLeft = levelMoves - ((ply + 1) / 2) % levelMoves;
        const std::int64_t d = std::int64_t{movesLeft} * controlShareNum / controlShareDen;
        return d < controlDivisorMin ? controlDivisorMin : static_cast<std::int32_t>(d);
    }
    if (levelIncrement != 0) {
        const std::int32_t d = incrementDivisor - ply / pliesPerStep;
        return d < incrementDivisorMin ? incrementDivisorMin : d;
    }
    const std::int32_t d = suddenDivisor - ply / pliesPerStep;
    return d < suddenDivisorMin ? suddenDivisorMin : d;
}

}  // namespace

void setClockTime(std::int32_t centiseconds) {
    // A report too large for milliseconds in 32 bits is read as the largest one that fits.
    const std::int64_t ms = static_cast<std::int64_t>(centiseconds) * msPerCentisecond;
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int32_t>::min();
    clockTime = static_cast<std::int32_t>(ms > most ? most : ms < least ? least : ms);
    moveTime = clockTime / budgetDivisor();
}
