// learn/polyglot.cpp: the learn tree as a Polyglot opening book, the format interfaces and
// tournament managers read: a position's key, a move in the book's code, and the book's entries
// gathered from the tree, merged where move orders meet, sorted and written.
#include "learn/learn.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "movegen/movegen.h"

namespace {

constexpr std::int32_t castlingKeys = 768;        // key of white's short castling; white long,
                                                  // black short and black long follow
constexpr std::int32_t epFileKeys = 772;          // key of an en passant capture on the a file
constexpr std::int32_t turnKey = 780;             // key of white to move
constexpr std::int32_t bookEntryLimit = 1 << 20;  // moves a book can gather (16 MB of entries)
constexpr std::int32_t bookEntryBytes = 16;       // key 8, move 2, weight 2, learn 4; big-endian
constexpr std::uint32_t weightLimit = 65535;      // the largest weight an entry holds

// The book's index of each of our kinds: it counts black pawn 0, white pawn 1, black knight 2,
// ..., white king 11.
constexpr std::array<std::int32_t, 12> bookKind = {1, 3, 5, 7, 9, 11, 0, 2, 4, 6, 8, 10};

// The book's code of a promotion piece, bits 12 to 14 of a move.
constexpr std::int32_t promoteKnight = 1, promoteBishop = 2, promoteRook = 3, promoteQueen = 4;

// A move of a position as gathered from the tree.
struct BookEntry {
    std::uint64_t key;     // the position's key
    std::uint16_t move;    // the move in the book's code
    std::uint16_t weight;  // set from points once every entry is in
    std::uint32_t points;  // half-points the move brought the side that played it
};
static_assert(sizeof(BookEntry) == bookEntryBytes);

// Untouched until an export, and given back after it.
alignas(4096) BookEntry entries[bookEntryLimit];
std::int32_t entryCount = 0;  // entries gathered so far

// The tree's moves at the chain at head and below, plies deep, from the current position; false
// when they do not all fit. visits bounds the walk of a damaged file, as the PGN export's does.
bool gatherChain(std::int32_t head, std::int32_t plies, std::int64_t& visits) {
    if (plies <= 0 || visits >= learnFileRecords) return true;
    ChainEntry chain[bookOddsSize];
    const std::int32_t n = readChain(head, chain);
    visits += n;
    genMoves();  // settles the castling rights of the side to move, as play would have
    const std::uint64_t key = polyglotKey();
    for (std::int32_t i = 0; i < n; ++i) {
        const LearnRecord& r = chain[i].r;
        const Move m = legalRecordMove(r);
        if (m.t == emptyType) continue;
        // Counters below 0 come only from a damaged file; they bring nothing.
        const std::int64_t won = std::max<std::int64_t>(sideToMove ? r.w : r.l, 0);
        const std::int64_t lost = std::max<std::int64_t>(sideToMove ? r.l : r.w, 0);
        const std::int64_t drawn = std::max<std::int64_t>(r.draws, 0);
        if (won + drawn + lost > 0) {  // a record no game with a result went through is no move
            if (entryCount == bookEntryLimit) return false;
            const std::int64_t points =
                std::min<std::int64_t>(2 * won + drawn, std::numeric_limits<std::uint32_t>::max());
            entries[entryCount++] = {key, polyglotMove(m), 0, static_cast<std::uint32_t>(points)};
        }
        if (r.chd == 0 || plies == 1) continue;
        makeMove(&m);
        const bool fits = gatherChain(r.chd, plies - 1, visits);
        takeBack();
        if (!fits) return false;
    }
    return true;
}

bool byKeyAndMove(const BookEntry& a, const BookEntry& b) {
    return a.key != b.key ? a.key < b.key : a.move < b.move;
}

// Readers look for a key by bisection and expect its moves best first.
bool byKeyAndWeight(const BookEntry& a, const BookEntry& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.weight != b.weight ? a.weight > b.weight : a.move < b.move;
}

// A position reached through different move orders has one key: its moves from every order are
// one entry each, their points added up. The entries kept.
std::int32_t mergeTranspositions() {
    std::sort(entries, entries + entryCount, byKeyAndMove);
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < entryCount; ++i) {
        const BookEntry& e = entries[i];
        if (kept == 0 || entries[kept - 1].key != e.key || entries[kept - 1].move != e.move) {
            entries[kept++] = e;
            continue;
        }
        std::uint32_t& points = entries[kept - 1].points;
        const std::uint64_t sum = std::uint64_t{points} + e.points;
        points = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    }
    return kept;
}

// Weights are the points themselves while they fit 16 bits; beyond, all are scaled down alike,
// and a move that brought any points keeps a weight of at least 1.
void setWeights(std::int32_t count) {
    std::uint32_t most = 0;
    for (std::int32_t i = 0; i < count; ++i) most = std::max(most, entries[i].points);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint64_t w = entries[i].points;
        if (most > weightLimit) w = std::max<std::uint64_t>(w * weightLimit / most, w > 0 ? 1 : 0);
        entries[i].weight = static_cast<std::uint16_t>(w);
    }
}

void putBigEndian(char* out, std::uint64_t value, std::int32_t bytes) {
    for (std::int32_t i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<char>(value & 0xff);
        value >>= 8;
    }
}

}  // namespace

std::uint64_t polyglotKey() {
    std::uint64_t key = 0;
    for (std::int32_t s = 0; s < 64; ++s)
        if (board[s] != emptySlot) key ^= polyglotRandom[64 * bookKind[pieces[board[s]].kind] + s];
    // Castling rights are settled lazily, by the side's own generation: a right whose slot is
    // still live is gone all the same once its king or rook has left home.
    const Bitboard live = whiteSet | blackSet;
    for (std::int32_t i = 0; i < 4; ++i) {
        const CastleGeometry& c = castling[i];  // white short, white long, black short, black long
        const bool kept = (live & slotBit(c.castleSlot)) != 0 &&
                          board[c.kingSquare] == c.kingSlot &&
                          board[c.corner] == castleRookSlot[c.rookIndex];
        if (kept) key ^= polyglotRandom[castlingKeys + i];
    }
    // The en passant file counts only when a pawn of the side to move stands ready to take: the
    // format asks no more (whether the capture would expose its king does not matter).
    const std::int32_t ep = curPly->epSquare;
    if (ep != noSquare) {
        const Bitboard takers = sideToMove == whiteToMove ? whitePawns & blackPawnCaptures[ep]
                                                          : blackPawns & whitePawnCaptures[ep];
        if (takers != 0) key ^= polyglotRandom[epFileKeys + (ep & 7)];
    }
    if (sideToMove == whiteToMove) key ^= polyglotRandom[turnKey];
    return key;
}

std::uint16_t polyglotMove(const Move& m) {
    const std::int32_t kind = pieces[board[m.fs]].kind;
    std::int32_t to = m.ts;
    // Castling is written as the king taking its own rook: e1h1, e1a1, e8h8, e8a8.
    const bool king = kind == wKing || kind == bKing;
    if (king && m.ts == m.fs + 2) to = m.fs + 3;
    if (king && m.fs == m.ts + 2) to = m.fs - 4;
    std::int32_t promotion = 0;
    if ((kind == wPawn && m.ts >= 56) || (kind == bPawn && m.ts < 8)) {
        promotion = (m.f & promoKnight) != 0   ? promoteKnight
                    : (m.f & promoBishop) != 0 ? promoteBishop
                    : (m.f & promoRook) != 0   ? promoteRook
                                               : promoteQueen;
    }
    // To square in bits 0 to 5, from square in 6 to 11 (file, then rank, as our numbering).
    return static_cast<std::uint16_t>(to | m.fs << 6 | promotion << 12);
}

bool writeBook(std::int32_t plies) {
    entryCount = 0;
    std::int64_t visits = 0;
    const std::int32_t head = bookChain();
    if (head != 0 && !gatherChain(head, plies, visits)) {
        learnReport("Error (book too large): more than %d moves in %d plies", bookEntryLimit,
                    plies);
        releasePages(entries, sizeof entries);
        return false;
    }
    const std::int32_t count = mergeTranspositions();
    setWeights(count);
    std::sort(entries, entries + count, byKeyAndWeight);
    for (std::int32_t i = 0; i < count; ++i) {
        char bytes[bookEntryBytes];
        putBigEndian(bytes, entries[i].key, 8);
        putBigEndian(bytes + 8, entries[i].move, 2);
        putBigEndian(bytes + 10, entries[i].weight, 2);
        putBigEndian(bytes + 12, 0, 4);  // learn: nothing of ours; readers leave it alone
        exportBytes(bytes, sizeof bytes);
    }
    releasePages(entries, sizeof entries);
    return true;
}
