// protocol/arguments.cpp: reading a command's arguments from its line.
#include "protocol/protocol.h"

#include <cstring>

namespace {

// Turns the text behind a command word into numbers, tokens and trimmed text. argumentsOf finds
// where the arguments start in lineBuffer, and the scanners move the caller's cursor on from
// there, so calls can be chained along one line. The two number scanners work on a copy of the
// cursor and store it back only on success: a failed read changes neither cursor nor value.
constexpr std::int64_t argumentLimit = 2147483647;  // numeric arguments are clamped to int32

}  // namespace

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Blanks may come before the command word as between any two words: an interface that indents a
// line still means its arguments.
const char* argumentsOf(const char* command) {
    const char* p = lineBuffer;
    skipBlanks(p);
    const std::size_t length = std::strlen(command);
    return std::strncmp(p, command, length) == 0 ? p + length : nullptr;
}

void skipBlanks(const char*& p) {
    while (isBlank(*p)) ++p;
}

// The range is symmetric, so the most negative int32 never comes out and a result can be negated
// safely.
std::int64_t clampArgument(std::int64_t value) {
    if (value > argumentLimit) return argumentLimit;
    return value < -argumentLimit ? -argumentLimit : value;
}

bool scanNumber(const char*& p, std::int32_t& value) {
    const char* q = p;
    skipBlanks(q);
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (!isDigit(*q)) return false;
    std::int64_t n = 0;
    // Digits past the limit are consumed but not added: n stays below 21474836480, so int64 cannot
    // overflow.
    for (; isDigit(*q); ++q)
        if (n <= argumentLimit) n = n * 10 + (*q - '0');
    value = static_cast<std::int32_t>(clampArgument(negative ? -n : n));
    p = q;
    return true;
}

bool scanThousandths(const char*& p, std::int64_t& value) {
    const char* q = p;
    skipBlanks(q);
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (!isDigit(*q) && !(*q == '.' && isDigit(q[1]))) return false;
    std::int64_t whole = 0, fraction = 0, scale = msPerSecond;
    for (; isDigit(*q); ++q)
        if (whole <= argumentLimit) whole = whole * 10 + (*q - '0');
    // Three decimals count, the rest are skipped: "1.2345" gives 1000 + 200 + 30 + 4 = 1234.
    if (*q == '.')
        for (++q; isDigit(*q); ++q)
            if (scale > 1) fraction += (*q - '0') * (scale /= 10);
    const std::int64_t n = clampArgument(whole) * msPerSecond + fraction;
    // The sign goes on last, or "-0.5" would lose it with its zero whole part.
    value = negative ? -n : n;
    p = q;
    return true;
}

bool numberArgument(const char* command, std::int32_t& value) {
    const char* p = argumentsOf(command);
    return p != nullptr && scanNumber(p, value);
}

// An overlong token is cut to size - 1 characters but consumed whole, so the next call starts at
// the next word.
bool scanToken(const char*& p, char* out, std::int32_t size) {
    skipBlanks(p);
    if (*p == '\0') return false;
    std::int32_t length = 0;
    for (; *p != '\0' && !isBlank(*p); ++p)
        if (length < size - 1) out[length++] = *p;
    out[length] = '\0';
    return true;
}

void copyArgumentText(const char* p, char (&out)[optionTextSize]) {
    skipBlanks(p);
    std::size_t length = std::strlen(p);
    while (length > 0 && isBlank(p[length - 1])) --length;
    if (length >= static_cast<std::size_t>(optionTextSize)) length = optionTextSize - 1;
    std::memcpy(out, p, length);
    out[length] = '\0';
}

bool sameText(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    // Equal only if both ended together; a mere prefix fails here.
    return *a == *b;
}
