// core/state.cpp: the board and position state, the hash keys, the game-control flags and the
// input buffers, defined once.
#include "core/core.h"

// Holds storage only, no logic. What is thread_local exists once per search thread, starting from
// the constants given here, so a new thread sees zeros and null pointers until its position is
// filled in. The rest, such as the keys, mode flags and input buffers, has one copy that all
// threads see.
thread_local constinit std::int32_t sideToMove = 1;
thread_local constinit PieceRecord pieces[64];
// Zeros do not make an empty board: an empty square holds slot 31, so this must be filled before
// it is read.
thread_local constinit std::int32_t board[64];
thread_local constinit Bitboard whiteSet = 0;
thread_local constinit Bitboard blackSet = 0;
thread_local constinit std::int32_t castleRookSlot[4];

thread_local constinit Bitboard whiteAll, whitePawns, whiteKnights, whiteBishops, whiteRooks,
    whiteQueens, whiteKing;
thread_local constinit Bitboard blackAll, blackPawns, blackKnights, blackBishops, blackRooks,
    blackQueens, blackKing;

thread_local constinit std::int32_t pieceCount[12];
thread_local constinit std::int32_t material[2];
thread_local constinit std::int32_t positional[2];

thread_local constinit std::uint64_t hashPtr = 0;
thread_local constinit std::uint64_t pawnPtr = 0;

thread_local constinit std::int32_t pieceSquare[12][64];

PlyRecord mainPlyStack[mainPlyStackSize];
// Set by startUpTablesAndKeys and each thread's start.
thread_local constinit PlyRecord* plyStack = nullptr;
thread_local constinit std::int32_t plyBase = 0;
thread_local constinit std::int32_t plyCeiling = 0;
thread_local constinit PlyRecord* curPly = nullptr;
thread_local constinit std::int32_t ply = 0;
// Halving ply + moveNumberBase gives the move number: with 2, plies 0 and 1 are move 1; with 3,
// ply 0 is move 1 and ply 1 is move 2.
std::int32_t moveNumberBase = 2;
thread_local constinit Move moveStack[moveStackSize];
thread_local constinit Move* rootListEnd = nullptr;  // likewise

std::int32_t setupBoard[64];
std::int32_t castleRights = 0;
// The four empty ranks stand as nothing between slashes, not as 8.
const char* const startFen = "rnbqkbnr/pppppppp/////PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::uint64_t pieceKeys[12][64];
std::uint64_t epKeys[64];
std::uint64_t castleKeys[4];
std::uint64_t sideKey;

std::int32_t engineMode = modeForce;
std::int32_t xboardMode = 0;
std::int32_t uciMode = 0;
std::int32_t needInput = 1;
std::int32_t silentThink = 0;
std::int32_t showThinking = 1;
std::int32_t resignScore = defaultResignScore;

char lineBuffer[lineBufferSize];
char word[wordSize];
std::int32_t lineTooLong = 0;

SearchLineHook searchLineHook = nullptr;
std::int32_t stopWithoutMove = 0;
