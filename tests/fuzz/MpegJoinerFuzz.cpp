// The concatenation joiner over one to four segments (some missing) under
// random seeks, reads, file-layer faults and files that shrink, grow or are
// rewritten after Build. Every byte delivered must be the byte of the right
// file at the right offset, nothing beyond the count delivered may be
// written, and with no fault armed and no file shorter than at Build a read
// delivers everything asked for up to the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/MpegSegmentJoiner.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/JoinerMoves.h"
#include "tests/robustness/VirtualFileModel.h"
#include "tests/support/TempFolder.h"

using namespace qm;
using namespace qm::test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fault::Reset();
    const int count = in.ConsumeIntegralInRange<int>(1, 4);
    SegmentList list;
    VirtualFileModel model;
    for (int i = 0; i < count; ++i) {
        const std::string path = fuzz::ScratchFolder() + "seg" + std::to_string(i) + ".mpg";
        WriteFile(path, nullptr, 0);
        if (in.ConsumeIntegralInRange<int>(0, 7) != 0) {
            WritePatternFile(path, in.ConsumeIntegralInRange<int64_t>(0, 12000), static_cast<uint32_t>(i + 1));
            model.Append(path, 0);
            list.push_back(path);
        } else {
            list.push_back(path + ".missing");
        }
    }
    const bool present = !model.segments.empty();
    const int64_t total = model.Total();

    MpegSegmentJoiner joiner;
    const HRESULT built = joiner.Build(list);
    fuzz::Expect(built == (present ? S_OK : E_INVALIDARG), "Build result");
    fuzz::Expect(joiner.TotalLength() == total, "total length is the sum of the files");
    fuzz::Expect(model.MatchesLayout(joiner), "every present file is a segment, in order");

    int64_t position = 0;
    bool faultsArmed = false;
    for (int op = 0; op < 48 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            const int64_t offset = fuzz::PickSeekOffset(in, total);
            joiner.Seek(offset);
            if (offset >= 0 && present) position = std::min(offset, total);
            break;
        }
        case 1:
        case 2: {
            const uint32_t want = in.ConsumeBool()
                                      ? in.ConsumeIntegral<uint32_t>()
                                      : in.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(total + 100));
            const int64_t rest = total - position;
            const int64_t fits = std::min<int64_t>(want, rest);
            // Room for what is left and a little more: a joiner that writes
            // past the end of the virtual file runs off the allocation.
            std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(want, rest + 64)), fuzz::kPoison);
            uint32_t delivered = 0xDEADBEEF;
            const HRESULT hr = joiner.Read(buffer.data(), want, &delivered);
            if (!present) {
                fuzz::Expect(FAILED(hr) && delivered == 0, "a joiner without segments reads nothing");
                break;
            }
            fuzz::Expect(hr == S_OK, "Read with segments succeeds");
            fuzz::Expect(delivered <= fits, "delivered more than asked or left");
            fuzz::Expect(WrongBytes(model, position, buffer.data(), delivered) == 0,
                         "a delivered byte is not the file's");
            fuzz::ExpectPoisonFrom(buffer, delivered, "Read");
            bool whole = !faultsArmed;
            for (const auto& s : model.segments) whole = whole && static_cast<int64_t>(s.content.size()) >= s.size;
            if (whole) fuzz::Expect(delivered == fits, "a clean read delivered less than asked");
            position += delivered;
            break;
        }
        case 3: {
            fuzz::ArmReadAndSeekFaults(in, 5000);
            faultsArmed = true;
            break;
        }
        case 4: {
            if (!present) break;
            const size_t k = in.ConsumeIntegralInRange<size_t>(0, model.segments.size() - 1);
            WritePatternFile(model.segments[k].path,
                             in.ConsumeIntegralInRange<int64_t>(0, model.segments[k].size + 3000),
                             in.ConsumeIntegralInRange<uint32_t>(1, 9));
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
    fault::Reset();
    return 0;
}
