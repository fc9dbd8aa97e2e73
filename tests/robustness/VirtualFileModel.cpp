/*
 * Holds an independent picture of a joined file and compares a joiner's reads with it. Append lays
 * segments end to end and fixes their starts and sizes, while Reload refreshes only the contents,
 * so the model can follow a file that changes under a fixed layout. ByteAt resolves a virtual
 * offset to a byte or to -1, and ReadAndCheck uses it to count wrong bytes after a seek and a
 * read. A prefix has to be in place before the first Append, because later starts build on it.
 */
#include "tests/robustness/VirtualFileModel.h"

#include <algorithm>
#include <cstdio>

#include "tests/support/TempFolder.h"

namespace qm::test {

namespace {
constexpr uint8_t kPoison = 0xA5;
}

ModelSegment& VirtualFileModel::Append(const std::string& path, int64_t fileOffset) {
    ModelSegment s;
    s.path = path;
    s.fileOffset = fileOffset;
    s.start = Total();
    s.content = ReadWholeFile(path);
    // An offset beyond the file's end maps nothing: 3000 bytes with offset 4000 give size 0, not
    // -1000.
    s.size = std::max<int64_t>(0, static_cast<int64_t>(s.content.size()) - fileOffset);
    segments.push_back(std::move(s));
    // The reference points into the vector, so the next Append may invalidate it.
    return segments.back();
}

void VirtualFileModel::Reload(size_t segment) { segments[segment].content = ReadWholeFile(segments[segment].path); }

bool VirtualFileModel::MatchesLayout(const SegmentJoiner& joiner) const {
    if (joiner.SegmentCount() != static_cast<int>(segments.size())) return false;
    for (size_t i = 0; i < segments.size(); ++i) {
        // No segment has a negative size or start, so outputs left unwritten cannot match.
        int64_t size = -1, start = -1;
        if (!joiner.SegmentInfo(static_cast<int>(i), nullptr, &size, &start)) return false;
        if (size != segments[i].size || start != segments[i].start) return false;
    }
    return true;
}

int64_t VirtualFileModel::Total() const {
    if (segments.empty()) return static_cast<int64_t>(prefix.size());
    return segments.back().start + segments.back().size;
}

int VirtualFileModel::ByteAt(int64_t v) const {
    if (v >= 0 && v < static_cast<int64_t>(prefix.size())) return prefix[static_cast<size_t>(v)];
    for (const auto& s : segments) {
        // An empty segment contains no offset; one at 5000 with size 0 is passed over and the next
        // segment starting at 5000 answers.
        if (v < s.start || v >= s.start + s.size) continue;
        const auto inFile = static_cast<size_t>(s.fileOffset + (v - s.start));
        // The file may have shrunk since Append; a mapped offset it no longer reaches yields -1,
        // which equals no delivered byte.
        return inFile < s.content.size() ? s.content[inFile] : -1;
    }
    return -1;
}

int64_t WrongBytes(const VirtualFileModel& model, int64_t at, const uint8_t* bytes, uint32_t delivered) {
    int64_t wrong = 0;
    for (uint32_t i = 0; i < delivered; ++i)
        if (model.ByteAt(at + i) != bytes[i]) ++wrong;
    return wrong;
}

CheckedRead ReadAndCheck(SegmentJoiner& joiner, const VirtualFileModel& model, int64_t at, uint32_t count,
                         const std::function<void()>& beforeRead) {
    CheckedRead r;
    std::vector<uint8_t> buffer(count, kPoison);
    r.seekResult = joiner.Seek(at);
    // Runs between seek and read, so faults armed here meet the read alone.
    if (beforeRead) beforeRead();
    r.readResult = joiner.Read(buffer.data(), count, &r.delivered, &r.failure);
    // Comparing that many bytes would run past the buffer, so the whole delivery counts as wrong
    // and availableAfter stays 0.
    if (r.delivered > count) {
        r.wrongBytes = r.delivered;
        return r;
    }
    r.wrongBytes = WrongBytes(model, at, buffer.data(), r.delivered);
    for (uint32_t i = r.delivered; i < count; ++i)
        if (buffer[i] != kPoison) ++r.wrongBytes;
    r.availableAfter = joiner.Available();
    return r;
}

void ReportFaults(const std::string& kind, long injected, int64_t wrongBytes) {
    std::printf("[ robust   ] fault %s injected=%ld wrong=%lld\n", kind.c_str(), injected,
                static_cast<long long>(wrongBytes));
    std::fflush(stdout);
}

}  // namespace qm::test
