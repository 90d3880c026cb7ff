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
TimeLimits timeLimits = {0, 0, false};
bool clockWatched = false;
std::int64_t startTime = 0, stopTime = 0;
std::int64_t budgetStart = 0;
SearchCourse searchCourse{};

namespace {

constexpr std::int32_t movesPerControlMin = 3;  // a level of more moves is a real move control
constexpr std::int32_t controlShareNum = 7;     // the divisor is 7/8 of the moves left
constexpr std::int32_t controlShareDen = 8;
constexpr std::int32_t controlDivisorMin = 8;
constexpr std::int32_t incrementDivisor = 40;  // increment games: 40 - ply / 10, at least 16
constexpr std::int32_t incrementDivisorMin = 16;
constexpr std::int32_t suddenDivisor = 40;  // sudden death: 40 - ply / 10, at least 12
constexpr std::int32_t suddenDivisorMin = 12;
constexpr std::int32_t pliesPerStep = 10;
constexpr std::int64_t clockReserve = 1000;  // ms of the clock the increment may not eat into
constexpr std::int64_t softShareNum = 2;     // an iteration may begin within 2/3 of the budget:
constexpr std::int64_t softShareDen = 3;     // the next one would take longer than the rest
// The hard limit of a clock game: up to 3 budgets, but never beyond a quarter of the clock (less
// the move overhead), and never below the budget itself.
constexpr std::int64_t hardBudgets = 3;
constexpr std::int64_t hardClockDivisor = 4;
// The next iteration takes the last one's time times the last one's growth, counted as at least
// 1.5 and at most 3 (in thousandths); without a time before the last, twice the last.
constexpr std::int64_t perMille = 1000;
constexpr std::int64_t growthMin = 1500;
constexpr std::int64_t growthMax = 3000;
constexpr std::int64_t growthUnknown = 2000;

std::int32_t savedDepth = defaultMaxDepth;  // what suspendLimits replaced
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

// A fixed time per move, and a move without a clock, keep to the budget as it is: only a game on
// the clock lends a move more, from a clock that pays for it later.
TimeLimits timeLimitsFor(const SearchLimits& l) {
    const std::int64_t budget = moveBudget(l);
    const std::int64_t soft = floorDivide(budget * softShareNum, softShareDen);
    if (l.fixedTime || !l.clockKnown) return {soft, budget, false};
    const std::int64_t ofClock = l.clock / hardClockDivisor - l.moveOverhead;
    const std::int64_t lent = budget * hardBudgets < ofClock ? budget * hardBudgets : ofClock;
    return {soft, lent > budget ? lent : budget, true};
}

void beginCourse(SearchCourse& c, std::int64_t startMs) {
    c = SearchCourse{};
    c.lastEnd = startMs;
}

void noteIteration(SearchCourse& c, std::int64_t endMs) {
    ++c.iterations;
    c.previousMs = c.lastMs;
    c.lastMs = endMs - c.lastEnd > 0 ? endMs - c.lastEnd : 0;
    c.lastEnd = endMs;
}

std::int64_t nextIterationMs(const SearchCourse& c) {
    if (c.iterations < 1) return 0;
    std::int64_t growth = growthUnknown;
    if (c.iterations >= 2 && c.previousMs > 0) {
        growth = c.lastMs * perMille / c.previousMs;
        growth = growth < growthMin ? growthMin : growth > growthMax ? growthMax : growth;
    }
    return c.lastMs * growth / perMille;
}

// In a clock game an iteration the hard limit would cut short is not begun: its time is worth more
// to the moves after this one. Under a fixed time the soft limit alone decides.
bool deepeningStops(const TimeLimits& t, const SearchCourse& c, std::int64_t ms) {
    if (ms > t.soft) return true;
    return t.clockGame && ms + nextIterationMs(c) > t.hard;
}

void startSearchClock() {
    startTime = budgetStart = clockMs();
    timeLimits = timeLimitsFor(limits);
    beginCourse(searchCourse, startTime);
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
