// A recording end to end without COM: its list file read by ReadSegmentList,
// the first segment probed, the joiner chosen and built, then the joined
// stream positioned (negative positions too) and read at random, with a
// second load over the first now and then. Checked: only documented
// results, no read claims more than asked or left, none writes past what it
// claims, and two reads of one range agree byte for byte (nothing stale or
// uninitialised reaches the caller).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ReadSegmentList.h"
#include "core/SegmentSourceCore.h"
#include "tests/fixtures/CraftedAviSegment.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/TempFolder.h"

using namespace qm;
using namespace qm::test;

namespace {

// One segment: a crafted AVI segment (sometimes hostile) or raw bytes that
// the probes judge as they are.
void WriteSegment(FuzzedDataProvider& in, const std::string& path, uint32_t seed) {
    if (in.ConsumeBool()) {
        CraftedAviSegment s;
        s.seed = seed;
        s.fileSize = in.ConsumeIntegralInRange<int64_t>(0, 0x14000);
        s.patternBytes = s.fileSize;
        s.frames = in.ConsumeIntegral<uint32_t>();
        s.paddingGranularity = in.ConsumeIntegral<uint32_t>();
        s.chunkOffsets.clear();
        for (int m = in.ConsumeIntegralInRange<int>(0, 3); m > 0; --m)
            s.chunkOffsets.push_back(in.ConsumeIntegralInRange<int64_t>(-0x100, s.fileSize + 0x100));
        if (in.ConsumeIntegralInRange<int>(0, 4) == 0) s.declaredChunks = in.ConsumeIntegral<uint32_t>();
        WriteCraftedAviSegment(path, s);
    } else {
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 6000));
        WriteFile(path, bytes);
    }
}

// Reads at `at` into a buffer poisoned with `poison`; the bytes delivered.
std::vector<uint8_t> ReadAt(JoinedStream& stream, int64_t at, uint32_t length, uint8_t poison, HRESULT* result) {
    std::vector<uint8_t> buffer(length, poison);
    uint32_t count = 0xDEADBEEF;
    stream.Lock();
    const HRESULT positioned = stream.SetPointer(at);
    *result = positioned == S_OK ? stream.Read(buffer.data(), length, TRUE, &count) : positioned;
    stream.Unlock();
    if (*result == S_FALSE) return {};
    if (FAILED(*result)) {
        fuzz::Expect(std::all_of(buffer.begin(), buffer.end(), [poison](uint8_t b) { return b == poison; }),
                     "a failed read wrote into the buffer");
        return {};
    }
    fuzz::Expect(count <= length, "a read claimed more than asked");
    for (size_t i = count; i < buffer.size(); ++i)
        fuzz::Expect(buffer[i] == poison, "a read wrote past the count it claimed");
    buffer.resize(count);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int count = in.ConsumeIntegralInRange<int>(1, 3);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string name = "seg" + std::to_string(i) + ".bin";
        const std::string path = fuzz::ScratchFolder() + name;
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            names.push_back("missing.bin");
            continue;
        }
        WriteSegment(in, path, static_cast<uint32_t>(i + 1));
        names.push_back(name);
    }
    WriteSegmentListFile(fuzz::ScratchFolder() + "rec.dzl", names);

    SegmentSourceCore core;
    JoinedStream& stream = core.Stream();
    for (int load = 0; load < 2; ++load) {
        SegmentList list;
        const HRESULT listed = ReadSegmentList(fuzz::ScratchFolder() + "rec.dzl", &list);
        fuzz::Expect(listed == S_OK, "a list the test wrote could not be read");
        const HRESULT loaded = core.LoadSegmentList(list);
        fuzz::Expect(loaded == S_OK || loaded == E_INVALIDARG || loaded == E_OUTOFMEMORY || loaded == E_FAIL,
                     "an undocumented load result");

        int64_t available = -1;
        const int64_t total = stream.Size(&available);
        for (int op = 0; op < 16 && in.remaining_bytes() > 0; ++op) {
            const int64_t at = in.ConsumeBool()
                                   ? in.ConsumeIntegral<int64_t>()
                                   : in.ConsumeIntegralInRange<int64_t>(-2, std::max<int64_t>(total, 0) + 2);
            const uint32_t length = in.ConsumeIntegralInRange<uint32_t>(0, 0x20000);
            HRESULT first = S_OK, second = S_OK;
            const std::vector<uint8_t> a = ReadAt(stream, at, length, 0xA5, &first);
            const std::vector<uint8_t> b = ReadAt(stream, at, length, 0x5A, &second);
            fuzz::Expect(first == second, "two reads of one range ended differently");
            fuzz::Expect(a == b, "two reads of one range delivered different bytes");
            if (at < 0) fuzz::Expect(first == S_FALSE, "a negative position was read");
            if (core.HasJoiner() && at >= 0)
                fuzz::Expect(static_cast<int64_t>(a.size()) <= std::max<int64_t>(0, total - at),
                             "a read ran past the end of the virtual file");
        }
        if (!in.ConsumeBool()) break;
    }
    return 0;
}
