#include "joiners/RiffReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace qm::riff {

bool Chunk::IsList() const { return id == Fourcc("RIFF") || id == Fourcc("LIST"); }

RiffReader::RiffReader(ReadOnlyFile& source_, FileRegions regions)
    : file(&source_), source(source_), known(std::move(regions)) {
    const FileResult<FileStat> facts = source.Stat();
    if (facts)
        fileSize = facts.Value().size;
    else
        Failed(facts.Error());
}

RiffReader::RiffReader(const ReadOnlyFile& source_, FileRegions* keep, size_t keepBytes)
    : file(nullptr), source(source_), kept(keep), keepLeft(keepBytes) {
    const FileResult<FileStat> facts = source.StatAhead();
    if (facts)
        fileSize = facts.Value().size;
    else
        Failed(facts.Error());
}

bool RiffReader::FromKnown(int64_t offset, void* out, uint32_t count) {
    // A walk made again asks for what the walk ahead read, in the same
    // order: the front again and again, every other region once in turn.
    const FileRegion* r = nullptr;
    if (!known.empty() && known[0].Holds(offset, count))
        r = &known[0];
    else if (nextKnown < known.size() && known[nextKnown].Holds(offset, count))
        r = &known[nextKnown++];
    else
        r = RegionHolding(known, offset, count);
    if (r == nullptr) return false;
    std::memcpy(out, r->bytes.data() + (offset - r->offset), count);
    return true;
}

FileResult<uint32_t> RiffReader::ReadOnce(int64_t offset, uint8_t* out, uint32_t count) {
    if (file == nullptr) {
        const FileResult<uint32_t> got = source.ReadAhead(offset, out, count);
        if (got && got.Value() > 0 && kept != nullptr && got.Value() <= keepLeft) {
            try {
                kept->push_back(FileRegion{offset, std::vector<uint8_t>(out, out + got.Value())});
                keepLeft -= got.Value();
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
    if (FromKnown(offset, out, count)) return true;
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
    if (want == 0 || RegionHolding(known, offset, want) != nullptr) return;
    FileRegion region;
    region.offset = offset;
    try {
        region.bytes.resize(want);
    } catch (const std::bad_alloc&) {
        return;  // read piece by piece instead
    }
    if (!ReadAt(offset, region.bytes.data(), want)) return;
    // The front is asked first and most: it goes first.
    known.insert(offset == 0 ? known.begin() : known.end(), std::move(region));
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
    if (want == 12 && RegionHolding(known, offset, 12) == nullptr) Prefetch(offset, 24);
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
