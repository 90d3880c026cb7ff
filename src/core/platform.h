// core/platform.h: the Linux layer: memory for the large tables, the clock, raw standard input and
// the termination signals.
#pragma once
#include <cstddef>
#include <cstdint>

// --- Constants ------------------------------------------------------------------
constexpr std::int32_t msPerSecond = 1000;
constexpr std::int32_t msPerCentisecond = 10;  // the protocol's clocks count centiseconds
// Threads of the new-game clearing loops. Two are plenty for a few megabytes; more would only sit
// spinning in the run time afterwards, taking processor time from an opponent on the machine.
constexpr int clearingThreads = 2;

// --- Functions ------------------------------------------------------------------
// Huge pages under a large table, where the system grants them (only advice: without transparent
// huge pages nothing changes). Its random probes would otherwise miss the TLB as well as the
// caches.
void adviseHugePages(void* start, std::size_t bytes);
// Address space for a table that may grow, taken at start-up: the pages cost nothing until they
// are touched. nullptr when the system refuses that much.
void* reserveMemory(std::size_t bytes);
void releasePages(void* start, std::size_t bytes);  // touched pages back to the system, zeroed
void startClock();            // take the present moment as time zero of clockMs
std::int64_t clockMs();       // milliseconds since start-up (monotonic)
std::int32_t inputWaiting();  // a console line or more than one piped byte is waiting
std::int32_t stdinIsPipe();   // standard input is not a terminal
std::int32_t outputClosed();  // nobody can read standard output any more (a write failed)
std::int32_t readLineRaw(char* buffer, std::int32_t size);  // a line, cut to size - 1; 0 at the end
std::int32_t inputEnded();                                  // standard input has reached its end
void deferTermination();            // from now on SIGTERM and SIGHUP act only on an idle read
std::int32_t terminationPending();  // a deferred SIGTERM or SIGHUP has arrived
void holdTermination();     // defer SIGTERM, SIGHUP and SIGINT while the learn file is written
void releaseTermination();  // deliver what was deferred (SIGTERM, SIGHUP: at the next read)
