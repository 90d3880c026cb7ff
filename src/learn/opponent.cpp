// learn/opponent.cpp: who the opponent is, and its own tree beside learn.dat (book mode 7).
#include <cstdio>
#include <cstring>

#include "learn/learn.h"

char opponentSlug[opponentSlugSize] = "";
bool opponentComputer = false;

namespace {

bool keptInName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The titles a lichess player may carry, as clients put them before the name.
constexpr const char* playerTitles[] = {"GM", "WGM", "IM", "WIM", "FM", "WFM",
                                        "NM", "WNM", "CM", "WCM", "LM", "BOT"};

// The name past a title and its blank, when one comes first and a name after it.
const char* withoutTitle(const char* name) {
    while (*name == ' ') ++name;
    for (const char* title : playerTitles) {
        const std::size_t n = std::strlen(title);
        if (std::strncmp(name, title, n) != 0 || name[n] != ' ') continue;
        const char* rest = name + n;
        while (*rest == ' ') ++rest;
        return *rest != '\0' ? rest : name;
    }
    return name;
}

}  // namespace

// The name becomes part of a file name: only characters that are safe in one anywhere are kept,
// so that no name can reach another directory ('/' and '.' never stay) or be taken for an option.
std::int32_t reduceOpponentName(const char* name, char* out) {
    std::int32_t n = 0;
    bool gap = false;
    for (const char* p = name != nullptr ? name : ""; *p != '\0' && n < opponentSlugSize - 1; ++p) {
        const char c = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
        if (!keptInName(c)) {
            gap = true;
            continue;
        }
        if (gap && n > 0 && n < opponentSlugSize - 2) out[n++] = '_';
        gap = false;
        out[n++] = c;
    }
    out[n] = '\0';
    return n;
}

void setOpponent(const char* name, bool computer) {
    nameOpponent(name);
    opponentComputer = computer;
}

// UCI_Opponent gives the title apart; xboard's name may carry it in front ("BOT Peer"). Without it
// a bot has the same tree under either protocol.
void nameOpponent(const char* name) {
    reduceOpponentName(name != nullptr ? withoutTitle(name) : name, opponentSlug);
}

void markOpponentComputer(bool computer) { opponentComputer = computer; }

// Humans get no tree: a bot meeting thousands of them would grow thousands of files, each of a
// few games.
bool enterOpponentTree(bool create) {
    if (useBook != bookModeOpponent || !opponentComputer || opponentSlug[0] == '\0') return false;
    char name[opponentFileNameSize];
    std::snprintf(name, sizeof name, "learn-%s.dat", opponentSlug);
    return enterOpponentTree(name, create);
}

std::int32_t storeOpponentGame(GameResult result) {
    if (result == GameResult::unfinished || !enterOpponentTree(true)) return storeLearned;
    const std::int32_t status = storeGame(result);
    leaveOpponentTree();
    return status;
}
