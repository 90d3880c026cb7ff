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
constexpr std::int32_t incrementDivisor = 40;    // increment games: 40 - ply / 10, at least 16
constexpr std::int32_t incrementDivisorMin = 16;
constexpr std::int32_t suddenDivisor = 40;       // sudden death: 40 - ply / 10, at least 12
constexpr std::int32_t suddenDivisorMin = 12;
constexpr std::int32_t pliesPerStep = 10;
constexpr std::int64_t clockReserve = 1000;      // ms of the clock the increment may not eat into

// How many parts of the remaining clock one move may take. An increment game starts like sudden
// death, since its increment now comes on top of the share, but its floor is higher: late in a
// long game the increment, not the clock, is what it lives on.
std::int32_t budgetDivisor(std::int64_t incrementMs, std::int32_t movesToGo) {
    if (movesToGo > 0) {
        const std::int64_t d = std::int64_t{movesToGo} * controlShareNum / controlShareDen;
        return d < controlDivisorMin ? controlDivisorMin : static_cast<std::int32_t>(d);
    }
    if (incrementMs > 0) {
        const std::int32_t d = incrementDivisor - ply / pliesPerStep;
        return d < incrementDivisorMin ? incrementDivisorMin : d;
    }
    const std::int32_t d = suddenDivisor - ply / pliesPerStep;
    return d < suddenDivisorMin ? suddenDivisorMin : d;
}

// The moves left in the current control of "level", or 0 when there is no real move control.
std::int32_t levelMovesToGo() {
    if (levelMoves <= movesPerControlMin) return 0;
    return levelMoves - ((ply + 1) / 2) % levelMoves;
}

}  // namespace

// The increment is added whole, but never so that the clock would fall below clockReserve: the
// moves of a long game then live on the increment while the reserve absorbs the overshoot of the
// searches and the interface's delays. Below the reserve the share alone is spent.
std::int64_t moveBudget(std::int64_t clockMs, std::int64_t incrementMs, std::int32_t movesToGo) {
    const std::int64_t share = clockMs / budgetDivisor(incrementMs, movesToGo);
    if (incrementMs <= 0) return share;
    const std::int64_t withIncrement = share + incrementMs;
    const std::int64_t limit = clockMs - clockReserve;
    const std::int64_t budget = withIncrement < limit ? withIncrement : limit;
    return budget > share ? budget : share;
}

void setClockMs(std::int64_t ms) {
    // A clock too large for milliseconds in 32 bits is read as the largest one that fits.
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int32_t>::min();
    clockTime = static_cast<std::int32_t>(ms > most ? most : ms < least ? least : ms);
    moveTime = moveBudget(clockTime, levelIncrement, levelMovesToGo());
}

void setClockTime(std::int32_t centiseconds) {
    setClockMs(static_cast<std::int64_t>(centiseconds) * msPerCentisecond);
}
