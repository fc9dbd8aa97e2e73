#include "joiners/AviJoinerChoice.h"

#include <new>

#include "joiners/AnyLayoutAviJoiner.h"
#include "joiners/AviSegmentJoiner.h"
#include "joiners/RiffReader.h"

namespace qm {

namespace {

constexpr int64_t kFixedMoviList = 0x7ff4;
constexpr int kMaxTopChunks = 256;

AviLayoutKind LayoutOf(ReadOnlyFile& file, const FileRegions& head) {
    using riff::Fourcc;
    riff::RiffReader reader(file, head);
    // The top-level chunks up to the movi list lie in it in every layout seen.
    reader.ReadFront(riff::kHeaderRegionBytes);
    riff::Chunk riffPart;
    if (!reader.ChunkAt(0, &riffPart) || riffPart.id != Fourcc("RIFF") || riffPart.listType != Fourcc("AVI "))
        return AviLayoutKind::Fixed;
    bool header = false;
    int64_t at = 12;
    riff::Chunk c;
    for (int n = 0; n < kMaxTopChunks && reader.ChunkAt(at, &c); ++n, at = c.Next()) {
        if (c.id != Fourcc("LIST")) continue;
        if (c.listType == Fourcc("hdrl")) header = true;
        if (c.listType == Fourcc("movi"))
            return header && c.offset != kFixedMoviList ? AviLayoutKind::Any : AviLayoutKind::Fixed;
    }
    return AviLayoutKind::Fixed;
}

std::unique_ptr<SegmentJoiner> JoinerFor(AviLayoutKind layout) {
    if (layout == AviLayoutKind::Any) return std::unique_ptr<SegmentJoiner>(new (std::nothrow) AnyLayoutAviJoiner);
    return std::unique_ptr<SegmentJoiner>(new (std::nothrow) AviSegmentJoiner);
}

}  // namespace

AviLayoutKind ChooseAviLayout(ReadOnlyFile& first, const FileRegions& head) {
    return first.IsOpen() ? LayoutOf(first, head) : AviLayoutKind::Fixed;
}

std::unique_ptr<SegmentJoiner> MakeAviJoiner(ReadOnlyFile& first, const FileRegions& head) {
    return JoinerFor(ChooseAviLayout(first, head));
}

}  // namespace qm
