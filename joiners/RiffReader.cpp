#include "joiners/RiffReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace qm::riff {

bool Chunk::IsList() const { return id == Fourcc("RIFF") || id == Fourcc("LIST"); }

namespace {
// What keeping a region costs besides its bytes (its record and allocation).
constexpr size_t kRegionOverhead = 64;
}  // namespace

RiffReader::RiffReader(ReadOnlyFile& source_, FileRegions regions) : file(&source_), source(source_) {
    const FileResult<FileStat> facts = source.Stat();
    if (facts)
        fileSize = facts.Value().size;
    else
        Failed(facts.Error());
    for (FileRegion& r : regions) {
        if (r.offset == 0 && r.bytes.size() > front.bytes.size())
            front = std::move(r);
        else if (!r.bytes.empty())
            given.push_back(std::move(r));
    }
    std::stable_sort(given.begin(), given.end(),
                     [](const FileRegion& a, const FileRegion& b) { return a.offset < b.offset; });
}

RiffReader::RiffReader(const ReadOnlyFile& source_, FileRegions* keep, size_t keepBytes)
    : file(nullptr), source(source_), kept(keep), keepLeft(keepBytes) {
    const FileResult<FileStat> facts = source.StatAhead();
    if (facts)
        fileSize = facts.Value().size;
    else
        Failed(facts.Error());
}

const FileRegion* RiffReader::Known(int64_t offset, int64_t count) const {
    if (front.Holds(offset, count)) return &front;
    for (auto r = recent.rbegin(); r != recent.rend(); ++r)
        if (r->Holds(offset, count)) return &*r;
    // The last few regions given that start at or before offset (a walk made
    // again asks for what the walk ahead read, each from where it started);
    // one further back that holds it too is passed over, its bytes read again.
    constexpr int kLooked = 4;
    auto after = std::upper_bound(given.begin(), given.end(), offset,
                                  [](int64_t at, const FileRegion& r) { return at < r.offset; });
    for (int n = 0; n < kLooked && after != given.begin(); ++n) {
        --after;
        if (after->Holds(offset, count)) return &*after;
    }
    return nullptr;
}

FileResult<uint32_t> RiffReader::ReadOnce(int64_t offset, uint8_t* out, uint32_t count) {
    if (file == nullptr) {
        const FileResult<uint32_t> got = source.ReadAhead(offset, out, count);
        if (got && got.Value() > 0 && kept != nullptr && got.Value() + kRegionOverhead <= keepLeft) {
            try {
                kept->push_back(FileRegion{offset, std::vector<uint8_t>(out, out + got.Value())});
                keepLeft -= got.Value() + kRegionOverhead;
            } catch (const std::bad_alloc&) {
                keepLeft = 0;  // kept no further: the walk that follows reads the rest itself
            }
        }
        return got;
    }
    if (!file->SeekTo(offset)) return 0u;
    return file->Read(out, count);
}

bool RiffReader::ReadAt(int64_t offset, void* out, uint32_t count) {
    if (!Holds(offset, count)) return false;
    if (count == 0) return true;
    if (const FileRegion* r = Known(offset, count)) {
        std::memcpy(out, r->bytes.data() + (offset - r->offset), count);
        return true;
    }
    auto* bytes = static_cast<uint8_t*>(out);
    uint32_t done = 0;
    // A platform read may deliver less than asked without being at the end.
    while (done < count) {
        const FileResult<uint32_t> got = ReadOnce(offset + done, bytes + done, count - done);
        if (!got) Failed(got.Error());
        if (got.Value() == 0) return false;
        done += got.Value();
    }
    return true;
}

void RiffReader::Prefetch(int64_t offset, uint32_t count) {
    if (offset < 0 || fileSize < 0 || offset >= fileSize) return;
    const auto want = static_cast<uint32_t>(std::min<int64_t>(count, fileSize - offset));
    if (want == 0 || Known(offset, want) != nullptr) return;
    FileRegion region;
    region.offset = offset;
    try {
        region.bytes.resize(want);
    } catch (const std::bad_alloc&) {
        return;  // read piece by piece instead
    }
    if (!ReadAt(offset, region.bytes.data(), want)) return;
    if (offset == 0)
        front = std::move(region);
    else
        Remember(std::move(region));
}

void RiffReader::Remember(FileRegion region) {
    try {
        recent.push_back(std::move(region));
    } catch (const std::bad_alloc&) {
        return;  // not kept: read again where it is asked for
    }
    recentBytes += recent.back().bytes.size();
    while (recent.size() > 1 && (recent.size() > kRecentRegions || recentBytes > kRecentBytes)) {
        recentBytes -= recent.front().bytes.size();
        recent.pop_front();
    }
}

bool RiffReader::ReadBody(const Chunk& chunk, uint32_t limit, std::vector<uint8_t>* out) {
    if (chunk.size > limit || !Holds(chunk.DataStart(), chunk.size)) return false;
    out->assign(chunk.size, 0);
    return ReadAt(chunk.DataStart(), out->data(), chunk.size);
}

bool RiffReader::ChunkAt(int64_t offset, Chunk* chunk) {
    uint8_t head[12];
    // The list type with the header in one read, where the file holds it,
    // and the header of a list's first chunk with them: a walk goes on there.
    const uint32_t want = Holds(offset, 12) ? 12 : 8;
    if (want == 12 && Known(offset, 12) == nullptr) Prefetch(offset, 24);
    if (!ReadAt(offset, head, want)) return false;
    chunk->offset = offset;
    chunk->id = GetU32(head);
    chunk->size = GetU32(head + 4);
    chunk->listType = 0;
    if (chunk->IsList()) {
        if (want < 12) return false;
        chunk->listType = GetU32(head + 8);
    }
    return true;
}

}  // namespace qm::riff
