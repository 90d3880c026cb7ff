// search/search.h: thinking, root search and polling, alpha-beta, move picker, quiescence,
// transposition table and time control.
#pragma once
#include <csetjmp>
#include "core/core.h"
#include "eval/eval.h"
#include "movegen/movegen.h"

// --- Tuning -------------------------------------------------------------------------
constexpr std::int32_t maxIterations = 60;  // depth limit of analysis, level and st
// plies beyond iterDepth before a line goes to quiescence
constexpr std::int32_t lineExtension = 12;
// Iterative deepening.
constexpr std::int32_t aspirationBelow = 50;      // next window starts this far below the score
constexpr std::int32_t aspirationAboveDrop = 50;  // and ends this far above it after a drop
constexpr std::int32_t aspirationAboveRise = 30;  // or this far above it otherwise
constexpr std::int32_t aspirationDropLimit = 15;  // a fall of more than this counts as a drop
// a score beyond this is a mate that may stop thinking
constexpr std::int32_t mateStopScore = 32000;
constexpr std::int32_t singleMoveDepth = 6;  // with one legal move, stop after this depth
constexpr std::int32_t drawBase = 100;       // a draw is worth (ply >> 1) - drawBase to its maker
// Polling: clock and input are looked at once per this many nodes of either kind. Full-width
// nodes alone are a sixth of the total or less, far too rare to keep to the deadline; and an
// interface's "isready" or "ping" is answered within a few milliseconds of a search's nodes.
constexpr std::int64_t pollInterval = 16384;
// Alpha-beta.
constexpr std::int32_t futilityMargin = 160;    // depth 1: this far below alpha goes to quiescence
constexpr std::int32_t nullMaterialMin = 5200;  // both sides' material (kings included) above this
constexpr std::int32_t nullReduction = 3;  // null move searched at depth - 3 (- 1 more above 5)
constexpr std::int32_t nullDeepDepth = 5;  // above this depth the null move is one ply shallower
constexpr std::int32_t nullMateLimit = -32000;  // passing would be mated below this
constexpr std::int32_t extensionPly = 100;      // extension points per ply
constexpr std::int32_t mateThreatPoints = 200;  // extension after a null move that gets mated
constexpr std::int32_t firstLinePoints = 34;    // extension per first-move-on-first-move ply
constexpr std::int32_t lateDepthMin = 3;        // late-move reductions above this depth
constexpr std::int32_t lateNullFailedR = 3;     // reduction of a late move after a failed null move
constexpr std::int32_t lateHistoryR = 2;        // further reduction of a move with a poor history
constexpr std::uint32_t lateHistoryTried = 99;  // histTried above this makes the history count
constexpr std::uint32_t lateHistoryRatio = 12;  // histGood / histTried below this is poor
constexpr std::uint32_t histTriedLimit = 200;   // histTried above this halves both history tables
constexpr std::uint32_t histGoodStep = 100;     // histGood per time a move raised alpha
constexpr std::uint32_t statCountLimit = 20000;  // statCount above this halves both statistics
constexpr std::uint32_t statTriedPoints = 8;     // statSum when a quiet move beat the static value
constexpr std::uint32_t statAlphaPoints = 12;    // and when it also raised alpha
constexpr std::uint32_t statCutPoints = 8;       // and again when it cut off
constexpr std::int32_t statBonusDivisor = 8;     // moveBonus = statSum / statCount / 8
// Move picker.
constexpr std::int32_t pickerFirstPhase = 1;    // phase of a fresh node: the table move
constexpr std::int32_t pickerQuietPhase = 11;   // phase handing out the remaining quiet moves
constexpr std::int32_t captureThreshold = -60;  // captures scored below wait for the quiet moves
constexpr std::int32_t staticOrderDepth = 6;  // above this the quiet moves are ordered by evaluate
// above this every quiet move gets an ordering search
constexpr std::int32_t orderingSearchDepth = 3;
constexpr std::int32_t orderingWindow = 100;   // ordering searches widen the window by this
constexpr std::int32_t orderingReduction = 3;  // and search at depth - iterDepth / 4 - 3
constexpr std::int32_t orderingDepthDivisor = 4;
// Quiescence.
constexpr std::int32_t standPatMargin = 20;  // stand pat when eval + 20 >= beta
constexpr std::int32_t checkPenalty = 80;    // the side in check stands pat 80 worse
// Transposition table.
constexpr std::int32_t mateThreshold = 16384;  // scores of this magnitude are mate scores
// Stack reserves: a line stops growing before it could run off the ply or move stack.
constexpr std::int32_t searchPlyReserve = 64;     // search goes to quiescence this close to the end
constexpr std::int32_t quiescePlyReserve = 4;     // quiescence stands pat this close to the end
constexpr std::int32_t searchMoveReserve = 1024;  // moves of room a full node needs
constexpr std::int32_t quiesceMoveReserve = 256;  // moves of room a capture list needs

// --- Transposition table ---------------------------------------------------------------
// An entry as the search reads it.
struct HashEntry {
    std::uint32_t signature;  // high 32 bits of hashPtr; 0 in a cleared entry
    std::uint8_t fs, ts, t;   // stored move; t = 30 means no move
    std::uint8_t bound;       // 1 upper, 2 lower, 4 exact (the move word's fourth byte)
    std::int16_t score;       // mate scores relative to the stored position
    std::uint8_t depth;       // remaining depth of the search behind it
    std::uint8_t age;         // low 8 bits of rootPly of the storing search
};
static_assert(sizeof(HashEntry) == 12);
// The table keeps an entry as three words, each read and written whole (relaxed atomics), since
// every search thread probes and stores at once. The check word is the signature XOR the other
// two: an entry read half before and half after another thread's store fails its signature test.
struct HashSlot {
    std::uint32_t check;  // signature ^ move ^ data; 0 in a cleared entry
    MoveWord move;        // fs | ts << 8 | t << 16 | bound << 24
    std::uint32_t data;   // score (16 bits) | depth << 16 | age << 24
};
static_assert(sizeof(HashSlot) == sizeof(HashEntry));
constexpr std::int32_t hashTableSize = 1 << 21;  // entries of the table as the engine sizes it
// the most "memory" can ask for (3 GB)
constexpr std::int64_t maxHashEntries = std::int64_t{1} << 28;
constexpr std::uint8_t boundUpper = 1, boundLower = 2, boundExact = 4;
extern HashSlot* hashTable;           // entries in buckets of two
extern std::int64_t hashEntries;      // a power of two, hashTableSize unless resized
extern std::uint32_t hashBucketMask;  // hashEntries - 2: the even index of a bucket

// --- Learning tables of the search -------------------------------------------------------
// Each search thread keeps its own; the helpers start every think from the main thread's.
// kind, from, to: times searched
extern thread_local constinit std::uint32_t histTried[12][64][64];
// 100 per time the move raised alpha
extern thread_local constinit std::uint32_t histGood[12][64][64];
// refutation of the opponent's previous move
extern thread_local constinit MoveWord counterMove[12][64][64];

// --- Limits of a search ---------------------------------------------------------------------
// What the front ends ask of the next search, in one record. xboard's and the console's commands
// set its fields, which stay from move to move; UCI's go fills it afresh. A new game brings back
// the depth and the budget of a game without a clock.
constexpr std::int32_t defaultMaxDepth = 12;        // depth limit of a new game
constexpr std::int64_t defaultMoveTime = 10000000;  // budget of a move without a clock, ms
constexpr std::int32_t rootFilterSize = 256;
struct SearchLimits {
    std::int32_t depth;            // the last iteration allowed (below 1: the first one still runs)
    std::int64_t nodes;            // stop once this many nodes are searched; 0 or less: no limit
    bool timed;                    // the search watches the clock and keeps to the budget below
    bool fixedTime;                // moveTime is the budget ("st", "go movetime"), not the clock
    std::int64_t moveTime;         // that budget, ms
    bool clockKnown;               // a clock was reported; without one (and no fixed time) a move
                                   // gets defaultMoveTime
    std::int64_t clock;            // the engine's remaining time, ms, within 32 bits
    std::int64_t increment;        // ms the engine's clock gains with each move
    std::int32_t movesPerControl;  // "level"'s moves per time control; 3 or fewer: no move control
    std::int32_t movesToGo;        // moves left before the next control as UCI gives them; 0 = none
    std::int32_t clockPly;         // the game's ply when the clock was reported: its share of it
    std::int64_t opponentClock;    // the opponent's remaining time, ms; Kept: no rule reads it yet
    std::int64_t moveOverhead;     // ms taken off every budget drawn from the clock (delays outside
                                   // the engine); 0 until an interface sets it
    bool infinite;                 // UCI "go infinite": the clock is not watched
    bool ponder;                   // UCI "go ponder": not watched until ponderhit, then as timed
    std::int32_t rootMoveCount;    // how many root moves are allowed; 0 = every legal move
    Move rootMoves[rootFilterSize];  // the root moves an interface allows (fs, ts, f)
};
extern SearchLimits limits;  // the limits of the next search

// --- The clock of the search running or last run ------------------------------------------------
// Two numbers, both in ms from the search's start and both drawn from the budget of its limits in
// one place (timeLimitsFor): after the soft limit no new iteration begins, and the hard limit is
// the deadline the search never runs past. In a game on the clock the hard limit lends the move
// more than its budget, and no iteration begins that would not end before it (deepeningStops); a
// fixed time per move and a search without a clock end at the budget.
struct TimeLimits {
    std::int64_t soft;  // an iteration that ends later than this is the last one
    std::int64_t hard;  // the poll abandons the search once the clock has passed this
    bool clockGame;     // the hard limit is lent from a clock that pays for it later
};
extern TimeLimits timeLimits;             // those of this search
extern bool clockWatched;                 // this search keeps to them
extern std::int64_t startTime, stopTime;  // start of this search and its deadline
                                          // (budgetStart + the hard limit), ms
extern std::int64_t budgetStart;          // when its budget began: the start, or the
                                          // ponderhit of a ponder search, ms
// The times of the main thread's finished iterations, from which the next one's is foreseen.
struct SearchCourse {
    std::int32_t iterations;  // finished iterations noted
    std::int64_t lastEnd;     // when the last iteration ended (the search's start before the
                              // first), ms of the clock
    std::int64_t lastMs;      // the time the last iteration took, and the one before it
    std::int64_t previousMs;
};
extern SearchCourse searchCourse;  // the course of this search

// --- Thinking state ---------------------------------------------------------------------------
// What one search writes is each thread's own; the rest belongs to the main thread.
extern thread_local constinit std::int32_t rootPly;        // ply at the start of this think
extern std::int64_t elapsed;                               // time used by this think, ms
extern std::int64_t timeUsed;                              // total thinking time since start-up, ms
extern thread_local constinit std::int64_t nodes, qNodes;  // node counts of the current think
extern thread_local constinit std::int32_t iterDepth;      // depth of the current iteration
extern thread_local constinit std::int32_t rootLegal;   // legal root moves of the last root search
extern thread_local constinit std::int32_t nullDepth;   // null moves on the current path
extern thread_local constinit std::int32_t probeDepth;  // nesting of the picker's ordering searches
extern thread_local constinit std::int32_t searchAborted;  // set by the poll before it jumps back
extern thread_local constinit std::jmp_buf searchJump;     // top of think's iteration loop
extern std::int32_t mateSeen;  // last mate score that stopped an iteration loop
// node total (nodes + qNodes) of the next poll
extern thread_local constinit std::int64_t nextPoll;
extern std::int32_t benchMode;       // 1 while the bench runs: no thinking lines, no input poll
extern std::int32_t thinkScore;      // score of the last completed iteration, root side's view
extern char hintText[moveTextSize];  // the reply the last announced move expects (analysis:
                                     // its best move); empty when there is none
extern std::int64_t nodeLimit;       // this think's limits.nodes, taken at its start
// deepest ply below the root this think reached
extern thread_local constinit std::int32_t selDepth;
extern std::int32_t moveAnnounced;    // 1 once this think has announced its move
extern std::int32_t heldBeforeThink;  // lines kept when this think began, not yet met

// --- Reports to the front end -------------------------------------------------------------------
// What a search has to say goes to functions the front end installs, which write it as their
// protocol has it; nullptr: nothing is said.
struct IterationReport {
    std::int32_t depth;      // the iteration's depth
    std::int32_t selDepth;   // the deepest ply below the root this think reached
    std::int32_t rootScore;  // the root list's first move's score (interrupted: the best so far)
    std::int32_t score;      // the last completed iteration's score
    std::int64_t nodes;      // this think's nodes, the helpers' included
    std::int64_t elapsed;    // ms since the think began
    const char* variation;   // the moves from the root, each followed by a blank
    std::int32_t line;       // several lines shown (MultiPV): this one's number, 1 the best; else 0
};
struct MoveReport {
    const char* move;       // the move's text
    bool searched;          // false: a book move, chosen without a search
    std::int32_t score;     // the last completed iteration's score (of a searched move)
    std::int64_t nodes;     // this think's nodes, the helpers' included; 0 for a book move
    std::int64_t elapsed;   // ms this think took
    std::int64_t timeUsed;  // ms of every think since start-up
};
using IterationHook = void (*)(const IterationReport& report);
using MoveHook = void (*)(const MoveReport& report);
extern IterationHook iterationHook;  // an iteration ended, or was interrupted
extern MoveHook moveHook;            // the think chose its move (searched or book)
// A ponder search under an interface holds its thinking lines back until it has run this long
// with no line left to answer: a client that pings right after the engine's move (python-chess,
// and lichess-bot on it) takes every line before its pong for the move's own search, and reads
// the ponder search's variation, which begins with the opponent's move, as an illegal one.
constexpr std::int64_t quietThinkingMs = 1000;
extern std::int32_t quietThinking;  // 1 = this think's lines are held back so
bool thinkingHeldBack();            // printThinking: true while they still are
// Where the main thread's search stands, for a status request that arrives during it.
struct SearchProgress {
    std::int64_t ms;          // time searched
    std::int64_t nodes;       // nodes searched, the helpers' included
    std::int32_t depth;       // the iteration under way
    std::int32_t movesLeft;   // root moves this iteration has still to search, the current included
    std::int32_t movesTotal;  // legal root moves (until the first iteration has tried them all:
                              // the moves listed, some of which may be illegal)
    Move current;             // the root move being searched; its t is emptyType before the first
};
SearchProgress searchProgress();  // only on the main thread, during its search

// --- Root lines and playing strength ------------------------------------------------------------
// Several lines (MultiPV): line k is the best root move the lines before it left, searched with a
// window of its own; an iteration reports each. A weakened search (a playing strength set) is
// held to a node count and plays a move drawn among its lines within a margin of the best.
constexpr std::int32_t maxRootLines = 64;  // MultiPV: 1..64
constexpr std::int32_t strengthLines = 4;  // the lines a weakened search chooses among
struct RootLine {
    std::int32_t score;   // root side's view
    std::int32_t length;  // moves of pv
    Move pv[pvSize];
};
struct StrengthLevel {
    std::int32_t elo;     // the strength it plays at, measured against a reference
    std::int64_t nodes;   // the nodes a move may search
    std::int32_t margin;  // centipawns below the best line that a played line may lie
};
// Levels measured against a reference engine's own strength setting, 150 games each (the
// README gives them): the Elo each level played at; an Elo between two levels is drawn between
// them. Four times the nodes and half the margin gave 130 to 270 Elo. Outside the range
// nothing was measured, so none is offered; full strength is the switch off.
inline constexpr StrengthLevel strengthLevels[] = {
    {1010, 1500, 200}, {1150, 6000, 120}, {1420, 25000, 60}, {1690, 100000, 30}, {1820, 400000, 10},
};
constexpr std::int32_t strengthLevelCount = sizeof strengthLevels / sizeof strengthLevels[0];
constexpr std::int32_t weakestElo() { return strengthLevels[0].elo; }  // the calibrated range
constexpr std::int32_t strongestElo() { return strengthLevels[strengthLevelCount - 1].elo; }
extern std::int32_t linesShown;           // MultiPV: the lines each iteration reports
extern std::int32_t strengthElo;          // the Elo a weakened search plays at; 0: full
extern RootLine rootLines[maxRootLines];  // the last completed iteration's lines, best first
extern std::int32_t rootLineCount;        // how many it found (0: one line searched)

// --- Search threads ---------------------------------------------------------------------------
// With more than one thread, helpers search the main thread's root with it, each on its own copy
// of the position and of the learning tables; they share the transposition table.
constexpr std::int32_t maxSearchThreads = 64;      // "cores" and the UCI option Threads: 1..64
constexpr std::int64_t helperPollInterval = 4096;  // a helper looks at the stop flag this often
extern std::int32_t searchThreads;                 // threads searching together, main included
extern thread_local constinit std::int32_t helperIndex;  // 0 in the main thread, 1.. in helpers
// What one thread's search had found when it ended: its last finished iteration. At the end of a
// search of several threads the move played is chosen among them (voteThread).
struct ThreadResult {
    std::int32_t depth;  // the last finished iteration; 0 before the first
    std::int32_t score;  // its score, from the root side's view
    Move move;           // its best move
    Move reply;          // the reply its variation expects, when hasReply
    std::int32_t hasReply;
};
// Vote weights: a thread's vote is (its score - the lowest score + voteScoreBase) * its depth.
constexpr std::int32_t voteScoreBase = 14;

// --- Each thread's own state ---------------------------------------------------------------
// What a search reads and writes per thread is thread_local, and every thread_local of the engine
// is named in one of the two lists below: tests/scripts/layering.sh compares them with the
// objects' thread-local symbols and fails on one in neither list (or on a name no object defines).
// RootState, saveRoot and loadRoot are generated from the first list, so what it names is copied
// whole and never typed again.
// Copied whole from the main thread into each helper when a search begins:
// clang-format off
#define ZOBU_HELPER_COPY(X)                                                                    \
    X(sideToMove) X(pieces) X(board) X(whiteSet) X(blackSet) X(castleRookSlot)                 \
    X(whiteAll) X(whitePawns) X(whiteKnights) X(whiteBishops) X(whiteRooks) X(whiteQueens)     \
    X(whiteKing) X(blackAll) X(blackPawns) X(blackKnights) X(blackBishops) X(blackRooks)       \
    X(blackQueens) X(blackKing) X(pieceCount) X(material) X(positional) X(hashPtr) X(pawnPtr)  \
    X(ply) X(pieceSquare) X(repTable) X(savedCastleSlots) X(savedMarkedType)                   \
    X(statCount) X(statSum) X(moveBonus) X(histTried) X(histGood) X(counterMove)
// clang-format on
// Never copied, each thread sets them itself before it reads them: the ply stack (of which
// RootState carries the root's records by hand), the move stack and the pointers into both, the
// scratch of the generation and capture walks, what one think counts and keeps, the thread's index.
// clang-format off
#define ZOBU_THREAD_OWN(X)                                                                     \
    X(plyStack) X(plyBase) X(plyCeiling) X(helperPlyStack) X(curPly) X(moveStack)            \
    X(rootListEnd)                                                                             \
    X(walkAll) X(walkOpp) X(walkNotOwn) X(walkAttacks)                                         \
    X(capAll) X(capOpp) X(capAttacks) X(capOppAttacks) X(capLastTo)                            \
    X(rootPly) X(nodes) X(qNodes) X(iterDepth) X(rootLegal) X(nullDepth) X(probeDepth)         \
    X(searchAborted) X(searchJump) X(nextPoll) X(selDepth)                                     \
    X(alpha) X(beta) X(prevScore) X(score) X(lastDepth) X(helperIndex)
// clang-format on

// The ply records a helper receives: the root's and the two before it. The search reads the
// previous moves' records (captures, attack sets, move counts) and the castling markers may be
// written two records back; the game further back is never read.
constexpr std::int32_t rootRecords = 3;
// A helper's ply stack: those records and a search's room above its root, as the main thread has
// above a root at the game's longest.
constexpr std::int32_t helperPlyStackSize = rootRecords - 1 + searchPlyRoom;
extern thread_local constinit PlyRecord helperPlyStack[helperPlyStackSize];  // a helper's records
// The main thread's root as the helpers receive it: one field for each name of ZOBU_HELPER_COPY,
// of that global's type and under its name, and the root's ply records.
struct RootState {
#define ZOBU_ROOT_FIELD(name) decltype(::name) name;
    ZOBU_HELPER_COPY(ZOBU_ROOT_FIELD)
#undef ZOBU_ROOT_FIELD
    PlyRecord records[rootRecords];  // the records of plies first ... ply (pointers: the saver's)
    std::int32_t first;              // the game ply of records[0]
};

// --- Functions ---------------------------------------------------------------------------------
// The number of threads that search together, clamped to 1..64; the number actually available
// (helpers the system refuses to start are left out). Never called during a search.
std::int32_t setSearchThreads(std::int32_t n);
void startHelpers();           // main: the helpers search the root just built
void stopHelpers();            // main: the helpers stop; returns once they have
std::int32_t helperStopped();  // a helper's poll: 1 when its search must end
void publishHelperNodes();     // a helper's node count for the main thread
std::int64_t searchedNodes();  // nodes of this think, the helpers' included
void helperThink();            // a helper's silent iterative deepening
// The thread whose move the search plays, from the results of count threads (main first): the
// move with the most votes of the finished iterations, a shorter mate before any vote, and the
// main thread's when no thread finished an iteration.
std::int32_t voteThread(const ThreadResult* results, std::int32_t count);
// The calling thread's last finished iteration, for the vote; read while the thread searches on.
void publishResult(const ThreadResult& r);
// Main: the results the threads of this search (main first) have published so far, into results
// (room for searchThreads); the helpers need not stop for it.
void gatherResults(ThreadResult* results);
// The root move the calling thread is searching at depth (nullptr: none), for the others to see.
void markRootMove(const Move* m, std::int32_t depth);
// Another thread is searching root move m at depth or deeper.
bool rootMoveBusy(const Move& m, std::int32_t depth);
void startHelperStacks();        // a new thread: its own ply stack, empty stacks
void saveRoot(RootState& root);  // the calling thread's root into root
// root into the calling thread's state, the pointers into stacks and tables turned to its own.
void loadRoot(const RootState& root);
void think();       // beginThink and searchMove: choose (and announce) a move
void beginThink();  // the clock, the root and the counters of a new think
void searchMove();  // search from the root begun; announce unless pondering
// Announce the move whose text is in word (searched 0: a book move) to moveHook; its hint is kept.
void announceMove(std::int32_t searched);
void pickBest();  // best root move to the front
// The aspiration window after an iteration scored s (previous: the iteration before).
void nextWindow(std::int32_t s, std::int32_t previous, std::int32_t* low, std::int32_t* high);
// one iteration
std::int32_t rootSearch(std::int32_t alpha, std::int32_t beta, std::int32_t depth);
// The same over the root list from first on: the moves before it belong to lines already found.
std::int32_t rootSearchFrom(Move* first, std::int32_t alpha, std::int32_t beta, std::int32_t depth);
// The lines a search looks for: those shown, or a weakened search's choice, whichever is more.
std::int32_t linesSearched();
// The strength parameters of an Elo, drawn between the calibrated levels (nodes geometrically).
StrengthLevel strengthFor(std::int32_t elo);
// A think's node limit: the limits' own (0 none) or a weakened search's, the smaller.
std::int64_t strengthNodeLimit(std::int64_t asked);
// The line a weakened search plays, of count lines ordered best first: drawn by random among those
// no more than margin below the best.
std::int32_t weakerLine(const std::int32_t* scores, std::int32_t count, std::int32_t margin,
                        std::uint32_t random);
std::uint32_t strengthRandom();  // the next number of the choice's generator
void pollInput();                // clock and input check; may jump to searchJump
// Count a full-width node and poll when the node total has reached nextPoll.
inline void countNode() {
    if (++nodes + qNodes >= nextPoll) pollInput();
}
// statSum / statCount / 8 as a move bonus
std::int32_t statBonus(std::int32_t kind, std::int32_t to);
// m + the child's pv into rec
void takeVariation(PlyRecord* rec, const Move* m, std::int32_t searched);
// The value of a repetition or fifty-move draw to the side that just moved into it.
inline std::int32_t drawScore() { return (ply >> 1) - drawBase; }
// The value of the position a move has reached at the fifty-move point to the side that made it,
// dist plies below the root: a draw, unless the move mates. A mate ends the game there and then,
// before a draw could be claimed.
std::int32_t fiftyMoveScore(std::int32_t dist);
// Alpha-beta below the root; extension: points in hundredths of a ply handed down the line.
std::int32_t search(std::int32_t alpha, std::int32_t beta, std::int32_t depth,
                    std::int32_t extension);
// The next move of the current node at moveCur (1), or 0 when the node has none left.
std::int32_t nextMove(std::int32_t alpha, std::int32_t beta, std::int32_t depth,
                      std::int32_t extension);
std::int32_t qSearch(std::int32_t alpha, std::int32_t beta);  // captures only
// The slot of the current position, or nullptr; its entry into *found when found is not nullptr.
const HashSlot* hashProbe(HashEntry* found = nullptr);
HashEntry readEntry(const HashSlot* slot);            // a slot's words, decoded
void writeEntry(HashSlot* slot, const HashEntry& e);  // an entry encoded into a slot's words
std::int32_t hashFull();  // per mille of the table's first entries in use
// Ask for the current position's bucket ahead of its probe: the table is far larger than the
// caches, and a probe would otherwise wait for memory. A bucket may straddle two cache lines.
inline HashSlot* positionBucket() {
    return &hashTable[static_cast<std::uint32_t>(hashPtr) & hashBucketMask];
}
inline void prefetchBucket() {
    const HashSlot* bucket = positionBucket();
    __builtin_prefetch(bucket);
    __builtin_prefetch(reinterpret_cast<const char*>(bucket + 2) - 1);
}
// Store a result for the current position by the two-slot replacement rule.
void hashStore(std::int32_t score, std::int32_t depth, std::int32_t bound, MoveWord move);
std::int32_t storedScore(std::int32_t score);  // a root-relative score as the table keeps it
std::int32_t probedScore(const HashEntry* e);  // an entry's score made root-relative again
void clearSearchTables();                      // table, history and counter moves: all fresh
// Start-up: address space for the largest table the system allows, up to maxHashEntries. Until
// then, and when it allows none beyond it, the table is the fixed one of hashTableSize entries.
void reserveHashTable();
// The entry count for a table of at most bytes: the largest power of two that fits, at least
// least and at most what was reserved.
constexpr std::int64_t minHashEntries = std::int64_t{1} << 16;  // the smallest table (768 KB)
std::int64_t hashEntriesFor(std::int64_t bytes, std::int64_t least = hashTableSize);
void setHashEntries(std::int64_t entries);  // resize (a count from hashEntriesFor) and clear
void resetSearch();                         // a new game: limits, table, history, counter moves
void newGameLimits();                       // the limits of a new game (no clock, depth 12)
// Analysis, a search that only shows its move, and pondering think without the clock (analysis
// and pondering to any depth); restoreLimits brings back what the interface had set.
void suspendLimits(bool anyDepth);
void restoreLimits();
void reportClock(std::int64_t ms);  // the engine's clock, reported at this ply
// The budget of a move at ply atPly from a clock and increment (ms) and the moves left until the
// next time control (0 = none: sudden death or an increment game).
std::int64_t clockBudget(std::int64_t clockMs, std::int64_t incrementMs, std::int32_t movesToGo,
                         std::int32_t atPly);
std::int64_t moveBudget(const SearchLimits& l);   // the time a move may take under those limits
TimeLimits timeLimitsFor(const SearchLimits& l);  // the soft and the hard limit of a search
// A course that begins at startMs (ms of the clock), before any iteration.
void beginCourse(SearchCourse& c, std::int64_t startMs);
void noteIteration(SearchCourse& c, std::int64_t endMs);  // an iteration ended at endMs
// The time the next iteration should take, from the last two (twice the last after the first;
// 0 before it).
std::int64_t nextIterationMs(const SearchCourse& c);
// After an iteration that ended ms into the search: no other one begins (the soft limit is passed,
// or the next iteration would not end before the hard limit).
bool deepeningStops(const TimeLimits& t, const SearchCourse& c, std::int64_t ms);
void startSearchClock();              // a search's start, its limits and deadline
void ponderHit();                     // the ponder search goes on as the real one
bool rootMoveAllowed(const Move& m);  // the limits' root moves name m (or none are named)

// The best-scored move from m to end (the earliest on a tie) swapped into m: selection, no sort.
// Each step picks with conditional moves, not a branch: whether a move beats the best so far is
// as good as random, and a mispredicted branch costs more than the whole step.
inline void selectBest(Move* m, const Move* end) {
    Move* best = m;
    std::int32_t bestScore = m->score;
    for (Move* c = m + 1; c < end; ++c) {
        const std::int32_t s = c->score;
        const bool above = s > bestScore;
        best = above ? c : best;
        bestScore = above ? s : bestScore;
    }
    if (best != m) {
        const Move held = *m;
        *m = *best;
        *best = held;
    }
}
