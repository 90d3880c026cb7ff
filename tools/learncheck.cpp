// tools/learncheck.cpp: consistency check of a learn file (the move tree and its free list).
//
// Usage: learncheck [-q] [file]   (file defaults to learn.dat; -q prints only the faults)
// Exit status: 0 consistent, 1 inconsistent, 2 the file cannot be read or bad usage.
//
// The file is read on its own terms, byte by byte, without the engine's learn code, so that the
// check does not share a fault with the code that wrote the file. It walks the tree from record 1
// through sib and chd links and the free list from the header's first free record, and reports
// links outside the file, records reached twice (a loop or a shared subtree), records that are in
// the tree and on the free list at once, a free list out of order or not ending at the last
// record, a size that is not whole blocks or smaller than the header says, and garbage in free
// records. A record handed out by allocation but not linked yet (the engine was stopped between
// the two writes) is sound and only counted; so is a linked record that is still blank, and so
// are whole blocks behind those the header counts: the engine writes a new block before the
// header counts it, and a block it never counted is unused.
//
// Define LEARNCHECK_NO_MAIN before including this file to use learnCheck() elsewhere.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "learn/learn.h"

namespace {

constexpr std::int64_t blockBytes = std::int64_t{learnRecordSize} * learnBlockRecords;
// fault lines printed before the rest are only counted
constexpr std::int32_t faultPrintLimit = 40;

// One record as it lies in the file.
struct RawRecord {
    std::int32_t sib, chd;
    std::uint8_t fs, ts, t, f;
    std::int8_t depth;
    std::uint8_t s;
    std::int16_t score;
    std::int32_t w, l, draws;
};

std::int32_t get32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

RawRecord decode(const std::uint8_t* p) {
    RawRecord r;
    r.sib = get32(p);
    r.chd = get32(p + 4);
    r.fs = p[8];
    r.ts = p[9];
    r.t = p[10];
    r.f = p[11];
    r.depth = static_cast<std::int8_t>(p[12]);
    r.s = p[13];
    r.score = static_cast<std::int16_t>(p[14] | p[15] << 8);
    r.w = get32(p + 16);
    r.l = get32(p + 20);
    r.draws = get32(p + 24);
    return r;
}

// Every byte after the sib link is zero.
bool blankBeyondSib(const std::uint8_t* p) {
    for (std::int32_t i = 4; i < learnRecordSize; ++i)
        if (p[i] != 0) return false;
    return true;
}

enum Mark : std::uint8_t { unseen, inTree, inFree };

struct Checker {
    const char* path;
    bool quiet;
    std::vector<std::uint8_t> bytes;
    std::int64_t records = 0;
    std::vector<std::uint8_t> mark;
    std::int64_t faults = 0;

    void fault(const char* fmt, std::int64_t a = 0, std::int64_t b = 0, std::int64_t c = 0) {
        if (faults++ < faultPrintLimit) {
            std::printf("learncheck: %s: fault: ", path);
            std::printf(fmt, static_cast<long long>(a), static_cast<long long>(b),
                        static_cast<long long>(c));
            std::printf("\n");
        }
    }
    const std::uint8_t* at(std::int64_t n) const { return bytes.data() + n * learnRecordSize; }
    bool inFile(std::int64_t n) const { return n > 0 && n < records; }
};

bool readWholeFile(Checker& c) {
    std::FILE* file = std::fopen(c.path, "rb");
    if (file == nullptr) return false;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        c.bytes.insert(c.bytes.end(), chunk, chunk + got);
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// The size against the header; the records the header counts become the ones checked.
void checkSize(Checker& c, const RawRecord& header) {
    std::int64_t size = static_cast<std::int64_t>(c.bytes.size());
    const std::int64_t blocks = size / blockBytes;
    if (size % blockBytes != 0)
        c.fault("file size %lld is not a whole number of %lld-byte blocks", size, blockBytes);
    else if (header.draws < 1 || header.draws > blocks)
        c.fault("header counts %lld blocks, the file holds %lld", header.draws, blocks);
    else if (header.draws < blocks)
        std::printf(
            "learncheck: %s: note: %lld blocks behind the header's %d are unused (a growth "
            "that did not finish)\n",
            c.path, static_cast<long long>(blocks - header.draws), header.draws);
    if (size % blockBytes == 0 && header.draws >= 1 && header.draws < blocks)
        c.records = std::int64_t{header.draws} * learnBlockRecords;
    if (header.t > 1 || header.f > 1)
        c.fault("header switch bytes are learning-off %lld, book-off %lld (0 or 1 expected)",
                header.t, header.f);
}

// The free list: ascending, blank records, ending with sib 0 at the last record of the file.
std::int64_t walkFreeList(Checker& c, const RawRecord& header) {
    std::int64_t count = 0;
    std::int64_t n = header.sib;
    if (n == 1 || !c.inFile(n)) {
        c.fault(
            "header's first free record %lld is not a record after the tree head (file has %lld)",
            n, c.records);
        return 0;
    }
    std::int64_t previous = 1;
    while (true) {
        // Ascending order also rules out a loop, so the walk always ends.
        if (n <= previous) {
            c.fault("free list is not ascending: record %lld follows %lld", n, previous);
            break;
        }
        c.mark[n] = inFree;
        ++count;
        if (!blankBeyondSib(c.at(n))) c.fault("free record %lld holds data besides its link", n);
        std::int64_t next = get32(c.at(n));
        if (next == 0) {
            if (n != c.records - 1)
                c.fault("free list ends at record %lld, not at the last record %lld", n,
                        c.records - 1);
            break;
        }
        if (!c.inFile(next)) {
            c.fault("free record %lld links to %lld, outside the file", n, next);
            break;
        }
        previous = n;
        n = next;
    }
    return count;
}

struct TreeCounts {
    std::int64_t records = 0;
    std::int64_t blank = 0;
};

// The tree from record 1 through chd and sib links, depth first with an explicit stack.
TreeCounts walkTree(Checker& c) {
    TreeCounts counts;
    std::vector<std::int64_t> stack{1};
    while (!stack.empty()) {
        std::int64_t n = stack.back();
        stack.pop_back();
        if (c.mark[n] == inTree) {
            c.fault("record %lld is reached twice in the tree (a loop or a shared subtree)", n);
            continue;
        }
        if (c.mark[n] == inFree) {
            c.fault("record %lld is both in the tree and on the free list", n);
            continue;
        }
        c.mark[n] = inTree;
        ++counts.records;
        RawRecord r = decode(c.at(n));
        if (r.fs == r.ts) {
            // A record linked before its move was written stays all zero; anything else is garbage.
            if (blankBeyondSib(c.at(n))) ++counts.blank;
            else c.fault("tree record %lld holds no move (from %lld to %lld)", n, r.fs, r.ts);
        } else if (r.fs >= 64 || r.ts >= 64 || r.t >= storedCodeCount) {
            c.fault("tree record %lld holds an impossible move (from %lld to %lld)", n, r.fs, r.ts);
        }
        const std::int32_t links[2] = {r.sib, r.chd};
        const char* names[2] = {"sib", "chd"};
        for (int k = 0; k < 2; ++k) {
            if (links[k] == 0) continue;
            if (!c.inFile(links[k])) {
                if (c.faults < faultPrintLimit)
                    std::printf(
                        "learncheck: %s: fault: tree record %lld: %s %d is outside the file\n",
                        c.path, static_cast<long long>(n), names[k], links[k]);
                ++c.faults;
                continue;
            }
            stack.push_back(links[k]);
        }
    }
    return counts;
}

}  // namespace

// Check the learn file at path; prints a summary unless quiet. 0 consistent, 1 not, 2 unreadable.
int learnCheck(const char* path, bool quiet);

int learnCheck(const char* path, bool quiet) {
    Checker c{path, quiet, {}, 0, {}, 0};
    if (!readWholeFile(c)) {
        std::printf("learncheck: %s: cannot be read\n", path);
        return 2;
    }
    std::int64_t size = static_cast<std::int64_t>(c.bytes.size());
    c.records = size / learnRecordSize;
    if (c.records < 2) {
        c.fault("file size %lld holds no header and tree head", size);
        return 1;
    }
    RawRecord header = decode(c.at(0));
    checkSize(c, header);
    c.mark.assign(static_cast<std::size_t>(c.records), unseen);
    c.mark[0] = inTree;  // the header is neither tree nor free; never a link target
    std::int64_t free = walkFreeList(c, header);
    TreeCounts tree = walkTree(c);

    // Records below the first free record were handed out; the header counts them.
    std::int64_t firstFree = (header.sib > 1 && header.sib < c.records) ? header.sib : c.records;
    if (header.chd != firstFree - 2 && header.sib > 1 && header.sib < c.records)
        c.fault("header counts %lld records handed out, %lld lie below the first free record %lld",
                header.chd, firstFree - 2, firstFree);
    std::int64_t unlinked = 0;
    std::int64_t lost = 0;
    for (std::int64_t n = 1; n < c.records; ++n) {
        if (c.mark[n] != unseen) continue;
        if (n < firstFree) {
            ++unlinked;
        } else {
            if (lost == 0) c.fault("record %lld is neither in the tree nor on the free list", n);
            ++lost;
        }
    }
    if (lost > 1) c.fault("%lld records in all are neither in the tree nor on the free list", lost);
    if (c.faults > faultPrintLimit)
        std::printf("learncheck: %s: %lld more faults not shown\n", path,
                    static_cast<long long>(c.faults - faultPrintLimit));
    if (!quiet || c.faults > 0) {
        std::printf(
            "learncheck: %s: %lld bytes, %lld records; tree %lld (blank %lld), free %lld, "
            "unlinked %lld; %s\n",
            path, static_cast<long long>(size), static_cast<long long>(c.records),
            static_cast<long long>(tree.records), static_cast<long long>(tree.blank),
            static_cast<long long>(free), static_cast<long long>(unlinked),
            c.faults == 0 ? "consistent" : "INCONSISTENT");
    }
    return c.faults == 0 ? 0 : 1;
}

#ifndef LEARNCHECK_NO_MAIN
int main(int argc, char** argv) {
    bool quiet = false;
    const char* path = "learn.dat";
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-q") == 0) {
            quiet = true;
        } else if (argv[i][0] == '-') {
            std::printf("usage: learncheck [-q] [file]\n");
            return 2;
        } else {
            path = argv[i];
            ++files;
        }
    }
    if (files > 1) {
        std::printf("usage: learncheck [-q] [file]\n");
        return 2;
    }
    return learnCheck(path, quiet);
}
#endif
