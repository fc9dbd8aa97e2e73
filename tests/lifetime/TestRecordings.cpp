/*
 * Writes recordings to disk and gives, with each, the bytes its segments must yield when read as
 * one file. Transport stream segments are generated here, while WriteDvRecording makes the DV
 * ones. The result is assigned only after every write succeeded, so a false return leaves *out as
 * it was.
 */
#include "tests/lifetime/TestRecordings.h"

#include "tests/fixtures/DvAviWriter.h"
#include "tests/fixtures/ExpectedAviFile.h"
#include "tests/support/TempFolder.h"

namespace qm::test {

bool WriteTsRecording(const std::string& folder, const std::string& base, int segments, int packets, uint32_t seed,
                      Recording* out) {
    Recording r;
    r.listPath = folder + base + ".mzl";
    std::vector<std::string> names;
    for (int i = 0; i < segments; ++i) {
        std::vector<uint8_t> bytes(static_cast<size_t>(packets) * 188);
        // Offsets 0, 188, 376 and so on get the sync byte. Each segment has its own pattern seed:
        // segment 2 of seed 7 uses 7002.
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] =
                k % 188 == 0 ? 0x47 : PatternByte(static_cast<int64_t>(k), seed * 1000 + static_cast<uint32_t>(i));
        // The list gets the bare name; segmentPaths gets it with the folder directly in front, so
        // folder must end in a separator.
        const std::string name = base + "_" + std::to_string(i) + ".ts";
        if (!WriteFile(folder + name, bytes)) return false;
        r.expected.insert(r.expected.end(), bytes.begin(), bytes.end());
        r.segmentPaths.push_back(folder + name);
        names.push_back(name);
    }
    if (!WriteSegmentListFile(r.listPath, names)) return false;
    *out = std::move(r);
    return true;
}

bool WriteDvAviRecording(const std::string& folder, const std::string& base, int segments, uint32_t framesPerSegment,
                         uint32_t seed, bool sparse, Recording* out) {
    DvSegmentRecipe recipe;
    recipe.frames = framesPerSegment;
    recipe.sparse = sparse;
    PatternDvFrames source(DvSystem::Pal, seed);
    DvRecording made;
    if (!WriteDvRecording(folder, base, std::vector<DvSegmentRecipe>(static_cast<size_t>(segments), recipe), source,
                          &made))
        return false;
    Recording r;
    r.listPath = made.listPath;
    r.segmentPaths = made.segmentPaths;
    if (!sparse) {
        const ExpectedAviFile e = ExpectAviFile(r.segmentPaths);
        r.expected = e.Bytes(0, e.totalLength);
    }
    *out = std::move(r);
    return true;
}

}  // namespace qm::test
