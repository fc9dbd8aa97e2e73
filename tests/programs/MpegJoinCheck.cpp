// Checks a recording joined by concatenation against the stream it was cut
// from: the whole virtual file, then a read of every length from 1 to
// 70,000 bytes across each segment boundary.
//   qm_mpeg_join_check ORIGINAL LIST
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "joiners/MpegSegmentJoiner.h"
#include "core/ReadSegmentList.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr uint32_t kLongestRead = 70000;

int Fail(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    return 1;
}

// Reads count bytes at offset and compares them with the original.
bool ReadMatches(qm::SegmentJoiner& joiner, const std::vector<uint8_t>& original, int64_t offset, uint32_t count,
                 std::vector<uint8_t>& buffer, std::string* why) {
    const int64_t end = static_cast<int64_t>(original.size());
    const uint32_t expected = static_cast<uint32_t>(std::min<int64_t>(count, end - offset));
    uint32_t delivered = 0;
    if (joiner.Seek(offset) != S_OK || joiner.Read(buffer.data(), count, &delivered) != S_OK) {
        *why = "Seek or Read failed";
        return false;
    }
    if (delivered != expected) {
        *why = "delivered " + std::to_string(delivered) + " of " + std::to_string(expected);
        return false;
    }
    if (std::memcmp(buffer.data(), original.data() + offset, delivered) != 0) {
        *why = "bytes differ";
        return false;
    }
    if (joiner.Available() != end - offset - delivered) {
        *why = "position not advanced by the bytes delivered";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qm_mpeg_join_check ORIGINAL LIST\n");
        return 2;
    }
    const std::vector<uint8_t> original = qm::test::ReadWholeFile(argv[1]);
    if (original.empty()) return Fail(std::string("cannot read ") + argv[1]);

    qm::SegmentList list;
    if (qm::ReadSegmentList(argv[2], &list) != S_OK) return Fail(std::string("cannot read list ") + argv[2]);
    qm::MpegSegmentJoiner joiner;
    if (joiner.Build(list) != S_OK) return Fail("Build failed");
    if (joiner.TotalLength() != static_cast<int64_t>(original.size()))
        return Fail("total length " + std::to_string(joiner.TotalLength()) + ", original " +
                    std::to_string(original.size()));

    std::vector<uint8_t> buffer(original.size());
    std::string why;
    if (!ReadMatches(joiner, original, 0, static_cast<uint32_t>(original.size()), buffer, &why))
        return Fail("whole file: " + why);

    long reads = 0;
    for (int s = 1; s < joiner.SegmentCount(); ++s) {
        int64_t boundary = 0;
        joiner.SegmentInfo(s, nullptr, nullptr, &boundary);
        for (uint32_t length = 1; length <= kLongestRead; ++length) {
            // Each read holds the byte before the boundary; from length 2 on
            // also the one after, with a share before it that varies.
            const int64_t before = length < 2 ? 0 : (length * 40503u) % (length - 1);
            const int64_t offset = std::max<int64_t>(0, boundary - 1 - before);
            if (!ReadMatches(joiner, original, offset, length, buffer, &why))
                return Fail("boundary " + std::to_string(boundary) + ", read of " + std::to_string(length) + " at " +
                            std::to_string(offset) + ": " + why);
            ++reads;
        }
    }
    std::printf("%d segments, %s bytes: whole file and %ld boundary reads (1 to %u bytes) match\n",
                joiner.SegmentCount(), std::to_string(original.size()).c_str(), reads, kLongestRead);
    return 0;
}
