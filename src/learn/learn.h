// learn/learn.h: the learn file, learning from finished games, book moves, PGN import.
#pragma once
#include <array>
#include <cstddef>
#include <cstdio>

#include "core/core.h"

// --- Learn file ---------------------------------------------------------------------
constexpr std::int32_t learnRecordSize = 28;       // bytes per record, little-endian, no padding
constexpr std::int32_t learnBlockRecords = 10000;  // the file grows by whole blocks of records
constexpr std::int32_t learnPlyLimit = 240;        // later plies of a game are not learned
constexpr std::int32_t learnScoreLimit = 8000;     // learned scores stay within +-8000
constexpr std::int32_t pgnPlyLimit = 60;        // plies of a PGN game that are played and learned
constexpr std::int32_t plantDepthLimit = 40;    // plies below the position the book plants
constexpr std::int64_t learnLockWaitMs = 2000;  // longest wait for another engine's lock
constexpr std::int64_t walkMarkRecords = std::int64_t{1} << 27;  // records a walk can mark as seen
constexpr const char* learnFileName = "learn.dat";  // the learn file, in the working directory

struct LearnRecord {
    std::int32_t sib;     // next sibling (header: first free record; free record: next free)
    std::int32_t chd;     // first child (header: records handed out so far)
    std::uint8_t fs, ts;  // the move
    std::uint8_t t;       // type code (header: 1 = learning off)
    std::uint8_t f;       // flags (header: 1 = book off)
    std::int8_t depth;    // deepest search depth behind the score
    std::uint8_t s;       // 1 = a winner's move recorded in book mode 2
    std::int16_t score;   // learned score, view of the side that made the move
    std::int32_t w;       // games white won through this node
    std::int32_t l;       // games white lost
    std::int32_t draws;   // drawn games (header: number of blocks)
};

// --- A game's result ---------------------------------------------------------------------
enum class GameResult : std::int32_t {
    unfinished,  // "*": the game stopped before its end, or its end is not known
    whiteWins,   // "1-0"
    blackWins,   // "0-1"
    draw,        // "1/2-1/2"
};

// --- Reports to the front end ---------------------------------------------------------------
// A line learning has to say to whoever drives the engine (a game not learned and why, a merge's
// count, a tree refused), without its line end: the front end installs how it is shown.
// The longest such line, its end included: a file name in it may be as long as an input line.
constexpr std::int32_t learnReportSize = lineBufferSize + 256;
using LearnReportHook = void (*)(const char* line);
extern LearnReportHook learnReportHook;  // nullptr: the line is printed as it is

// --- The games a new learn file starts from -------------------------------------------------
extern const char* shippedBaseLine;  // Zobu's own BaseLine.pgn, taken when the working directory
                                     // has none; nullptr: there is none
extern std::int32_t baseLineWanted;  // 0 = a new learn file starts empty ("--empty-book")

// --- Switches (kept in the file's header; "book n" and setboard change them for this run) ----
extern std::int32_t learnOn;  // 1 = finished games are learned
extern std::int32_t useBook;  // book mode, one of the values below
// Book modes. 1 and 2 follow the book's statistics with a threshold and plant the learned scores
// for the search; 3 follows Zobu's own results in each line: it replays a move whose games the
// mover won more often than lost, and otherwise makes the search avoid the moves whose games
// were mostly lost. 6 judges a move by the lines below it (the mover's best move at its own
// turns, the replies' average at the opponent's) and falls back on 3's refutations.
constexpr std::int32_t bookModeOff = 0;
constexpr std::int32_t bookModeScores = 1;    // threshold book, learned scores planted
constexpr std::int32_t bookModeMarks = 2;     // the same, and learning marks winners' moves
constexpr std::int32_t bookModeResults = 3;   // results book, lost moves avoided
constexpr std::int32_t bookModeSteady = 4;    // the same, keeping to lines that qualify
constexpr std::int32_t bookModeRelative = 5;  // results judged against the other moves
constexpr std::int32_t bookModeBacked = 6;    // results backed up from the lines below
// The records one mode-6 weighing may read. A bot's tree of many thousand games holds millions of
// records below the start position, and the weighing comes out of the move's time: a position of
// many games is weighed to fewer plies below it, the same for each of its moves.
constexpr std::int64_t backedRecordBudget = 100000;
constexpr std::int32_t bookModeOpponent = 7;  // the same, and each opponent's own tree first
constexpr std::int32_t bookModeMax = bookModeOpponent;
// What "book on" means (header, book_on). Without a computer named as the opponent, mode 7
// plays exactly as mode 6.
constexpr std::int32_t bookModeDefault = bookModeOpponent;
extern std::int32_t savedUseBook;  // the value "book" replaced, restored by "merge"

extern std::FILE* learnFile;            // learn.dat, "r+b"; nullptr when it could not be had
extern std::int64_t learnFileRecords;   // records the header counts (at most the file's); 0 none
extern std::int64_t learnRecordsAdded;  // records allocated since the last merge began
extern std::int32_t learnWriteError;    // errno of the first failed write since it was reset; 0
extern std::int64_t learnRecordReads;   // records read since start-up: what walks cost
extern LearnRecord learnBuffer;         // the record shared by the learn-file operations
// result flags of the game to learn, white's view
extern std::int16_t resultWin, resultLoss, resultDraw;
extern std::int32_t bookNode;  // tree record where the book walk stands; 0 none

// --- The opponent's own tree (book mode 7) ------------------------------------------------
// Beside learn.dat, each computer opponent met in book mode 7 gets a tree of its own in the same
// format, learn-NAME.dat, NAME its name reduced to letters, digits, '-' and '_' (other runs of
// characters become one '_', capitals small letters), at most 32 of them. It holds only the
// openings, so that it stays small: the first 40 plies of each game, and at most 20 blocks.
constexpr std::int32_t opponentSlugSize = 33;  // the reduced name and its end
constexpr std::int32_t opponentFileNameSize = opponentSlugSize + 16;
constexpr std::int32_t opponentPlyLimit = plantDepthLimit;  // plies of a game learned into it
constexpr std::int64_t opponentTreeRecords = std::int64_t{20} * learnBlockRecords;
extern char opponentSlug[opponentSlugSize];  // the opponent's reduced name; "" none known
extern bool opponentComputer;                // the opponent said to be a computer
// name reduced into out (opponentSlugSize chars); its length, 0 when nothing of it is left.
std::int32_t reduceOpponentName(const char* name, char* out);
// The opponent of this and later games; nullptr or a name with nothing left: none. UCI says
// name and kind at once; xboard sends "name" and "computer" after "new" in either order (xboard
// itself "computer" first), so there the name leaves the mark alone and a new game clears it.
void setOpponent(const char* name, bool computer);
void nameOpponent(const char* name);       // xboard's "name": the kind is said apart
void markOpponentComputer(bool computer);  // xboard's "computer" (true), a new game (false)
// The opponent's tree in use in place of learn.dat until leaveOpponentTree: true when book mode 7
// is on and the opponent is a computer whose tree exists (create: is made when missing).
bool enterOpponentTree(bool create);
bool enterOpponentTree(const char* fileName, bool create);  // the same for any file name
void leaveOpponentTree();
bool opponentTreeInUse();
const char* learnTreeName();  // the file of the tree in use: learn.dat or an opponent's
bool holdsLearnTree(int fd);  // the open file is a learn file (learn.dat's or an opponent's)
// The finished game learned into the opponent's tree, as storeGame learns it into learn.dat;
// storeGame's status, or storeLearned when there is no opponent's tree to learn into.
std::int32_t storeOpponentGame(GameResult result);

// --- Functions -------------------------------------------------------------------------
// n may be followed as a tree link: a record inside the file other than the header.
inline bool learnLinkOk(std::int32_t n) { return n > 0 && n < learnFileRecords; }
constexpr std::int32_t learnMissing = 0;  // openLearn: no file could be opened or made
constexpr std::int32_t learnOpened = 1;   // an existing file was opened
constexpr std::int32_t learnCreated = 2;  // a new file was made
constexpr std::int32_t learnForeign = 3;  // learn.dat is not a learn file; it is left alone
std::int32_t openLearn();                 // open or create learn.dat; switches from its header
// the same; a new file takes BaseLine.pgn first
std::int32_t openLearnWithBaseLine(bool pollInput);
void closeLearn();                       // close the file ("quit")
constexpr std::int32_t lockHeld = 0;     // lockLearnFile: learn.dat as it is now is ours
constexpr std::int32_t lockBusy = 1;     // another engine kept it for 2 s
constexpr std::int32_t lockGone = 2;     // learn.dat was deleted: nothing to write into
constexpr std::int32_t lockForeign = 3;  // it was cut short, or is a foreign file now
// Exclusive use of learn.dat, checked to be the open file, whole (a new learn.dat replaces it).
std::int32_t lockLearnFile();
const char* lockFailure(std::int32_t status);       // what a failed lock says ("learn file busy")
void unlockLearnFile();                             // and its end
void readRecord(std::int32_t n, LearnRecord* rec);  // record n (beyond the file: all zero)
bool writeRecord(std::int32_t n, const LearnRecord* rec);  // false: not written (learnWriteError)
void startWalk();                                          // forget which records the last walk saw
bool firstVisit(std::int32_t n);  // n not seen before in this walk (now it is)
void initRecord(LearnRecord* rec, std::int32_t sib, std::int32_t fs, std::int32_t ts,
                std::int32_t t, std::int32_t f, std::int32_t depth, std::int32_t score,
                std::int32_t w, std::int32_t l, std::int32_t draws);
std::int32_t allocRecord();  // a zeroed record from the free list
// n's child chain, up to most records
std::int32_t countChildren(std::int32_t n, std::int32_t most);
void printRecord(std::int32_t n);  // "pr"
// learn_on / learn_off: learnOn, stored in the header. Without a learn file learning stays off.
void setLearnSwitch(std::int32_t on);
// book_on / book_off: useBook, stored in the header. Without a learn file there is no book.
void setBookSwitch(std::int32_t on);
void restoreLearnSwitch();         // learnOn from the header again ("new" after setboard)
std::int32_t storedLearnSwitch();  // the learn switch as the header keeps it (1 on)
std::int32_t storedBookSwitch();   // the book switch as the header keeps it (1 on)
// A report's line from a printf format, handed to learnReportHook.
void learnReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
void learnGame();                         // store the game on the ply stack in the tree
constexpr std::int32_t storeLearned = 0;  // storeGame: the game is in the tree
constexpr std::int32_t storeBusy = 1;     // the file was busy, gone or foreign: unlearned
constexpr std::int32_t storeFailed = 2;   // a write failed: not (wholly) learned
// The game on the ply stack learned with its result (unfinished: its scores, no result counted),
// under the lock; failures reported.
std::int32_t storeGame(GameResult result);
// The record of the position the moves from ply 0 have reached, made along the way where the tree
// lacks it, given these counters and score (an exported tree read back); its number, or 0 when it
// could not be stored (the reason printed).
std::int32_t storeTreeRecord(std::int32_t w, std::int32_t draws, std::int32_t l,
                             std::int32_t score);
Move bookMove();  // a legal book move for the position, or nullMove
// What the tree that chose book move m (bookMove's last) knows of it: its learned score (the
// mover's view) and the reply played most often after it (nullMove: none that is legal).
struct BookLine {
    std::int32_t score;
    Move reply;
};
BookLine bookLine(const Move& m);
// "bk": the tree's moves after the game's first plies moves, side to move there, and their games.
void printBookMoves(std::int32_t plies, std::int32_t side);
std::int32_t bookChain();                 // the chain of moves stored for the position; 0 none
Move playableMove(const LearnRecord& r);  // a record's move as it can be made here (marks undone)
// The chance that the book chooses each record of the chain at first (up to most records);
// the records looked at.
constexpr std::int32_t bookOddsSize = 64;
std::int32_t bookChoiceOdds(std::int32_t first, double* odds, std::int32_t most);
void printLearnStats();                   // "learn stats": the tree's figures
void printLearnTree(std::int32_t plies);  // "learn show": the tree below the position
// "learn export": the tree below the start position, plies deep, written to a new file renamed
// over path when complete (never over the learn file, never to what is not a regular file): a
// Polyglot book when the name ends in .bin, else one PGN game with variations, each move with
// {games won-drawn-lost score} of the side that made it. 0 when nothing was written, said in one
// error line (its reason, or that it cannot be written).
std::int32_t exportLearnTree(const char* path, std::int32_t plies);
void exportBytes(const char* bytes, std::size_t size);  // append to the export being written
void exportText(const char* text);                      // the same, a string
bool writeTreePgn(std::int32_t plies);                  // the tree as PGN into the export
bool writeBook(std::int32_t plies);  // the tree as a Polyglot book; false: too large
constexpr const char* treeEvent = "Zobu learn tree";  // the Event tag of an exported tree
constexpr const char* treeCountersTag = "Counters";   // the tag that says whose counts they are
constexpr const char* treeCountersView =              // the tag's value
    "games won-drawn-lost score, for the side that made the move";
// A record of a chain with its number and its games, as the tree is shown and exported.
struct ChainEntry {
    std::int32_t node;
    LearnRecord r;
    std::int64_t games;
};
std::int32_t readChain(std::int32_t head, ChainEntry* out);  // up to bookOddsSize, in file order
// The record's move when it is legal here, else nullMove: a tree followed by squares alone may
// hold moves that do not fit a position reached another way.
Move legalRecordMove(const LearnRecord& r);
bool atStartPosition();                           // the board is the start position (rights too)
MoveWord chooseBookMove(std::int32_t first);      // choose from a chain of records, or 0
MoveWord chooseResultsMove(std::int32_t first);   // a results book's choice from a chain, or 0
MoveWord chooseRelativeMove(std::int32_t first);  // book mode 5's choice
MoveWord chooseBackedMove(std::int32_t first);    // book mode 6's choice
struct ChainGames {                               // the side to move's games through a chain
    std::int64_t halfPoints;                      // 2 a win, 1 a draw
    std::int64_t games;
};
ChainGames chainGames(std::int32_t first);
struct RelativeJudgement {  // how book mode 5 sees one move
    double others;          // the mover's score through the other moves, one win and one loss added
    double value;           // the move's games with four more at that score
    std::int64_t games;     // the move's own games
};
RelativeJudgement judgeRelative(const LearnRecord& r, const ChainGames& position);
// A results book: what the search is told a move refuted by its games costs its mover, in
// centipawns (position: the chain's games, for mode 5); 0 for a move not refuted.
std::int32_t refutationPenalty(const LearnRecord& r, const ChainGames& position);
std::FILE* openPgn(const char* path, bool quietWhenMissing);  // a regular file to read, or nullptr
constexpr std::int32_t mergeDone = 0;                         // mergePgn: the whole file was read
constexpr std::int32_t mergeStopped = 1;                      // a termination signal stopped it
constexpr std::int32_t mergeFailed = 2;  // a game could not be stored; the rest was left
constexpr std::int32_t mergeNoFile = 3;  // readPgn: the file could not be opened
std::int32_t mergePgn(std::FILE* f, bool pollInput);  // merge an open PGN file, close it, report
// Merge a PGN file into the tree; once it is open, the game on the board is taken back first.
// The file cannot be opened: mergeNoFile, and the game stays.
std::int32_t readPgn(const char* path, bool pollInput);
std::int32_t importBaseLine(bool pollInput);  // BaseLine.pgn, when there is one, into the tree
MoveWord parseSan(const char* text);          // a SAN move of the current list, or nullMove's word
bool readResult(const char* text, GameResult& result);  // "1-0", "0-1", "1/2-1/2", "*"; false: none
const char* resultText(GameResult result);              // the result as PGN writes it

// --- Polyglot books -------------------------------------------------------------------
// Keys of a man on a square (768), castling rights (4), en passant files (8), the side to move.
constexpr std::int32_t polyglotKeyCount = 781;
extern const std::array<std::uint64_t, polyglotKeyCount> polyglotRandom;  // as the format has them
// The position's key in a Polyglot book. Castling rights are read from the board and the rights
// that generation has settled, so every position on the way here must have been generated.
std::uint64_t polyglotKey();
std::uint16_t polyglotMove(const Move& m);  // a legal move here, as a book codes it
