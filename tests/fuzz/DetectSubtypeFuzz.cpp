// A file's first bytes against the type probes: no crash, nothing written
// when nothing is found, and the results the probes' order implies.
#include <cstring>
#include <vector>

#include "core/MediaSubtypes.h"
#include "core/StreamTypeDetection.h"
#include "tests/fuzz/FuzzInput.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteScratchFile("probe.bin", data, size);
    GUID subtype;
    std::memset(&subtype, fuzz::kPoison, sizeof subtype);
    GUID untouched = subtype;
    const bool found = DetectStreamSubtype(path, &subtype);

    const bool avi = size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "AVI ", 4) == 0;
    // An exact-size copy, so that the scans' reads past the end are caught.
    std::vector<BYTE> head(data, data + std::min<size_t>(size, 4096));
    const bool sps = HasSequenceParameterSet(head.data(), head.size());
    if (!found) {
        fuzz::Expect(subtype == untouched, "a probe that found nothing wrote the subtype");
        fuzz::Expect(!sps, "not found although the first 4096 bytes hold a sequence parameter set");
    } else {
        fuzz::Expect(SubtypeName(subtype) != nullptr || subtype == MEDIASUBTYPE_H264_ES, "found an unknown subtype");
        fuzz::Expect(size > 0, "an empty file was recognised");
    }
    // The AVI test comes first and decides alone.
    fuzz::Expect(avi == (found && subtype == MEDIASUBTYPE_Avi), "AVI decided other than by RIFF/AVI");

    int next = 0;
    std::vector<BYTE> all(data, data + size);
    const size_t used = FindNextStartCode(all.data(), all.size(), &next);
    fuzz::Expect(used <= size, "FindNextStartCode consumed more than the buffer");
    fuzz::Expect(next >= -1 && next <= 255, "FindNextStartCode returned no byte");
    fuzz::Expect(next == -1 || (used >= 4 && used <= size), "a start code needs a byte after it");
    return 0;
}
