// protocol/options.cpp: the option table, and what every protocol makes of it: the handshake
// lines, the commands that set an option, the console's commands and their help.
#include "protocol/protocol.h"

#include <cstdio>
#include <cstring>

#include "learn/learn.h"
#include "search/search.h"

std::int32_t analyseMode = 0;

namespace {

constexpr std::int32_t resignOptionMax = 100;  // "ResignPawns" runs 1..100

OptionValue numberValue(std::int32_t n) { return OptionValue{n, nullptr}; }

// --- Where each option keeps its value ------------------------------------------------------

OptionValue shownLearning() { return numberValue(storedLearnSwitch()); }
void applyLearning(const OptionValue& v) { setLearnSwitch(v.number); }

OptionValue shownBook() { return numberValue(storedBookSwitch()); }
void applyBook(const OptionValue& v) { setBookSwitch(v.number); }

// For this run only; "merge" goes back to the mode it replaced.
OptionValue shownBookMode() { return numberValue(useBook); }
void applyBookMode(const OptionValue& v) {
    savedUseBook = useBook;
    useBook = v.number;
}

// The resign threshold as pawns down, within the option's range.
OptionValue shownResign() {
    const std::int32_t pawns = -resignScore / centipawnsPerPawn;
    return numberValue(pawns < 1 ? 1 : pawns > resignOptionMax ? resignOptionMax : pawns);
}
void applyResign(const OptionValue& v) { resignScore = -v.number * centipawnsPerPawn; }

// As UCI engines have it, Hash is the transposition table alone, the largest that fits in it: the
// other tables (about 16 MB, and 2 MB for each search thread) come on top. xboard's "memory" is
// the total instead.
OptionValue shownHash() { return numberValue(defaultHashMegabytes); }
void applyHash(const OptionValue& v) {
    memoryLimit = 0;
    const std::int64_t entries = hashEntriesFor(std::int64_t{v.number} << 20, minHashEntries);
    if (entries != hashEntries) setHashEntries(entries);
}

void applyClearHash(const OptionValue&) { clearSearchTables(); }

OptionValue shownThreads() { return numberValue(1); }
void applyThreads(const OptionValue& v) { setThreads(v.number); }

// The interface says whether it will send "go ponder"; the engine ponders when it is told to.
OptionValue shownPonder() { return numberValue(0); }
void applyPonder(const OptionValue&) {}

constexpr std::int32_t maxMoveOverhead = 5000;  // ms

OptionValue shownMoveOverhead() {
    return numberValue(static_cast<std::int32_t>(limits.moveOverhead));
}
void applyMoveOverhead(const OptionValue& v) { limits.moveOverhead = v.number; }

OptionValue shownMultiPv() { return numberValue(linesShown); }
void applyMultiPv(const OptionValue& v) { linesShown = v.number; }

// The strength is set by two options, the switch and the Elo; the search sees the Elo only while
// the switch is on.
std::int32_t strengthOn = 0;
std::int32_t strengthSetting = 0;  // 0 until set: the strongest level

std::int32_t eloSetting() { return strengthSetting > 0 ? strengthSetting : strongestElo(); }
void applyStrength() { strengthElo = strengthOn ? eloSetting() : 0; }

OptionValue shownLimitStrength() { return numberValue(strengthOn); }
void applyLimitStrength(const OptionValue& v) {
    strengthOn = v.number;
    applyStrength();
}

OptionValue shownElo() { return numberValue(eloSetting()); }
void applyElo(const OptionValue& v) {
    strengthSetting = v.number;
    applyStrength();
}

OptionValue shownAnalyseMode() { return numberValue(analyseMode); }
void applyAnalyseMode(const OptionValue& v) { analyseMode = v.number; }

// UCI_Opponent is "<title> <rating> <computer|human> <name>" (the name may hold blanks); a
// value not of that form names nobody, and the book plays as against anyone.
char opponentText[optionTextSize] = "";
OptionValue shownOpponent() { return OptionValue{0, ""}; }
void applyOpponent(const OptionValue& v) {
    std::snprintf(opponentText, sizeof opponentText, "%s", v.text);
    const char* p = opponentText;
    char title[optionTextSize], rating[optionTextSize], kind[optionTextSize];
    if (!scanToken(p, title, optionTextSize) || !scanToken(p, rating, optionTextSize) ||
        !scanToken(p, kind, optionTextSize)) {
        setOpponent(nullptr, false);
        return;
    }
    skipBlanks(p);
    setOpponent(p, sameText(kind, "computer"));
}

// --- The table ------------------------------------------------------------------------------
// Each protocol lists the options it offers in this order.
// clang-format off
constexpr Option options[] = {
    {.xboardName = nullptr, .uciName = "Hash", .console = nullptr, .consoleOff = nullptr,
     .consoleSign = 1, .type = OptionType::spin, .min = 1, .max = maxHashMegabytes,
     .choices = nullptr, .shown = shownHash, .apply = applyHash, .help = nullptr},
    {.xboardName = nullptr, .uciName = "Clear Hash", .console = nullptr, .consoleOff = nullptr,
     .consoleSign = 1, .type = OptionType::button, .min = 0, .max = 0, .choices = nullptr,
     .shown = nullptr, .apply = applyClearHash, .help = nullptr},
    {.xboardName = nullptr, .uciName = "Threads", .console = nullptr, .consoleOff = nullptr,
     .consoleSign = 1, .type = OptionType::spin, .min = 1, .max = maxSearchThreads,
     .choices = nullptr, .shown = shownThreads, .apply = applyThreads, .help = nullptr},
    {.xboardName = nullptr, .uciName = "Ponder", .console = nullptr, .consoleOff = nullptr,
     .consoleSign = 1, .type = OptionType::check, .min = 0, .max = 1, .choices = nullptr,
     .shown = shownPonder, .apply = applyPonder, .help = nullptr},
    {.xboardName = "Learning", .uciName = "Learning", .console = "learn_on",
     .consoleOff = "learn_off", .consoleSign = 1, .type = OptionType::check, .min = 0, .max = 1,
     .choices = nullptr, .shown = shownLearning, .apply = applyLearning,
     .help = "learn_on, learn_off, book_on, book_off   the learning and book switches\n"},
    {.xboardName = "Book", .uciName = "OwnBook", .console = "book_on", .consoleOff = "book_off",
     .consoleSign = 1, .type = OptionType::check, .min = 0, .max = 1, .choices = nullptr,
     .shown = shownBook, .apply = applyBook, .help = nullptr},
    {.xboardName = "BookMode", .uciName = "BookMode", .console = "book", .consoleOff = nullptr,
     .consoleSign = 1, .type = OptionType::spin, .min = 0, .max = bookModeMax, .choices = nullptr,
     .shown = shownBookMode, .apply = applyBookMode,
     .help = "book n        book mode for this run (0 off, 1-2 by thresholds, 3-7 by results)\n"},
    {.xboardName = "ResignPawns", .uciName = nullptr, .console = "rb", .consoleOff = nullptr,
     .consoleSign = -1, .type = OptionType::spin, .min = 1, .max = resignOptionMax,
     .choices = nullptr, .shown = shownResign, .apply = applyResign,
     .help = "rb n          resign when the score falls below n pawns (default -12)\n"},
    {.xboardName = "MoveOverhead", .uciName = "Move Overhead", .console = nullptr,
     .consoleOff = nullptr, .consoleSign = 1, .type = OptionType::spin, .min = 0,
     .max = maxMoveOverhead, .choices = nullptr, .shown = shownMoveOverhead,
     .apply = applyMoveOverhead, .help = nullptr},
    {.xboardName = "MultiPV", .uciName = "MultiPV", .console = nullptr, .consoleOff = nullptr,
     .consoleSign = 1, .type = OptionType::spin, .min = 1, .max = maxRootLines, .choices = nullptr,
     .shown = shownMultiPv, .apply = applyMultiPv, .help = nullptr},
    {.xboardName = "LimitStrength", .uciName = "UCI_LimitStrength", .console = nullptr,
     .consoleOff = nullptr, .consoleSign = 1, .type = OptionType::check, .min = 0, .max = 1,
     .choices = nullptr, .shown = shownLimitStrength, .apply = applyLimitStrength,
     .help = nullptr},
    {.xboardName = "Elo", .uciName = "UCI_Elo", .console = nullptr, .consoleOff = nullptr,
     .consoleSign = 1, .type = OptionType::spin, .min = weakestElo(), .max = strongestElo(),
     .choices = nullptr, .shown = shownElo, .apply = applyElo, .help = nullptr},
    {.xboardName = nullptr, .uciName = "UCI_AnalyseMode", .console = nullptr,
     .consoleOff = nullptr, .consoleSign = 1, .type = OptionType::check, .min = 0, .max = 1,
     .choices = nullptr, .shown = shownAnalyseMode, .apply = applyAnalyseMode, .help = nullptr},
    {.xboardName = nullptr, .uciName = "UCI_Opponent", .console = nullptr, .consoleOff = nullptr,
     .consoleSign = 1, .type = OptionType::string, .min = 0, .max = 0, .choices = nullptr,
     .shown = shownOpponent, .apply = applyOpponent, .help = nullptr},
};
// clang-format on
constexpr std::int32_t optionCount = sizeof options / sizeof options[0];

// Clients read an xboard option's name up to its first blank ("Book mode -spin" is an option
// "Book" to python-chess), so every xboard name is one word. UCI names may hold blanks
// ("Clear Hash" is one of UCI's own), but the names Zobu makes up are one word there too.
constexpr bool oneWord(const char* name) {
    for (; name != nullptr && *name != '\0'; ++name)
        if (*name == ' ') return false;
    return true;
}
constexpr bool xboardNamesOneWord() {
    for (const Option& o : options)
        if (!oneWord(o.xboardName)) return false;
    return true;
}
static_assert(xboardNamesOneWord(), "an xboard option's name must be one word");

bool helpShown[optionCount];  // the option's help line has been printed since the last full list

const Option* xboardOption(const char* name) {
    for (const Option& o : options)
        if (o.xboardName != nullptr && std::strcmp(name, o.xboardName) == 0) return &o;
    return nullptr;
}

const Option* uciOption(const char* name) {
    for (const Option& o : options)
        if (o.uciName != nullptr && sameText(name, o.uciName)) return &o;
    return nullptr;
}

const Option* consoleOption(const char* name) {
    for (const Option& o : options)
        if ((o.console != nullptr && std::strcmp(name, o.console) == 0) ||
            (o.consoleOff != nullptr && std::strcmp(name, o.consoleOff) == 0))
            return &o;
    return nullptr;
}

// A console command of the table: a check's two words take no value, the others one after the
// word (a string or a choice: the rest of the line).
std::int32_t cmdConsoleOption() {
    const Option* o = consoleOption(word);
    if (o == nullptr) return 0;
    if (o->type == OptionType::check || o->type == OptionType::button) {
        o->apply(numberValue(std::strcmp(word, o->console) == 0 ? 1 : 0));
        return 0;
    }
    char text[optionTextSize];
    const char* p = argumentsOf(word);
    OptionValue value{0, nullptr};
    bool ok = p != nullptr;
    if (ok && o->type == OptionType::spin) {
        std::int32_t n = 0;
        ok = scanNumber(p, n);
        value.number = n * o->consoleSign;
        ok = ok && value.number >= o->min && value.number <= o->max;
    } else if (ok) {
        copyArgumentText(p, text);
        ok = readOptionValue(*o, text, xboardSyntax, value);
    }
    if (ok) o->apply(value);
    else std::printf("Error (bad option value): %s\n", word);
    return 0;
}

// Found by optionCommand, not by its name.
constexpr Command consoleOptionCommand = {"", cmdConsoleOption, duringStop};

}  // namespace

bool readOptionValue(const Option& o, const char* text, std::int32_t syntax, OptionValue& out) {
    out = OptionValue{0, text};
    switch (o.type) {
        case OptionType::check:
            if (syntax == uciSyntax) {
                out.number = sameText(text, "true") ? 1 : sameText(text, "false") ? 0 : -1;
                return out.number >= 0;
            }
            [[fallthrough]];
        case OptionType::spin: {
            const char* p = text;
            const std::int32_t low = o.type == OptionType::check ? 0 : o.min;
            const std::int32_t high = o.type == OptionType::check ? 1 : o.max;
            return scanNumber(p, out.number) && out.number >= low && out.number <= high;
        }
        case OptionType::button:
        case OptionType::string: return true;
        case OptionType::combo:
            for (std::int32_t i = 0; o.choices[i] != nullptr; ++i)
                if (syntax == uciSyntax ? sameText(text, o.choices[i])
                                        : std::strcmp(text, o.choices[i]) == 0) {
                    out = OptionValue{i, o.choices[i]};
                    return true;
                }
            return false;
    }
    return false;
}

// xboard marks a combo's default with a star and parts the choices with " /// ".
void printXboardOption(const Option& o) {
    const OptionValue shown = o.type != OptionType::button ? o.shown() : numberValue(0);
    std::printf("feature option=\"%s ", o.xboardName);
    switch (o.type) {
        case OptionType::check: std::printf("-check %d", shown.number); break;
        case OptionType::spin: std::printf("-spin %d %d %d", shown.number, o.min, o.max); break;
        case OptionType::button: std::printf("-button"); break;
        case OptionType::string: std::printf("-string %s", shown.text); break;
        case OptionType::combo:
            std::printf("-combo");
            for (std::int32_t i = 0; o.choices[i] != nullptr; ++i)
                std::printf("%s %s%s", i > 0 ? " ///" : "", i == shown.number ? "*" : "",
                            o.choices[i]);
            break;
    }
    std::printf("\"\n");
}

// UCI writes an empty string default as "<empty>".
void printUciOption(const Option& o) {
    const OptionValue shown = o.type != OptionType::button ? o.shown() : numberValue(0);
    std::printf("option name %s type ", o.uciName);
    switch (o.type) {
        case OptionType::check:
            std::printf("check default %s", shown.number != 0 ? "true" : "false");
            break;
        case OptionType::spin:
            std::printf("spin default %d min %d max %d", shown.number, o.min, o.max);
            break;
        case OptionType::button: std::printf("button"); break;
        case OptionType::string:
            std::printf("string default %s", shown.text[0] != '\0' ? shown.text : "<empty>");
            break;
        case OptionType::combo:
            std::printf("combo default %s", o.choices[shown.number]);
            for (std::int32_t i = 0; o.choices[i] != nullptr; ++i)
                std::printf(" var %s", o.choices[i]);
            break;
    }
    std::printf("\n");
}

void printXboardOptions() {
    for (const Option& o : options)
        if (o.xboardName != nullptr) printXboardOption(o);
}

void printUciOptions() {
    for (const Option& o : options)
        if (o.uciName != nullptr) printUciOption(o);
}

void setXboardOption(const char* name, const char* value) {
    const Option* o = xboardOption(name);
    OptionValue v;
    if (o == nullptr) std::printf("Error (unknown option): %s\n", name);
    else if (!readOptionValue(*o, value, xboardSyntax, v))
        std::printf("Error (bad option value): %s\n", name);
    else o->apply(v);
}

void setUciOption(const char* name, const char* value) {
    const Option* o = uciOption(name);
    OptionValue v;
    if (o == nullptr || !readOptionValue(*o, value, uciSyntax, v))
        std::printf("info string Error (bad option): %s %s\n", name, value);
    else o->apply(v);
}

const Command* optionCommand(const char* name) {
    return consoleOption(name) != nullptr ? &consoleOptionCommand : nullptr;
}

bool printOptionHelp(const char* name) {
    const Option* o = consoleOption(name);
    if (o == nullptr) return false;
    helpShown[o - options] = true;
    if (o->help != nullptr) std::printf("%s", o->help);
    return true;
}

void printOptionHelpLeft() {
    for (std::int32_t i = 0; i < optionCount; ++i) {
        if (!helpShown[i] && options[i].console != nullptr && options[i].help != nullptr)
            std::printf("%s", options[i].help);
        helpShown[i] = false;
    }
}
