// The AVI joiner over one to three crafted segments whose header fields and
// super index are hostile (huge or zero chunk counts, chunk offsets negative
// or past the end, padding granularity 0 or huge, sizes that wrap, files
// shorter than the layout), then random seeks and reads under file-layer
// faults and files that change after Build. Checked: the segments admitted
// are exactly those the layout allows, the virtual file is the one the
// admitted files make, every byte delivered is that file's byte, nothing is
// written past the count delivered, and clean reads deliver all there is.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/AviSegmentJoiner.h"
#include "tests/fixtures/CraftedAviSegment.h"
#include "tests/fixtures/ExpectedAviFile.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/JoinerMoves.h"
#include "tests/robustness/VirtualFileModel.h"
#include "tests/support/TempFolder.h"

using namespace qm;
using namespace qm::test;

namespace {

// kWindow is kHeader plus kChunk (0x8000 + 0x7e00 = 0xfe00) and is the shortest file Admitted
// accepts. Changing one of the three means changing the others to match.
constexpr int64_t kHeader = 0x8000;
constexpr int64_t kChunk = 0x7e00;
constexpr int64_t kWindow = 0xfe00;
constexpr uint32_t kMaxChunks = 2014;

int64_t PickFileSize(FuzzedDataProvider& in) {
    // The edges sit on and beside kHeader and kWindow, where a comparison off by one shows.
    // 0x17c00 is kWindow plus one more kChunk; it and 0x20000 lie above the range of the random
    // sizes.
    static const int64_t edges[] = {0, 12, 0x7fff, 0x8000, 0xfdff, 0xfe00, 0xfe01, 0x17c00, 0x20000};
    return in.ConsumeBool() ? edges[in.ConsumeIntegralInRange<size_t>(0, std::size(edges) - 1)]
                            : in.ConsumeIntegralInRange<int64_t>(0, 0x14000);
}

// One pick in four is an arbitrary value, the rest come from the list. The list must not be empty,
// or size() - 1 wraps.
uint32_t PickU32(FuzzedDataProvider& in, std::initializer_list<uint32_t> usual) {
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) return in.ConsumeIntegral<uint32_t>();
    return usual.begin()[in.ConsumeIntegralInRange<size_t>(0, usual.size() - 1)];
}

// Offsets at or past the file's end are still admitted, since the layout refuses only negative
// ones. A negative offset makes Admitted refuse the whole segment, and case 1 can give one too
// when the file is shorter than kChunk.
int64_t PickChunkOffset(FuzzedDataProvider& in, int64_t fileSize, size_t m) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return kHeader + kChunk * static_cast<int64_t>(m);
    case 1:
        return fileSize - in.ConsumeIntegralInRange<int64_t>(0, kChunk);
    case 2:
        return fileSize + in.ConsumeIntegralInRange<int64_t>(0, 1 << 20);
    case 3:
        return -in.ConsumeIntegralInRange<int64_t>(1, 1 << 20);
    case 4:
        return std::numeric_limits<int64_t>::min();
    case 5:
        return in.ConsumeIntegral<int64_t>();
    default:
        return kHeader;
    }
}

// Which files the layout admits, judged from the bytes on disk: present,
// long enough for a data window, "RIFF", chunks that fit what the index
// region has left, each at a non-negative offset.
std::vector<size_t> Admitted(const std::vector<std::string>& paths, const std::vector<bool>& present) {
    std::vector<size_t> admitted;
    // Running total over the admitted files only: a refused file takes no room from those after
    // it, so the order of the list matters.
    uint32_t chunks = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!present[i]) continue;
        std::vector<uint8_t> whole = ReadWholeFile(paths[i]);
        // Comes before the reads below, which all lie under kWindow and so need no further bounds
        // checks.
        if (static_cast<int64_t>(whole.size()) < kWindow) continue;
        if (!std::equal(whole.begin(), whole.begin() + 4, "RIFF")) continue;
        const uint32_t n = LoadU32(&whole[0xd8]);
        // Written as a subtraction because chunks + n could wrap for a hostile n, while chunks
        // itself stays within kMaxChunks. After a file that declares 2014 chunks, one with 0 is
        // still admitted and one with 1 is not.
        if (n > kMaxChunks - chunks) continue;
        bool positioned = true;
        // With n at most 2014 the last entry ends at 0xec + 16 * 2014 = 0x7ecc, still inside the
        // header. A file with no chunks passes.
        for (uint32_t m = 0; m < n; ++m)
            positioned = positioned && static_cast<int64_t>(LoadU64(&whole[0xec + 16 * m])) >= 0;
        if (!positioned) continue;
        chunks += n;
        admitted.push_back(i);
    }
    return admitted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fault::Reset();
    const size_t count = in.ConsumeIntegralInRange<size_t>(1, 3);
    std::vector<std::string> paths;
    std::vector<bool> present;
    for (size_t i = 0; i < count; ++i) {
        CraftedAviSegment s;
        // A different seed for each segment, so that bytes taken from the wrong segment can be
        // told apart.
        s.seed = static_cast<uint32_t>(i + 1);
        s.fileSize = PickFileSize(in);
        s.patternBytes = s.fileSize;  // every data byte is the pattern's, no holes
        if (in.ConsumeIntegralInRange<int>(0, 9) == 0)
            for (char& c : s.magic) c = static_cast<char>(in.ConsumeIntegral<uint8_t>());
        s.riffSize = in.ConsumeIntegral<uint32_t>();
        s.frames = PickU32(in, {0, 10, 0xFFFFFFFFu, 0x80000000u});
        s.suggestedBufferSize = PickU32(in, {144008, 0, 7, 0xFFFFFFFFu});
        s.paddingGranularity = PickU32(in, {512, 0, 1, 0xFFFFFFFFu, 0x80000000u});
        s.chunkOffsets.clear();
        const size_t chunks = in.ConsumeIntegralInRange<size_t>(0, 4);
        for (size_t m = 0; m < chunks; ++m) s.chunkOffsets.push_back(PickChunkOffset(in, s.fileSize, m));
        // Now and then the declared count disagrees with the offsets given, so the index names
        // entries that were not set here, or more than there is room for.
        if (in.ConsumeIntegralInRange<int>(0, 5) == 0)
            s.declaredChunks = PickU32(in, {0, kMaxChunks, kMaxChunks + 1, 0xFFFFFFFFu, 5});
        const std::string path = fuzz::ScratchFolder() + "seg" + std::to_string(i) + ".avi";
        const bool here = in.ConsumeIntegralInRange<int>(0, 7) != 0;
        // Paths are reused from one input to the next, so what an earlier input left is emptied
        // first. An absent segment is listed under a name this target does not write.
        WriteFile(path, nullptr, 0);
        if (here) WriteCraftedAviSegment(path, s);
        paths.push_back(here ? path : path + ".missing");
        present.push_back(here);
    }

    AviSegmentJoiner joiner;
    const HRESULT built = joiner.Build(paths);
    // Judged before the loop below can rewrite a file, so both sides see the same bytes.
    const std::vector<size_t> admitted = Admitted(paths, present);
    fuzz::Expect(built == (admitted.empty() ? E_INVALIDARG : S_OK), "Build result");
    fuzz::Expect(joiner.SegmentCount() == static_cast<int>(admitted.size()), "admitted segment count");
    // Segments are numbered among the admitted files, but listIndex counts places in the list
    // given to Build. With three paths and the middle one missing, segment 1 must report index 2.
    for (size_t k = 0; k < admitted.size(); ++k) {
        int listIndex = -1;
        fuzz::Expect(joiner.SegmentInfo(static_cast<int>(k), &listIndex, nullptr, nullptr) &&
                         listIndex == static_cast<int>(admitted[k]),
                     "admitted other segments than the layout allows");
    }
    if (admitted.empty()) {
        fuzz::ExpectNoSegmentReadsNothing(joiner);
        return 0;
    }

    std::vector<std::string> used;
    for (size_t i : admitted) used.push_back(paths[i]);
    const ExpectedAviFile expected = ExpectAviFile(used);
    fuzz::Expect(joiner.TotalLength() == expected.totalLength, "total length");
    fuzz::Expect(joiner.DataStart() == expected.DataStart(), "data region start");

    // The prefix is computed while the files are still as Build saw them.
    VirtualFileModel model;
    model.prefix = expected.Bytes(0, expected.DataStart());
    for (const std::string& p : used) model.Append(p, kWindow);
    fuzz::Expect(model.MatchesLayout(joiner), "segment windows");

    const int64_t total = joiner.TotalLength();
    // Mirrors the joiner's own position, which must start at 0 without a Seek; the check after
    // each operation compares the two.
    int64_t position = 0;
    bool faultsArmed = false;
    // An exhausted provider returns the lowest value of a range, which would only repeat case 0,
    // so the loop ends with the input.
    for (int op = 0; op < 32 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            const int64_t offset = fuzz::PickSeekOffset(in, total);
            joiner.Seek(offset);
            // A negative offset must leave the position as it was, and one past the end stops at
            // the end.
            if (offset >= 0) position = std::min(offset, total);
            break;
        }
        case 1:
        case 2: {
            const uint32_t want =
                in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 0x30000);
            const int64_t rest = total - position;
            const int64_t fits = std::min<int64_t>(want, rest);
            // The buffer reaches up to 64 bytes past what is left, so a read can ask beyond the
            // end and any overrun shows in the poison. With 100 bytes left and 1000 wanted, 164
            // are asked for, at most 100 may be delivered and the last 64 must stay poison. The 4
            // MiB cap bounds memory.
            std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>({int64_t{want}, rest + 64, 1 << 22})),
                                        fuzz::kPoison);
            const uint32_t asked = static_cast<uint32_t>(std::min<int64_t>(want, static_cast<int64_t>(buffer.size())));
            // Larger than any count asked for, so a Read that leaves the count unset fails the
            // check below.
            uint32_t delivered = 0xDEADBEEF;
            const HRESULT hr = joiner.Read(buffer.data(), asked, &delivered);
            fuzz::Expect(hr == S_OK, "Read with segments succeeds");
            fuzz::Expect(delivered <= std::min<int64_t>(asked, fits), "delivered more than asked or left");
            fuzz::Expect(WrongBytes(model, position, buffer.data(), delivered) == 0,
                         "a delivered byte is not the virtual file's");
            fuzz::ExpectPoisonFrom(buffer, delivered, "Read");
            // A full read is owed only while no faults are armed and every segment's file still
            // covers its window. One shortened file lifts the demand for all ranges, but the bytes
            // that do arrive are still checked.
            bool whole = !faultsArmed;
            for (const auto& s : model.segments)
                whole = whole && static_cast<int64_t>(s.content.size()) >= s.fileOffset + s.size;
            if (whole) fuzz::Expect(delivered == std::min<int64_t>(asked, fits), "a clean read delivered less");
            // Advances by what was delivered, not by what was asked, so the next read goes on
            // where a short one stopped. The byte check above needs the old position.
            position += delivered;
            break;
        }
        case 3: {
            fuzz::ArmReadAndSeekFaults(in, 0x10000);
            // Faults stay armed over later operations until the default case clears them.
            faultsArmed = true;
            break;
        }
        case 4: {
            // The file changes under the joiner: cut, grown or rewritten in place.
            const size_t k = in.ConsumeIntegralInRange<size_t>(0, model.segments.size() - 1);
            // The new size runs from empty to 0x4000 past kWindow plus the segment's size, so the
            // file may end early or late.
            const int64_t newSize = in.ConsumeIntegralInRange<int64_t>(0, kWindow + model.segments[k].size + 0x4000);
            WritePatternFile(model.segments[k].path, newSize, in.ConsumeIntegralInRange<uint32_t>(1, 9));
            // Later reads are compared with the new bytes, while the total length must stay as
            // Build fixed it.
            model.Reload(k);
            break;
        }
        default:
            fault::Reset();
            faultsArmed = false;
            break;
        }
        fuzz::Expect(joiner.Available() == total - position, "Available is what is left");
    }
    // Leaves no fault armed for the next input, whose segment files are written first.
    fault::Reset();
    return 0;
}
