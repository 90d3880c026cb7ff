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

void nameOpponent(const char* name) { reduceOpponentName(name, opponentSlug); }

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
