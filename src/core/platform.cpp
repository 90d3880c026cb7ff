// core/platform.cpp: the Linux layer under the command loop and the search: the clock, our own
// buffered line reader on file descriptor 0, the test for waiting input, and the termination
// signals, which wait for the reader.
#include "core/core.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int32_t inputBufferSize = 4096;  // bytes fetched from fd 0 by one read(2)
constexpr std::int32_t heldLineCount = 64;      // lines a search can keep for the command loop

std::int64_t clockBase = 0;                  // monotonic reading taken as time zero, ms
char inputBuffer[inputBufferSize];           // bytes read from fd 0 and not yet handed out
std::int32_t inputStart = 0;                 // first unread byte in inputBuffer
std::int32_t inputEnd = 0;                   // one past the last byte in inputBuffer
std::int32_t endSeen = 0;                    // 1 = read(2) has reported the end of input
std::int32_t terminationDeferred = 0;        // 1 = deferredSet waits for an idle read
volatile sig_atomic_t caughtSignal = 0;      // a deferred signal that has arrived; 0 none
sigset_t deferredSet;                        // SIGTERM and SIGHUP, those of them not ignored
sigset_t waitMask;                           // signal mask of the wait for input: deferredSet open
char heldLines[heldLineCount][lineBufferSize];  // lines read early, to be read again in this order
std::int32_t heldFirst = 0;                  // index of the oldest held line
std::int32_t heldCount = 0;                  // lines held

std::int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void termSignals(sigset_t* set) {
    sigemptyset(set);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGHUP);
}

void noteSignal(int sig) { caughtSignal = sig; }

// End the run as the deferred signal would have ended it at once.
[[noreturn]] void dieOfCaughtSignal() {
    const int sig = caughtSignal;
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Wait until fd 0 can be read. A deferred termination signal is let through here, and only here;
// it takes effect once everything the interface sent before it has been read and executed.
void awaitInput() {
    if (!terminationDeferred) return;
    for (;;) {
        pollfd request{0, POLLIN, 0};
        if (caughtSignal != 0) {
            if (poll(&request, 1, 0) > 0) return;
            dieOfCaughtSignal();
        }
        const int ready = ppoll(&request, 1, nullptr, &waitMask);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return;
    }
}

// Refill the buffer when it is empty; 0 when no byte could be had (end of input or error).
std::int32_t fillInput() {
    if (inputStart < inputEnd) return 1;
    if (endSeen) return 0;
    inputStart = inputEnd = 0;
    for (;;) {
        awaitInput();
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

}  // namespace

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Only whole huge pages inside the table can be had: its start is rounded up, its end down.
void adviseHugePages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t hugePage = std::uintptr_t{1} << 21;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + hugePage - 1) & ~(hugePage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(hugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* reserveMemory(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void releasePages(void* start, std::size_t bytes) { madvise(start, bytes, MADV_DONTNEED); }

void startClock() { clockBase = monotonicMs(); }

std::int64_t clockMs() { return monotonicMs() - clockBase; }

std::int32_t stdinIsPipe() { return isatty(0) ? 0 : 1; }

// At a terminal in canonical mode poll(2) reports readable only once a whole line is there. On a
// pipe the interface may send a lone newline, which must not interrupt a search: only more than
// one byte counts.
std::int32_t inputWaiting() {
    const std::int32_t buffered = inputEnd - inputStart;
    // A deferred termination ends a search as a line would: the reader then takes the signal.
    if (terminationDeferred && buffered == 0 && terminationPending()) return 1;
    // Once the end has been read, it is what waits: a search begun after it (on a line kept from
    // before it) must stop for the reader to find it, or nothing would ever stop that search.
    if (endSeen) return 1;
    if (!stdinIsPipe()) {
        for (std::int32_t i = inputStart; i < inputEnd; ++i)
            if (inputBuffer[i] == '\n') return 1;
        pollfd request{0, POLLIN, 0};
        return poll(&request, 1, 0) > 0 && (request.revents & POLLIN) ? 1 : 0;
    }
    int pending = 0;
    if (ioctl(0, FIONREAD, &pending) != 0 || pending < 0) pending = 0;
    if (buffered + pending > 1) return 1;
    // Nothing more will come once the writer has closed the pipe: report that as waiting, so
    // that a reader finds the end of input instead of searching on for ever.
    if (pending > 0) return 0;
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

namespace {

// The rest of a line that did not fit the buffer, read and dropped up to its newline.
void dropRestOfLine() {
    while (fillInput())
        if (inputBuffer[inputStart++] == '\n') return;
}

}  // namespace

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

// A line too long for the buffer is dropped whole, with an error: run in pieces, its tail would
// be taken for commands.
std::int32_t readNewLine() {
    if (!readLineRaw(lineBuffer, lineBufferSize)) return 0;
    const std::size_t length = std::strlen(lineBuffer);
    if (length == lineBufferSize - 1 && lineBuffer[length - 1] != '\n') {
        dropRestOfLine();
        lineBuffer[0] = '\0';
        std::printf("Error (line too long)\n");
        return 0;
    }
    return takeWord();
}

std::int32_t takeHeldLine() {
    if (heldCount == 0) return 0;
    std::memcpy(lineBuffer, heldLines[heldFirst], std::strlen(heldLines[heldFirst]) + 1);
    heldFirst = (heldFirst + 1) % heldLineCount;
    --heldCount;
    return takeWord();
}

// Held lines come first: they were read before anything still waiting.
std::int32_t readInputLine() { return heldCount == 0 ? readNewLine() : takeHeldLine(); }

std::int32_t holdInputLine() {
    if (heldCount == heldLineCount) return -1;
    std::memcpy(heldLines[(heldFirst + heldCount) % heldLineCount], lineBuffer,
                std::strlen(lineBuffer) + 1);
    ++heldCount;
    return heldLineCount - heldCount;
}

std::int32_t heldInputLines() { return heldCount; }

// The first word as takeWord reads it: capitals count as small letters.
std::int32_t quitHeld() {
    for (std::int32_t i = 0; i < heldCount; ++i) {
        const char* p = heldLines[(heldFirst + i) % heldLineCount];
        while (isBlank(*p)) ++p;
        std::int32_t n = 0;
        for (; n < 4 && (p[n] | 0x20) == "quit"[n]; ++n) {}
        if (n == 4 && (p[4] == '\0' || isBlank(p[4]))) return 1;
    }
    return 0;
}

// "." (a status request) and "?" (move now) mean nothing to a count or an import and are
// dropped; every other line waits for the command loop.
// A termination signal stops the command first: the lines kept meanwhile (the last game's
// result above all) still run before the reader lets the signal end the engine.
std::int32_t longCommandStops() {
    if (terminationPending() || quitHeld()) return 1;
    if (!inputWaiting()) return 0;
    if (!readNewLine()) {
        if (!inputEnded()) return 0;
        std::strcpy(lineBuffer, "quit\n");
        takeWord();
        holdInputLine();
        return 1;
    }
    if (std::strcmp(word, ".") == 0 || std::strcmp(word, "?") == 0) return 0;
    const std::int32_t room = holdInputLine();
    return std::strcmp(word, "quit") == 0 || room <= 0 ? 1 : 0;
}

// xboard ends a match with "result" and "quit" and sends SIGTERM straight after them, often
// before the engine has read them. The termination signals are therefore held for the whole run
// and let through only while the engine waits for input with nothing left to read (awaitInput):
// the lines sent before the signal, the last game's result above all, are executed first.
// The signals get a handler that only notes them: left at their default action, the kernel would
// end the process the moment one arrives during the wait, even with input ready to be read. A
// signal the engine was started with ignored (nohup) stays ignored and is not deferred.
void deferTermination() {
    sigemptyset(&deferredSet);
    for (const int sig : {SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) continue;
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        if (sigaction(sig, &action, nullptr) == 0) sigaddset(&deferredSet, sig);
    }
    sigprocmask(SIG_BLOCK, &deferredSet, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGHUP);
    terminationDeferred = 1;
}

std::int32_t terminationPending() {
    if (!terminationDeferred) return 0;
    if (caughtSignal != 0) return 1;
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (const int sig : {SIGTERM, SIGHUP})
        if (sigismember(&deferredSet, sig) == 1 && sigismember(&pending, sig) == 1) return 1;
    return 0;
}

// The learn file must not be cut off in the middle of its writes, not even by an interrupt at
// the console.
void holdTermination() {
    sigset_t set;
    termSignals(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseTermination() {
    sigset_t set;
    termSignals(&set);
    if (terminationDeferred)
        for (const int sig : {SIGTERM, SIGHUP})
            if (sigismember(&deferredSet, sig) == 1) sigdelset(&set, sig);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
