// movegen/san.cpp: the standard algebraic text of a move, for game records, and the legality
// questions asked of a line read back from the table: both generate without leaving a trace.
#include "movegen/movegen.h"

#include <cassert>
#include <cstring>

// Everything the make / generate / take back round trips below can leave changed. Generation
// drops castling slots and writes castling markers into the records one and two plies back, and
// making a move fills the next records; restoring all of it keeps the caller's lists, destination
// sets and lazily kept castling rights exactly as they were.
namespace {
struct SanSaved {
    PlyRecord records[5];        // curPly - 2 .. curPly + 2 (those that exist)
    std::int32_t first;          // index into the ply stack of records[0]
    std::int32_t count;          // records saved
    Bitboard sets[2];            // whiteSet, blackSet
    Bitboard castleSlots[2];     // savedCastleSlots
    std::int32_t markedType[6];  // savedMarkedType
};
}  // namespace

static void saveState(SanSaved& s) {
    const std::int32_t here = static_cast<std::int32_t>(curPly - plyStack);
    s.first = here >= 2 ? here - 2 : 0;
    s.count = here + 3 - s.first;
    assert(s.first + s.count <= plyCeiling - plyBase);
    std::memcpy(s.records, plyStack + s.first, sizeof(PlyRecord) * s.count);
    s.sets[0] = whiteSet;
    s.sets[1] = blackSet;
    std::memcpy(s.castleSlots, savedCastleSlots, sizeof s.castleSlots);
    std::memcpy(s.markedType, savedMarkedType, sizeof s.markedType);
}

static void restoreState(const SanSaved& s) {
    std::memcpy(plyStack + s.first, s.records, sizeof(PlyRecord) * s.count);
    whiteSet = s.sets[0];
    blackSet = s.sets[1];
    std::memcpy(savedCastleSlots, s.castleSlots, sizeof s.castleSlots);
    std::memcpy(savedMarkedType, s.markedType, sizeof s.markedType);
}

// The live slots of the side to move that can own a move (the king-capture test cannot).
static Bitboard moverSlots() {
    return sideToMove ? whiteSet & clearBit[whiteKingTestSlot]
                      : blackSet & clearBit[blackKingTestSlot];
}

// Whether the side to move has a legal move; its destination sets must be generated.
static bool anyLegalMove() {
    for (Bitboard set = moverSlots(); set; set &= set - 1) {
        const std::int32_t slot = lowestBit(set);
        const PieceRecord& p = pieces[slot];
        for (Bitboard d = curPly->destinations[slot]; d; d &= d - 1) {
            const Move m{static_cast<std::uint8_t>(p.square),
                         static_cast<std::uint8_t>(lowestBit(d)), static_cast<std::uint8_t>(p.type),
                         0, 0};
            if (isLegal(&m)) return true;
        }
    }
    return false;
}

// The file and rank letters m needs so that no other legal move of the same kind of man onto the
// same square reads the same: the file where it tells them apart, else the rank, else both.
static char* disambiguate(const Move* m, std::int32_t kind, char* p) {
    bool other = false, sameFile = false, sameRank = false;
    for (Bitboard set = moverSlots(); set; set &= set - 1) {
        const std::int32_t slot = lowestBit(set);
        const PieceRecord& o = pieces[slot];
        if (o.kind != kind || o.square == m->fs || isCastling(o.type)) continue;
        if (!(curPly->destinations[slot] & bitOf[m->ts])) continue;
        const Move rival{static_cast<std::uint8_t>(o.square), m->ts,
                         static_cast<std::uint8_t>(o.type), 0, 0};
        if (!isLegal(&rival)) continue;  // a pinned man is no rival
        other = true;
        sameFile = sameFile || (o.square & 7) == (m->fs & 7);
        sameRank = sameRank || (o.square >> 3) == (m->fs >> 3);
    }
    if (other && (!sameFile || sameRank)) *p++ = static_cast<char>('a' + (m->fs & 7));
    if (other && sameFile) *p++ = static_cast<char>('1' + (m->fs >> 3));
    return p;
}

// The letter of the man a promotion makes; an f that names no single piece makes a queen, as make
// does.
static char promotionLetter(std::uint8_t f) {
    switch (f & promoMask) {
        case promoRook: return 'R';
        case promoBishop: return 'B';
        case promoKnight: return 'N';
        default: return 'Q';
    }
}

// The text without its check sign; destination sets of the side to move are generated.
static char* moveText(const Move* m, char* p) {
    if (isCastling(m->t)) {
        const char* text = (m->ts & 7) == 6 ? "O-O" : "O-O-O";
        std::strcpy(p, text);
        return p + std::strlen(text);
    }
    const std::int32_t kind = pieces[board[m->fs]].kind;
    const bool pawn = kind == wPawn || kind == bPawn;
    const bool capture = board[m->ts] != emptySlot || (pawn && (m->fs & 7) != (m->ts & 7));
    if (pawn) {
        if (capture) *p++ = static_cast<char>('a' + (m->fs & 7));
    } else {
        *p++ = "PNBRQKPNBRQK"[kind];
        p = disambiguate(m, kind, p);
    }
    if (capture) *p++ = 'x';
    *p++ = static_cast<char>('a' + (m->ts & 7));
    *p++ = static_cast<char>('1' + (m->ts >> 3));
    if (pawn && ((m->ts >> 3) == 7 || (m->ts >> 3) == 0)) {
        *p++ = '=';
        *p++ = promotionLetter(m->f);
    }
    return p;
}

void moveToSan(const Move* m, char* out) {
    SanSaved saved;
    saveState(saved);
    genMoves();
    char* p = moveText(m, out);
    Move copy = *m;
    makeMove(&copy);
    if (inCheck(sideToMove)) {
        genMoves();
        *p++ = anyLegalMove() ? '+' : '#';
    }
    takeBack();
    *p = '\0';
    restoreState(saved);
}

bool isListedLegal(const Move* m) {
    if (m->fs > 63 || m->ts > 63 || m->t >= typeCodeCount) return false;
    SanSaved saved;
    saveState(saved);
    bool listed = false;
    if (genMoves() != kingCapturable) {
        for (Bitboard set = moverSlots(); set && !listed; set &= set - 1) {
            const std::int32_t slot = lowestBit(set);
            listed = pieces[slot].square == m->fs && pieces[slot].type == m->t &&
                     (curPly->destinations[slot] & bitOf[m->ts]) != 0;
        }
    }
    restoreState(saved);
    return listed && isLegal(m);
}

bool hasLegalMove() {
    SanSaved saved;
    saveState(saved);
    const bool any = genMoves() != kingCapturable && anyLegalMove();
    restoreState(saved);
    return any;
}
