// core/core.h: the board and position state, start-up tables, set-up, keys, board print, the
// game-control flags the search polls, the line buffers, the repetition table and the platform.
//
// A map of the board state.
//
// Squares: a1 = 0, b1 = 1, ..., h8 = 63 (file = s & 7, rank = s >> 3); 64 = no square.
//
// Slots of the piece list (pieces[64]); board[s] holds the slot of the man on s, 31 when empty:
//     0..22   white men but the king, in set-up order: pawns, knights, bishops, rooks, queens
//     23      the white king, always
//     25      white king-capture test (type 12): generated after every real man, so the attack set
//             is complete when it looks whether the black king can be taken
//     26, 27  white king-side and queen-side castling (types 13, 14), on e1, live in whiteSet only
//             while that castling may still happen
//     31      the empty record: type 30, value 0
//     32..54  black men but the king, the same order
//     55      the black king, always
//     57      black king-capture test (type 27)
//     58, 59  black king-side and queen-side castling (types 28, 29), on e8
//     24, 28..30, 56, 60..63 are never used. A captured man keeps its record; only its bit leaves
//     whiteSet / blackSet.
//
// Kinds (PieceRecord::kind, the rows of pieceSquare and pieceKeys) and type codes (what a man
// moves like now; handler tables are indexed by it):
//     kind   white pawn 0, knight 1, bishop 2, rook 3, queen 4, king 5; black pawn 6 ... king 11
//     type   white pawn on rank 2..7: 0..5; white knight 7, bishop 8, rook 9, queen 10, king 11
//            black pawn on rank 7..2: 15..20; black knight 22, bishop 23, rook 24, queen 25, king 26
//            12 / 27 king-capture tests, 13 14 / 28 29 castlings, 30 empty square and null move
// Marks in a stored move's t (a ply record's move, a learn record):
//     6 / 21  a white / black pawn's en passant capture; the pawn taken lies with that type too
//     31..36  castling rights the move cost: 31 white king left, 32 white h1 rook, 33 white a1 rook,
//             34 black king left, 35 black h8 rook, 36 black a8 rook; take back restores the t the
//             mark replaced (which may itself be a mark: a rook taking a rook costs two rights)
//
// Sides: sideToMove is 1 for white and 0 for black; per-side pairs are indexed white = 0 and
// black = 1 (see sideIndex and toMoveOf below); engineMode 0 / 1 are the engine playing black /
// white, the same values as sideToMove, so "go" hands the engine sideToMove.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// --- Shared aliases and engine-wide constants ------------------------------
using Bitboard = std::uint64_t;   // bit n = square n (a1 = 0 ... h8 = 63); slot sets: bit i = slot i
using MoveWord = std::uint32_t;   // fs | ts << 8 | t << 16 | f << 24

// A side is written two ways. As the side to move (sideToMove, the first two engineMode values,
// the side argument of attacked and inCheck) white is 1 and black 0; as the index of a per-side
// pair (material, positional, moveBonus, the per-side handles and templates) white is 0 and
// black 1. The two functions below convert; nothing else should.
constexpr std::int32_t white = 0;                  // index of white's member in per-side pairs
constexpr std::int32_t black = 1;                  // index of black's member in per-side pairs
constexpr std::int32_t whiteToMove = 1;            // sideToMove when white is to move
constexpr std::int32_t blackToMove = 0;            // and when black is
constexpr std::int32_t sideIndex(std::int32_t toMove) { return toMove == whiteToMove ? white : black; }
constexpr std::int32_t toMoveOf(std::int32_t side) { return side == white ? whiteToMove : blackToMove; }
constexpr std::int32_t otherSide(std::int32_t side) { return side == white ? black : white; }
constexpr std::int32_t noSquare = 64;              // "no square": empty bit scan, no en passant square
constexpr std::int32_t emptySlot = 31;             // slot of the empty record; every empty square points here
constexpr std::int32_t emptyType = 30;             // type code of an empty square; also the null move's t
constexpr std::int32_t emptyKind = 30;             // setupBoard value of an empty square
constexpr std::int32_t typeCodeCount = 31;         // type codes 0..30
constexpr std::int32_t storedCodeCount = 37;       // stored move types 0..36 (castling-right markers 31..36)
constexpr std::int32_t fullWindow = 40000;         // scores lie in [-fullWindow, fullWindow]
constexpr std::int32_t score16Limit = 32767;       // a score kept in 16 bits (tables, learn records)
constexpr std::int32_t mateBase = 32767;           // king capturable: mateBase - distance from the root
constexpr std::int32_t illegalScore = 32766;       // a root move that leaves the own king attacked: -illegalScore
constexpr std::int32_t plyStackSize = 1280;        // ply records: the game plus the deepest search line
constexpr std::int32_t gamePlyLimit = 1100;        // moves are refused once the game has this many plies
constexpr std::int32_t moveStackSize = 32768;      // moves of all plies' lists, packed one after the other
constexpr std::int32_t pvSize = 40;                // moves kept in a ply record's principal variation
constexpr std::int32_t repTableSize = 2048;        // repetition entries; more than the ply stack can fill
constexpr std::int32_t whiteKingSlot = 23;         // slot of the white king, always
constexpr std::int32_t blackKingSlot = 55;         // slot of the black king, always
constexpr std::int32_t whiteKingTestSlot = 25;     // white king-capture test, type 12
constexpr std::int32_t whiteShortSlot = 26;        // white king-side castling, type 13
constexpr std::int32_t whiteLongSlot = 27;         // white queen-side castling, type 14
constexpr std::int32_t blackKingTestSlot = 57;     // black king-capture test, type 27
constexpr std::int32_t blackShortSlot = 58;        // black king-side castling, type 28
constexpr std::int32_t blackLongSlot = 59;         // black queen-side castling, type 29
constexpr std::int32_t menPerSide = 23;            // men besides the king a side can hold
constexpr std::int32_t fiftyMoveLimit = 100;       // half-moves without capture, pawn move or castling
constexpr std::int32_t defaultResignScore = -1200; // resign score of every set-up: twelve pawns down
constexpr std::int32_t msPerSecond = 1000;
constexpr std::int32_t msPerCentisecond = 10;      // the protocol's clocks count centiseconds
// Threads of the new-game clearing loops. Two are plenty for a few megabytes; more would only sit
// spinning in the run time afterwards, taking processor time from an opponent on the machine.
constexpr int clearingThreads = 2;

// Promotion flags in a move's f byte.
constexpr std::uint8_t promoQueen = 0x08;
constexpr std::uint8_t promoRook = 0x10;
constexpr std::uint8_t promoBishop = 0x20;
constexpr std::uint8_t promoKnight = 0x40;
constexpr std::uint8_t promoMask = 0x78;

// Piece kinds: white pawn..king 0..5, black pawn..king 6..11.
enum Kind : std::int32_t {
    wPawn, wKnight, wBishop, wRook, wQueen, wKing, bPawn, bKnight, bBishop, bRook, bQueen, bKing
};
inline constexpr std::array<std::int32_t, 12> pieceValue = {100, 320, 340, 550, 1050, 2000,
                                                            100, 320, 340, 550, 1050, 2000};

// Type codes (what a man moves like now).
enum TypeCode : std::int32_t {
    wPawn2, wPawn3, wPawn4, wPawn5, wPawn6, wPawn7, wPawnEp, wKnightT, wBishopT, wRookT, wQueenT,
    wKingT, wKingTest, wCastleShort, wCastleLong,
    bPawn7, bPawn6, bPawn5, bPawn4, bPawn3, bPawn2, bPawnEp, bKnightT, bBishopT, bRookT, bQueenT,
    bKingT, bKingTest, bCastleShort, bCastleLong,
    emptyCode
};
// The type code of a man of a kind on a square, as set-up gives it: pawns by their rank.
constexpr std::int32_t typeCodeOf(std::int32_t kind, std::int32_t square) {
    constexpr std::int32_t whitePawnCodes[8] = {wPawn2, wPawn2, wPawn3, wPawn4, wPawn5, wPawn6,
                                                wPawn7, wPawn7};
    constexpr std::int32_t blackPawnCodes[8] = {bPawn2, bPawn2, bPawn3, bPawn4, bPawn5, bPawn6,
                                                bPawn7, bPawn7};
    constexpr std::int32_t pieceCodes[12] = {wPawn2, wKnightT, wBishopT, wRookT, wQueenT, wKingT,
                                             bPawn7, bKnightT, bBishopT, bRookT, bQueenT, bKingT};
    if (kind == wPawn) return whitePawnCodes[square >> 3];
    if (kind == bPawn) return blackPawnCodes[square >> 3];
    return pieceCodes[kind];
}
static_assert(typeCodeOf(wPawn, 12) == wPawn2 && typeCodeOf(bPawn, 52) == bPawn7);
static_assert(typeCodeOf(bPawn, 12) == bPawn2 && typeCodeOf(bQueen, 3) == bQueenT);

// Castling-right markers written over a stored move's t.
constexpr std::int32_t markWhiteKing = 31, markWhiteH1 = 32, markWhiteA1 = 33;
constexpr std::int32_t markBlackKing = 34, markBlackH8 = 35, markBlackA8 = 36;

// The bit of a slot in a slot set (or of a square in a bitboard), for tables built at compile time.
inline constexpr Bitboard slotBit(std::int32_t s) { return Bitboard{1} << s; }

// A score clamped into 16 bits.
constexpr std::int32_t clampScore16(std::int32_t s) {
    return s > score16Limit ? score16Limit : s < -score16Limit ? -score16Limit : s;
}

// --- Records -----------------------------------------------------------------
struct Move {
    std::uint8_t fs;      // from-square; for a castling the king's square
    std::uint8_t ts;      // to-square; for a castling the king's destination
    std::uint8_t t;       // type code of the moving man, or a marker (6, 21, 31..36) when stored
    std::uint8_t f;       // promotion flags (0x08 queen, 0x10 rook, 0x20 bishop, 0x40 knight)
    std::int32_t score;   // ordering score or search result
};
static_assert(sizeof(Move) == 8);

// The four move bytes as one word, and back.
constexpr MoveWord packMove(const Move& m) {
    return MoveWord{m.fs} | MoveWord{m.ts} << 8 | MoveWord{m.t} << 16 | MoveWord{m.f} << 24;
}
constexpr Move unpackMove(MoveWord w, std::int32_t score = 0) {
    return Move{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24), score};
}

struct PieceRecord {
    std::int32_t type;     // type code 0..30
    std::int32_t kind;     // kind 0..11
    std::int32_t value;    // material value (0 for the empty record)
    std::int32_t square;   // square the man stands on
    std::int32_t* pst;     // piece-square table of the man's kind
    std::uint64_t* keys;   // hash keys of the man's kind
};

struct PlyRecord {
    Move move;                    // move made from this ply (score unused); f only for promotions
    MoveWord killer1;             // first killer
    MoveWord killer2;             // second killer
    Move* moveStart;              // first move of this ply's list; the list ends at the next record's
    Move* moveCur;                // move being tried by the picker
    Move pv[pvSize];              // principal variation from this ply
    const struct HashSlot* hashEntry;   // transposition slot found at this ply, or nullptr
    std::uint64_t savedHashPtr;   // hashPtr before the move made from this ply
    std::uint64_t savedPawnPtr;   // pawnPtr before that move
    std::int32_t captured;        // slot the move captured; 31 = none
    std::int32_t epSquare;        // square a pawn of the side to move may capture onto en passant; 64 none
    std::int32_t staticEval;      // static evaluation here, side to move's view
    std::int32_t fifty;           // half-moves since the last capture, pawn move or castling
    std::int32_t phase;           // move-picker phase
    std::int32_t movesTried;      // moves searched so far at this ply
    std::int32_t repIndex;        // slot of this position in repTable
    std::int32_t pvLength;        // number of moves in pv
    Bitboard attackSet;           // squares attacked by the side to move (own men included)
    Bitboard destinations[64];    // destination squares of each slot's pseudo-legal moves
    std::int32_t learnRecord;     // learn-file record reached at this ply by the book walk
    std::int8_t learnDepth;       // search depth behind the game move played from this ply
    std::int16_t learnScore;      // search score of that move
};

// --- Board state ---------------------------------------------------------------
// Every search thread works on its own copy of the position: the board state, the piece-square
// tables, the ply and move stacks and the repetition table are thread_local. The start-up tables
// and keys are shared, written once before any search. "constinit" on the declarations tells the
// compiler that no thread needs a dynamic initialisation, so an access is a plain %fs-relative
// one rather than a call.
extern thread_local constinit std::int32_t sideToMove;         // 1 = white to move, 0 = black
extern thread_local constinit PieceRecord pieces[64];          // the piece list, by slot
extern thread_local constinit std::int32_t board[64];          // slot of the man on each square; 31 = empty
extern thread_local constinit Bitboard whiteSet;               // live white slots (25 always; 26/27 while castling may happen)
extern thread_local constinit Bitboard blackSet;               // live black slots (57 always; 58/59 likewise)
extern thread_local constinit std::int32_t castleRookSlot[4];  // castling rook's slot: [0] a8, [1] h8, [2] a1, [3] h1

extern thread_local constinit Bitboard whiteAll, whitePawns, whiteKnights, whiteBishops, whiteRooks,
    whiteQueens, whiteKing;
extern thread_local constinit Bitboard blackAll, blackPawns, blackKnights, blackBishops, blackRooks,
    blackQueens, blackKing;

// The bitboard of a kind; the handlers generated per kind call it with a constant.
inline Bitboard& kindBoard(std::int32_t kind) {
    switch (kind) {
        case wPawn: return whitePawns;
        case wKnight: return whiteKnights;
        case wBishop: return whiteBishops;
        case wRook: return whiteRooks;
        case wQueen: return whiteQueens;
        case wKing: return whiteKing;
        case bPawn: return blackPawns;
        case bKnight: return blackKnights;
        case bBishop: return blackBishops;
        case bRook: return blackRooks;
        case bQueen: return blackQueens;
        default: return blackKing;
    }
}

extern thread_local constinit std::int32_t pieceCount[12];  // men of each kind on the board
extern thread_local constinit std::int32_t material[2];     // [white], [black]: sum of values, king's 2000 included
extern thread_local constinit std::int32_t positional[2];   // [white], [black]: sum of pst entries (+ castling bonus)

extern thread_local constinit std::uint64_t hashPtr;        // position signature: low 32 bits index, high 32 check
extern thread_local constinit std::uint64_t pawnPtr;        // pawn-structure signature

// --- Piece-square tables ------------------------------------------------------------
// Rebuilt by the evaluation before every search; each piece record points at its kind's row of
// its own thread's tables.
extern thread_local constinit std::int32_t pieceSquare[12][64];  // bonus by kind and square, for the side owning the kind

// --- Keys (drawn once at start-up, identical in every run) ---------------------
extern std::uint64_t pieceKeys[12][64];           // by kind and square
extern std::uint64_t epKeys[64];                  // by en passant square
extern std::uint64_t castleKeys[4];               // white short, white long, black short, black long
extern std::uint64_t sideKey;                     // XORed into both signatures by every make

// --- Ply stack and move stack (each thread's own) ---------------------------------------
extern thread_local constinit PlyRecord plyStack[plyStackSize];  // record 0 = set-up position
extern thread_local constinit PlyRecord* curPly;                 // record of the current position
extern thread_local constinit std::int32_t ply;                  // moves made since the set-up position
extern std::int32_t moveNumberBase;                              // 2 when the set-up position had white to move, 3 black
extern thread_local constinit Move moveStack[moveStackSize];     // all plies' move lists
extern thread_local constinit Move* rootListEnd;                 // end of the root list / capture list being written
inline constexpr Move nullMove = {0, 0, emptyType, 0, 0};        // no move, and the search's null move

// --- Set-up input --------------------------------------------------------------
extern std::int32_t setupBoard[64];               // kind on each square as read from FEN; 30 empty
extern std::int32_t castleRights;                 // 1 K, 2 Q, 4 k, 8 q as read from FEN
extern const char* const startFen;                // the start position

// --- Start-up tables -------------------------------------------------------------
extern Bitboard bitOf[65];                        // {s}; [64] empty
extern Bitboard clearBit[65];                     // complement of {s}; [64] full
extern Bitboard kingAttacks[64];
extern Bitboard knightAttacks[64];
extern Bitboard whitePawnPush[64];                // one ahead, two from rank 2; empty on ranks 1 and 8
extern Bitboard blackPawnPush[64];
extern Bitboard whitePawnCaptures[64];            // diagonally ahead
extern Bitboard blackPawnCaptures[64];
extern Bitboard aboveBlocker[65];                 // squares numbered above s; [64] full
extern Bitboard belowBlocker[65];                 // squares numbered below s; [64] full
extern Bitboard fromMask[65];                     // squares s and above; [64] full
extern Bitboard uptoMask[65];                     // squares s and below; [64] full
extern Bitboard ray[8][64];                       // beyond s in direction d (0 NW +7, 1 N +8, 2 NE +9, 3 E +1,
                                                  // 4 SE -7, 5 S -8, 6 SW -9, 7 W -1), to the edge
extern Bitboard bishopAttacks[64];                // union of the diagonal rays
extern Bitboard rookAttacks[64];                  // union of the orthogonal rays
// Direction lookup by [rank difference + 7][file difference + 7] (other square minus reference):
// the ray index 0..7 from the reference square towards the other square, or -1 when they share no
// line. Rays 0..3 find their nearest square with lowestBit, 4..7 with highestBit.
extern std::int8_t direction[15][16];
extern Bitboard lineBetween[64][64];              // squares strictly between two squares of a line; 0 off a line
extern Bitboard whitePassedMask[64], blackPassedMask[64];
extern Bitboard whiteSupportMask[64], blackSupportMask[64];
extern Bitboard whiteFileAhead[64], blackFileAhead[64];
extern Bitboard whiteAttackSpan[64], blackAttackSpan[64];
extern Bitboard pawnFile[8];                      // file f, ranks 2..7

// --- Game control shared with the search ------------------------------------------
// The command loop sets these; the search, the evaluation and the set-up read them.
constexpr std::int32_t modeBlack = 0;       // engineMode: the engine plays black
constexpr std::int32_t modeWhite = 1;       // the engine plays white
constexpr std::int32_t modeForce = 2;       // the engine plays neither side
constexpr std::int32_t modeAnalyse = 3;     // analysis without end
constexpr std::int32_t modeSearchOnly = 4;  // search and show the move, but do not play it
static_assert(modeWhite == whiteToMove && modeBlack == blackToMove, "go hands the engine sideToMove");
extern std::int32_t engineMode;             // one of the mode* values above
extern std::int32_t xboardMode;             // 1 = talking to an interface (no board, no prompt)
extern std::int32_t uciMode;                // 1 = the interface speaks UCI (xboardMode is 1 too)
extern std::int32_t needInput;              // 1 = read a line; 0 = execute the word already in word
extern std::int32_t silentThink;            // 1 while a ponder search (or the bench) runs
extern std::int32_t showThinking;           // 1 = thinking lines are printed ("post"), 0 = not ("nopost")
extern std::int32_t resignScore;            // resign when the score falls below it (defaultResignScore after set-up)

// --- Input line buffers ----------------------------------------------------------------
// A UCI position command carries the whole game: 1100 plies of five characters and a FEN fit.
constexpr std::int32_t lineBufferSize = 8192;
constexpr std::int32_t wordSize = 32;
constexpr std::int32_t moveTextSize = 8;      // a move's coordinate text ("e7e8q") and its end
extern char lineBuffer[lineBufferSize];     // one input line (at most lineBufferSize - 1 characters)
extern char word[wordSize];                 // a line's first word (lower case) or the engine's move

// --- Input during a search ---------------------------------------------------------------
// A line that arrives while the search runs is read by its poll and handed to this hook, which
// the command loop sets: it answers the line at once (a ping while pondering, a status request)
// or holds it for later, and returns 1 when the search must stop for it.
using SearchLineHook = std::int32_t (*)();
extern SearchLineHook searchLineHook;
extern std::int32_t stopWithoutMove;        // 1 = the line that stopped the engine's own search
                                            // ends its turn: no move is announced

// --- Repetition table ------------------------------------------------------------------
struct RepEntry {
    std::uint32_t signature;  // high 32 bits of hashPtr; 0 = empty
    std::int32_t count;       // further occurrences on the current line
};
extern thread_local constinit RepEntry repTable[repTableSize];  // each thread's own
constexpr std::int32_t repetitionDraw = 2;  // repTable count of a position's third occurrence

// --- Functions ------------------------------------------------------------------
// Lowest and highest set bit; 64 for an empty set.
inline std::int32_t lowestBit(Bitboard x) { return x ? __builtin_ctzll(x) : 64; }
inline std::int32_t highestBit(Bitboard x) { return x ? 63 - __builtin_clzll(x) : 64; }
// The highest set bit of x as a set, or bit 0 when x is empty: no branch, no table.
inline Bitboard highestBitOrFirst(Bitboard x) { return Bitboard{1} << (63 ^ __builtin_clzll(x | 1)); }
inline std::int32_t popCount(Bitboard x) { return __builtin_popcountll(x); }
// The direction entry from square `from` towards square `to` (-1 when they share no line).
inline std::int32_t directionOf(std::int32_t from, std::int32_t to) {
    return direction[(to >> 3) - (from >> 3) + 7][(to & 7) - (from & 7) + 7];
}
// The nearest occupied square of `occupied` seen from `from` along ray d (64 when none).
inline std::int32_t nearestOnRay(std::int32_t d, std::int32_t from, Bitboard occupied) {
    Bitboard r = ray[d][from] & occupied;
    return d < 4 ? lowestBit(r) : highestBit(r);
}

void buildTables();                               // every start-up table
std::uint64_t randomKey();                        // 64 draws of rand(); bit i set when draw i is odd
void drawKeys();                                  // all hash keys, in their fixed order
void startUpTablesAndKeys();                      // everything initialize() does but the stdin wait and newGame
constexpr std::int32_t fenRejected = -1;          // loadFen: the text cannot be set up; nothing changed
std::int32_t loadFen(const char* text);           // FEN into setupBoard etc.: 1 whole text read, 0 partly
// A FEN an interface may set up: every field present and well formed, eight ranks of eight files,
// no pawn on the first or last rank, one king a side, the side not to move not in check, castling
// rights with their king and rook at home, an en passant square a pawn has just passed.
bool fenValid(const char* text);
std::int32_t initPosition();                      // the whole board state from setupBoard (always 1)
void setUpStartPosition();                        // the start position, its repetition entry; generator seeded
void printBoard();                                // diagram and both signatures on standard output
bool stateOk();                                   // recompute the incremental state and compare (debug)
std::int32_t repPush();                           // enter the current position; its count (0 = first time)
void repPop();                                    // remove one occurrence of the current position

// Platform layer.
// Huge pages under a large table, where the system grants them (only advice: without transparent
// huge pages nothing changes). Its random probes would otherwise miss the TLB as well as the caches.
void adviseHugePages(void* start, std::size_t bytes);
// Address space for a table that may grow, taken at start-up: the pages cost nothing until they
// are touched. nullptr when the system refuses that much.
void* reserveMemory(std::size_t bytes);
void releasePages(void* start, std::size_t bytes);  // touched pages back to the system, zeroed
void startClock();                    // take the present moment as time zero of clockMs
std::int64_t clockMs();               // milliseconds since start-up (monotonic)
std::int32_t inputWaiting();          // a console line or more than one piped byte is waiting
std::int32_t stdinIsPipe();           // standard input is not a terminal
std::int32_t outputClosed();          // nobody can read standard output any more (a write failed)
std::int32_t readLineRaw(char* buffer, std::int32_t size);  // a line, cut to size - 1; 0 at the end
std::int32_t inputEnded();            // standard input has reached its end
std::int32_t readInputLine();         // a line into lineBuffer, its first word into word; 0 = none
std::int32_t readNewLine();           // the same, passing over held lines (the search's poll)
std::int32_t holdInputLine();         // keep lineBuffer to be read again after those kept before;
                                      // the room left (-1: full, the line could not be kept)
std::int32_t heldInputLines();        // lines kept and not read again yet
std::int32_t takeHeldLine();          // the first kept line into lineBuffer and word; 0 = none kept
std::int32_t heldLineRoom();          // lines that can still be kept
// For a long command (a count, an import): the waiting lines kept for the command loop, as far as
// there is room; "." and "?" handed to status (nullptr: dropped). 1 when the command must stop:
// a termination signal has arrived. Nothing else stops it.
std::int32_t longCommandStops(void (*status)());
std::int32_t takeWord();              // first word of lineBuffer, lower-cased, into word; 0 = none
void deferTermination();              // from now on SIGTERM and SIGHUP act only on an idle read
std::int32_t terminationPending();    // a deferred SIGTERM or SIGHUP has arrived
void holdTermination();               // defer SIGTERM, SIGHUP and SIGINT while the learn file is written
void releaseTermination();            // deliver what was deferred (SIGTERM, SIGHUP: at the next read)
