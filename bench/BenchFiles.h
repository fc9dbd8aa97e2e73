// The recordings the benchmarks read, written into a scratch folder that is
// removed with the object. Written just before they are read, so they are in
// the page cache: the benchmarks measure the joiners, not the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/DvAviWriter.h"
#include "tests/support/TempFolder.h"

namespace qm::bench {

class BenchFiles {
public:
    // Segments of a stream that the concatenation joiner joins: an MPEG-2
    // pack start, then bytes that vary with the offset. False on a write failure.
    bool WriteStreamSegments(const std::string& base, int count, int64_t size, std::vector<std::string>* paths);
    // One file of `size` such bytes.
    bool WriteStreamFile(const std::string& name, int64_t size, std::string* path);
    // DV AVI segments of the fixed header layout, one recipe each, frames of a pattern.
    bool WriteDvSegments(const std::string& base, const std::vector<test::DvSegmentRecipe>& recipes,
                         std::vector<std::string>* paths);

    std::string File(const std::string& name) const { return folder.File(name); }

private:
    test::TempFolder folder;
};

}  // namespace qm::bench
