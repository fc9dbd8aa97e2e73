#include "joiners/RiffReader.h"

namespace qm::riff {

bool Chunk::IsList() const { return id == Fourcc("RIFF") || id == Fourcc("LIST"); }

RiffReader::RiffReader(ReadOnlyFile& source) : file(source) {
    const FileResult<FileStat> facts = file.Stat();
    if (facts)
        fileSize = facts.Value().size;
    else
        Failed(facts.Error());
}

bool RiffReader::ReadAt(int64_t offset, void* out, uint32_t count) {
    if (!Holds(offset, count)) return false;
    if (count == 0) return true;
    auto* bytes = static_cast<uint8_t*>(out);
    uint32_t done = 0;
    if (!file.SeekTo(offset)) return false;
    // A platform read may deliver less than asked without being at the end.
    while (done < count) {
        const FileResult<uint32_t> got = file.Read(bytes + done, count - done);
        if (!got) Failed(got.Error());
        if (got.Value() == 0) return false;
        done += got.Value();
    }
    return true;
}

bool RiffReader::ReadBody(const Chunk& chunk, uint32_t limit, std::vector<uint8_t>* out) {
    if (chunk.size > limit || !Holds(chunk.DataStart(), chunk.size)) return false;
    out->assign(chunk.size, 0);
    return ReadAt(chunk.DataStart(), out->data(), chunk.size);
}

bool RiffReader::ChunkAt(int64_t offset, Chunk* chunk) {
    uint8_t head[12];
    if (!ReadAt(offset, head, 8)) return false;
    chunk->offset = offset;
    chunk->id = GetU32(head);
    chunk->size = GetU32(head + 4);
    chunk->listType = 0;
    if (chunk->IsList()) {
        if (!ReadAt(offset + 8, head + 8, 4)) return false;
        chunk->listType = GetU32(head + 8);
    }
    return true;
}

}  // namespace qm::riff
