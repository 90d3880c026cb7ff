// learn/pgn.cpp: merging the games of a PGN file into the learn tree: reading tag pairs, movetext,
// comments and variations; playing each game from the start position and learning it; the look
// at the input that lets a long merge be stopped.
#include "learn/learn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "movegen/movegen.h"

const char* shippedBaseLine = nullptr;
std::int32_t baseLineWanted = 1;

namespace {

constexpr const char* baseLinePgn = "BaseLine.pgn";  // games a new learn file starts from
bool mergeQuiet = false;                    // the games of a merge are not listed one by one
constexpr std::int32_t symbolSize = 80;     // characters kept of a symbol or tag name
constexpr std::int32_t tagValueSize = 128;  // characters kept of a tag value
constexpr std::int64_t pollChars = 65536;   // characters read between two looks at the input
constexpr int noChar = -2;                  // Reader::pushed when nothing was pushed back

// --- Reading PGN ------------------------------------------------------------------------------

struct Reader {
    std::FILE* file;
    int pushed;              // a character given back to the reader, or noChar
    int previous;            // the character read last ('\n' at the start: a line begins)
    int beforePrevious;      // the one before it, restored when a character is given back
    std::int64_t sincePoll;  // characters read since the input was last looked at
    bool comments;           // comments are tokens too (a learn tree's counters), not skipped
};

enum class TokenKind { end, tag, symbol, open, close, comment };

struct Token {
    TokenKind kind;
    char text[symbolSize + 1];     // the symbol, or the tag's name
    char value[tagValueSize + 1];  // the tag's value without its quotes and escapes
};

// The next character; a carriage return, alone or before a newline, ends a line like a newline.
int nextChar(Reader& r) {
    int c = r.pushed;
    if (c != noChar) {
        r.pushed = noChar;
    } else {
        c = std::getc(r.file);
        if (c == '\r') {
            const int next = std::getc(r.file);
            if (next != '\n' && next != EOF) std::ungetc(next, r.file);
            c = '\n';
        }
        ++r.sincePoll;
    }
    r.beforePrevious = r.previous;
    r.previous = c;
    return c;
}

void pushBack(Reader& r, int c) {
    r.pushed = c;
    r.previous = r.beforePrevious;
}

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'; }
bool isDigitChar(int c) { return c >= '0' && c <= '9'; }
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that continue a symbol: SAN with its suffixes, move numbers and results.
bool isSymbolChar(int c) {
    return isLetter(c) || isDigitChar(c) || (c != EOF && std::strchr("_+#=:-/*!?", c) != nullptr);
}

void skipLine(Reader& r) {
    for (int c = nextChar(r); c != EOF && c != '\n'; c = nextChar(r)) {
    }
}

void skipComment(Reader& r) {
    for (int c = nextChar(r); c != EOF && c != '}'; c = nextChar(r)) {
    }
}

// Characters while keep(c) holds, the first max of them into out; the first other is given back.
template <typename Keep>
void readRun(Reader& r, int c, char* out, std::int32_t max, Keep keep) {
    std::int32_t length = 0;
    for (; c != EOF && keep(c); c = nextChar(r))
        if (length < max) out[length++] = static_cast<char>(c);
    out[length] = '\0';
    if (c != EOF) pushBack(r, c);
}

int skipSpaces(Reader& r, bool acrossLines) {
    int c = nextChar(r);
    while (c == ' ' || c == '\t' || (acrossLines && isSpace(c))) c = nextChar(r);
    return c;
}

// A tag pair after its '[': the name, the value as a string (so that brackets inside it are
// text), and whatever is left up to the ']' or the end of the line.
void readTag(Reader& r, Token& tok) {
    tok.kind = TokenKind::tag;
    tok.value[0] = '\0';
    readRun(r, skipSpaces(r, true), tok.text, symbolSize, isSymbolChar);
    int c = skipSpaces(r, false);
    if (c == '"') {
        std::int32_t length = 0;
        for (c = nextChar(r); c != EOF && c != '"' && c != '\n'; c = nextChar(r)) {
            if (c == '\\') c = nextChar(r);  // \" and \\ stand for the character itself
            if (c == EOF || c == '\n') break;
            if (length < tagValueSize) tok.value[length++] = static_cast<char>(c);
        }
        tok.value[length] = '\0';
        if (c == '"') c = nextChar(r);
    }
    while (c != EOF && c != ']' && c != '\n') c = nextChar(r);
}

// The next token of the file. Comments ({...}, ';' to the end of the line), '%' lines, NAGs and
// the move-number periods are read over here.
void nextToken(Reader& r, Token& tok) {
    for (;;) {
        const bool lineStart = r.previous == '\n';
        const int c = nextChar(r);
        if (c == EOF) {
            tok.kind = TokenKind::end;
            return;
        }
        if (isSpace(c)) continue;
        if (c == '%' && lineStart) {
            skipLine(r);
        } else if (c == ';') {
            skipLine(r);
        } else if (c == '{' && r.comments) {
            tok.kind = TokenKind::comment;
            readRun(r, nextChar(r), tok.text, symbolSize, [](int k) { return k != '}'; });
            nextChar(r);  // the '}'
            return;
        } else if (c == '{') {
            skipComment(r);
        } else if (c == '[') {
            readTag(r, tok);
            return;
        } else if (c == '(' || c == ')') {
            tok.kind = c == '(' ? TokenKind::open : TokenKind::close;
            return;
        } else if (c == '$') {
            readRun(r, nextChar(r), tok.text, symbolSize, isDigitChar);
        } else if (isLetter(c) || isDigitChar(c) || c == '*') {
            tok.kind = TokenKind::symbol;
            readRun(r, c, tok.text, symbolSize, isSymbolChar);
            return;
        }
        // Anything else (periods, stray brackets and quotes) separates tokens.
    }
}

// --- The games ----------------------------------------------------------------------------

// A FEN tag's value describes the start position: the placement, side, castling and en passant
// fields agree (the move counters do not matter).
bool isStartFen(const char* fen) {
    const char* a = fen;
    const char* b = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
    for (std::int32_t field = 0; field < 4; ++field) {
        while (*a == ' ') ++a;
        while (*b == ' ') ++b;
        for (; *a != '\0' && *a != ' '; ++a, ++b)
            if (*a != *b) return false;
        if (*b != '\0' && *b != ' ') return false;
    }
    return true;
}

void listMoves() {
    genMoves();
    buildMoveList(curPly->moveStart, 1);
}

// Back to the starting position, whose list begins at the start of the move stack. The merge's
// moves, unlike a game's, leave no repetition entries, so they are taken back alone.
void takeBackAll() {
    while (ply > 0) takeBack();
    curPly->moveStart = moveStack;
}

// The game being read.
struct Game {
    GameResult result;   // from its Result tag; unfinished when unknown or missing
    bool fromStart;      // it starts from the start position (no FEN tag, or that one)
    bool movetext;       // a token of its movetext has been read
    bool ended;          // its moves are over: its termination, or an illegal move
    bool illegal;        // it had an illegal move
    std::int32_t depth;  // variations open at this point of its movetext
    bool tree;           // a learn tree as "learn export" writes it
    bool moverCounts;    // its counters are the mover's (a Counters tag); else white's
};

// What the whole merge has done so far.
struct Tally {
    std::int32_t games;      // games learned: the n of "Game = n"
    std::int32_t illegal;    // of them, games that stopped at an illegal move
    std::int32_t shownGame;  // the last game learned, reported at the next Result tag; 0 none
    std::int32_t shownPly;   // its plies
};

constexpr Game newGameRead = {GameResult::unfinished, true, false, false, false, 0, false, false};

bool learnable(const Game& g) { return g.result != GameResult::unfinished && g.fromStart; }

constexpr std::size_t progressSize = 160;  // a merge's count as one line

// "LEAD N games, M new positions, K with an illegal move".
void writeProgress(const Tally& t, const char* lead, char (&out)[progressSize]) {
    std::snprintf(out, sizeof out, "%s %d game%s, %lld new position%s, %d with an illegal move",
                  lead, t.games, t.games == 1 ? "" : "s", static_cast<long long>(learnRecordsAdded),
                  learnRecordsAdded == 1 ? "" : "s", t.illegal);
}

// The merge a status request asks about.
const Tally* runningTally = nullptr;

void answerStatus() {
    char progress[progressSize];
    writeProgress(*runningTally, "Merging:", progress);
    learnReport("%s so far", progress);
}

// A look at the input between games. A merge runs to the end of its file: the lines that arrive
// meanwhile are kept for the command loop, which runs them after it ("." and "?" are answered at
// once); only a termination signal stops it.
bool stopRequested(const Tally& t) {
    runningTally = &t;
    return longCommandStops(answerStatus) != 0;
}

// One symbol of a learnable game's movetext: a move played, or the end of its moves.
void playSymbol(Game& g, char* text) {
    GameResult termination;
    if (readResult(text, termination)) {
        g.ended = true;
        return;
    }
    std::size_t length = std::strlen(text);
    while (length > 0 && std::strchr("+#!?", text[length - 1]) != nullptr) text[--length] = '\0';
    if (length == 0 || std::strspn(text, "0123456789") == length) return;  // a move number
    if (ply >= pgnPlyLimit) return;  // later moves are not played, nor checked
    if (std::strcmp(text, "0-0") == 0) std::strcpy(text, "O-O");
    if (std::strcmp(text, "0-0-0") == 0) std::strcpy(text, "O-O-O");
    Move m = unpackMove(parseSan(text));
    if (m.t == emptyType || !validMove(&m)) {
        // The game stops here: a move left out would make the rest a game never played.
        g.illegal = g.ended = true;
        return;
    }
    makeMove(&m);
    listMoves();
}

// The game read is complete: learn it when it can be, and go back to the start position.
std::int32_t finishGame(const Game& g, Tally& t) {
    std::int32_t status = mergeDone;
    if (learnable(g)) {
        ++t.games;
        if (g.illegal) ++t.illegal;
        t.shownGame = t.games;
        t.shownPly = ply;
        if (storeGame(g.result) != storeLearned) status = mergeFailed;
    }
    takeBackAll();
    listMoves();
    return status;
}

void readTagPair(Game& g, const Token& tok, Tally& t) {
    if (std::strcmp(tok.text, "Result") == 0) {
        // Each game is reported when the next one's result is read; the last one is not.
        if (t.shownGame != 0 && !mergeQuiet) {
            learnReport("Game = %d  Ply = %d", t.shownGame, t.shownPly);
            t.shownGame = 0;
        }
        if (!readResult(tok.value, g.result)) g.result = GameResult::unfinished;
    } else if (std::strcmp(tok.text, "FEN") == 0) {
        g.fromStart = isStartFen(tok.value);
    } else if (std::strcmp(tok.text, "Event") == 0) {
        g.tree = std::strcmp(tok.value, treeEvent) == 0;
    } else if (std::strcmp(tok.text, treeCountersTag) == 0) {
        g.moverCounts = true;
    }
}

// --- An exported learn tree ----------------------------------------------------------------------
// Its main line and variations are the tree's moves; each move's comment, {games W-D-L score},
// gives its record's counters and score. Trees exported with a Counters tag count wins and losses
// for the side that made the move; older ones (no such tag) count them for white.

constexpr std::int32_t treeDepthLimit = 256;  // variations nested deeper are read over

struct TreeRead {
    std::int32_t depth;                    // variations open
    std::int32_t mainPly[treeDepthLimit];  // for each: the ply of the move it replaces (-1 none)
    Move mainMove[treeDepthLimit];         // that move, made again at the variation's end
    bool outerPlayable[treeDepthLimit];    // whether the line around it could be placed
    Move lastMove;                         // the move made last on this line
    bool hasLast;                          // a move was made since the line began
    bool playable;                         // the line is on the board (no unreadable move)
    bool moverCounts;                      // the counters are the mover's, not white's
    bool failed;                           // a record could not be stored: nothing more is
};

// The counters and score of a move's comment, as written.
struct TreeCounts {
    std::int64_t games, won, drawn, lost, score;
};

constexpr std::int32_t countsNone = 0;        // readCounts: a comment of words, not counters
constexpr std::int32_t countsGood = 1;        // counters a record can hold
constexpr std::int32_t countsOutOfRange = 2;  // below 0, or beyond what a record can hold

// A decimal number at p (spaces before it skipped), p moved past it; false when there is none.
// Numbers beyond 64 bits read as its limits, which no range admits.
bool readNumber(const char*& p, std::int64_t& v) {
    char* end = nullptr;
    const long long n = std::strtoll(p, &end, 10);
    if (end == p) return false;
    p = end;
    v = n;
    return true;
}

bool skipDash(const char*& p) {
    if (*p != '-') return false;
    ++p;
    return true;
}

// "games W-D-L score". Each counter must fit a record's 32-bit field, and so must their sum, the
// games through the record, which the book and the statistics add up; the score must fit its
// 16 bits.
std::int32_t readCounts(const char* text, TreeCounts& c) {
    const char* p = text;
    if (!readNumber(p, c.games) || !readNumber(p, c.won) || !skipDash(p) ||
        !readNumber(p, c.drawn) || !skipDash(p) || !readNumber(p, c.lost) ||
        !readNumber(p, c.score))
        return countsNone;
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    const bool counted = c.won >= 0 && c.drawn >= 0 && c.lost >= 0 && c.won <= most &&
                         c.drawn <= most && c.lost <= most && c.won + c.drawn + c.lost <= most;
    const bool scored = c.score >= std::numeric_limits<std::int16_t>::min() &&
                        c.score <= std::numeric_limits<std::int16_t>::max();
    return counted && scored ? countsGood : countsOutOfRange;
}

void treeSymbol(TreeRead& t, char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && std::strchr("+#!?", text[length - 1]) != nullptr) text[--length] = '\0';
    GameResult termination;
    if (length == 0 || std::strspn(text, "0123456789") == length || readResult(text, termination))
        return;
    if (!t.playable) return;
    const Move m = ply < learnPlyLimit ? unpackMove(parseSan(text)) : nullMove;
    if (m.t == emptyType || !validMove(&m)) {
        t.playable = false;  // the rest of this line cannot be placed (nor learned, so deep)
        return;
    }
    makeMove(&m);
    listMoves();
    t.lastMove = m;
    t.hasLast = true;
}

void treeComment(TreeRead& t, const char* text) {
    TreeCounts c;
    if (!t.playable || !t.hasLast || t.failed || readCounts(text, c) != countsGood) return;
    // The move is made: its mover is the side not to move now.
    const bool whiteCounts = !t.moverCounts || sideToMove == blackToMove;
    const auto w = static_cast<std::int32_t>(whiteCounts ? c.won : c.lost);
    const auto l = static_cast<std::int32_t>(whiteCounts ? c.lost : c.won);
    const auto score = static_cast<std::int32_t>(c.score);
    if (storeTreeRecord(w, static_cast<std::int32_t>(c.drawn), l, score) == 0) t.failed = true;
}

// A variation replaces the move made last.
void treeOpen(TreeRead& t) {
    if (t.depth >= treeDepthLimit) {
        ++t.depth;
        return;
    }
    t.outerPlayable[t.depth] = t.playable;
    t.mainPly[t.depth] = -1;
    if (t.playable && t.hasLast) {
        t.mainPly[t.depth] = ply - 1;
        t.mainMove[t.depth] = t.lastMove;
        takeBack();
        listMoves();
    } else {
        t.playable = false;
    }
    t.hasLast = false;
    ++t.depth;
}

void treeClose(TreeRead& t) {
    if (t.depth == 0) return;
    --t.depth;
    if (t.depth >= treeDepthLimit) return;
    if (t.mainPly[t.depth] >= 0) {
        while (ply > t.mainPly[t.depth]) takeBack();
        makeMove(&t.mainMove[t.depth]);
        listMoves();
        t.lastMove = t.mainMove[t.depth];
        t.hasLast = true;
    }
    t.playable = t.outerPlayable[t.depth];
}

// The first comment of the tree, from tok up to the next game's tags or the end of the file, whose
// counters no record can hold, copied into bad; false when there is none.
bool outOfRangeCounts(Reader& r, Token& tok, char* bad) {
    bool found = false;
    for (; tok.kind != TokenKind::end && tok.kind != TokenKind::tag; nextToken(r, tok)) {
        TreeCounts c;
        if (found || tok.kind != TokenKind::comment) continue;
        if (readCounts(tok.text, c) != countsOutOfRange) continue;
        std::strcpy(bad, tok.text);
        found = true;
    }
    return found;
}

// The movetext of an exported tree from its first token, up to the next game's tags or the end of
// the file. It is read twice: a tree with counters no record can hold is refused whole before
// anything of it is stored, and the merge goes on with the next game.
std::int32_t mergeTree(Reader& r, Token& tok, Tally& t, bool moverCounts) {
    static Token first;
    static char bad[symbolSize + 1];
    first = tok;
    const Reader start = r;
    const long at = std::ftell(r.file);
    r.comments = true;  // from the token after the first, which is a move number or a move
    const bool refused = at < 0 || outOfRangeCounts(r, tok, bad);
    if (refused) {
        r.comments = false;
        if (at < 0) learnReport("Error (cannot read twice): learn tree not merged");
        else learnReport("Error (counters out of range): {%s}; learn tree not merged", bad);
        return mergeDone;
    }
    if (std::fseek(r.file, at, SEEK_SET) != 0) return mergeFailed;
    r = start;
    r.comments = true;
    tok = first;
    static TreeRead tree;
    tree.depth = 0;
    tree.hasLast = false;
    tree.playable = true;
    tree.moverCounts = moverCounts;
    tree.failed = false;
    for (; tok.kind != TokenKind::end && tok.kind != TokenKind::tag; nextToken(r, tok)) {
        if (tok.kind == TokenKind::symbol) treeSymbol(tree, tok.text);
        else if (tok.kind == TokenKind::comment) treeComment(tree, tok.text);
        else if (tok.kind == TokenKind::open) treeOpen(tree);
        else if (tok.kind == TokenKind::close) treeClose(tree);
    }
    r.comments = false;
    ++t.games;
    takeBackAll();
    listMoves();
    return tree.failed ? mergeFailed : mergeDone;
}

// The games of the file, one after the other, until its end or a stop.
std::int32_t mergeGames(Reader& r, Tally& t, bool pollInput) {
    Token tok;
    Game g = newGameRead;
    for (;;) {
        if (pollInput && r.sincePoll >= pollChars) {
            r.sincePoll = 0;
            if (stopRequested(t)) break;
        }
        nextToken(r, tok);
        if (tok.kind == TokenKind::end) return finishGame(g, t);
        if (tok.kind == TokenKind::tag) {
            if (g.movetext) {  // the tags of the next game
                const std::int32_t status = finishGame(g, t);
                if (status != mergeDone) return status;
                g = newGameRead;
                if (pollInput && stopRequested(t)) break;
            }
            readTagPair(g, tok, t);
            continue;
        }
        if (g.tree && g.fromStart) {  // the whole movetext is the tree; it ends at the next tags
            const std::int32_t status = mergeTree(r, tok, t, g.moverCounts);
            if (status != mergeDone || tok.kind == TokenKind::end) return status;
            g = newGameRead;
            readTagPair(g, tok, t);
            continue;
        }
        g.movetext = true;
        if (tok.kind == TokenKind::open) {
            ++g.depth;
        } else if (tok.kind == TokenKind::close) {
            if (g.depth > 0) --g.depth;
        } else if (g.depth == 0 && !g.ended && learnable(g)) {
            playSymbol(g, tok.text);
        }
    }
    takeBackAll();  // the game stopped half way is not learned
    listMoves();
    return mergeStopped;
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
    std::uint8_t promotion = 0;
    const std::int32_t kingKind = sideToMove ? wKing : bKing;
    const std::int32_t backRank = sideToMove ? 0 : 56;
    MoveText typed;
    if (readMoveText(text, typed) == textMove) {
        // Coordinate text, as some programs write their games: the man on the first square moves.
        kind = board[typed.from] == emptySlot ? -1 : pieces[board[typed.from]].kind;
        fromFile = typed.from & 7;
        fromRank = typed.from >> 3;
        to = typed.to;
        promotion = typed.promotion == promoQueen ? std::uint8_t{0} : typed.promotion;  // as below
    } else if (std::strcmp(text, "O-O") == 0) {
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
        // The mover may be named by its rank, its file, or (with three alike) its whole square.
        if (isRank(*p)) {
            fromRank = *p++ - '1';
        } else if (isFile(p[0]) && isRank(p[1]) && (isFile(p[2]) || p[2] == 'x')) {
            fromFile = *p++ - 'a';
            fromRank = *p++ - '1';
        } else if (isFile(p[0]) && (isFile(p[1]) || p[1] == 'x')) {
            fromFile = *p++ - 'a';
        }
        if (*p == 'x') ++p;
        if (!isFile(p[0]) || !isRank(p[1])) return packMove(nullMove);
        to = (p[1] - '1') * 8 + (p[0] - 'a');
        p += 2;
        if (*p == '=') ++p;
        // An under-promotion names its piece; a queen is what a promotion without a flag makes,
        // so a queen's record keeps the flag byte 0 it has always had.
        if (*p == 'N') promotion = promoKnight;
        if (*p == 'B') promotion = promoBishop;
        if (*p == 'R') promotion = promoRook;
    }
    // SAN leaves out a pinned man when it names the mover, so of the matching moves the first
    // legal one is meant; a pseudo-legal match that exposes the king is passed over.
    const Move* end = (curPly + 1)->moveStart;
    for (const Move* m = curPly->moveStart; m < end; ++m) {
        if (m->ts != to || pieces[board[m->fs]].kind != kind) continue;
        if (fromFile >= 0 && (m->fs & 7) != fromFile) continue;
        if (fromRank >= 0 && (m->fs >> 3) != fromRank) continue;
        if (!isLegal(m)) continue;
        const bool promotes = m->t == wPawn7 || m->t == bPawn2;
        return packMove(Move{m->fs, m->ts, m->t, promotes ? promotion : std::uint8_t{0}, 0});
    }
    return packMove(nullMove);
}

namespace {

constexpr const char* resultTexts[] = {"*", "1-0", "0-1", "1/2-1/2"};  // by GameResult

}  // namespace

bool readResult(const char* text, GameResult& result) {
    for (std::int32_t i = 0; i < 4; ++i)
        if (std::strcmp(text, resultTexts[i]) == 0) {
            result = static_cast<GameResult>(i);
            return true;
        }
    return false;
}

const char* resultText(GameResult result) { return resultTexts[static_cast<std::int32_t>(result)]; }

// Opened without blocking, so that a FIFO with no writer is refused rather than waited for; only
// a regular file is read (a device such as /dev/zero would never end).
std::FILE* openPgn(const char* path, bool quietWhenMissing) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (!(quietWhenMissing && errno == ENOENT)) learnReport("Error (cannot open): %s", path);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        learnReport("Error (not a regular file): %s", path);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* f =
        flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "r") : nullptr;
    if (f == nullptr) {
        close(fd);
        learnReport("Error (cannot open): %s", path);
    }
    return f;
}

std::int32_t mergePgn(std::FILE* f, bool pollInput) {
    assert(ply == 0);
    // The tree holds games from the start position, and the import plays them on the board from
    // the position at ply 0: a set-up position there gives way to the start position.
    if (!atStartPosition()) {
        loadFen(startFen);
        initPosition();
        repPush();
    }
    curPly->moveStart = moveStack;
    listMoves();
    learnRecordsAdded = 0;
    Reader r{f, noChar, '\n', '\n', 0, false};
    Tally t{0, 0, 0, 0};
    const std::int32_t status = mergeGames(r, t, pollInput);
    std::fclose(f);
    // an empty base says nothing
    if (mergeQuiet && t.games == 0 && status == mergeDone) return status;
    char progress[progressSize];
    writeProgress(t, "Merged", progress);
    const char* end = status == mergeDone ? "" : "; stopped before the end of the file";
    learnReport("%s%s", progress, end);
    return status;
}

// The game on the board is kept when the file cannot be had; otherwise the import needs the board.
// It plays its games from the set-up position and takes every move back: the game goes back first,
// with its repetition entries, so none is left stale.
std::int32_t readPgn(const char* path, bool pollInput) {
    std::FILE* f = openPgn(path, false);
    if (f == nullptr) return mergeNoFile;
    takeBackGame();
    return mergePgn(f, pollInput);
}

// The working directory's BaseLine.pgn, else the one shipped with Zobu. The games are not listed
// one by one: an interface is starting the engine.
std::int32_t importBaseLine(bool pollInput) {
    if (!baseLineWanted) return mergeDone;
    struct stat st;
    const bool here = lstat(baseLinePgn, &st) == 0;  // one that is there decides, even refused
    std::FILE* f = here                         ? openPgn(baseLinePgn, true)
                   : shippedBaseLine != nullptr ? openPgn(shippedBaseLine, true)
                                                : nullptr;
    if (f == nullptr) return mergeDone;
    mergeQuiet = true;
    const std::int32_t status = mergePgn(f, pollInput);
    mergeQuiet = false;
    return status;
}
