// What a virtual file should hold, segment by segment, so that robustness
// tests can judge every byte a joiner delivers: from the right file, at the
// right offset, and only while that file really holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "joiners/SegmentJoiner.h"

namespace qm::test {

struct ModelSegment {
    std::string path;
    int64_t fileOffset = 0;        // file offset of the segment's first virtual byte
    int64_t start = 0;             // its virtual offset
    int64_t size = 0;              // bytes it maps, as at Build
    std::vector<uint8_t> content;  // what the file holds now
};

class VirtualFileModel {
public:
    // Bytes below `prefixLength` (an AVI joiner's header and index region)
    // come from `prefix` instead of a file.
    std::vector<uint8_t> prefix;
    std::vector<ModelSegment> segments;

    // Appends a segment right behind the last one (or the prefix), mapping
    // the file from fileOffset to its end as it is now.
    ModelSegment& Append(const std::string& path, int64_t fileOffset);
    // Takes in what a segment's file holds after a test changed it.
    void Reload(size_t segment);
    // Copies starts and sizes from the joiner's layout, in list order; false
    // when they disagree with the segments appended.
    bool MatchesLayout(const SegmentJoiner& joiner) const;
    int64_t Total() const;
    // The byte at virtual offset v, or -1 when nothing may be delivered there.
    int ByteAt(int64_t v) const;
};

// The outcome of one read checked against the model.
struct CheckedRead {
    HRESULT seekResult = S_OK;
    HRESULT readResult = S_OK;
    uint32_t delivered = 0;
    // Delivered bytes that are not the model's, plus bytes written beyond
    // the count delivered.
    int64_t wrongBytes = 0;
    int64_t availableAfter = 0;
    // What the joiner said cut the read short.
    ReadFailure failure;
};

// The delivered bytes at virtual offset `at` that are not the model's.
int64_t WrongBytes(const VirtualFileModel& model, int64_t at, const uint8_t* bytes, uint32_t delivered);

// Seeks to `at`, runs `beforeRead` (where a test arms its faults), reads
// `count` bytes into a poisoned buffer and judges them.
CheckedRead ReadAndCheck(SegmentJoiner& joiner, const VirtualFileModel& model, int64_t at, uint32_t count,
                         const std::function<void()>& beforeRead = {});

// One line for the robustness step's table: "[ robust   ] fault KIND injected=N wrong=M".
void ReportFaults(const std::string& kind, long injected, int64_t wrongBytes);

}  // namespace qm::test
