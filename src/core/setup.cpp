// core/setup.cpp: keys, FEN set-up, the board state built from it, and the new-game reset.
#include "core/core.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a FEN string into the board, piece list, bitboards and hash keys of a position. The random
// keys are drawn once at start-up, before any position is built, because both hashes are XORs of
// them. loadFen parses the text into setupBoard and the side, castling and en passant state;
// initPosition then builds the piece records, sets and hashes from these, so it has to run second.
// fenValid is a stricter test of the same text that changes no state; both parsers end with
// representable, which decides whether the piece list can hold the placement.
std::uint64_t randomKey() {
    std::uint64_t key = 0;
    // One bit from each rand call: RAND_MAX may be as small as 32767, so a single call could not
    // fill 64 bits.
    for (std::int32_t i = 0; i < 64; ++i)
        if (std::rand() & 1) key |= std::uint64_t{1} << i;
    return key;
}

// The generator starts from the seed it has before any seeding, whatever was drawn or seeded
// before: the keys, and with them every signature, are the same in every run.
void drawKeys() {
    std::srand(1);
    for (std::int32_t k = 0; k < 6; ++k)
        for (std::int32_t colour = 0; colour < 2; ++colour)
            for (std::int32_t s = 0; s < 64; ++s) pieceKeys[k + 6 * colour][s] = randomKey();
    for (std::int32_t s = 0; s < 64; ++s) epKeys[s] = randomKey();
    for (std::int32_t i = 0; i < 4; ++i) castleKeys[i] = randomKey();
    sideKey = randomKey();
}

void startUpTablesAndKeys() {
    plyStack = mainPlyStack;
    plyBase = 0;
    plyCeiling = mainPlyStackSize;
    curPly = plyStack;
    rootListEnd = moveStack;
    plyStack[0].moveStart = moveStack;
    buildTables();
    drawKeys();
}

namespace {

// A letter's index is its kind number, which the parsers store directly: 'N' gives 1 and 'n' gives
// 1 + 6 = 7, also the row used in pieceKeys.
constexpr char fenLetters[] = "PNBRQKpnbrqk";

// Is the king of the given side (a per-side index) attacked on the FEN board? Used to refuse a
// position in which the side to move could capture the king.
bool setupKingAttacked(const std::int32_t* kinds, std::int32_t side) {
    const std::int32_t own = side == white ? wPawn : bPawn, opp = side == white ? bPawn : wPawn;
    std::int32_t king = noSquare;
    Bitboard occupied = 0;
    for (std::int32_t s = 0; s < 64; ++s) {
        if (kinds[s] == own + wKing) king = s;
        if (kinds[s] != emptyKind) occupied |= bitOf[s];
    }
    if (king == noSquare) return false;
    // Looks backwards from the king: a black pawn attacks a white king on e1 from d2 or f2, the
    // squares a white pawn on e1 would capture on.
    const Bitboard pawnFrom = side == white ? whitePawnCaptures[king] : blackPawnCaptures[king];
    for (std::int32_t s = 0; s < 64; ++s) {
        const std::int32_t k = kinds[s] - opp;  // the attacker's kind, counted as a white kind
        // Drops the king's own men. Against a white king a black queen gives 10 - 6 = 4 and stays,
        // while white kinds come out negative.
        if (k < wPawn || k > wKing) continue;
        bool hits = false;
        if (k == wPawn) hits = (pawnFrom & bitOf[s]) != 0;
        else if (k == wKnight) hits = (knightAttacks[king] & bitOf[s]) != 0;
        else if (k == wKing) hits = (kingAttacks[king] & bitOf[s]) != 0;
        else {
            const std::int32_t d = directionOf(king, s);
            const bool diagonal = d >= 0 && (d & 1) == 0;
            // Even directions are diagonals, and a negative one means the squares share no line.
            // For a rook the comparison is false == diagonal, so only straight lines fit.
            const bool fits = d >= 0 && (k == wQueen || (k == wBishop) == diagonal);
            hits = fits && nearestOnRay(d, king, occupied) == s;
        }
        if (hits) return true;
    }
    return false;
}

// A placement the piece list can hold: one king a side, at most 23 other men a side, no pawn on
// the first or last rank (its type code could not follow its moves), and the side not to move
// not in check.
bool representable(const std::int32_t* kinds, std::int32_t side) {
    std::int32_t kings[2] = {0, 0}, men[2] = {0, 0};
    for (std::int32_t s = 0; s < 64; ++s) {
        if (kinds[s] == emptyKind) continue;
        const bool backRank = (s >> 3) == 0 || (s >> 3) == 7;
        if (backRank && (kinds[s] == wPawn || kinds[s] == bPawn)) return false;
        const std::int32_t owner = kinds[s] >= bPawn ? black : white;
        if (kinds[s] == wKing || kinds[s] == bKing) ++kings[owner];
        else ++men[owner];
    }
    if (kings[white] != 1 || kings[black] != 1 || men[white] > menPerSide ||
        men[black] > menPerSide)
        return false;
    return !setupKingAttacked(kinds, otherSide(sideIndex(side)));
}

// An en passant square only counts when a pawn that just made a double step stands behind it.
std::int32_t sanitizedEp(const std::int32_t* kinds, std::int32_t side, std::int32_t ep) {
    if (ep == noSquare) return ep;
    // With White to move, e6 (44) counts only if it is empty and a black pawn stands on e5 (36).
    // Testing the rank first keeps ep - 8 on the board.
    if (side == whiteToMove && (ep >> 3) == 5 && kinds[ep] == emptyKind && kinds[ep - 8] == bPawn)
        return ep;
    if (side == blackToMove && (ep >> 3) == 2 && kinds[ep] == emptyKind && kinds[ep + 8] == wPawn)
        return ep;
    return noSquare;
}

std::int32_t readNumber(const char*& p, bool& any) {
    std::int32_t value = 0;
    any = false;
    while (*p >= '0' && *p <= '9') {
        // Stops adding digits at six, so the value cannot pass 999999 or overflow; further digits
        // are still consumed, and 1234567 reads as 123456.
        if (value < 100000) value = value * 10 + (*p - '0');
        ++p;
        any = true;
    }
    return value;
}

// Eight ranks of eight files, from rank 8 down; false at anything else.
bool strictPlacement(const char*& p, std::int32_t* kinds) {
    for (std::int32_t rank = 7; rank >= 0; --rank) {
        std::int32_t file = 0;
        for (; *p != '/' && *p != ' '; ++p) {
            if (*p >= '1' && *p <= '8') {
                file += *p - '0';
            } else {
                // strchr would find the terminating zero of fenLetters, so the end of the text is
                // ruled out first.
                const char* letter = *p != '\0' ? std::strchr(fenLetters, *p) : nullptr;
                if (letter == nullptr || file > 7) return false;
                kinds[rank * 8 + file] = static_cast<std::int32_t>(letter - fenLetters);
                ++file;
            }
            if (file > 8) return false;
        }
        // A slash must follow ranks 8 to 2 and a space rank 1; stepping over it leaves p on the
        // next field.
        if (file != 8 || (*p == '/') != (rank > 0)) return false;
        ++p;
    }
    return true;
}

// The four castling rights in the order FEN writes them, each with its king and rook at home.
struct CastlingRight {
    char letter;
    std::int32_t king, kingSquare, rook, rookSquare;
};
constexpr CastlingRight castlingRights[] = {{'K', wKing, 4, wRook, 7},
                                            {'Q', wKing, 4, wRook, 0},
                                            {'k', bKing, 60, bRook, 63},
                                            {'q', bKing, 60, bRook, 56}};

// The index of a castling letter, or 4.
std::int32_t castlingIndex(char letter) {
    std::int32_t i = 0;
    while (i < 4 && castlingRights[i].letter != letter) ++i;
    return i;
}

bool castlingMenAtHome(const std::int32_t* kinds, std::int32_t i) {
    const CastlingRight& r = castlingRights[i];
    return kinds[r.kingSquare] == r.king && kinds[r.rookSquare] == r.rook;
}

// Each castling right needs its king and its rook at home; each right at most once.
bool strictCastling(const char*& p, const std::int32_t* kinds) {
    if (*p == '-') return *++p == ' ';
    std::int32_t seen = 0;
    for (; *p != ' '; ++p) {
        const std::int32_t i = castlingIndex(*p);
        if (i == 4 || (seen & (1 << i))) return false;
        seen |= 1 << i;
        if (!castlingMenAtHome(kinds, i)) return false;
    }
    return seen != 0;
}

// Whether a pawn of the side not to move can just have passed ep with its double step: the square
// and the one it came from are empty, the pawn stands beyond it.
bool pawnJustPassed(const std::int32_t* kinds, std::int32_t side, std::int32_t ep) {
    const std::int32_t step = side == whiteToMove ? -8 : 8;  // from the square towards the pawn
    const std::int32_t pawn = side == whiteToMove ? bPawn : wPawn;
    if ((ep >> 3) != (side == whiteToMove ? 5 : 2)) return false;
    return kinds[ep] == emptyKind && kinds[ep - step] == emptyKind && kinds[ep + step] == pawn;
}

// "-", or the square a pawn of the side not to move has just passed with its double step.
bool strictEnPassant(const char*& p, const std::int32_t* kinds, std::int32_t side) {
    if (*p == '-') return *++p == ' ';
    if (*p < 'a' || *p > 'h' || p[1] < '1' || p[1] > '8' || p[2] != ' ') return false;
    const std::int32_t ep = (p[1] - '1') * 8 + (*p - 'a');
    p += 2;
    return pawnJustPassed(kinds, side, ep);
}

// Decimal digits, at least one.
bool strictNumber(const char*& p, std::int32_t* value) {
    bool any = false;
    *value = readNumber(p, any);
    return any;
}

}  // namespace

bool fenValid(const char* text) {
    std::int32_t kinds[64];
    for (std::int32_t& k : kinds) k = emptyKind;
    const char* p = text;
    if (!strictPlacement(p, kinds)) return false;
    const std::int32_t side = *p == 'w' ? whiteToMove : *p == 'b' ? blackToMove : -1;
    if (side < 0 || *++p != ' ' || !strictCastling(++p, kinds) ||
        !strictEnPassant(++p, kinds, side))
        return false;
    std::int32_t fifty = 0, moveNumber = 0;
    if (!strictNumber(++p, &fifty) || *p != ' ' || !strictNumber(++p, &moveNumber) ||
        moveNumber < 1)
        return false;
    while (*p == ' ') ++p;
    if (*p != '\0' && *p != '\n' && *p != '\r') return false;
    return representable(kinds, side);
}

namespace {

constexpr std::int32_t fenFields = 6;      // board, side, castling, en passant, two counters
constexpr std::int32_t fenFieldSize = 80;  // the longest board field has 71 characters

// The blank-separated fields of a text, each cut to fenFieldSize - 1; false for more than six
// fields or one too long.
bool splitFields(const char* text, char (*fields)[fenFieldSize], std::int32_t& count) {
    count = 0;
    for (const char* p = text;;) {
        while (isBlank(*p)) ++p;
        if (*p == '\0') return true;
        if (count == fenFields) return false;
        std::int32_t length = 0;
        for (; *p != '\0' && !isBlank(*p); ++p) {
            if (length == fenFieldSize - 1) return false;
            fields[count][length++] = *p;
        }
        fields[count++][length] = '\0';
    }
}

// Decimal digits and nothing else; false for none, a sign or anything after them.
bool wholeNumber(const char* text, std::int32_t& value) {
    bool any = false;
    value = readNumber(text, any);
    return any && *text == '\0';
}

// The board field written back from the kinds, with digits for the empty squares.
char* writePlacement(const std::int32_t* kinds, char* out) {
    for (std::int32_t rank = 7; rank >= 0; --rank) {
        std::int32_t empty = 0;
        for (std::int32_t file = 0; file < 8; ++file) {
            const std::int32_t kind = kinds[rank * 8 + file];
            if (kind == emptyKind) {
                ++empty;
                continue;
            }
            if (empty > 0) *out++ = static_cast<char>('0' + empty);
            empty = 0;
            *out++ = fenLetters[kind];
        }
        if (empty > 0) *out++ = static_cast<char>('0' + empty);
        if (rank > 0) *out++ = '/';
    }
    return out;
}

}  // namespace

bool completeFen(const char* text, char* out, std::int32_t size) {
    char fields[fenFields][fenFieldSize];
    std::int32_t count = 0;
    if (!splitFields(text, fields, count) || count == 0) return false;
    std::int32_t kinds[64];
    for (std::int32_t& k : kinds) k = emptyKind;
    char placement[fenFieldSize + 1];
    std::snprintf(placement, sizeof placement, "%s ", fields[0]);
    const char* p = placement;
    if (!strictPlacement(p, kinds) || *p != '\0') return false;
    std::int32_t side = whiteToMove;
    if (count > 1) {
        if (std::strcmp(fields[1], "w") != 0 && std::strcmp(fields[1], "b") != 0) return false;
        side = fields[1][0] == 'w' ? whiteToMove : blackToMove;
    }
    if (!representable(kinds, side)) return false;
    std::int32_t rights = 0;  // bit i: castlingRights[i]
    if (count > 2 && std::strcmp(fields[2], "-") != 0) {
        for (const char* c = fields[2]; *c != '\0'; ++c) {
            const std::int32_t i = castlingIndex(*c);
            if (i == 4) return false;
            if (castlingMenAtHome(kinds, i)) rights |= 1 << i;
        }
    }
    std::int32_t ep = noSquare;
    if (count > 3 && std::strcmp(fields[3], "-") != 0) {
        const char* e = fields[3];
        if (e[0] < 'a' || e[0] > 'h' || e[1] < '1' || e[1] > '8' || e[2] != '\0') return false;
        ep = (e[1] - '1') * 8 + (e[0] - 'a');
        if (!pawnJustPassed(kinds, side, ep)) ep = noSquare;
    }
    std::int32_t fifty = 0, moveNumber = 1;
    if (count > 4 && !wholeNumber(fields[4], fifty)) return false;
    if (count > 5 && !wholeNumber(fields[5], moveNumber)) return false;
    if (moveNumber < 1) moveNumber = 1;
    char full[fenFieldSize + 32];
    char* w = writePlacement(kinds, full);
    *w++ = ' ';
    *w++ = side == whiteToMove ? 'w' : 'b';
    *w++ = ' ';
    for (std::int32_t i = 0; i < 4; ++i)
        if (rights & (1 << i)) *w++ = castlingRights[i].letter;
    if (rights == 0) *w++ = '-';
    *w++ = ' ';
    if (ep == noSquare) {
        *w++ = '-';
    } else {
        *w++ = static_cast<char>('a' + (ep & 7));
        *w++ = static_cast<char>('1' + (ep >> 3));
    }
    std::snprintf(w, sizeof full - static_cast<std::size_t>(w - full), " %d %d", fifty, moveNumber);
    if (static_cast<std::int32_t>(std::strlen(full)) >= size) return false;
    std::memcpy(out, full, std::strlen(full) + 1);
    assert(fenValid(out));
    return true;
}

// Parses into local copies; what was read before parsing stopped is committed, unless the placement
// could not be set up at all, in which case nothing changes.
std::int32_t loadFen(const char* text) {
    std::int32_t kinds[64];
    for (std::int32_t& k : kinds) k = emptyKind;
    std::int32_t side = sideToMove, base = moveNumberBase, rights = castleRights;
    std::int32_t ep = plyStack[0].epSquare, fifty = plyStack[0].fifty;
    std::int32_t result = 0;
    const char* p = text;
    std::int32_t rankStart = 56, file = 0;
    bool placementOk = false;
    for (;; ++p) {
        const char c = *p;
        if (c == '/') {
            rankStart -= 8;
            file = 0;
            continue;
        }
        if (c >= '1' && c <= '8') {
            file += c - '0';
            continue;
        }
        if (c == ' ') {
            placementOk = true;
            break;
        }
        const char* letter = c ? std::strchr(fenLetters, c) : nullptr;
        if (!letter) break;
        if (rankStart < 0 || file > 7) return fenRejected;
        kinds[rankStart + file] = static_cast<std::int32_t>(letter - fenLetters);
        ++file;
    }
    [&] {
        if (!placementOk) return;
        ++p;
        if (*p == 'w') {
            side = whiteToMove;
            base = 2;
        } else if (*p == 'b') {
            side = blackToMove;
            base = 3;
        } else return;
        if (*++p != ' ') return;
        ++p;
        if (*p == '-') {
            rights = 0;
            if (*++p != ' ') return;
        } else {
            rights = 0;
            for (;; ++p) {
                if (*p == 'K') rights |= 1;
                else if (*p == 'Q') rights |= 2;
                else if (*p == 'k') rights |= 4;
                else if (*p == 'q') rights |= 8;
                else if (*p == ' ') break;
                else return;
            }
        }
        ++p;
        if (*p == '-') {
            ep = noSquare;
            ++p;
        } else if (*p >= 'a' && *p <= 'h' && p[1] >= '1' && p[1] <= '8') {
            ep = (p[1] - '1') * 8 + (*p - 'a');
            p += 2;
        } else {
            ep = noSquare;
            return;
        }
        if (*p != ' ') return;
        ++p;
        bool any = false;
        fifty = readNumber(p, any);
        if (*p != ' ') return;
        ++p;
        const std::int32_t moveNumber = readNumber(p, any);
        if (!any || moveNumber == 0) return;
        while (*p == ' ') ++p;
        if (*p == '\0' || *p == '\n' || *p == '\r') result = 1;
    }();
    if (!representable(kinds, side)) return fenRejected;
    std::memcpy(setupBoard, kinds, sizeof(kinds));
    sideToMove = side;
    moveNumberBase = base;
    castleRights = rights;
    ply = 0;
    curPly = plyStack;
    plyStack[0].epSquare = sanitizedEp(kinds, side, ep);
    plyStack[0].fifty = fifty;
    return result;
}

namespace {

// Hashes are XORed and counts and material added to, so a man must be placed just once, on state
// initPosition has cleared. whiteSet and blackSet hold slots; whiteAll and blackAll hold squares.
void placeMan(std::int32_t slot, std::int32_t kind, std::int32_t s) {
    PieceRecord& p = pieces[slot];
    p.type = typeCodeOf(kind, s);
    p.kind = kind;
    p.value = pieceValue[kind];
    p.square = s;
    p.pst = pieceSquare[kind];
    p.keys = pieceKeys[kind];
    board[s] = slot;
    hashPtr ^= pieceKeys[kind][s];
    if (kind == wPawn || kind == bPawn) pawnPtr ^= pieceKeys[kind][s];
    kindBoard(kind) |= bitOf[s];
    ++pieceCount[kind];
    const std::int32_t side = slot > whiteKingSlot ? black : white;
    (side == black ? blackSet : whiteSet) |= bitOf[slot];
    (side == black ? blackAll : whiteAll) |= bitOf[s];
    material[side] += p.value;
}

// Castling slots for rooks standing on their corner with the right read from FEN.
void placeCastling(std::int32_t slot, std::int32_t kind, std::int32_t s) {
    struct Corner {
        std::int32_t kind, square, right, index, castleSlot, key;
    };
    // clang-format off
    static constexpr Corner corners[4] = {
        {wRook, 7, 1, 3, whiteShortSlot, 0},
        {wRook, 0, 2, 2, whiteLongSlot, 1},
        {bRook, 63, 4, 1, blackShortSlot, 2},
        {bRook, 56, 8, 0, blackLongSlot, 3},
    };
    // clang-format on
    for (const Corner& c : corners) {
        if (c.kind != kind || c.square != s || !(castleRights & c.right)) continue;
        castleRookSlot[c.index] = slot;
        (kind == wRook ? whiteSet : blackSet) |= bitOf[c.castleSlot];
        hashPtr ^= castleKeys[c.key];
    }
}

void setPseudo(std::int32_t slot, std::int32_t type, std::int32_t square, std::int32_t kingKind) {
    pieces[slot] =
        PieceRecord{type, kingKind, 0, square, pieceSquare[kingKind], pieceKeys[kingKind]};
}

}  // namespace

std::int32_t initPosition() {
    resignScore = defaultResignScore;
    material[white] = material[black] = 0;
    std::memset(repTable, 0, sizeof(repTable));
    // Every move writes the en passant square of the position it reaches; the record above is
    // given what a take back leaves there, so that a position reads the same before a move and
    // after its take back.
    curPly[1].epSquare = noSquare;
    whiteSet = blackSet = 0;
    for (std::int32_t k = 0; k < 12; ++k) kindBoard(k) = 0;
    whiteAll = blackAll = 0;
    pawnPtr = 0;
    for (std::int32_t& c : pieceCount) c = 0;
    hashPtr = curPly->epSquare != noSquare ? epKeys[curPly->epSquare] : 0;
    for (std::int32_t& b : board) b = emptySlot;
    std::int32_t slot = 0;
    for (std::int32_t kind = 0; kind < 12; ++kind) {
        if (kind == wKing && slot < whiteKingSlot) slot = whiteKingSlot;
        if (kind == bPawn && slot < 32) slot = 32;
        if (kind == bKing && slot <= blackKingSlot) slot = blackKingSlot;
        for (std::int32_t s = 0; s < 64; ++s) {
            if (setupBoard[s] != kind) continue;
            placeMan(slot, kind, s);
            placeCastling(slot, kind, s);
            ++slot;
        }
    }
    whiteSet |= bitOf[whiteKingTestSlot];
    blackSet |= bitOf[blackKingTestSlot];
    setPseudo(whiteKingTestSlot, wKingTest, 4, wKing);
    setPseudo(whiteShortSlot, wCastleShort, 4, wKing);
    setPseudo(whiteLongSlot, wCastleLong, 4, wKing);
    pieces[emptySlot] = PieceRecord{emptyType, 0, 0, noSquare, pieceSquare[0], pieceKeys[0]};
    setPseudo(blackKingTestSlot, bKingTest, 60, bKing);
    setPseudo(blackShortSlot, bCastleShort, 60, bKing);
    setPseudo(blackLongSlot, bCastleLong, 60, bKing);
    assert(stateOk());
    return 1;
}

// repPush comes last because it files the position under the finished hashPtr, in the table
// initPosition has just emptied.
void setUpStartPosition() {
    curPly = plyStack;
    rootListEnd = moveStack;
    plyStack[0].moveStart = moveStack;
    // Seeds later rand calls only; keys already drawn do not change.
    std::srand(static_cast<unsigned>(clockMs()));
    loadFen(startFen);
    initPosition();
    repPush();
}
