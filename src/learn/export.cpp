// learn/export.cpp: "learn export": the target checked, the tree written to a new file beside it
// and renamed over it once complete, as PGN or, for a name ending in .bin, as a Polyglot book;
// whether the board is the start position, where the tree (and every merged game) begins.
#include "learn/learn.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t exportBufferSize = 65536;  // bytes gathered before one write
constexpr std::size_t scratchSuffixSize = 32;    // ".<pid>.tmp" and its end

// The export being written. Only one runs at a time: the command loop runs one command.
struct ExportFile {
    int fd;                                      // the new file; -1 when none is open
    int error;                                   // errno of the first failed write; 0 none
    std::size_t used;                            // bytes waiting in exportBuffer
    char target[PATH_MAX];                       // the file the export replaces or makes
    char scratch[PATH_MAX + scratchSuffixSize];  // the new file's name until it is renamed
};

ExportFile exportFile = {-1, 0, 0, {}, {}};
std::array<char, exportBufferSize> exportBuffer;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The learn file is never written over, whether it is named learn.dat, ./learn.dat, by its whole
// path, through a link, or by another hard link: the file open as the tree, or the one that has
// the name learn.dat here now.
bool isLearnFileItself(const struct stat& st) {
    struct stat learn;
    if (learnFile != nullptr && fstat(fileno(learnFile), &learn) == 0 && sameFile(st, learn))
        return true;
    return stat(learnFileName, &learn) == 0 && sameFile(st, learn);
}

// Any other learn file, an opponent's tree above all, is not written over either: an export in
// its place would lose that opponent's games. The file is a regular one (checked before), so
// opening it cannot block.
bool isSomeLearnFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool learn = holdsLearnTree(fd);
    close(fd);
    return learn;
}

// A name that does not exist yet but would become learn.dat in the working directory.
bool namesNewLearnFile(const char* target) {
    const char* slash = std::strrchr(target, '/');
    const char* base = slash != nullptr ? slash + 1 : target;
    if (std::strcmp(base, learnFileName) != 0) return false;
    static char dir[PATH_MAX];
    const std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - target) : 0;
    if (slash == nullptr) std::strcpy(dir, ".");
    else if (length == 0) std::strcpy(dir, "/");
    else {
        std::memcpy(dir, target, length);
        dir[length] = '\0';
    }
    struct stat there, here;
    return stat(dir, &there) == 0 && stat(".", &here) == 0 && sameFile(there, here);
}

// The new file beside the target, named after it and this process. A file of that name can only
// be left over from an earlier process that had our number and was killed: it is replaced.
bool openScratch(mode_t mode) {
    ExportFile& e = exportFile;
    const int written = std::snprintf(e.scratch, sizeof e.scratch, "%s.%ld.tmp", e.target,
                                      static_cast<long>(getpid()));
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof e.scratch) return false;
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    e.fd = open(e.scratch, flags, mode);
    if (e.fd < 0 && errno == EEXIST && unlink(e.scratch) == 0) e.fd = open(e.scratch, flags, mode);
    return e.fd >= 0;
}

// An export refused or failed says so in one line, with the reason where there is one.
bool refuseExport(const char* why, const char* path) {
    learnReport("Error (%s): %s", why, path);
    return false;
}

// Check the target and open the new file; false (its error line printed) when the export cannot
// be written. Only a regular file or a new name is a target: nothing is ever opened at the name
// itself, so a FIFO or a device there can neither block nor swallow the export.
bool beginExport(const char* path) {
    ExportFile& e = exportFile;
    e.error = 0;
    e.used = 0;
    struct stat st;
    const bool exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) return refuseExport("cannot write", path);
    if (exists && !S_ISREG(st.st_mode)) return refuseExport("not a regular file", path);
    if (exists && isLearnFileItself(st)) return refuseExport("the learn file itself", path);
    if (exists && isSomeLearnFile(path)) return refuseExport("a learn file", path);
    // Through a link the file it leads to is replaced, as writing through the link would change it.
    if (exists) {
        if (realpath(path, e.target) == nullptr) return refuseExport("cannot write", path);
    } else {
        if (std::strlen(path) >= sizeof e.target) return refuseExport("cannot write", path);
        std::strcpy(e.target, path);
        if (namesNewLearnFile(e.target)) return refuseExport("the learn file itself", path);
    }
    // A file replaced keeps its permissions; a new one gets those a new file gets here.
    if (!openScratch(exists ? st.st_mode & 07777 : 0666)) return refuseExport("cannot write", path);
    if (exists) fchmod(e.fd, st.st_mode & 07777);  // open's mode passed through the umask
    return true;
}

void flushExport() {
    ExportFile& e = exportFile;
    std::size_t done = 0;
    while (done < e.used && e.error == 0) {
        const ssize_t n = write(e.fd, exportBuffer.data() + done, e.used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) e.error = n < 0 ? errno : ENOSPC;
        else done += static_cast<std::size_t>(n);
    }
    e.used = 0;
}

// The new file, complete, on disk and in the target's place; or removed, the target untouched.
bool finishExport(bool complete) {
    ExportFile& e = exportFile;
    flushExport();
    bool done = complete && e.error == 0 && fsync(e.fd) == 0;
    if (close(e.fd) != 0) done = false;
    e.fd = -1;
    if (done && rename(e.scratch, e.target) != 0) done = false;
    if (!done) unlink(e.scratch);
    return done;
}

// The kind a square holds in the start position, emptyKind for none.
std::int32_t startKind(std::int32_t s) {
    constexpr std::int32_t backRank[8] = {wRook, wKnight, wBishop, wQueen,
                                          wKing, wBishop, wKnight, wRook};
    const std::int32_t rank = s >> 3;
    if (rank == 1) return wPawn;
    if (rank == 6) return bPawn;
    if (rank == 0) return backRank[s & 7];
    if (rank == 7) return backRank[s & 7] + bPawn;
    return emptyKind;
}

// Whether the name ends in the extension, in any case.
bool hasExtension(const char* path, const char* extension) {
    const std::size_t length = std::strlen(path), size = std::strlen(extension);
    return length > size && strcasecmp(path + length - size, extension) == 0;
}

}  // namespace

bool atStartPosition() {
    if (sideToMove != whiteToMove || curPly->epSquare != noSquare) return false;
    for (std::int32_t s = 0; s < 64; ++s) {
        const std::int32_t kind = board[s] == emptySlot ? emptyKind : pieces[board[s]].kind;
        if (kind != startKind(s)) return false;
    }
    const Bitboard whiteCastling = slotBit(whiteShortSlot) | slotBit(whiteLongSlot);
    const Bitboard blackCastling = slotBit(blackShortSlot) | slotBit(blackLongSlot);
    return (whiteSet & whiteCastling) == whiteCastling &&
           (blackSet & blackCastling) == blackCastling;
}

void exportBytes(const char* bytes, std::size_t size) {
    ExportFile& e = exportFile;
    while (size > 0) {
        if (e.used == exportBuffer.size()) flushExport();
        std::size_t chunk = exportBuffer.size() - e.used;
        if (chunk > size) chunk = size;
        std::memcpy(exportBuffer.data() + e.used, bytes, chunk);
        e.used += chunk;
        bytes += chunk;
        size -= chunk;
    }
}

void exportText(const char* text) { exportBytes(text, std::strlen(text)); }

std::int32_t exportLearnTree(const char* path, std::int32_t plies) {
    // The tree's moves are followed from the board at ply 0; after a set-up position they would
    // be written as moves of another game.
    if (!atStartPosition()) return refuseExport("export starts from the start position", path);
    if (!beginExport(path)) return 0;
    const bool book = hasExtension(path, ".bin");
    // A tree that cannot be written whole says why (a book too large) and leaves the target alone.
    const bool written = book ? writeBook(plies) : writeTreePgn(plies);
    if (!finishExport(written)) return written ? refuseExport("cannot write", path) : 0;
    return 1;
}
