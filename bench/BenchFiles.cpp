/*
 * Writes numbered files into the scratch folder and returns their paths in order. Stream files are
 * filled by a seeded generator, so equal seeds and sizes give equal bytes; DV segments go through
 * the fixture writer, with frame numbers running on from file to file. The first failure ends a
 * call with false, leaving in the list the paths finished before it.
 */
#include "bench/BenchFiles.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/StdioFile.h"
#include "tests/fixtures/DvFrameSource.h"

namespace qm::bench {

namespace {

using OutFile = StdioFile;

bool WriteVaryingBytes(const std::string& path, int64_t size, uint32_t seed) {
    OutFile out(std::fopen(path.c_str(), "wb"));
    if (!out) return false;
    std::vector<uint8_t> block(1 << 20);
    // Xorshift never leaves a state of zero, which seed 0 would produce without the + 1.
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (int64_t done = 0; done < size;) {
        for (uint8_t& b : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<uint8_t>(x);
        }
        // Only the file's first block gets the pack start, written over the generated bytes.
        if (done == 0) {
            const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44};
            std::copy(pack, pack + sizeof pack, block.begin());
        }
        // The last block is cut to fit: 1.5 MiB is written as 1048576 and then 524288 bytes.
        const auto n = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(block.size())));
        if (std::fwrite(block.data(), 1, n, out.Get()) != n) return false;
        done += static_cast<int64_t>(n);
    }
    // Closing flushes buffered bytes and can still fail, so its result counts as part of the
    // write.
    return std::fclose(out.Detach()) == 0;
}

std::string Numbered(const std::string& base, size_t i) {
    char name[32];
    // Counts from one: index 0 of "take" becomes "take0001".
    std::snprintf(name, sizeof name, "%04zu", i + 1);
    return base + name;
}

}  // namespace

bool BenchFiles::WriteStreamSegments(const std::string& base, int count, int64_t size,
                                     std::vector<std::string>* paths) {
    paths->clear();
    for (int i = 0; i < count; ++i) {
        const std::string path = folder.File(Numbered(base, i) + ".mpg");
        if (!WriteVaryingBytes(path, size, static_cast<uint32_t>(i))) return false;
        paths->push_back(path);
    }
    return true;
}

bool BenchFiles::WriteStreamFile(const std::string& name, int64_t size, std::string* path) {
    *path = folder.File(name);
    return WriteVaryingBytes(*path, size, 7777);
}

bool BenchFiles::WriteDvSegments(const std::string& base, const std::vector<test::DvSegmentRecipe>& recipes,
                                 std::vector<std::string>* paths) {
    paths->clear();
    const test::PatternDvFrames frames;
    int64_t first = 0;
    for (size_t i = 0; i < recipes.size(); ++i) {
        const std::string path = folder.File(Numbered(base, i) + ".avi");
        if (!test::WriteDvAviSegment(path, recipes[i], frames, first)) return false;
        // Segments of 2, 4 and 6 frames start at frames 0, 2 and 6.
        first += recipes[i].frames;
        paths->push_back(path);
    }
    return true;
}

}  // namespace qm::bench
