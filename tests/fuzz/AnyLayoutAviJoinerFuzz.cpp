// The any-layout AVI joiner over one to three small AVI files of other writers'
// layouts (idx1 or OpenDML indexes, RIFF AVIX parts, index entries past the
// end), whose bytes are then overwritten here and there with hostile values
// (sizes, counts and offsets that wrap or point anywhere) or cut short;
// then random seeks and reads under file-layer faults. Checked: Build
// succeeds or says no segment was usable; untouched files join to a file
// whose RIFF parts chain to its end and whose indexes name every segment's
// chunks in order; whatever was admitted, a clean read of the virtual file
// finds its RIFF parts chained; nothing is written past the count
// delivered; a range read twice without faults gives the same bytes.
// An input that starts with "RIFF" is itself the segment file, listed
// twice: hostile files (a super index naming one huge standard index a
// thousand times, no index at all, parts of size 0, an idx1 the file ends
// inside, a movi list of size 0 before a RIFF AVIX part, thousands of empty
// ix00 chunks) go into the corpus as they are. tests/steps/avi-corpus.py
// joins each of those with the tool, for its cost and its joined structure.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/AnyLayoutAviJoiner.h"
#include "tests/fixtures/AnyAviWriter.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/JoinerMoves.h"
#include "tests/support/TempFolder.h"

using namespace qm;
using namespace qm::test;

namespace {

constexpr int64_t kMaxWholeRead = 1 << 22;

AnyAviRecipe PickRecipe(FuzzedDataProvider& in, uint32_t seed) {
    AnyAviRecipe r;
    r.seed = seed;
    const AnyAviIndex kinds[] = {AnyAviIndex::Idx1, AnyAviIndex::Idx1FromFileStart, AnyAviIndex::OpenDml};
    r.index = kinds[in.ConsumeIntegralInRange<size_t>(0, 2)];
    r.frames = in.ConsumeIntegralInRange<uint32_t>(0, 8);
    r.framesPerPart = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    r.audio = in.ConsumeIntegralInRange<int>(0, 3) != 0;
    r.frameBytes = in.ConsumeIntegralInRange<uint32_t>(1, 300);
    r.entriesPastEnd = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    r.superIndexRoom = in.ConsumeBool() ? 16 : 256;
    return r;
}

// Overwrites a few 32-bit words of the file with values a hostile file holds.
bool Mutate(FuzzedDataProvider& in, std::vector<uint8_t>& bytes) {
    bool changed = false;
    const int n = in.ConsumeIntegralInRange<int>(0, 6);
    for (int k = 0; k < n && bytes.size() >= 4; ++k) {
        // Mostly in the header and the index, which lie near the ends.
        const size_t span = bytes.size() - 3;
        size_t at = in.ConsumeIntegralInRange<size_t>(0, span - 1);
        if (in.ConsumeBool()) at = std::min(at % 512, span - 1);
        const uint32_t edges[] = {0,
                                  1,
                                  4,
                                  0xFFFFFFFFu,
                                  0x7FFFFFFFu,
                                  0x80000000u,
                                  static_cast<uint32_t>(bytes.size()),
                                  static_cast<uint32_t>(bytes.size() - 8)};
        const uint32_t v = in.ConsumeBool() ? edges[in.ConsumeIntegralInRange<size_t>(0, std::size(edges) - 1)]
                                            : in.ConsumeIntegral<uint32_t>();
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        changed = true;
    }
    // One 16-byte span (a super index entry, say) repeated over what follows.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0 && bytes.size() >= 32) {
        const size_t from = in.ConsumeIntegralInRange<size_t>(0, std::min<size_t>(bytes.size(), 4096) - 16);
        const size_t times = in.ConsumeIntegralInRange<size_t>(1, 256);
        for (size_t k = 1; k <= times && from + 16 * (k + 1) <= bytes.size(); ++k)
            std::copy(bytes.begin() + from, bytes.begin() + from + 16, bytes.begin() + from + 16 * k);
        changed = true;
    }
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0 && !bytes.empty()) {
        bytes.resize(in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1));
        changed = true;
    }
    return changed;
}

std::vector<uint8_t> ReadRange(AnyLayoutAviJoiner& joiner, int64_t at, uint32_t count, uint32_t* delivered) {
    std::vector<uint8_t> buffer(count, fuzz::kPoison);
    joiner.Seek(at);
    *delivered = 0xDEADBEEF;
    fuzz::Expect(joiner.Read(buffer.data(), count, delivered) == S_OK, "Read with segments succeeds");
    fuzz::ExpectPoisonFrom(buffer, *delivered, "Read");
    return buffer;
}

// A clean read of the whole virtual file, when it is small enough: it is
// delivered whole and its RIFF parts chain to its end. What an independent
// reader finds in it; empty when it was too large to read.
OpenDmlReading ReadWholeJoin(AnyLayoutAviJoiner& joiner) {
    const int64_t total = joiner.TotalLength();
    if (total > kMaxWholeRead) return {};
    uint32_t delivered = 0;
    const std::vector<uint8_t> whole = ReadRange(joiner, 0, static_cast<uint32_t>(total), &delivered);
    fuzz::Expect(delivered == total, "a clean read delivers the whole file");
    OpenDmlReading reading = ReadOpenDml(whole);
    fuzz::Expect(reading.partsChain, "the RIFF parts chain to the end");
    return reading;
}

// The input as a segment file of its own, listed twice.
int JoinRawFile(const uint8_t* data, size_t size) {
    const std::string path = fuzz::ScratchFolder() + "raw.avi";
    WriteFile(path, data, size);
    AnyLayoutAviJoiner joiner;
    const HRESULT built = joiner.Build({path, path});
    fuzz::Expect(built == S_OK || built == E_INVALIDARG, "Build result");
    if (built == S_OK) ReadWholeJoin(joiner);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fault::Reset();
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) return JoinRawFile(data, size);
    FuzzedDataProvider in(data, size);
    const size_t count = in.ConsumeIntegralInRange<size_t>(1, 3);
    SegmentList paths;
    bool untouched = true;
    bool firstAudio = false;
    std::vector<std::vector<std::vector<uint8_t>>> want;
    for (size_t i = 0; i < count; ++i) {
        const AnyAviRecipe r = PickRecipe(in, static_cast<uint32_t>(i + 1));
        const std::string path = fuzz::ScratchFolder() + "seg" + std::to_string(i) + ".avi";
        AnyAviContent content;
        WriteAnyAvi(path, r, &content);
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        if (Mutate(in, bytes)) {
            untouched = false;
            WriteFile(path, bytes);
        }
        // Files of another stream count or with no frames are left out by design.
        if (i == 0) firstAudio = r.audio;
        untouched = untouched && r.frames > 0 && r.audio == firstAudio;
        want.resize(content.chunks.size());
        for (size_t s = 0; s < content.chunks.size(); ++s)
            want[s].insert(want[s].end(), content.chunks[s].begin(), content.chunks[s].end());
        paths.push_back(path);
    }

    AnyLayoutAviJoiner joiner;
    const HRESULT built = joiner.Build(paths);
    fuzz::Expect(built == S_OK || built == E_INVALIDARG, "Build result");
    if (untouched)
        fuzz::Expect(built == S_OK && joiner.SegmentCount() == static_cast<int>(count), "untouched files join");
    if (built != S_OK) {
        fuzz::ExpectNoSegmentReadsNothing(joiner);
        return 0;
    }

    const int64_t total = joiner.TotalLength();
    if (total <= kMaxWholeRead) {
        const OpenDmlReading reading = ReadWholeJoin(joiner);
        if (untouched) {
            fuzz::Expect(reading.chunks == want, "the indexes name every chunk in order");
            fuzz::Expect(reading.strayIndexChunks == 0 && reading.entriesOffChunk == 0 && reading.cutChunks == 0,
                         "the joined movi lists hold stale index chunks or entries off their chunks");
        }
    }

    bool faultsArmed = false;
    for (int op = 0; op < 24 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            const int64_t offset = fuzz::PickSeekOffset(in, total);
            const HRESULT hr = joiner.Seek(offset);
            fuzz::Expect((hr == S_OK) == (offset >= 0), "Seek result");
            break;
        }
        case 1: {
            const int64_t at = in.ConsumeIntegralInRange<int64_t>(0, total);
            const uint32_t asked = in.ConsumeIntegralInRange<uint32_t>(0, 0x20000);
            uint32_t first = 0, second = 0;
            const std::vector<uint8_t> a = ReadRange(joiner, at, asked, &first);
            fuzz::Expect(first <= std::min<int64_t>(asked, total - at), "delivered more than asked or left");
            fuzz::Expect(joiner.Available() == total - at - first, "Available is what is left");
            if (!faultsArmed) {
                const std::vector<uint8_t> b = ReadRange(joiner, at, asked, &second);
                fuzz::Expect(first == second && a == b, "the same range reads the same");
                fuzz::Expect(first == std::min<int64_t>(asked, total - at), "a clean read delivered less");
            }
            break;
        }
        case 2:
            fuzz::ArmReadAndSeekFaults(in, 0x1000);
            faultsArmed = true;
            break;
        default:
            fault::Reset();
            faultsArmed = false;
            break;
        }
    }
    fault::Reset();
    return 0;
}
