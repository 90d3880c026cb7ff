// learn/pgn.cpp: merging the games of a PGN file into the learn tree.
#include "learn/learn.h"

#include <cstdio>
#include <cstring>

#include "movegen/movegen.h"

namespace {

constexpr const char* baseLinePgn = "BaseLine.pgn";  // games a new learn file starts from
constexpr std::int32_t tokenSize = 80;  // characters kept of a token; the rest of a run is lost

// One token: a run of characters other than space, '.' and newline. A run longer than the
// buffer keeps its first characters; whether the whole run held a bracket is noted apart, so a
// long tag value still closes its tag.
struct Token {
    char text[tokenSize + 1];
    bool opens;   // the run contains '['
    bool closes;  // the run contains ']'
};

bool isSeparator(int c) { return c == ' ' || c == '.' || c == '\n'; }

// A carriage return before a newline is line-end data of the text file, not part of a token.
int nextChar(std::FILE* f) {
    int c = std::fgetc(f);
    if (c == '\r') {
        const int next = std::fgetc(f);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, f);
    }
    return c;
}

// The next token of the file; false at the end of the file.
bool readToken(std::FILE* f, Token& tok) {
    int c = nextChar(f);
    while (c != EOF && isSeparator(c)) c = nextChar(f);
    if (c == EOF) return false;
    std::int32_t length = 0;
    tok.opens = tok.closes = false;
    for (; c != EOF && !isSeparator(c); c = nextChar(f)) {
        if (c == '[') tok.opens = true;
        if (c == ']') tok.closes = true;
        if (length < tokenSize) tok.text[length++] = static_cast<char>(c);
    }
    tok.text[length] = '\0';
    return true;
}

// Result kind of a Result tag's value: 1 white won, 2 black won, 3 drawn, 0 anything else.
std::int32_t resultOf(const char* value) {
    if (std::strcmp(value, "\"1-0\"]") == 0) return 1;
    if (std::strcmp(value, "\"0-1\"]") == 0) return 2;
    if (std::strcmp(value, "\"1/2-1/2\"]") == 0) return 3;
    return 0;
}

void listMoves() {
    genMoves();
    buildMoveList(curPly->moveStart, 1);
}

// Back to the starting position, whose list begins at the start of the move stack.
void takeBackAll() {
    while (ply > 0) takeBack();
    curPly->moveStart = moveStack;
}

// Kind of the man a SAN piece letter names for the side to move; -1 for none.
std::int32_t pieceKind(char c) {
    const char* letters = "PNBRQK";
    const char* at = c != '\0' ? std::strchr(letters, c) : nullptr;
    if (at == nullptr) return -1;
    return static_cast<std::int32_t>(at - letters) + (sideToMove ? wPawn : bPawn);
}

bool isFile(char c) { return c >= 'a' && c <= 'h'; }
bool isRank(char c) { return c >= '1' && c <= '8'; }

}  // namespace

MoveWord parseSan(const char* text) {
    std::int32_t kind = -1, to = -1, fromFile = -1, fromRank = -1;
    const std::int32_t kingKind = sideToMove ? wKing : bKing;
    const std::int32_t backRank = sideToMove ? 0 : 56;
    if (std::strcmp(text, "O-O") == 0) {
        kind = kingKind;
        to = backRank + 6;
    } else if (std::strcmp(text, "O-O-O") == 0) {
        kind = kingKind;
        to = backRank + 2;
    } else {
        const char* p = text;
        if (isFile(*p)) {
            kind = sideToMove ? wPawn : bPawn;
        } else {
            kind = pieceKind(*p);
            if (kind < 0) return packMove(nullMove);
            ++p;
        }
        if (isRank(*p)) {
            fromRank = *p++ - '1';
        } else if (isFile(p[0]) && p[1] >= 'a' && p[1] <= 'x') {
            fromFile = *p++ - 'a';
        }
        if (*p == 'x') ++p;
        if (!isFile(p[0]) || !isRank(p[1])) return packMove(nullMove);
        to = (p[1] - '1') * 8 + (p[0] - 'a');
    }
    // SAN leaves out a pinned man when it names the mover, so of the matching moves the first
    // legal one is meant; a pseudo-legal match that exposes the king is passed over.
    const Move* end = (curPly + 1)->moveStart;
    for (const Move* m = curPly->moveStart; m < end; ++m) {
        if (m->ts != to || pieces[board[m->fs]].kind != kind) continue;
        if (fromFile >= 0 && (m->fs & 7) != fromFile) continue;
        if (fromRank >= 0 && (m->fs >> 3) != fromRank) continue;
        if (!isLegal(m)) continue;
        return packMove(Move{m->fs, m->ts, m->t, 0, 0});
    }
    return packMove(nullMove);
}

void readPgn(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return;
    std::int32_t result = 0, learnable = 1, depth = 0, games = 0;
    curPly->moveStart = moveStack;
    listMoves();
    Token tok;
    while (readToken(f, tok)) {
        if (tok.opens) ++depth;
        if (std::strcmp(tok.text, "[Result") == 0) {
            if (result != 0) {
                // The previous game is complete: learn it, then back to the starting position.
                std::printf("Game = %d", ++games);
                std::printf("  Ply = %d\n", ply);
                if (learnable) {
                    setResult(result);
                } else {
                    std::printf("Not learning\n");
                }
                result = 0;
                takeBackAll();
                listMoves();
            }
            learnable = 1;
            if (!readToken(f, tok)) break;
            result = resultOf(tok.text);
        } else if (depth == 0 && learnable && result != 0 && ply < pgnPlyLimit) {
            Move m = unpackMove(parseSan(tok.text));
            if (m.t != emptyType) {
                if (validMove(&m)) {
                    makeMove(&m);
                    listMoves();
                } else {
                    learnable = 0;
                }
            }
        }
        if (tok.closes) --depth;
    }
    if (learnable && result != 0) setResult(result);
    std::fclose(f);
    takeBackAll();
}

void importBaseLine() { readPgn(baseLinePgn); }
