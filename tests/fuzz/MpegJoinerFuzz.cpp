// The concatenation joiner over one to four segments (some missing) under
// random seeks, reads, file-layer faults and files that shrink or grow after
// Build. Every byte delivered must be the byte of the right file at the right
// offset, nothing beyond the count delivered may be written, and with no
// fault armed and no file shorter than at Build a read delivers everything
// asked for up to the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "joiners/MpegSegmentJoiner.h"
#include "platform/FaultInjection.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/TempFolder.h"

using namespace qm;

namespace {

struct ModelSegment {
    std::string path;
    uint32_t seed = 0;
    bool present = false;
    int64_t buildSize = 0;    // what the joiner saw at Build
    int64_t currentSize = 0;  // what the file holds now
    int64_t start = 0;
};

std::vector<uint8_t> Pattern(int64_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int64_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = test::PatternByte(i, seed);
    return bytes;
}

// The byte the virtual file holds at v, or -1 when no file holds one there now.
int Expected(const std::vector<ModelSegment>& segments, int64_t v) {
    for (const auto& s : segments) {
        if (!s.present || v < s.start || v >= s.start + s.buildSize) continue;
        const int64_t o = v - s.start;
        return o < s.currentSize ? test::PatternByte(o, s.seed) : -1;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fault::Reset();
    std::vector<ModelSegment> model(in.ConsumeIntegralInRange<int>(1, 4));
    SegmentList list;
    int64_t total = 0;
    int present = 0;
    for (size_t i = 0; i < model.size(); ++i) {
        ModelSegment& s = model[i];
        s.seed = static_cast<uint32_t>(i + 1);
        s.path = fuzz::ScratchFolder() + "seg" + std::to_string(i) + ".mpg";
        s.present = in.ConsumeIntegralInRange<int>(0, 7) != 0;
        test::WriteFile(s.path, nullptr, 0);
        if (s.present) {
            s.buildSize = s.currentSize = in.ConsumeIntegralInRange<int64_t>(0, 12000);
            fuzz::WriteScratchFile("seg" + std::to_string(i) + ".mpg", Pattern(s.buildSize, s.seed));
            s.start = total;
            total += s.buildSize;
            ++present;
        } else {
            s.path += ".missing";
        }
        list.push_back(s.path);
    }

    MpegSegmentJoiner joiner;
    const HRESULT built = joiner.Build(list);
    fuzz::Expect(built == (present ? S_OK : E_INVALIDARG), "Build result");
    fuzz::Expect(joiner.TotalLength() == (present ? total : 0), "total length is the sum of the files");
    fuzz::Expect(joiner.SegmentCount() == present, "every present file is a segment");

    int64_t position = 0;
    bool faultsArmed = false;
    for (int op = 0; op < 48 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            int64_t offset = in.ConsumeBool() ? in.ConsumeIntegral<int64_t>()
                                              : in.ConsumeIntegralInRange<int64_t>(-3, total + 3);
            joiner.Seek(offset);
            if (offset >= 0 && present) position = std::min(offset, total);
            break;
        }
        case 1:
        case 2: {
            uint32_t count = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>()
                                              : in.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(total + 100));
            const int64_t rest = total - position;
            const int64_t fits = std::min<int64_t>(count, rest);
            std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, rest + 64)), fuzz::kPoison);
            uint32_t delivered = 0xDEADBEEF;
            HRESULT hr = joiner.Read(buffer.data(), count, &delivered);
            if (!present) {
                fuzz::Expect(FAILED(hr) && delivered == 0, "a joiner without segments reads nothing");
                break;
            }
            fuzz::Expect(hr == S_OK, "Read with segments succeeds");
            fuzz::Expect(delivered <= fits, "delivered more than asked or left");
            for (uint32_t i = 0; i < delivered; ++i)
                fuzz::Expect(Expected(model, position + i) == buffer[i], "a delivered byte is not the file's");
            fuzz::ExpectPoisonFrom(buffer, delivered, "Read");
            bool whole = !faultsArmed;
            for (const auto& s : model) whole = whole && s.currentSize >= s.buildSize;
            if (whole) fuzz::Expect(delivered == fits, "a clean read delivered less than asked");
            position += delivered;
            break;
        }
        case 3: {
            auto& plan = fault::Plan();
            plan.passReads = in.ConsumeIntegralInRange<int>(0, 3);
            plan.failReads = in.ConsumeIntegralInRange<int>(0, 2);
            plan.readLimit = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(1, 5000) : 0;
            plan.passSeeks = in.ConsumeIntegralInRange<int>(0, 3);
            plan.failSeeks = in.ConsumeIntegralInRange<int>(0, 2);
            faultsArmed = true;
            break;
        }
        case 4: {
            ModelSegment& s = model[in.ConsumeIntegralInRange<size_t>(0, model.size() - 1)];
            if (!s.present) break;
            s.currentSize = in.ConsumeIntegralInRange<int64_t>(0, s.buildSize + 3000);
            test::WriteFile(s.path, Pattern(s.currentSize, s.seed));
            break;
        }
        default:
            fault::Reset();
            faultsArmed = false;
            break;
        }
        fuzz::Expect(joiner.Available() == (present ? total - position : 0), "Available is what is left");
    }
    fault::Reset();
    return 0;
}
