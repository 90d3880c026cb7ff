// tools/baseline_games.cpp: strong games for the shipped BaseLine.pgn, played between two
// Stockfish instances over UCI and judged with Zobu's own move generation.
//
// Usage: baseline_games GAMES SEED [ENGINE [MOVETIME [LATETIME]]]
//          plays GAMES games and writes them as PGN on standard output, a line per game on
//          standard error. ENGINE defaults to /usr/games/stockfish, MOVETIME (ms per move for
//          the recorded first 60 plies) to 200, LATETIME (ms per move after them) to 50.
//        baseline_games stats FILE
//          reads a PGN file the way the import does and prints its games, results and the
//          distinct positions after 8 and 12 plies; exits 1 when a move does not read back.
//
// Variety comes from the first K plies of each game (K drawn between 8 and 12): there both
// engines search with MultiPV 4 and the move is drawn among those within 30 cp of the best.
// After that each engine plays its best move. A game is played to its real end (mate,
// stalemate, threefold repetition, fifty moves, bare kings or a lone minor piece) or adjudicated:
// 8 consecutive plies beyond 600 cp for the same side win, 12 consecutive plies within 15 cp after
// ply 100 draw, and ply 400 draws. The PGN keeps the first 60 plies (all the import reads) and the
// result. A game whose text the import would not read back move for move, or whose 60 plies
// repeat an earlier game's, is left out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/core.h"
#include "learn/learn.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"

namespace {

constexpr std::int32_t recordedPlies = 60;  // plies written to the PGN; the import reads no more
constexpr std::int32_t multiPvWide = 4;     // lines searched while the opening is varied
constexpr std::int32_t varietyMargin = 30;  // cp behind the best a varied move may be
constexpr std::int32_t varietyMin = 8;      // fewest varied plies of a game
constexpr std::int32_t varietyMax = 12;     // most varied plies of a game
constexpr std::int32_t winScore = 600;      // cp beyond which a side counts as winning
constexpr std::int32_t winPlies = 8;        // consecutive winning plies that end the game
constexpr std::int32_t drawFromPly = 100;   // drawish plies count only after this ply
constexpr std::int32_t drawScore = 15;      // cp within which a position counts as drawish
constexpr std::int32_t drawPlies = 12;      // consecutive drawish plies that end the game
constexpr std::int32_t maxPlies = 400;      // a game still running here is drawn
constexpr std::int32_t mateValue = 100000;  // score of a mate in 0, in cp
constexpr int replyTimeoutMs = 30000;       // an engine silent this long is given up

// --- The engines ---------------------------------------------------------------------------------

struct Engine {
    pid_t pid = -1;
    int toFd = -1;        // its standard input
    int fromFd = -1;      // its standard output
    std::string pending;  // read but not yet returned as lines
    std::string name;     // as its "id name" says
    std::int32_t multiPv = 1;
};

void send(Engine& e, const std::string& text) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(e.toFd, line.data() + done, line.size() - done);
        if (n <= 0) return;  // the engine is gone; the next read notices
        done += static_cast<std::size_t>(n);
    }
}

// The next line from the engine; false at its end or after a long silence.
bool readLine(Engine& e, std::string& line) {
    for (;;) {
        const std::size_t end = e.pending.find('\n');
        if (end != std::string::npos) {
            line = e.pending.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            e.pending.erase(0, end + 1);
            return true;
        }
        pollfd p{e.fromFd, POLLIN, 0};
        if (poll(&p, 1, replyTimeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(e.fromFd, buffer, sizeof buffer);
        if (n <= 0) return false;
        e.pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool waitFor(Engine& e, const char* token) {
    std::string line;
    while (readLine(e, line)) {
        if (line.rfind("id name ", 0) == 0) e.name = line.substr(8);
        if (line == token) return true;
    }
    return false;
}

void stopEngine(Engine& e) {
    if (e.pid < 0) return;
    send(e, "quit");
    close(e.toFd);
    close(e.fromFd);
    kill(e.pid, SIGTERM);
    waitpid(e.pid, nullptr, 0);
    e = Engine{};
}

bool startEngine(Engine& e, const char* path) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    e = Engine{};
    e.pid = pid;
    e.toFd = in[1];
    e.fromFd = out[0];
    send(e, "uci");
    if (!waitFor(e, "uciok")) return false;
    send(e, "setoption name Threads value 1");
    send(e, "setoption name Hash value 16");
    send(e, "setoption name MultiPV value 1");
    send(e, "isready");
    return waitFor(e, "readyok");
}

// --- One search ----------------------------------------------------------------------------------

struct PvLine {
    bool seen = false;
    std::int32_t score = 0;  // cp, side to move's view; mates as +-(mateValue - distance)
    std::string move;        // first move of the line
};

struct Reply {
    std::string best;               // bestmove
    PvLine lines[multiPvWide + 1];  // by multipv index 1..multiPvWide
};

// Reads one "info" line's multipv index, exact score and first move into the reply.
void readInfo(const std::string& line, Reply& r) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    std::int32_t index = 1, score = 0;
    bool scored = false;
    std::string move;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "multipv") index = std::atoi(words[i + 1].c_str());
        if (words[i] == "lowerbound" || words[i] == "upperbound") return;  // not the line's value
        if (words[i] == "score" && i + 2 < words.size()) {
            const std::int32_t v = std::atoi(words[i + 2].c_str());
            score = words[i + 1] == "cp" ? v : v > 0 ? mateValue - v : -mateValue - v;
            scored = true;
        }
        if (words[i] == "pv") move = words[i + 1];
    }
    if (!scored || move.empty() || index < 1 || index > multiPvWide) return;
    r.lines[index] = PvLine{true, score, move};
}

bool think(Engine& e, const std::string& position, std::int32_t ms, Reply& r) {
    r = Reply{};
    send(e, position);
    send(e, "go movetime " + std::to_string(ms));
    std::string line;
    while (readLine(e, line)) {
        if (line.rfind("info ", 0) == 0) readInfo(line, r);
        if (line.rfind("bestmove ", 0) == 0) {
            const std::size_t end = line.find(' ', 9);
            r.best = line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
            return r.best != "(none)";
        }
    }
    return false;
}

void setMultiPv(Engine& e, std::int32_t n) {
    if (e.multiPv == n) return;
    send(e, "setoption name MultiPV value " + std::to_string(n));
    e.multiPv = n;
}

// --- The board, judged by Zobu ---------------------------------------------------------------

std::vector<Move> legalMoves() {
    curPly->moveStart = moveStack;  // no earlier list is needed again
    genMoves();
    buildMoveList(curPly->moveStart, 0);
    std::vector<Move> legal;
    for (Move* m = curPly->moveStart; m < curPly[1].moveStart; ++m) {
        Move copy = *m;
        makeMove(&copy);
        if (genMoves() != 2) legal.push_back(*m);
        takeBack();
    }
    genMoves();
    return legal;
}

std::string uciText(const Move& m) {
    std::string s = {static_cast<char>('a' + (m.fs & 7)), static_cast<char>('1' + (m.fs >> 3)),
                     static_cast<char>('a' + (m.ts & 7)), static_cast<char>('1' + (m.ts >> 3))};
    const std::int32_t kind = pieces[board[m.fs]].kind;
    if ((kind == wPawn || kind == bPawn) && ((m.ts >> 3) == 7 || (m.ts >> 3) == 0))
        s += m.f == promoKnight ? 'n' : m.f == promoBishop ? 'b' : m.f == promoRook ? 'r' : 'q';
    return s;
}

// The legal move a UCI move names, with its promotion flag; false when there is none.
bool findMove(const std::vector<Move>& legal, const std::string& text, Move& out) {
    for (Move m : legal) {
        const std::int32_t kind = pieces[board[m.fs]].kind;
        if ((kind == wPawn || kind == bPawn) && ((m.ts >> 3) == 7 || (m.ts >> 3) == 0)) {
            const char p = text.size() > 4 ? text[4] : ' ';
            m.f = p == 'q'   ? promoQueen
                  : p == 'r' ? promoRook
                  : p == 'b' ? promoBishop
                  : p == 'n' ? promoKnight
                             : 0;
            if (m.f == 0) continue;
        }
        if (uciText(m) == text) {
            out = m;
            return true;
        }
    }
    return false;
}

// The rights to castle, as the rules keep them: 1 K, 2 Q, 4 k, 8 q.
std::int32_t rightsAfter(std::int32_t rights, const Move& m) {
    for (std::int32_t s : {m.fs, m.ts}) {
        if (s == 4) rights &= ~3;
        if (s == 7) rights &= ~1;
        if (s == 0) rights &= ~2;
        if (s == 60) rights &= ~12;
        if (s == 63) rights &= ~4;
        if (s == 56) rights &= ~8;
    }
    return rights;
}

// The position as repetition sees it: men, side to move, castling rights and an en passant
// capture that is really possible.
std::string positionKey(const std::vector<Move>& legal, std::int32_t rights) {
    std::string key(64, '.');
    for (std::int32_t s = 0; s < 64; ++s)
        if (board[s] != emptySlot) key[s] = "PNBRQKpnbrqk"[pieces[board[s]].kind];
    key += sideToMove ? 'w' : 'b';
    key += static_cast<char>('0' + rights);
    for (const Move& m : legal) {
        const std::int32_t kind = pieces[board[m.fs]].kind;
        const bool pawn = kind == wPawn || kind == bPawn;
        if (pawn && (m.fs & 7) != (m.ts & 7) && board[m.ts] == emptySlot)
            key += static_cast<char>('a' + (m.ts & 7));
    }
    return key;
}

// Bare kings, or a king and one bishop or knight against a bare king.
bool noMatingMaterial() {
    std::int32_t men = 0, minors = 0;
    for (std::int32_t k = wPawn; k <= bKing; ++k) {
        if (k == wKing || k == bKing) continue;
        men += pieceCount[k];
        if (k == wKnight || k == wBishop || k == bKnight || k == bBishop) minors += pieceCount[k];
    }
    return men == 0 || (men == 1 && minors == 1);
}

// The SAN of a legal move, checked against the import's reader.
bool sanReadsBack(const Move& m, char* text) {
    moveToSan(&m, text);
    const Move read = unpackMove(parseSan(text));
    return read.fs == m.fs && read.ts == m.ts && read.t == m.t;
}

// --- One game ------------------------------------------------------------------------------------

struct Game {
    std::vector<std::string> sans;  // the recorded plies
    const char* result = nullptr;   // "1-0", "0-1", "1/2-1/2"
    const char* reason = "";        // how it ended
    std::int32_t plies = 0;
    bool readable = true;  // every recorded move reads back through parseSan
};

struct Limits {
    std::int32_t moveTime, lateTime;
};

// Scores beyond winScore for 8 plies, or within drawScore for 12 after ply 100, end the game.
struct Adjudication {
    std::int32_t winning = 0;  // consecutive plies beyond winScore for the side of `sign`
    std::int32_t sign = 0;     // 1 white ahead, -1 black ahead
    std::int32_t drawish = 0;  // consecutive drawish plies after drawFromPly
};

// Counts the score (white's view) of the move that reached ply `ply`.
void addScore(Adjudication& a, std::int32_t whiteScore, std::int32_t ply) {
    const std::int32_t s = whiteScore > winScore ? 1 : whiteScore < -winScore ? -1 : 0;
    a.winning = s != 0 && s == a.sign ? a.winning + 1 : s != 0 ? 1 : 0;
    a.sign = s;
    const bool quiet = ply > drawFromPly && whiteScore <= drawScore && whiteScore >= -drawScore;
    a.drawish = quiet ? a.drawish + 1 : 0;
}

// Whether the game is over before the side to move plays; sets the result.
bool gameOver(Game& g, const std::vector<Move>& legal, std::int32_t fifty,
              const std::map<std::string, std::int32_t>& seen, const std::string& key,
              const Adjudication& a) {
    const bool whiteToMove = sideToMove == 1;
    if (legal.empty()) {
        const bool mated = inCheck(sideToMove) != 0;
        g.result = !mated ? "1/2-1/2" : whiteToMove ? "0-1" : "1-0";
        g.reason = mated ? "mate" : "stalemate";
    } else if (noMatingMaterial()) {
        g.result = "1/2-1/2", g.reason = "material";
    } else if (fifty >= 100) {
        g.result = "1/2-1/2", g.reason = "fifty moves";
    } else if (seen.at(key) >= 3) {
        g.result = "1/2-1/2", g.reason = "repetition";
    } else if (a.winning >= winPlies) {
        g.result = a.sign > 0 ? "1-0" : "0-1", g.reason = "adjudicated win";
    } else if (a.drawish >= drawPlies) {
        g.result = "1/2-1/2", g.reason = "adjudicated draw";
    } else if (g.plies >= maxPlies) {
        g.result = "1/2-1/2", g.reason = "ply limit";
    }
    return g.result != nullptr;
}

// The engine's move: with several lines, drawn among those close to the best.
std::string chooseMove(const Reply& r, bool varied, std::mt19937_64& random) {
    if (!varied || !r.lines[1].seen) return r.best;
    std::vector<std::string> near;
    for (std::int32_t i = 1; i <= multiPvWide; ++i)
        if (r.lines[i].seen && r.lines[i].score >= r.lines[1].score - varietyMargin)
            near.push_back(r.lines[i].move);
    return near[random() % near.size()];
}

// Plays one game; false when it had to be abandoned (an engine failed or played an illegal move).
bool playGame(Engine* engines, const Limits& limits, std::mt19937_64& random, Game& g) {
    g = Game{};
    newGame();
    for (std::int32_t i = 0; i < 2; ++i) {
        send(engines[i], "ucinewgame");
        send(engines[i], "isready");
        if (!waitFor(engines[i], "readyok")) return false;
    }
    const std::int32_t varied =
        varietyMin + static_cast<std::int32_t>(random() % (varietyMax - varietyMin + 1));
    std::string position = "position startpos moves";
    std::map<std::string, std::int32_t> seen;
    std::int32_t rights = 15, fifty = 0;
    Adjudication adjudication;
    for (;;) {
        const std::vector<Move> legal = legalMoves();
        const std::string key = positionKey(legal, rights);
        ++seen[key];
        if (gameOver(g, legal, fifty, seen, key, adjudication)) return true;
        Engine& e = engines[g.plies % 2];
        const bool wide = g.plies < varied;
        setMultiPv(e, wide ? multiPvWide : 1);
        Reply r;
        if (!think(e, position, g.plies < recordedPlies ? limits.moveTime : limits.lateTime, r))
            return false;
        const std::string text = chooseMove(r, wide, random);
        Move m;
        if (!findMove(legal, text, m)) {
            std::fprintf(stderr, "illegal move %s at ply %d\n", text.c_str(), g.plies);
            return false;
        }
        if (g.plies < recordedPlies) {
            char san[8];
            if (!sanReadsBack(m, san)) {
                std::fprintf(stderr, "ply %d: %s does not read back\n", g.plies + 1, san);
                g.readable = false;
            }
            g.sans.push_back(san);
        }
        const std::int32_t score = r.lines[1].seen ? r.lines[1].score : 0;
        addScore(adjudication, sideToMove ? score : -score, g.plies + 1);
        const std::int32_t kind = pieces[board[m.fs]].kind;
        fifty = kind == wPawn || kind == bPawn || board[m.ts] != emptySlot ? 0 : fifty + 1;
        rights = rightsAfter(rights, m);
        position += " " + text;
        makeMove(&m);
        ++g.plies;
    }
}

std::string movetext(const Game& g) {
    std::string out, line;
    for (std::size_t i = 0; i < g.sans.size(); ++i) {
        std::string word = i % 2 == 0 ? std::to_string(i / 2 + 1) + ". " + g.sans[i] : g.sans[i];
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

void printGame(const Game& g, std::int32_t round, const char* date) {
    std::printf(
        "[Event \"Zobu baseline\"]\n[Site \"?\"]\n[Date \"%s\"]\n[Round \"%d\"]\n"
        "[White \"Stockfish\"]\n[Black \"Stockfish\"]\n[Result \"%s\"]\n\n",
        date, round, g.result);
    const std::string text = movetext(g);
    const bool fits = text.size() - (text.rfind('\n') + 1) + 1 + std::strlen(g.result) <= 79;
    std::printf("%s%s%s\n\n", text.c_str(), text.empty() ? "" : fits ? " " : "\n", g.result);
    std::fflush(stdout);
}

int play(std::int32_t games, std::uint64_t seed, const char* path, const Limits& limits) {
    std::mt19937_64 random(seed);
    Engine engines[2];
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y.%m.%d", std::localtime(&now));
    std::set<std::string> played;
    std::int32_t round = 0, abandoned = 0, repeated = 0, unreadable = 0;
    while (round < games) {
        for (Engine& e : engines)
            if (e.pid < 0 && !startEngine(e, path)) {
                std::fprintf(stderr, "baseline_games: cannot run %s\n", path);
                for (Engine& other : engines) stopEngine(other);
                return 2;
            }
        Game g;
        if (!playGame(engines, limits, random, g)) {
            // Start both afresh: one of them may be stuck in a search.
            for (Engine& e : engines) stopEngine(e);
            if (++abandoned > games) return 2;
            continue;
        }
        const std::string text = movetext(g);
        const bool fresh = played.insert(text).second;
        repeated += !fresh;
        unreadable += !g.readable;
        if (fresh && g.readable) printGame(g, ++round, date);
        std::fprintf(stderr, "game %d: %s, %d plies, %s%s\n", round, g.result, g.plies, g.reason,
                     !fresh        ? " (repeats an earlier game; left out)"
                     : !g.readable ? " (text does not read back; left out)"
                                   : "");
    }
    std::fprintf(stderr, "engine: %s; abandoned %d, repeated %d, unreadable %d\n",
                 engines[0].name.c_str(), abandoned, repeated, unreadable);
    for (Engine& e : engines) stopEngine(e);
    return 0;
}

// --- Statistics of a PGN file, read as the import reads it ---------------------------------------

int stats(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        std::fprintf(stderr, "baseline_games: cannot read %s\n", path);
        return 2;
    }
    std::map<std::string, std::int32_t> results;
    std::set<std::string> after8, after12;
    std::int32_t games = 0, errors = 0, rights = 15;
    bool inGame = false;
    char word[256];
    while (std::fscanf(f, "%255s", word) == 1) {
        const std::string w = word;
        if (w == "[Result") {
            ++games;
            newGame();
            rights = 15;
            inGame = true;
            continue;
        }
        if (w[0] == '[' || w.back() == ']' || w.back() == '.' || !inGame) continue;
        if (w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*") {
            ++results[w];
            inGame = false;
            continue;
        }
        // The import's way: the listed moves, promotions paired, and the SAN read against them.
        curPly->moveStart = moveStack;
        genMoves();
        buildMoveList(curPly->moveStart, 1);
        Move m = unpackMove(parseSan(word));
        if (m.t == emptyType || !validMove(&m)) {
            std::fprintf(stderr, "game %d: \"%s\" does not read at ply %d\n", games, word, ply);
            ++errors;
            inGame = false;
            continue;
        }
        rights = rightsAfter(rights, m);
        makeMove(&m);
        if (ply == 8 || ply == 12)
            (ply == 8 ? after8 : after12).insert(positionKey(legalMoves(), rights));
    }
    std::fclose(f);
    std::printf("games %d: 1-0 %d, 0-1 %d, 1/2-1/2 %d\n", games, results["1-0"], results["0-1"],
                results["1/2-1/2"]);
    std::printf("distinct positions after 8 plies %zu, after 12 plies %zu\n", after8.size(),
                after12.size());
    if (errors > 0) std::printf("moves that do not read: %d\n", errors);
    return errors > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    startUpTablesAndKeys();
    if (argc == 3 && std::strcmp(argv[1], "stats") == 0) return stats(argv[2]);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: baseline_games GAMES SEED [ENGINE [MOVETIME [LATETIME]]]\n"
                     "       baseline_games stats FILE\n");
        return 2;
    }
    const Limits limits{argc > 4 ? std::atoi(argv[4]) : 200, argc > 5 ? std::atoi(argv[5]) : 50};
    return play(std::atoi(argv[1]), std::strtoull(argv[2], nullptr, 10),
                argc > 3 ? argv[3] : "/usr/games/stockfish", limits);
}
