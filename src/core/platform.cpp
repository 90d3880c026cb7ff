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

std::int64_t clockBase = 0;              // monotonic reading taken as time zero, ms
char inputBuffer[inputBufferSize];       // bytes read from fd 0 and not yet handed out
std::int32_t inputStart = 0;             // first unread byte in inputBuffer
std::int32_t inputEnd = 0;               // one past the last byte in inputBuffer
std::int32_t endSeen = 0;                // 1 = read(2) has reported the end of input
std::int32_t terminationDeferred = 0;    // 1 = deferredSet waits for an idle read
volatile sig_atomic_t caughtSignal = 0;  // a deferred signal that has arrived; 0 none
bool outputWatched = true;               // standard output can be polled for its reader
std::int32_t outputGone = 0;             // 1 = the wait for input found the output closed
sigset_t deferredSet;                    // SIGTERM and SIGHUP, those of them not ignored
sigset_t waitMask;                       // signal mask of the wait for input: deferredSet open
// Lines read early, to be read again in this order, and which of them were too long. Only the
// pages a line fills are ever touched: a short line costs one, whatever the buffer's size.
char heldLines[heldLineCount][lineBufferSize];
std::int32_t heldTooLong[heldLineCount];
std::int32_t heldFirst = 0;  // index of the oldest held line
std::int32_t heldCount = 0;  // lines held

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

// The deferred signal that has arrived: caught during a wait, or still pending; 0 none.
int arrivedSignal() {
    if (caughtSignal != 0) return caughtSignal;
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (const int sig : {SIGTERM, SIGHUP})
        if (sigismember(&deferredSet, sig) == 1 && sigismember(&pending, sig) == 1) return sig;
    return 0;
}

// End the run as the deferred signal would have ended it at once.
[[noreturn]] void dieOfSignal(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Wait until fd 0 can be read. A deferred termination signal is let through here, and only here;
// it takes effect once everything the interface sent before it has been read and executed. The
// end of input is nothing sent: with only the end left to read, the signal ends the engine, as
// it would have had it arrived a moment later. (A wait that finds the input ready returns
// without taking a signal that arrived meanwhile, which stays pending: it is looked for too.)
// The wait also watches standard output: once its reader has gone and nothing waits to be read,
// the wait ends for good (outputGone), as at the end of input.
void awaitInput() {
    if (!terminationDeferred) return;
    for (;;) {
        pollfd request[2] = {{0, POLLIN, 0}, {outputWatched ? 1 : -1, 0, 0}};
        if (const int sig = arrivedSignal(); sig != 0) {
            if (poll(request, 1, 0) > 0 && (request[0].revents & POLLIN)) return;
            dieOfSignal(sig);
        }
        const int ready = ppoll(request, 2, nullptr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (request[0].revents & POLLIN) return;
        if (request[1].revents & POLLNVAL) outputWatched = false;  // no output to watch at all
        if (request[1].revents & (POLLERR | POLLHUP)) {
            outputGone = 1;
            return;
        }
        if (request[0].revents == 0) continue;
        if (arrivedSignal() != 0) continue;  // only the end is left: the signal ends the run
        return;
    }
}

// Refill the buffer when it is empty; 0 when no byte could be had (the end of input, an error, or
// an output nobody reads any more, which ends the input with it).
std::int32_t fillInput() {
    if (inputStart < inputEnd) return 1;
    if (endSeen) return 0;
    inputStart = inputEnd = 0;
    for (;;) {
        awaitInput();
        const ssize_t got = outputGone ? 0 : read(0, inputBuffer, inputBufferSize);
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
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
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

// Standard output is unbuffered and SIGPIPE ignored, so a write to a reader that has gone fails
// with EPIPE and marks the stream; a pipe whose reader has gone also reports it to poll(2) before
// anything is written, and a terminal that has hung up reports its hang-up.
std::int32_t outputClosed() {
    if (std::ferror(stdout)) return 1;
    pollfd request{1, 0, 0};
    return poll(&request, 1, 0) > 0 && (request.revents & (POLLERR | POLLHUP)) ? 1 : 0;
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
    lineTooLong = 0;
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

// A line too long for the buffer is read to its end and kept as its first word alone, marked: run
// in pieces, or cut, it would be taken for other commands. (A line of blanks that long has no
// word within the buffer: it comes with an empty word.)
std::int32_t readNewLine() {
    if (!readLineRaw(lineBuffer, lineBufferSize)) return 0;
    const std::size_t length = std::strlen(lineBuffer);
    if (length == lineBufferSize - 1 && lineBuffer[length - 1] != '\n') {
        dropRestOfLine();
        if (!takeWord()) word[0] = '\0';
        std::snprintf(lineBuffer, lineBufferSize, "%s\n", word);
        lineTooLong = 1;
        return 1;
    }
    return takeWord();
}

std::int32_t takeHeldLine() {
    if (heldCount == 0) return 0;
    std::memcpy(lineBuffer, heldLines[heldFirst], std::strlen(heldLines[heldFirst]) + 1);
    const std::int32_t tooLong = heldTooLong[heldFirst];
    heldFirst = (heldFirst + 1) % heldLineCount;
    --heldCount;
    if (!takeWord()) word[0] = '\0';
    lineTooLong = tooLong;
    return tooLong || word[0] != '\0' ? 1 : 0;
}

// Held lines come first: they were read before anything still waiting.
std::int32_t readInputLine() { return heldCount == 0 ? readNewLine() : takeHeldLine(); }

std::int32_t holdInputLine() {
    if (heldCount == heldLineCount) return -1;
    const std::int32_t at = (heldFirst + heldCount) % heldLineCount;
    std::memcpy(heldLines[at], lineBuffer, std::strlen(lineBuffer) + 1);
    heldTooLong[at] = lineTooLong;
    ++heldCount;
    return heldLineCount - heldCount;
}

std::int32_t heldInputLines() { return heldCount; }

std::int32_t heldLineRoom() { return heldLineCount - heldCount; }

// A long command runs to its end whatever the lines queued behind it say, as a script expects
// (a count followed by quit still prints its count). The lines are read and kept in order; once
// no more can be kept the rest stays unread in the pipe, so none is ever lost. A status request
// goes to the command's own answer, or is dropped when it has none. Only a termination signal
// stops the command; the lines kept meanwhile (the last game's result above all) still run
// before the reader lets the signal end the engine.
std::int32_t longCommandStops(void (*status)()) {
    if (terminationPending()) return 1;
    while (heldCount < heldLineCount && inputWaiting()) {
        if (!readNewLine()) {
            if (inputEnded()) break;
            continue;  // a blank line
        }
        if (!lineTooLong && (std::strcmp(word, ".") == 0 || std::strcmp(word, "?") == 0)) {
            if (status != nullptr) status();
            continue;
        }
        holdInputLine();
    }
    return 0;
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
    return arrivedSignal() != 0 ? 1 : 0;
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
