// learn/inspect.cpp: what the learn tree holds, for a user to see: its figures, the tree below the
// position with the book's odds, and the tree as a PGN game with variations.
#include "learn/learn.h"

#include <cstdio>

#include "movegen/movegen.h"

namespace {

constexpr std::int32_t depthKept = 512;  // tree depths counted one by one; deeper ones together
constexpr std::int32_t chainKept = bookOddsSize;  // records of one chain shown or exported
constexpr std::int32_t pgnLineWidth = 79;         // export lines are broken before this column

}  // namespace

std::int32_t readChain(std::int32_t head, ChainEntry* out) {
    std::int32_t n = 0;
    std::int64_t steps = 0;
    for (std::int32_t node = head; learnLinkOk(node) && n < chainKept && steps < learnFileRecords;
         ++steps) {
        ChainEntry& e = out[n++];
        e.node = node;
        readRecord(node, &e.r);
        e.games = std::int64_t{e.r.w} + e.r.l + e.r.draws;
        node = e.r.sib;
    }
    return n;
}

Move legalRecordMove(const LearnRecord& r) {
    const Move m = playableMove(r);
    if (!validMove(&m) || !isLegal(&m)) return nullMove;
    return m;
}

namespace {

// The most played first, ties in file order.
void sortByGames(ChainEntry* e, std::int32_t n) {
    for (std::int32_t i = 1; i < n; ++i)
        for (std::int32_t j = i; j > 0 && e[j].games > e[j - 1].games; --j) {
            const ChainEntry held = e[j];
            e[j] = e[j - 1];
            e[j - 1] = held;
        }
}

std::int32_t freeRecords() {
    LearnRecord r;
    readRecord(0, &r);
    std::int32_t count = 0;
    for (std::int32_t n = r.sib; learnLinkOk(n) && count < learnFileRecords; n = r.sib) {
        readRecord(n, &r);
        ++count;
    }
    return count;
}

// --- learn show ----------------------------------------------------------------------------------

// Each move of the chain, indented by its depth, then the moves below it; the moves shown.
std::int32_t showChain(std::int32_t head, std::int32_t depth, std::int32_t plies,
                       std::int64_t* visits) {
    ChainEntry chain[chainKept];
    const std::int32_t n = readChain(head, chain);
    double odds[chainKept];
    bookChoiceOdds(head, odds, n);
    std::int32_t shown = 0;
    for (std::int32_t i = 0; i < n && *visits < learnFileRecords; ++i, ++*visits) {
        const LearnRecord& r = chain[i].r;
        const Move m = legalRecordMove(r);
        if (m.t == emptyType || chain[i].games <= 0) continue;  // no game with a result went here
        char san[8];
        moveToSan(&m, san);
        const std::int64_t won = sideToMove ? r.w : r.l, lost = sideToMove ? r.l : r.w;
        ++shown;
        std::printf("%*s%-7s %lld %s  +%lld =%d -%lld  score %d  book %.0f%%\n", 2 * depth, "", san,
                    static_cast<long long>(chain[i].games), chain[i].games == 1 ? "game" : "games",
                    static_cast<long long>(won), r.draws, static_cast<long long>(lost), r.score,
                    odds[i] * 100.0);
        if (depth + 1 >= plies || r.chd == 0) continue;
        makeMove(&m);
        showChain(r.chd, depth + 1, plies, visits);
        takeBack();
    }
    return shown;
}

// --- learn export --------------------------------------------------------------------------------

struct PgnOut {
    std::int32_t column;  // characters on the current line
    std::int64_t visits;  // records written so far; the file's size bounds them
};

void put(PgnOut& out, const char* text) {
    std::int32_t length = 0;
    while (text[length] != '\0') ++length;
    if (out.column > 0 && out.column + 1 + length > pgnLineWidth) {
        exportText("\n");
        out.column = 0;
    } else if (out.column > 0) {
        exportText(" ");
        ++out.column;
    }
    exportText(text);
    out.column += length;
}

// One move with its number ("12." for white; "12..." for black where a number is needed) and
// its comment: games, the mover's wins, draws and the mover's losses, and the learned score (the
// mover's view too), all as "learn show" gives them.
void putMove(PgnOut& out, const ChainEntry& e, const Move& m, bool number) {
    char text[48];
    const std::int32_t moveNumber = (ply + moveNumberBase) / 2;
    if (sideToMove) std::snprintf(text, sizeof text, "%d.", moveNumber);
    else if (number) std::snprintf(text, sizeof text, "%d...", moveNumber);
    if (sideToMove || number) put(out, text);
    char san[8];
    moveToSan(&m, san);
    put(out, san);
    const std::int32_t won = sideToMove ? e.r.w : e.r.l, lost = sideToMove ? e.r.l : e.r.w;
    std::snprintf(text, sizeof text, "{%lld %d-%d-%d %d}", static_cast<long long>(e.games), won,
                  e.r.draws, lost, e.r.score);
    put(out, text);
}

// The moves of the chain at head and below, up to plies more: the most played move goes on as
// the main line, the others are its variations.
void exportChain(PgnOut& out, std::int32_t head, std::int32_t plies) {
    if (plies <= 0) return;
    ChainEntry chain[chainKept];
    std::int32_t n = readChain(head, chain);
    std::int32_t legal = 0;
    for (std::int32_t i = 0; i < n; ++i)
        if (legalRecordMove(chain[i].r).t != emptyType) chain[legal++] = chain[i];
    n = legal;
    if (n == 0 || out.visits >= learnFileRecords) return;
    sortByGames(chain, n);
    out.visits += n;
    const Move main = legalRecordMove(chain[0].r);
    putMove(out, chain[0], main, true);
    for (std::int32_t i = 1; i < n; ++i) {
        const Move m = legalRecordMove(chain[i].r);
        put(out, "(");
        putMove(out, chain[i], m, true);
        makeMove(&m);
        exportChain(out, chain[i].r.chd, plies - 1);
        takeBack();
        put(out, ")");
    }
    makeMove(&main);
    exportChain(out, chain[0].r.chd, plies - 1);
    takeBack();
}

}  // namespace

void printLearnStats() {
    if (learnFile == nullptr) {
        std::printf("No learn file\n");
        return;
    }
    static std::int64_t byDepth[depthKept + 1];
    for (std::int64_t& d : byDepth) d = 0;
    struct Pending {
        std::int32_t node, depth;
    };
    static Pending stack[depthKept + 2];
    std::int32_t top = 0, deepest = 0;
    std::int64_t inTree = 0, games = 0, whiteWon = 0, whiteLost = 0, drawn = 0;
    stack[top++] = {1, 1};
    // Depth first, each chain's sibling kept below its child: the stack holds a record a depth.
    while (top > 0 && inTree < learnFileRecords) {
        const Pending p = stack[--top];
        if (!learnLinkOk(p.node)) continue;
        LearnRecord r;
        readRecord(p.node, &r);
        ++inTree;
        ++byDepth[p.depth < depthKept ? p.depth : depthKept];
        if (p.depth > deepest) deepest = p.depth;
        if (p.depth == 1) {
            games += std::int64_t{r.w} + r.l + r.draws;
            whiteWon += r.w;
            whiteLost += r.l;
            drawn += r.draws;
        }
        if (r.sib != 0) stack[top++] = {r.sib, p.depth};
        if (r.chd != 0 && p.depth < depthKept) stack[top++] = {r.chd, p.depth + 1};
    }
    std::printf("Learn file: %lld records, %lld bytes\n", static_cast<long long>(learnFileRecords),
                static_cast<long long>(learnFileRecords * learnRecordSize));
    std::printf("Records in use: %lld, free: %d\n", static_cast<long long>(inTree), freeRecords());
    std::printf("Games learned: %lld (white won %lld, drawn %lld, white lost %lld)\n",
                static_cast<long long>(games), static_cast<long long>(whiteWon),
                static_cast<long long>(drawn), static_cast<long long>(whiteLost));
    std::printf("Deepest line: %d plies\n", deepest);
    std::printf("Positions by depth:");
    for (std::int32_t d = 1; d <= deepest && d <= depthKept; ++d)
        std::printf(" %d:%lld", d, static_cast<long long>(byDepth[d]));
    std::printf("\n");
}

void printLearnTree(std::int32_t plies) {
    std::int64_t visits = 0;
    const std::int32_t head = bookChain();
    if (head == 0 || showChain(head, 0, plies, &visits) == 0)
        std::printf("No learned moves here\n");
}

bool writeTreePgn(std::int32_t plies) {
    char tags[256];
    std::snprintf(tags, sizeof tags,
                  "[Event \"%s\"]\n[Site \"learn.dat\"]\n[Date \"????.??.??\"]\n[Round \"-\"]\n"
                  "[White \"-\"]\n[Black \"-\"]\n[Result \"*\"]\n[%s \"%s\"]\n\n",
                  treeEvent, treeCountersTag, treeCountersView);
    exportText(tags);
    PgnOut out{0, 0};
    const std::int32_t head = bookChain();
    if (head != 0) exportChain(out, head, plies);
    put(out, "*");
    exportText("\n");
    return true;
}
