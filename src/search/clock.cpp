// search/clock.cpp: time control: the limits of a search, the budget taken from them, and the soft
// and hard limits and the deadline of the search that runs.
#include "search/search.h"

#include <limits>

namespace {
// What the interface's path to the engine costs a move, until it says: lichess-bot and the
// tournament managers set their own.
constexpr std::int64_t defaultMoveOverhead = 10;

SearchLimits limitsAtStart() {
    SearchLimits l{};
    l.moveOverhead = defaultMoveOverhead;
    return l;
}
}  // namespace

SearchLimits limits = limitsAtStart();  // no clock, no limit: every new game, the first at
                                        // start-up, sets its own
TimeLimits timeLimits = {0, 0};
bool clockWatched = false;
std::int64_t startTime = 0, stopTime = 0;
std::int64_t budgetStart = 0;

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
constexpr std::int64_t softShareNum = 2;         // an iteration may begin within 2/3 of the budget:
constexpr std::int64_t softShareDen = 3;         // the next one would take longer than the rest

std::int32_t savedDepth = defaultMaxDepth;       // what suspendLimits replaced
bool savedTimed = false;

// How many parts of the remaining clock one move may take. An increment game starts like sudden
// death, since its increment now comes on top of the share, but its floor is higher: late in a
// long game the increment, not the clock, is what it lives on.
std::int32_t budgetDivisor(std::int64_t incrementMs, std::int32_t movesToGo, std::int32_t atPly) {
    if (movesToGo > 0) {
        const std::int64_t d = std::int64_t{movesToGo} * controlShareNum / controlShareDen;
        return d < controlDivisorMin ? controlDivisorMin : static_cast<std::int32_t>(d);
    }
    if (incrementMs > 0) {
        const std::int32_t d = incrementDivisor - atPly / pliesPerStep;
        return d < incrementDivisorMin ? incrementDivisorMin : d;
    }
    const std::int32_t d = suddenDivisor - atPly / pliesPerStep;
    return d < suddenDivisorMin ? suddenDivisorMin : d;
}

// The moves left in the current control of a level, or 0 when there is no real move control.
std::int32_t controlMovesLeft(std::int32_t movesPerControl, std::int32_t atPly) {
    if (movesPerControl <= movesPerControlMin) return 0;
    return movesPerControl - ((atPly + 1) / 2) % movesPerControl;
}

// A division that rounds down, negative budgets included: an iteration ending at elapsed ms stops
// the search exactly when elapsed * 3 > budget * 2.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

}  // namespace

void newGameLimits() {
    limits.depth = defaultMaxDepth;
    limits.fixedTime = false;
    limits.clockKnown = false;
}

void suspendLimits(bool anyDepth) {
    savedDepth = limits.depth;
    savedTimed = limits.timed;
    if (anyDepth) limits.depth = maxIterations;
    limits.timed = false;
}

void restoreLimits() {
    limits.depth = savedDepth;
    limits.timed = savedTimed;
}

void reportClock(std::int64_t ms) {
    // A clock too large for milliseconds in 32 bits is read as the largest one that fits.
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int32_t>::min();
    limits.clock = ms > most ? most : ms < least ? least : ms;
    limits.clockKnown = true;
    limits.clockPly = ply;
}

// The increment is added whole, but never so that the clock would fall below clockReserve: the
// moves of a long game then live on the increment while the reserve absorbs the overshoot of the
// searches and the interface's delays. Below the reserve the share alone is spent.
std::int64_t clockBudget(std::int64_t clockMs, std::int64_t incrementMs, std::int32_t movesToGo,
                         std::int32_t atPly) {
    const std::int64_t share = clockMs / budgetDivisor(incrementMs, movesToGo, atPly);
    if (incrementMs <= 0) return share;
    const std::int64_t withIncrement = share + incrementMs;
    const std::int64_t limit = clockMs - clockReserve;
    const std::int64_t budget = withIncrement < limit ? withIncrement : limit;
    return budget > share ? budget : share;
}

// A fixed time a move wins over the clock: under "st" the clock reports xboard sends before every
// move change nothing.
std::int64_t moveBudget(const SearchLimits& l) {
    if (l.fixedTime) return l.moveTime;
    if (!l.clockKnown) return defaultMoveTime;
    const std::int32_t movesLeft =
        l.movesToGo > 0 ? l.movesToGo : controlMovesLeft(l.movesPerControl, l.clockPly);
    return clockBudget(l.clock, l.increment, movesLeft, l.clockPly) - l.moveOverhead;
}

TimeLimits timeLimitsFor(const SearchLimits& l) {
    const std::int64_t budget = moveBudget(l);
    return {floorDivide(budget * softShareNum, softShareDen), budget};
}

void startSearchClock() {
    startTime = budgetStart = clockMs();
    timeLimits = timeLimitsFor(limits);
    stopTime = budgetStart + timeLimits.hard;
    clockWatched = limits.timed && !limits.infinite && !limits.ponder;
}

// Its budget counts from now, the one its "go" gave; what it reports (time, nodes per second)
// still counts from its start.
void ponderHit() {
    budgetStart = clockMs();
    stopTime = budgetStart + timeLimits.hard;
    clockWatched = limits.ponder && limits.timed;
}

// A promotion is told apart by its piece; the root list flags a queen's as such.
bool rootMoveAllowed(const Move& m) {
    if (limits.rootMoveCount == 0) return true;
    const bool promotion = m.t == wPawn7 || m.t == bPawn2;
    for (std::int32_t i = 0; i < limits.rootMoveCount; ++i) {
        const Move& f = limits.rootMoves[i];
        if (f.fs == m.fs && f.ts == m.ts && (!promotion || (f.f & promoMask) == (m.f & promoMask)))
            return true;
    }
    return false;
}
