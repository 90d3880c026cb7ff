// learn/book.cpp: book moves chosen from the learn tree, and learned scores planted for the search.
#include "learn/learn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "movegen/movegen.h"
#include "search/search.h"

std::int32_t bookNode = 0;

namespace {

// The last book move came from the opponent's own tree, which then also tells what it knows of it.
bool bookFromOpponent = false;

constexpr std::int32_t whiteThreshold = 55;  // book value white needs to play a move
constexpr std::int32_t blackThreshold = 45;  // black follows the book more readily
constexpr std::int32_t randomSpread = 10;    // the random part of a value: 0 .. 9
constexpr std::int32_t countSpan = 3;        // a candidate has at least 1/8 of the top game count

// Book mode 3. A move whose games the mover lost more often than it won or drew them is refuted:
// its child position is planted with this much per surplus loss for the side that answered it,
// up to the limit, as exact and deeper than any search goes, so that the search prefers any move
// not that much worse. The margin outweighs the few tens of centipawns that separate an
// opening's candidate moves, and stays below what a blunder costs.
constexpr std::int32_t refutePoints = 150;
constexpr std::int32_t refuteLimit = 1500;
constexpr std::int32_t refuteDepth = 100;  // above any iteration (at most 60) and its extensions

// How a results book reads a chain. Mode 3 replays the record with the best value and refutes a
// move at its first surplus loss. Mode 4 is steadier: near the root the counts gather most of
// the games, from both colours, so the best value there changes hands between two moves whose
// records are equal within their noise, and a won line was left at its first move; mode 4 keeps
// to the oldest record that still qualifies. And as Zobu loses most of its games against
// stronger opponents, one loss says little about a line: mode 4 refutes a move at its second.
struct ResultsRules {
    bool oldestFirst;            // the first qualifying record in chain order, not the best
    std::int32_t refuteSurplus;  // the surplus of losses that refutes a move
};

ResultsRules resultsRules() {
    if (useBook == bookModeSteady) return {true, 2};
    return {false, 1};
}

// Mode 5 judges each move against the other moves of its position: what the mover scored in
// the games through them, counted with one won and one lost game as every line starts. A move is
// judged by its own games and four more at that score, so one game moves it little. The best
// move clearly above its alternatives is replayed; a move clearly below them is refuted, each
// point below costing the mover 1500 centipawns. Against an opponent Zobu mostly loses to, a
// drawn line scores above its alternatives and is kept, and a line lost once where everything
// was lost is not dropped at once. The move's own games stay out of what it is compared with:
// else a line played again and again would become its own measure, a won one no longer replayed
// and a lost one no longer refuted once it held most of its position's games.
constexpr std::int32_t relativeGames = 4;  // games at the alternatives' score added
constexpr double relativeReplay = 0.05;    // how far above them replays a move
constexpr double relativeRefute = 0.06;    // how far below them refutes a move
constexpr double relativePoints = 1500.0;  // centipawns per point below them

// A record's games for one colour: half-points (2 a win, 1 a draw) and games; false for damaged
// counts.
bool colourCounts(const LearnRecord& r, bool white, std::int64_t* halfPoints, std::int64_t* games) {
    const std::int64_t won = white ? r.w : r.l;
    const std::int64_t lost = white ? r.l : r.w;
    if (won < 0 || lost < 0 || r.draws < 0) return false;
    *halfPoints = 2 * won + r.draws;
    *games = won + lost + r.draws;
    return true;
}

// The same for the side to move.
bool moverCounts(const LearnRecord& r, std::int64_t* halfPoints, std::int64_t* games) {
    return colourCounts(r, sideToMove != 0, halfPoints, games);
}

// The games the mover lost beyond those it won and drew, from its counts of r.
std::int64_t lossSurplus(const LearnRecord& r, std::int64_t halfPoints, std::int64_t games) {
    return games - halfPoints - r.draws;
}

// A score of half-points in games, one won and one lost game added.
double evenedScore(std::int64_t halfPoints, std::int64_t games) {
    return static_cast<double>(halfPoints + 2) / static_cast<double>(2 * games + 4);
}

bool seeded = false;  // the generator is seeded from the clock once, at the first choice

Move recordMove(const LearnRecord& r) { return Move{r.fs, r.ts, r.t, r.f, 0}; }

// How the book judges one record of a chain: whether it may be chosen at all, and the value it
// would have before its random part. c is the largest game-count exponent seen so far.
struct Judged {
    bool candidate;      // games enough, next to the most played record before it
    std::int64_t value;  // percentage for the side to move plus the exponent
};

Judged judgeRecord(const LearnRecord& r, std::int32_t* c) {
    const std::int64_t won = sideToMove ? r.w : r.l;
    const std::int64_t lost = sideToMove ? r.l : r.w;
    const std::int64_t games = won + lost + r.draws;
    if (games <= 0) return {false, 0};  // never learned with a result (or a damaged count)
    const std::int64_t pct = (won + r.draws / 2) * 100 / games;
    const std::int32_t h = highestBit(static_cast<std::uint64_t>(games));
    if (h + countSpan < *c) return {false, 0};  // far fewer games than the most played move so far
    if (h > *c) *c = h;
    return {true, pct + h};
}

// The record at *node of a sibling chain read into *r, and *node moved on to its sibling: false
// at the chain's end, at a link that leaves the file, and at a record this walk has seen before.
bool nextInChain(std::int32_t* node, std::int64_t* steps, LearnRecord* r) {
    if (!learnLinkOk(*node) || *steps >= learnFileRecords || !firstVisit(*node)) return false;
    readRecord(*node, r);
    *node = r->sib;
    ++*steps;
    return true;
}

// The record in the chain at head whose move has the squares of m, read into *found, or 0. Links
// that leave the file end the chain, and so does a record the walk has seen before.
std::int32_t findInChain(std::int32_t head, const Move& m, LearnRecord* found) {
    std::int64_t steps = 0;
    for (std::int32_t node = head;
         learnLinkOk(node) && steps < learnFileRecords && firstVisit(node); ++steps) {
        readRecord(node, found);
        if (found->fs == m.fs && found->ts == m.ts) return node;
        node = found->sib;
    }
    return 0;
}

// Mode 6 values a move by what the lines below it are worth to the side choosing now, not by the
// move's own record alone: where that side moves again, a position is worth its best move, so a
// line won deep down pulls up the moves that lead to it; where the opponent moves, it is worth
// the average of the replies it played, weighted by their games, since the opponent chooses and
// the tree only shows what it did. A move's games (read through the lines below it, or its record
// where nothing was learned below) are counted with two games more at what the side scored
// through the move that led to the position: a best-of over many children of one game each
// would otherwise take whichever of them happened to win, and a lone win among lost alternatives
// would look as good as a line won every time. Against opponents that win most games, a move's
// record seldom shows a surplus of wins even where a line below it wins every time; the backed-up
// value finds that line from the first move on.
constexpr double backedPrior = 2.0;    // games at the position's score added to each move's
constexpr double backedReplay = 0.05;  // how far above the other moves' score replays a move
constexpr std::int32_t backedDepthLimit = plantDepthLimit;  // plies below the position weighed

struct BackedWalk {
    bool rootWhite;           // the colour choosing at the root
    std::int32_t depthLimit;  // plies below the root this weighing reads
    std::int64_t steps;       // records read, at most the file's: a damaged tree cannot hold it
    bool overBudget;          // backedRecordBudget records read: no deeper from here on
};

double backedChain(std::int32_t first, std::int32_t depth, double mean, BackedWalk* walk,
                   bool* any);

// What the move of r, a record depth plies below the root, is worth to the root's mover, whose
// score in the position the move was made in is mean.
double backedMove(const LearnRecord& r, std::int32_t depth, double mean, BackedWalk* walk) {
    std::int64_t h = 0, g = 0;
    // a record without games (or with damaged counts) is no move to weigh
    if (!colourCounts(r, walk->rootWhite, &h, &g) || g == 0) return -1.0;
    const double games = static_cast<double>(g);
    double seen = static_cast<double>(h) / (2.0 * games);
    if (walk->steps > backedRecordBudget) walk->overBudget = true;
    if (depth + 1 < walk->depthLimit && !walk->overBudget) {
        bool any = false;
        const double below = backedChain(r.chd, depth + 1, evenedScore(h, g), walk, &any);
        if (any) seen = below;
    }
    return (games * seen + backedPrior * mean) / (games + backedPrior);
}

// The worth to the root's mover of the position whose chain starts at first, depth plies below
// the root, reached by a move through which that side scored mean: the best of its moves where
// the root's mover chooses (even depths), else the replies' average. *any: some record of the
// chain has games; without one the chain is worth nothing.
double backedChain(std::int32_t first, std::int32_t depth, double mean, BackedWalk* walk,
                   bool* any) {
    const bool ours = depth % 2 == 0;
    double best = 0.0, sum = 0.0, weight = 0.0;
    LearnRecord r;
    for (std::int32_t node = first; nextInChain(&node, &walk->steps, &r);) {
        const double v = backedMove(r, depth, mean, walk);
        if (v < 0.0) continue;
        const double games = static_cast<double>(std::int64_t{r.w} + r.l + r.draws);
        if (ours && (!*any || v > best)) best = v;
        sum += games * v;
        weight += games;
        *any = true;
    }
    if (!*any) return 0.0;
    return ours ? best : sum / weight;
}

// The chain of moves stored for the position after the game's first plies moves: follow the game
// from the first move.
std::int32_t locatePosition(std::int32_t plies) {
    startWalk();
    std::int32_t node = 1;
    LearnRecord rec;
    for (std::int32_t i = 0; i < plies && node != 0; ++i) {
        node = findInChain(node, plyStack[i].move, &rec);
        if (node != 0) node = rec.chd;
    }
    return node;
}

// The book move as a move of the current position's legal list, or nullMove. The tree is
// followed by squares alone, so after a set-up position, or in a damaged file, the chosen record
// need not fit the board; an illegal move must never be announced.
Move legalBookMove(MoveWord chosen) {
    const Move wanted = unpackMove(chosen);
    if (genMoves() != 0) return nullMove;
    buildMoveList(curPly->moveStart, 1);
    const Move* end = (curPly + 1)->moveStart;
    for (const Move* m = curPly->moveStart; m < end; ++m) {
        if (m->fs != wanted.fs || m->ts != wanted.ts) continue;
        if ((m->f & promoMask) != 0 && (wanted.f & promoMask) != 0 && m->f != wanted.f) continue;
        if (isLegal(m)) return *m;
    }
    return nullMove;
}

// Store the record's learned score for the current position unless a deeper result is there.
void plant(const LearnRecord& r) {
    if (r.depth <= 0) return;  // no search behind it (PGN import), or a damaged depth
    HashEntry e;
    if (hashProbe(&e) == nullptr || e.depth <= r.depth)
        hashStore(r.score, r.depth, boundExact, packMove(nullMove));
}

// Walk the stored lines below the current position and plant their scores, up to 39 plies deep;
// bookNode is the record being visited. The walk visits each record of a sound tree once: a link
// to a record it has seen already (the links of a damaged file loop) ends a chain like a 0.
void plantingWalk() {
    std::int32_t k = 0;
    std::int64_t visits = 0;
    startWalk();
    for (;;) {
        if (bookNode == 0 || !learnLinkOk(bookNode) || !firstVisit(bookNode)) {
            bookNode = 0;
            if (k == 0) return;
            takeBack();
            --k;
            readRecord(curPly->learnRecord, &learnBuffer);
            bookNode = learnBuffer.sib;
            continue;
        }
        if (++visits > learnFileRecords) {
            for (; k > 0; --k) takeBack();
            bookNode = 0;
            return;
        }
        readRecord(bookNode, &learnBuffer);
        Move m = playableMove(learnBuffer);
        if (!validMove(&m)) {
            bookNode = learnBuffer.sib;
            continue;
        }
        curPly->learnRecord = bookNode;
        plant(learnBuffer);
        bookNode = learnBuffer.chd;
        makeMove(&m);
        if (++k == plantDepthLimit) bookNode = 0;
    }
}

// The search is told that move m here costs penalty, deeper than any search of it.
void plantPenalty(Move m, std::int32_t penalty) {
    makeMove(&m);
    hashStore(penalty, refuteDepth, boundExact, packMove(nullMove));
    takeBack();
}

// A results book when no line is worth replaying: the search is told which moves here were refuted.
void plantRefutations(std::int32_t first) {
    const ChainGames position = chainGames(first);
    std::int64_t steps = 0;
    startWalk();
    LearnRecord r;
    for (std::int32_t node = first; nextInChain(&node, &steps, &r);) {
        const std::int32_t penalty = refutationPenalty(r, position);
        if (penalty == 0) continue;
        Move m = playableMove(r);
        if (validMove(&m)) plantPenalty(m, penalty);
    }
}

// Book mode 7 asks the opponent's own tree first. Its games are all against this opponent, so a
// line that did well there is replayed, read as mode 6 reads the shared tree; and a move the
// shared tree would replay is not, when Zobu scored at most 0.3 with it here over 3 games or more
// against this opponent: the shared tree's best holds over the whole pool, and an opponent it
// does badly against is no reason to replay it. That move is then planted as refuted, as mode 3
// plants a move refuted by its games, so that the search does not simply choose it again.
constexpr std::int64_t vetoGames = 3;     // games with a move against this opponent to judge it
constexpr double vetoScore = 0.3;         // the most Zobu scored with a move it no longer replays
constexpr std::int32_t vetoPoints = 300;  // what the search is told the move costs, at the least

// The opponent's tree's move to replay here, when it has one.
MoveWord opponentReplay() {
    if (!enterOpponentTree(false)) return 0;
    const std::int32_t first = locatePosition(ply);
    const MoveWord chosen = first != 0 ? chooseBackedMove(first) : 0;
    leaveOpponentTree();
    return chosen;
}

// What the search is told the shared tree's choice costs against this opponent; 0: no veto.
std::int32_t opponentVeto(const Move& m) {
    if (!enterOpponentTree(false)) return 0;
    std::int32_t penalty = 0;
    const std::int32_t first = locatePosition(ply);
    LearnRecord r;
    std::int64_t h = 0, g = 0;
    if (first != 0 && findInChain(first, m, &r) != 0 && moverCounts(r, &h, &g) && g >= vetoGames &&
        static_cast<double>(h) <= 2.0 * vetoScore * static_cast<double>(g) + 1e-9) {
        penalty = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(lossSurplus(r, h, g) * refutePoints, vetoPoints, refuteLimit));
    }
    leaveOpponentTree();
    return penalty;
}

}  // namespace

// A learned move keeps the type its ply record had at the end of the game, which is a
// castling-right marker when the move cost a castling right and the en passant mark after such a
// capture; the man's own code stands in for these, so that those lines are planted like any other.
Move playableMove(const LearnRecord& r) {
    Move m = recordMove(r);
    const bool marked = m.t >= storedCodeCount - 6 || m.t == wPawnEp || m.t == bPawnEp;
    if (marked && m.fs < 64) m.t = static_cast<std::uint8_t>(pieces[board[m.fs]].type);
    return m;
}

std::int32_t bookChain() { return learnFile != nullptr ? locatePosition(ply) : 0; }

// An interface that named the moves to search ("go searchmoves") allows no other, in every mode.
Move bookMove() {
    bookFromOpponent = false;
    if (learnFile == nullptr) return nullMove;
    if (useBook == bookModeOpponent) {
        const MoveWord replay = opponentReplay();
        const Move m = replay != 0 ? legalBookMove(replay) : nullMove;
        if (m.t != emptyType && rootMoveAllowed(m)) {
            bookFromOpponent = true;
            return m;
        }
    }
    bookNode = locatePosition(ply);
    if (bookNode == 0) return nullMove;
    if (useBook >= bookModeResults) {
        const std::int32_t shared = bookNode;
        const MoveWord chosen = chooseResultsMove(shared);
        Move vetoed = nullMove;
        std::int32_t veto = 0;
        if (chosen != 0) {
            const Move m = legalBookMove(chosen);
            if (m.t != emptyType && useBook == bookModeOpponent) veto = opponentVeto(m);
            if (m.t != emptyType && veto == 0 && rootMoveAllowed(m)) return m;
            vetoed = m;
        }
        plantRefutations(shared);
        if (veto != 0) plantPenalty(vetoed, veto);
        return nullMove;
    }
    const MoveWord chosen = chooseBookMove(bookNode);
    if (chosen != 0) {
        const Move m = legalBookMove(chosen);
        if (m.t != emptyType && rootMoveAllowed(m)) return m;
    }
    plantingWalk();
    return nullMove;
}

namespace {

BookLine lineInTree(const Move& m) {
    BookLine line{0, nullMove};
    const std::int32_t first = bookChain();
    if (first == 0) return line;
    startWalk();
    LearnRecord r;
    if (findInChain(first, m, &r) == 0) return line;
    line.score = r.score;
    makeMove(&m);
    std::int64_t most = 0, steps = 0;
    LearnRecord reply;
    for (std::int32_t node = r.chd; nextInChain(&node, &steps, &reply);) {
        const std::int64_t games = std::int64_t{reply.w} + reply.l + reply.draws;
        if (games <= most) continue;
        const Move candidate = legalRecordMove(reply);
        if (candidate.t == emptyType) continue;
        most = games;
        line.reply = candidate;
    }
    takeBack();
    return line;
}

}  // namespace

// A move replayed from the opponent's tree is shown with what that tree learned: the reply is the
// one this opponent made, not the most common one of all the opponents.
BookLine bookLine(const Move& m) {
    const bool own = bookFromOpponent && enterOpponentTree(false);
    const BookLine line = lineInTree(m);
    if (own) leaveOpponentTree();
    return line;
}

// One line a move, from the side to move's view: " e2e4  12 games  +7 =3 -2  score 40". Records
// that never took part in a game with a result are left out. A search may be under way, its
// board far from the game's: the text comes from the record alone, where only a promotion has
// promotion flags.
void printBookMoves(std::int32_t plies, std::int32_t side) {
    const std::int32_t first = learnFile != nullptr ? locatePosition(plies) : 0;
    std::int64_t steps = 0;
    LearnRecord r;
    for (std::int32_t node = first; learnLinkOk(node) && steps < learnFileRecords; ++steps) {
        readRecord(node, &r);
        node = r.sib;
        const std::int64_t won = side ? r.w : r.l;
        const std::int64_t lost = side ? r.l : r.w;
        const std::int64_t games = won + lost + r.draws;
        if (games <= 0) continue;
        char text[moveTextSize];
        Move m = recordMove(r);
        if ((m.f & promoMask) != 0) m.t = side == whiteToMove ? wPawn7 : bPawn2;
        writeMoveText(&m, text);
        std::printf(" %s  %lld %s  +%lld =%d -%lld  score %d\n", text,
                    static_cast<long long>(games), games == 1 ? "game" : "games",
                    static_cast<long long>(won), r.draws, static_cast<long long>(lost), r.score);
    }
    std::printf("\n");
}

MoveWord chooseBookMove(std::int32_t first) {
    if (!seeded) {
        std::srand(static_cast<unsigned>(clockMs()));
        seeded = true;
    }
    std::int64_t threshold = sideToMove ? whiteThreshold : blackThreshold;
    std::int32_t c = 0;
    MoveWord chosen = 0;
    bool marked = false;
    std::int64_t steps = 0;
    startWalk();
    for (std::int32_t node = first; nextInChain(&node, &steps, &learnBuffer);) {
        const LearnRecord& r = learnBuffer;
        const Judged judged = judgeRecord(r, &c);
        if (!judged.candidate) continue;
        const std::int64_t value = judged.value + std::rand() % randomSpread;
        if (marked) continue;
        if (r.s == 1) {
            chosen = packMove(recordMove(r));
            threshold = value;
            marked = true;
        } else if (value > threshold) {
            chosen = packMove(recordMove(r));
            threshold = value;
        }
    }
    return chosen;
}

ChainGames chainGames(std::int32_t first) {
    ChainGames all{0, 0};
    std::int64_t steps = 0;
    startWalk();
    LearnRecord r;
    for (std::int32_t node = first; nextInChain(&node, &steps, &r);) {
        std::int64_t h, g;
        if (!moverCounts(r, &h, &g)) continue;
        all.halfPoints += h;
        all.games += g;
    }
    return all;
}

RelativeJudgement judgeRelative(const LearnRecord& r, const ChainGames& position) {
    std::int64_t h = 0, g = 0;
    if (!moverCounts(r, &h, &g)) h = g = 0;  // damaged counts: judged by the others alone
    const std::int64_t otherHalfPoints = position.halfPoints - h;
    const std::int64_t otherGames = position.games - g;
    const double others = evenedScore(otherHalfPoints, otherGames);
    const double value = (static_cast<double>(h) / 2 + relativeGames * others) /
                         static_cast<double>(g + relativeGames);
    return {others, value, g};
}

std::int32_t refutationPenalty(const LearnRecord& r, const ChainGames& position) {
    if (useBook == bookModeRelative) {
        const RelativeJudgement j = judgeRelative(r, position);
        const double below = j.others - j.value;
        if (below < relativeRefute) return 0;
        return std::min(refuteLimit, static_cast<std::int32_t>(below * relativePoints + 0.5));
    }
    std::int64_t h = 0, g = 0;
    if (!moverCounts(r, &h, &g)) return 0;  // damaged counts: nothing
    const std::int64_t surplus = lossSurplus(r, h, g);
    if (surplus < resultsRules().refuteSurplus) return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(surplus * refutePoints, refuteLimit));
}

// Mode 5's choice: the move the most clearly above its alternatives, the earliest of equal
// margins; none when no move did that much better than the others. Each move's value leans
// towards its own alternatives, so values alone would favour a move among better ones.
MoveWord chooseRelativeMove(std::int32_t first) {
    const ChainGames position = chainGames(first);
    MoveWord chosen = 0;
    double best = 0.0;
    std::int64_t steps = 0;
    startWalk();
    LearnRecord r;
    for (std::int32_t node = first; nextInChain(&node, &steps, &r);) {
        const RelativeJudgement j = judgeRelative(r, position);
        const double margin = j.value - j.others;
        if (j.games == 0 || margin < relativeReplay - 1e-9) continue;
        if (chosen == 0 || margin > best + 1e-9) {
            chosen = packMove(recordMove(r));
            best = margin;
        }
    }
    return chosen;
}

// The move whose games went best for the mover, each game counted as its points plus one won
// and one lost game that every line starts with: (2 won + drawn + 2) / (2 (games + 2)). Only a
// move the mover won more often than lost is replayed (that value above one half); the earliest
// of equal values stands. The counts already say what the line is worth, so there is no random
// part: against an opponent who repeats itself, a won line is replayed as long as it wins.
MoveWord chooseResultsMove(std::int32_t first) {
    if (useBook == bookModeRelative) return chooseRelativeMove(first);
    if (useBook == bookModeBacked || useBook == bookModeOpponent) return chooseBackedMove(first);
    const bool oldestFirst = resultsRules().oldestFirst;
    MoveWord chosen = 0;
    std::int64_t bestPoints = 0, bestGames = 1;  // the value to beat, as a fraction
    std::int64_t steps = 0;
    startWalk();
    LearnRecord r;
    for (std::int32_t node = first; nextInChain(&node, &steps, &r);) {
        const std::int64_t won = sideToMove ? r.w : r.l;
        const std::int64_t lost = sideToMove ? r.l : r.w;
        if (won < 0 || lost < 0 || r.draws < 0 || won <= lost) continue;
        const std::int64_t points = 2 * won + r.draws + 2;
        const std::int64_t games = 2 * (won + lost + r.draws + 2);
        if (chosen == 0 || points * bestGames > bestPoints * games) {
            chosen = packMove(recordMove(r));
            bestPoints = points;
            bestGames = games;
            if (oldestFirst) break;
        }
    }
    return chosen;
}

// Mode 6's choice: the move of the best backed-up value, the earliest of equal values, when it is
// clearly above what the mover scored through the position's other moves; else none. A move is
// not measured against its own games: a line holding all of its position's games would become
// its own measure, and a line won every time would never be replayed.
MoveWord chooseBackedMove(std::int32_t first) {
    const ChainGames position = chainGames(first);
    const double mean = evenedScore(position.halfPoints, position.games);
    // A game adds at most one record a ply: weighed to this depth, the position's games fill the
    // budget at most (games learned without a result are the rest, which the stop catches).
    const std::int64_t fits = backedRecordBudget / std::max<std::int64_t>(1, position.games);
    const std::int32_t depthLimit =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(fits, 1, backedDepthLimit));
    startWalk();
    BackedWalk walk{sideToMove != 0, depthLimit, 0, false};
    MoveWord chosen = 0;
    double best = 0.0, bestOthers = 0.0;
    LearnRecord r;
    for (std::int32_t node = first; nextInChain(&node, &walk.steps, &r);) {
        const double v = backedMove(r, 0, mean, &walk);
        if (v < 0.0 || (chosen != 0 && v <= best + 1e-9)) continue;
        std::int64_t h = 0, g = 0;
        colourCounts(r, walk.rootWhite, &h, &g);
        chosen = packMove(recordMove(r));
        best = v;
        bestOthers = evenedScore(position.halfPoints - h, position.games - g);
    }
    return chosen != 0 && best >= bestOthers + backedReplay - 1e-9 ? chosen : 0;
}

namespace {

// Book mode 3 chooses without chance: the record it replays has it for certain.
std::int32_t resultsChoiceOdds(std::int32_t first, double* odds, std::int32_t most) {
    const MoveWord chosen = chooseResultsMove(first);
    std::int32_t count = 0;
    std::int64_t steps = 0;
    bool taken = false;
    LearnRecord r;
    for (std::int32_t node = first; learnLinkOk(node) && steps < learnFileRecords && count < most;
         ++steps, ++count) {
        readRecord(node, &r);
        node = r.sib;
        const bool it = !taken && chosen != 0 && packMove(recordMove(r)) == chosen;
        odds[count] = it ? 1.0 : 0.0;
        taken = taken || it;
    }
    return count;
}

}  // namespace

// The chance of each record of the chain being chosen, followed through the values a random part
// can give: a distribution over the threshold reached and the record taken so far. The first
// marked candidate is taken whatever its value, and nothing after it.
std::int32_t bookChoiceOdds(std::int32_t first, double* odds, std::int32_t most) {
    if (useBook >= bookModeResults) return resultsChoiceOdds(first, odds, most);
    constexpr std::int32_t valueRange = 200;  // percent, exponent and random part stay below this
    static double dist[valueRange][bookOddsSize + 1];  // [threshold][record taken + 1]
    for (auto& row : dist)
        for (double& p : row) p = 0.0;
    dist[sideToMove ? whiteThreshold : blackThreshold][0] = 1.0;
    std::int32_t c = 0, count = 0;
    std::int64_t steps = 0;
    LearnRecord r;
    for (std::int32_t node = first; learnLinkOk(node) && steps < learnFileRecords && count < most;
         ++steps, ++count) {
        readRecord(node, &r);
        node = r.sib;
        odds[count] = 0.0;
        const Judged judged = judgeRecord(r, &c);
        if (!judged.candidate) continue;
        if (r.s == 1) {  // taken for certain; the records after it cannot change that
            odds[count] = 1.0;
            for (std::int32_t i = 0; i < count; ++i) odds[i] = 0.0;
            return count + 1;
        }
        static double next[valueRange][bookOddsSize + 1];
        for (auto& row : next)
            for (double& p : row) p = 0.0;
        for (std::int32_t t = 0; t < valueRange; ++t)
            for (std::int32_t k = 0; k <= count; ++k) {
                const double p = dist[t][k] / randomSpread;
                if (p == 0.0) continue;
                for (std::int32_t rnd = 0; rnd < randomSpread; ++rnd) {
                    const std::int64_t v = judged.value + rnd;
                    if (v > t && v < valueRange) next[v][count + 1] += p;
                    else next[t][k] += p;
                }
            }
        std::memcpy(dist, next, sizeof dist);
    }
    for (std::int32_t k = 0; k < count; ++k) {
        odds[k] = 0.0;
        for (std::int32_t t = 0; t < valueRange; ++t) odds[k] += dist[t][k + 1];
    }
    return count;
}
