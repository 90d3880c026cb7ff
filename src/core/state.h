// core/state.h: each search thread's position: the board state, its piece-square tables, the ply
// and move stacks and the repetition table; the FEN set-up that fills them, the board print and
// the state check.
#pragma once
#include "core/board.h"

// --- Board state ---------------------------------------------------------------
// Every search thread works on its own copy of the position: the board state, the piece-square
// tables, the ply and move stacks and the repetition table are thread_local. The start-up tables
// and keys are shared, written once before any search. "constinit" on the declarations tells the
// compiler that no thread needs a dynamic initialisation, so an access is a plain %fs-relative
// one rather than a call.
extern thread_local constinit std::int32_t sideToMove;  // 1 = white to move, 0 = black
extern thread_local constinit PieceRecord pieces[64];   // the piece list, by slot
extern thread_local constinit std::int32_t board[64];  // slot of the man on each square; 31 = empty
// live white slots (25 always; 26/27 while castling may happen)
extern thread_local constinit Bitboard whiteSet;
extern thread_local constinit Bitboard blackSet;  // live black slots (57 always; 58/59 likewise)
// castling rook's slot: [0] a8, [1] h8, [2] a1, [3] h1
extern thread_local constinit std::int32_t castleRookSlot[4];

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
// [white], [black]: sum of values, king's 2000 included
extern thread_local constinit std::int32_t material[2];
// [white], [black]: sum of pst entries (+ castling bonus)
extern thread_local constinit std::int32_t positional[2];

// position signature: low 32 bits index, high 32 check
extern thread_local constinit std::uint64_t hashPtr;
extern thread_local constinit std::uint64_t pawnPtr;  // pawn-structure signature

// --- Piece-square tables ------------------------------------------------------------
// Rebuilt by the evaluation before every search; each piece record points at its kind's row of
// its own thread's tables.
// bonus by kind and square, for the side owning the kind
extern thread_local constinit std::int32_t pieceSquare[12][64];

// --- Ply stack and move stack (each thread's own) ---------------------------------------
// Each thread's ply records are an array of its own. The main thread's holds the whole game and
// a search above it; a helper's only the last records of the root it was given and its search
// (search/threads.cpp), so the game's history is kept once. plyStack[0] is the record of game
// ply plyBase, the current position's is plyStack[ply - plyBase]; in the main thread plyBase is 0.
extern PlyRecord mainPlyStack[mainPlyStackSize];        // the main thread's records
extern thread_local constinit PlyRecord* plyStack;      // this thread's records
extern thread_local constinit std::int32_t plyBase;     // the game ply of plyStack[0]
extern thread_local constinit std::int32_t plyCeiling;  // game ply one past the last record
extern thread_local constinit PlyRecord* curPly;        // record of the current position
extern thread_local constinit std::int32_t ply;         // moves made since the set-up position
extern std::int32_t moveNumberBase;  // 2 when the set-up position had white to move, 3 black
extern thread_local constinit Move moveStack[moveStackSize];  // all plies' move lists
// end of the root list / capture list being written
extern thread_local constinit Move* rootListEnd;

// --- Repetition table ------------------------------------------------------------------
constexpr std::int32_t repTableSize = 8192;  // repetition entries; more than the ply stack can fill
static_assert(repTableSize > mainPlyStackSize && (repTableSize & (repTableSize - 1)) == 0);
struct RepEntry {
    std::uint32_t signature;  // high 32 bits of hashPtr; 0 = empty
    std::int32_t count;       // further occurrences on the current line
};
extern thread_local constinit RepEntry repTable[repTableSize];  // each thread's own
constexpr std::int32_t repetitionDraw = 2;  // repTable count of a position's third occurrence

// --- Set-up input --------------------------------------------------------------
extern std::int32_t setupBoard[64];  // kind on each square as read from FEN; 30 empty
extern std::int32_t castleRights;    // 1 K, 2 Q, 4 k, 8 q as read from FEN
extern const char* const startFen;   // the start position

// --- Functions ------------------------------------------------------------------
constexpr std::int32_t fenRejected = -1;  // loadFen: the text cannot be set up; nothing changed
std::int32_t loadFen(const char* text);   // FEN into setupBoard etc.: 1 whole text read, 0 partly
// A FEN an interface may set up: every field present and well formed, eight ranks of eight files,
// no pawn on the first or last rank, one king a side, the side not to move not in check, castling
// rights with their king and rook at home, an en passant square a pawn has just passed.
bool fenValid(const char* text);
// A FEN as interfaces and their libraries send it, written out in the full form fenValid takes:
// missing fields after the board are filled in (white to move, no castling, no en passant
// square, counters 0 and 1), a full-move number of 0 counts as 1, and a castling right whose king
// or rook is not at home or an en passant square that no pawn has just passed is dropped. False,
// and out untouched, when a field is malformed, the board cannot be set up or out is too small.
bool completeFen(const char* text, char* out, std::int32_t size);
std::int32_t initPosition();  // the whole board state from setupBoard (always 1)
void setUpStartPosition();    // the start position, its repetition entry; generator seeded
void printBoard();            // diagram and both signatures on standard output
constexpr std::int32_t fenTextSize = 96;      // room for any FEN writeFen writes
void writeFen(char* out, std::int32_t size);  // the position as FEN (the rights it still has)
bool stateOk();                               // recompute the incremental state and compare (debug)
std::int32_t repPush();  // enter the current position; its count (0 = first time)
void repPop();           // remove one occurrence of the current position
