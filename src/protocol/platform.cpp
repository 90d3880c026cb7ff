// protocol/platform.cpp: the Linux layer under the command loop: the clock, our own buffered line
// reader on file descriptor 0, and the test for waiting input.
#include "protocol/protocol.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::int32_t inputBufferSize = 4096;  // bytes fetched from fd 0 by one read(2)

std::int64_t clockBase = 0;                  // monotonic reading taken as time zero, ms
char inputBuffer[inputBufferSize];           // bytes read from fd 0 and not yet handed out
std::int32_t inputStart = 0;                 // first unread byte in inputBuffer
std::int32_t inputEnd = 0;                   // one past the last byte in inputBuffer
std::int32_t endSeen = 0;                    // 1 = read(2) has reported the end of input

std::int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Refill the buffer when it is empty; 0 when no byte could be had (end of input or error).
std::int32_t fillInput() {
    if (inputStart < inputEnd) return 1;
    if (endSeen) return 0;
    inputStart = inputEnd = 0;
    for (;;) {
        const ssize_t got = read(0, inputBuffer, inputBufferSize);
        if (got > 0) {
            inputEnd = static_cast<std::int32_t>(got);
            return 1;
        }
        if (got < 0 && errno == EINTR) continue;
        endSeen = 1;
        return 0;
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void startClock() { clockBase = monotonicMs(); }

std::int64_t clockMs() { return monotonicMs() - clockBase; }

std::int32_t stdinIsPipe() { return isatty(0) ? 0 : 1; }

// At a terminal in canonical mode poll(2) reports readable only once a whole line is there. On a
// pipe the interface may send a lone newline, which must not interrupt a search: only more than
// one byte counts.
std::int32_t inputWaiting() {
    const std::int32_t buffered = inputEnd - inputStart;
    if (!stdinIsPipe()) {
        for (std::int32_t i = inputStart; i < inputEnd; ++i)
            if (inputBuffer[i] == '\n') return 1;
        if (endSeen) return 0;
        pollfd request{0, POLLIN, 0};
        return poll(&request, 1, 0) > 0 && (request.revents & POLLIN) ? 1 : 0;
    }
    int pending = 0;
    if (endSeen || ioctl(0, FIONREAD, &pending) != 0 || pending < 0) pending = 0;
    if (buffered + pending > 1) return 1;
    // Nothing more will come once the writer has closed the pipe: report that as waiting, so
    // that a reader finds the end of input instead of searching on for ever.
    if (endSeen || pending > 0) return 0;
    pollfd request{0, POLLIN, 0};
    return poll(&request, 1, 0) > 0 && (request.revents & (POLLHUP | POLLIN)) ? 1 : 0;
}

// Like fgets: a line longer than size - 1 characters comes back in successive pieces.
std::int32_t readLineRaw(char* buffer, std::int32_t size) {
    std::int32_t length = 0;
    while (length < size - 1) {
        if (!fillInput()) break;
        const char c = inputBuffer[inputStart++];
        buffer[length++] = c;
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    return length > 0 ? 1 : 0;
}

std::int32_t inputEnded() { return endSeen && inputStart >= inputEnd ? 1 : 0; }

std::int32_t takeWord() {
    const char* p = lineBuffer;
    while (isBlank(*p)) ++p;
    if (*p == '\0') return 0;
    std::int32_t length = 0;
    for (; *p != '\0' && !isBlank(*p); ++p) {
        if (length == wordSize - 1) continue;  // the rest of an overlong word is dropped
        const char c = *p;
        word[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    word[length] = '\0';
    return 1;
}

std::int32_t readInputLine() { return readLineRaw(lineBuffer, lineBufferSize) ? takeWord() : 0; }

// An interface that ends a match sends "result" and "quit" and kills the engine at once: the game
// being learned must not be cut off in the middle of its writes.
void holdTermination() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseTermination() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
