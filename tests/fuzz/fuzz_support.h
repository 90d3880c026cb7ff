// tests/fuzz/fuzz_support.h: what the fuzz targets share: a scratch directory, quiet output, a
// file-size cap, a fresh learn file and the learn-file consistency check.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "core/core.h"
#include "learn/learn.h"

#define LEARNCHECK_NO_MAIN
#include "../../tools/learncheck.cpp"

namespace fuzz {

inline int savedStdout = -1;  // the real standard output, kept while the engine's goes to /dev/null
inline char scratchDir[] = "/tmp/zobu-fuzz-XXXXXX";  // the working directory of this run

// At exit the scratch directory goes, with the only files the targets and the engine put there.
inline void removeScratch() {
    std::remove("learn.dat");
    std::remove("in.pgn");
    if (chdir("/") == 0) rmdir(scratchDir);
}

// Work in a directory of our own (the engine writes learn.dat into the working directory), keep
// every file below 64 MB whatever a garbage header asks for, and silence the engine. The change of
// directory comes before libFuzzer reads its inputs: give corpus and artifact paths absolute.
inline void enterScratch() {
    if (mkdtemp(scratchDir) == nullptr || chdir(scratchDir) != 0) std::abort();
    std::atexit(removeScratch);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap{64 << 20, 64 << 20};
    setrlimit(RLIMIT_FSIZE, &cap);
    std::fflush(stdout);
    savedStdout = dup(1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    close(devNull);
}

// Say what went wrong on standard error (the engine's stdout is silenced).
inline void report(const char* text) { std::fputs(text, stderr); }

// A new learn file, as on the engine's first run (there is no BaseLine.pgn in the scratch dir).
inline void freshLearnFile() {
    if (learnFile != nullptr) closeLearn();
    learnFile = nullptr;
    std::remove("learn.dat");
    openLearn();
}

inline long fileSize(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// The learn file must stay consistent after anything the engine does to a sound one. (No file at
// all is sound: the engine then runs without learning.)
inline void requireConsistentLearnFile(const char* what) {
    if (fileSize("learn.dat") < 0) return;
    if (learnFile != nullptr) std::fflush(learnFile);
    std::fflush(stdout);
    dup2(savedStdout, 1);
    int status = learnCheck("learn.dat", true);
    std::fflush(stdout);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    close(devNull);
    if (status != 0) {
        report("learn.dat became inconsistent after ");
        report(what);
        report("\n");
        std::abort();
    }
}

}  // namespace fuzz
