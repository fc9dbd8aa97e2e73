#include "joiners/AnyLayoutAviSegment.h"

#include <algorithm>
#include <unordered_set>

#include "joiners/RiffReader.h"

namespace qm::avi {

using riff::Chunk;
using riff::Fourcc;
using riff::GetU16;
using riff::GetU32;
using riff::GetU64;

namespace {

// Chunks visited in one walk of a list; a real header has a few dozen.
constexpr int kMaxChunksWalked = 1 << 16;
constexpr uint32_t kMaxHeaderChunk = 1 << 20;   // strh, strf, strn, dmlh, avih
constexpr uint32_t kMaxIndexChunk = 64u << 20;  // one idx1, indx or ix## body
constexpr uint32_t kIdx1Key = 0x10;
constexpr uint32_t kIdx1List = 0x01;
constexpr uint8_t kIndexOfIndexes = 0;
constexpr uint8_t kIndexOfChunks = 1;
constexpr size_t kStandardIndexHeader = 24;
constexpr size_t kIdx1Probes = 16;

// Bytes read at once while a movi list is walked chunk by chunk: small
// chunks (audio) come from one read, a large one costs one read of this.
constexpr uint32_t kWalkWindow = 8 * 1024;

struct Walk {
    Walk(riff::RiffReader& r, SegmentLayout& l) : reader(r), layout(l) {}
    riff::RiffReader& reader;
    SegmentLayout& layout;
    std::vector<std::vector<uint8_t>> superIndexes;  // per stream, the indx body
    int64_t idx1Offset = -1;
    uint32_t idx1Size = 0;
    bool idx1Cut = false;  // the file ends before the idx1 its header declares
    int64_t firstMoviFourcc = -1;
    // What the layout leaves out, gathered on the way.
    uint32_t cutIndexChunks = 0;
    int64_t unreadFrom = -1;  // bytes from here to the end of the file are in no part that was read
    std::string unreadWhy;
    int64_t otherRiffBytes = 0;  // RIFF parts of another form than AVIX after the first
    // Where the next RIFF part starts inside a part whose size was never
    // filled in (its writer went on to the next part): -1 when none does.
    int64_t nextPart = -1;
};

// The end of a list's body, for a walk inside it: a size the writer never
// filled in reaches to the end of what holds it, one past the end of the
// file to the end of the file.
int64_t BodyEnd(const Chunk& c, int64_t holderEnd, int64_t fileSize) {
    if (c.SizeUnset()) return holderEnd;
    return std::min<int64_t>(c.DeclaredEnd(), fileSize);
}

// Where the walk goes on after c, inside a holder that ends at end.
int64_t After(const Chunk& c, int64_t end) { return c.SizeUnset() ? end : c.Next(); }

bool IsIndexChunkId(uint32_t id) { return (id & 0xffff) == (Fourcc("ix00") & 0xffff); }

int StreamNumber(uint32_t ckid) {
    const int hi = static_cast<int>(ckid & 0xff) - '0';
    const int lo = static_cast<int>((ckid >> 8) & 0xff) - '0';
    if (hi < 0 || hi > 9 || lo < 0 || lo > 9) return -1;
    return hi * 10 + lo;
}

LayoutResult ReadStreamList(Walk& w, const Chunk& strl) {
    StreamHeader stream;
    std::vector<uint8_t> indx;
    const int64_t end = BodyEnd(strl, w.reader.FileSize(), w.reader.FileSize());
    int64_t at = strl.DataStart() + 4;
    Chunk c;
    for (int n = 0; n < kMaxChunksWalked && at + 8 <= end && w.reader.ChunkAt(at, &c); ++n, at = After(c, end)) {
        const uint32_t limit = c.id == Fourcc("indx") ? kMaxIndexChunk : kMaxHeaderChunk;
        std::vector<uint8_t>* into = c.id == Fourcc("strh")   ? &stream.strh
                                     : c.id == Fourcc("strf") ? &stream.strf
                                     : c.id == Fourcc("strn") ? &stream.strn
                                     : c.id == Fourcc("indx") ? &indx
                                                              : nullptr;
        if (into && !w.reader.ReadBody(c, limit, into)) return Refused("a stream header chunk is cut off or too large");
    }
    if (stream.strh.size() < 48) return Refused("a stream has no stream header");
    if (stream.strf.empty()) return Refused("a stream has no format");
    if (stream.strh.size() < 56) stream.strh.resize(56, 0);
    const uint8_t* h = stream.strh.data();
    stream.type = GetU32(h);
    stream.handler = GetU32(h + 4);
    stream.scale = GetU32(h + 20);
    stream.rate = GetU32(h + 24);
    stream.suggestedBufferSize = GetU32(h + 36);
    stream.sampleSize = GetU32(h + 44);
    if (w.layout.streams.size() >= kMaxStreams) return Refused("it has more than 16 streams");
    w.layout.streams.push_back(std::move(stream));
    w.superIndexes.push_back(std::move(indx));
    return Joinable();
}

LayoutResult ReadHeaderList(Walk& w, const Chunk& hdrl) {
    const int64_t end = BodyEnd(hdrl, w.reader.FileSize(), w.reader.FileSize());
    int64_t at = hdrl.DataStart() + 4;
    Chunk c;
    for (int n = 0; n < kMaxChunksWalked && at + 8 <= end && w.reader.ChunkAt(at, &c); ++n, at = After(c, end)) {
        if (c.id == Fourcc("avih")) {
            if (c.size < 56 || !w.reader.ReadBody(c, kMaxHeaderChunk, &w.layout.avih))
                return Refused("its main header is cut off");
            w.layout.avih.resize(56);
        } else if (c.id == Fourcc("LIST") && c.listType == Fourcc("strl")) {
            if (LayoutResult read = ReadStreamList(w, c); !read) return read;
        } else if (c.id == Fourcc("LIST") && c.listType == Fourcc("odml")) {
            Chunk d;
            if (w.reader.ChunkAt(c.DataStart() + 4, &d) && d.id == Fourcc("dmlh") && d.size >= 4)
                w.reader.ReadBody(d, kMaxHeaderChunk, &w.layout.dmlh);
        }
    }
    if (w.layout.avih.empty()) return Refused("it has no main header (avih)");
    if (w.layout.streams.empty()) return Refused("it has no stream");
    return Joinable();
}

// The chunk headers of a movi list, read a window at a time.
class ChunkHeaders {
public:
    explicit ChunkHeaders(riff::RiffReader& r) : reader(r) {}
    // The id and size of the chunk at offset, which must end by end.
    bool At(int64_t offset, int64_t end, uint32_t* id, uint32_t* size) {
        if (offset < windowAt || offset + 8 > windowAt + static_cast<int64_t>(window.size())) {
            const auto count = static_cast<uint32_t>(std::min<int64_t>(kWalkWindow, end - offset));
            window.resize(count);
            windowAt = offset;
            if (count < 8 || !reader.ReadAt(offset, window.data(), count)) {
                window.clear();
                return false;
            }
        }
        const uint8_t* p = window.data() + (offset - windowAt);
        *id = GetU32(p);
        *size = GetU32(p + 4);
        return true;
    }

private:
    riff::RiffReader& reader;
    std::vector<uint8_t> window;
    int64_t windowAt = 0;
};

// Where a movi list whose size was never filled in ends, inside a RIFF part
// of unset size too: at the next RIFF part its writer started (the walk of
// the parts stops there as well), else at the end of what holds it. Only
// its chunk headers are read; a chunk that does not fit ends the search.
int64_t UnsizedMoviEnd(riff::RiffReader& reader, int64_t from, int64_t end) {
    ChunkHeaders headers(reader);
    for (int64_t at = from; at + 8 <= end;) {
        uint32_t id = 0, size = 0;
        if (!headers.At(at, end, &id, &size)) break;
        if (id == Fourcc("RIFF")) return at;
        if (id == Fourcc("LIST")) {
            at += 12;
            continue;
        }
        at += 8 + int64_t{size} + (size & 1);
    }
    return end;
}

void AddMovi(Walk& w, const Chunk& movi, int64_t holderEnd, bool holderUnsized) {
    MoviPart part;
    part.listOffset = movi.offset;
    part.payloadStart = movi.DataStart() + 4;
    part.payloadEnd = std::max(part.payloadStart, BodyEnd(movi, holderEnd, w.reader.FileSize()));
    if (movi.SizeUnset() && holderUnsized)
        part.payloadEnd = std::max(part.payloadStart, UnsizedMoviEnd(w.reader, part.payloadStart, part.payloadEnd));
    part.cut = movi.SizeUnset() || movi.DeclaredEnd() > w.reader.FileSize();
    if (w.firstMoviFourcc < 0) w.firstMoviFourcc = movi.DataStart();
    w.layout.parts.push_back(part);
}

// The chunks of one RIFF part: the header list and idx1 in the first, a
// movi list in each.
LayoutResult WalkRiffPart(Walk& w, const Chunk& riffPart, bool first) {
    const int64_t end = BodyEnd(riffPart, w.reader.FileSize(), w.reader.FileSize());
    int64_t at = riffPart.DataStart() + 4;
    Chunk c;
    w.nextPart = -1;
    for (int n = 0; n < kMaxChunksWalked && at + 8 <= end && w.reader.ChunkAt(at, &c); ++n) {
        int64_t next = After(c, end);
        if (c.id == Fourcc("RIFF") && riffPart.SizeUnset()) {
            w.nextPart = c.offset;
            break;
        }
        if (c.id == Fourcc("LIST") && c.listType == Fourcc("hdrl") && first && w.layout.avih.empty()) {
            if (LayoutResult read = ReadHeaderList(w, c); !read) return read;
        } else if (c.id == Fourcc("LIST") && c.listType == Fourcc("movi")) {
            if (w.layout.parts.size() >= kMaxPartsPerSegment) return Refused("it has too many movi lists");
            AddMovi(w, c, end, riffPart.SizeUnset());
            // Its walk found where the list ends: the next part, if any, starts there.
            if (c.SizeUnset()) next = w.layout.parts.back().payloadEnd;
        } else if (c.id == Fourcc("idx1") && first && w.idx1Offset < 0) {
            w.idx1Offset = c.DataStart();
            w.idx1Size = static_cast<uint32_t>(std::min<int64_t>(c.size, w.reader.FileSize() - c.DataStart()));
            w.idx1Cut = c.DeclaredEnd() > w.reader.FileSize();
        }
        at = next;
    }
    return Joinable();
}

bool Holds(const MoviPart& p, int64_t dataOffset, uint32_t size) {
    return dataOffset - 8 >= p.payloadStart && dataOffset + int64_t{size} <= p.payloadEnd;
}

// The movi part that holds [dataOffset - 8, dataOffset + size), or -1.
// Indexes list their chunks in file order, so mostly it is the part of the
// entry before.
int PartHolding(const std::vector<MoviPart>& parts, int64_t dataOffset, uint32_t size, int* last) {
    if (*last >= 0 && static_cast<size_t>(*last) < parts.size() && Holds(parts[*last], dataOffset, size)) return *last;
    auto after = std::upper_bound(parts.begin(), parts.end(), dataOffset - 8,
                                  [](int64_t at, const MoviPart& p) { return at < p.payloadStart; });
    if (after == parts.begin()) return -1;
    if (!Holds(*(after - 1), dataOffset, size)) return -1;
    return *last = static_cast<int>(after - 1 - parts.begin());
}

// The entries taken so far, and the part the last one was in.
struct Tally {
    size_t total = 0;
    int lastPart = -1;
};

bool AddEntry(SegmentLayout& layout, size_t stream, int64_t dataOffset, uint32_t size, bool key, Tally* tally) {
    if (tally->total >= kMaxEntriesPerSegment) return false;
    const int part = PartHolding(layout.parts, dataOffset, size, &tally->lastPart);
    if (part < 0) {
        ++layout.cutEntries;
        return true;
    }
    layout.chunks[stream].push_back({dataOffset, size, static_cast<uint16_t>(part), key});
    ++tally->total;
    return true;
}

// One of the file's own standard index chunks, at its header's offset: a
// record as an entry is, so it counts against the same bound.
bool AddOwnIndexChunk(SegmentLayout& layout, int64_t at, Tally* tally) {
    if (tally->total >= kMaxEntriesPerSegment) return false;
    layout.ownIndexChunks.push_back(at);
    ++tally->total;
    return true;
}

// One standard index (an ix## body, or an indx that indexes chunks itself).
bool ReadStandardIndex(SegmentLayout& layout, size_t stream, const std::vector<uint8_t>& body, Tally* total) {
    if (body.size() < kStandardIndexHeader) return false;
    const uint8_t* b = body.data();
    const uint16_t longsPerEntry = GetU16(b);
    if (b[3] != kIndexOfChunks || longsPerEntry < 2) return false;
    const size_t stride = size_t{longsPerEntry} * 4;
    const size_t n = std::min<size_t>(GetU32(b + 4), (body.size() - kStandardIndexHeader) / stride);
    if (layout.chunkIds[stream] == 0) layout.chunkIds[stream] = GetU32(b + 8);
    layout.chunks[stream].reserve(layout.chunks[stream].size() + n);
    const uint64_t base = GetU64(b + 12);
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* e = b + kStandardIndexHeader + k * stride;
        const uint32_t sizeField = GetU32(e + 4);
        const uint64_t at = base + GetU32(e);
        if (at > static_cast<uint64_t>(layout.fileSize)) {
            ++layout.cutEntries;
            continue;
        }
        if (!AddEntry(layout, stream, static_cast<int64_t>(at), sizeField & 0x7fffffffu, (sizeField & 0x80000000u) == 0,
                      total))
            return false;
    }
    return true;
}

LayoutResult ReadOpenDmlIndexes(Walk& w) {
    Tally total;
    // Every standard index chunk is read once, and all of them together
    // cannot hold more bytes than the file: a super index that names one
    // chunk many times, or chunks that overlap, costs no more than that.
    std::unordered_set<uint64_t> read;
    int64_t budget = w.layout.fileSize;
    int lastPart = -1;
    for (size_t s = 0; s < w.superIndexes.size(); ++s) {
        const std::vector<uint8_t>& indx = w.superIndexes[s];
        if (indx.size() < kStandardIndexHeader) continue;
        if (indx[3] == kIndexOfChunks) {
            if (!ReadStandardIndex(w.layout, s, indx, &total))
                return Refused("a stream's index is malformed or too large");
            continue;
        }
        if (indx[3] != kIndexOfIndexes || GetU16(indx.data()) != 4)
            return Refused("a stream's super index is malformed");
        const size_t n = std::min<size_t>(GetU32(&indx[4]), (indx.size() - kStandardIndexHeader) / 16);
        for (size_t k = 0; k < n; ++k) {
            const uint64_t at = GetU64(&indx[kStandardIndexHeader + 16 * k]);
            if (!read.insert(at).second) continue;
            Chunk ix;
            std::vector<uint8_t> body;
            // The chunk's size as the super index gives it: header and body in one read.
            const uint32_t named = GetU32(&indx[kStandardIndexHeader + 16 * k + 8]);
            if (at <= static_cast<uint64_t>(w.layout.fileSize) && named >= 8 && named - 8 <= kMaxIndexChunk &&
                int64_t{named} - 8 <= budget)
                w.reader.Prefetch(static_cast<int64_t>(at), named);
            if (at > static_cast<uint64_t>(w.layout.fileSize) || !w.reader.ChunkAt(static_cast<int64_t>(at), &ix) ||
                int64_t{ix.size} > budget || !w.reader.ReadBody(ix, kMaxIndexChunk, &body)) {
                // A standard index the file does not hold whole: its chunks are cut.
                ++w.cutIndexChunks;
                continue;
            }
            budget -= ix.size;
            if (IsIndexChunkId(ix.id) && PartHolding(w.layout.parts, ix.offset + 8, 0, &lastPart) >= 0 &&
                !AddOwnIndexChunk(w.layout, ix.offset, &total))
                return Refused("its standard indexes name too many chunks");
            if (!ReadStandardIndex(w.layout, s, body, &total))
                return Refused("a standard index chunk is malformed or too large");
        }
    }
    return Joinable();
}

LayoutResult ReadIdx1(Walk& w) {
    std::vector<uint8_t> body;
    const uint32_t bytes = w.idx1Size - w.idx1Size % 16;
    if (bytes > kMaxIndexChunk) return Refused("its idx1 index is too large");
    body.resize(bytes);
    if (!w.reader.ReadAt(w.idx1Offset, body.data(), bytes)) return Refused("its idx1 index cannot be read");
    // Offsets count from the "movi" fourcc, or (some writers) from the
    // start of the file: the chunk headers the first entries name tell
    // which. One entry alone can land on another chunk's header by chance.
    int64_t base = w.firstMoviFourcc;
    int fromMovi = 0, fromStart = 0;
    for (size_t k = 0, probed = 0; k + 16 <= body.size() && probed < kIdx1Probes; k += 16) {
        // Once the probes left cannot turn the count, they are not made:
        // each is a read or two past the header region.
        const int left = static_cast<int>(kIdx1Probes - probed);
        if (fromMovi >= fromStart + left || fromStart > fromMovi + left) break;
        const uint32_t ckid = GetU32(&body[k]);
        if (StreamNumber(ckid) < 0) continue;
        ++probed;
        // The chunk header there must carry the entry's id and size.
        const int64_t off = GetU32(&body[k + 8]);
        const uint32_t size = GetU32(&body[k + 12]);
        uint8_t probe[8];
        if (w.reader.ReadAt(base + off, probe, 8) && GetU32(probe) == ckid && GetU32(probe + 4) == size) ++fromMovi;
        if (w.reader.ReadAt(off, probe, 8) && GetU32(probe) == ckid && GetU32(probe + 4) == size) ++fromStart;
    }
    if (fromStart > fromMovi) base = 0;
    Tally total;
    for (auto& c : w.layout.chunks) c.reserve(body.size() / 16 / w.layout.chunks.size() + 1);
    for (size_t k = 0; k + 16 <= body.size(); k += 16) {
        const uint32_t ckid = GetU32(&body[k]);
        const uint32_t flags = GetU32(&body[k + 4]);
        const int stream = StreamNumber(ckid);
        if (stream < 0 || (flags & kIdx1List) || static_cast<size_t>(stream) >= w.layout.streams.size()) continue;
        if (w.layout.chunkIds[stream] == 0) w.layout.chunkIds[stream] = ckid;
        const int64_t at = base + int64_t{GetU32(&body[k + 8])} + 8;
        if (!AddEntry(w.layout, static_cast<size_t>(stream), at, GetU32(&body[k + 12]), (flags & kIdx1Key) != 0,
                      &total))
            return Refused("its idx1 index names too many chunks");
    }
    return Joinable();
}

// The chunks of a movi list from `from` on, as the list holds them, up to
// the first chunk that does not fit it (a capture that stopped wrote that
// one in part): that one is left out, and the list is taken to end there.
// Lists inside it (rec) are walked into. Each step passes at least one chunk
// header, so the walk is linear in the bytes the list holds.
LayoutResult WalkMovi(Walk& w, MoviPart& part, int64_t from, ChunkHeaders& headers, Tally* total) {
    SegmentLayout& layout = w.layout;
    int64_t at = from;
    while (at + 8 <= part.payloadEnd) {
        uint32_t id = 0, size = 0;
        if (!headers.At(at, part.payloadEnd, &id, &size)) return Refused("reading its movi list failed");
        if (id == Fourcc("LIST")) {
            at += 12;
            continue;
        }
        const int64_t end = at + 8 + int64_t{size};
        if (end > part.payloadEnd) {
            layout.omissions.push_back({OmissionKind::Chunks, 1,
                                        "the chunk '" + FourccText(id) + "' at offset " + std::to_string(at) +
                                            " claims " + std::to_string(size) +
                                            " bytes, past where its movi list ends in the file (offset " +
                                            std::to_string(part.payloadEnd) + "); the walk stops there"});
            // Its bytes are not served either: a reader walking the joined
            // movi list would take what follows for the rest of it.
            part.payloadEnd = at;
            break;
        }
        const int stream = StreamNumber(id);
        if (IsIndexChunkId(id)) {
            if (!AddOwnIndexChunk(layout, at, total)) return Refused("walking its movi list found too many chunks");
        } else if (stream >= 0 && static_cast<size_t>(stream) < layout.streams.size()) {
            if (layout.chunkIds[stream] == 0) layout.chunkIds[stream] = id;
            if (!AddEntry(layout, static_cast<size_t>(stream), at + 8, size, true, total))
                return Refused("walking its movi list found too many chunks");
        }
        at = end + (size & 1);
    }
    return Joinable();
}

// For a file without a usable index: its chunks as its movi lists hold them.
LayoutResult RebuildIndex(Walk& w) {
    SegmentLayout& layout = w.layout;
    for (auto& c : layout.chunks) c.clear();
    layout.cutEntries = 0;
    layout.ownIndexChunks.clear();
    layout.index = IndexKind::Rebuilt;
    w.cutIndexChunks = 0;
    ChunkHeaders headers(w.reader);
    Tally total;
    for (MoviPart& part : layout.parts) {
        if (LayoutResult walked = WalkMovi(w, part, part.payloadStart, headers, &total); !walked) return walked;
    }
    return Joinable();
}

// A movi list the file ends inside (its capture stopped) holds chunks past
// the last one its index names, the index of its part never written: they
// are taken from a walk of the rest of the list. So are the chunks of a
// movi list no index names at all: a RIFF AVIX part after an idx1, which
// indexes the first part only, or one a super index had no room left for.
LayoutResult WalkUnindexed(Walk& w) {
    SegmentLayout& layout = w.layout;
    std::vector<int64_t> indexedEnd(layout.parts.size(), -1);
    Tally total;
    for (const auto& stream : layout.chunks)
        for (const ChunkRef& c : stream) {
            const int64_t end = c.dataOffset + c.size + (c.size & 1);
            indexedEnd[c.part] = std::max(indexedEnd[c.part], end);
            ++total.total;
        }
    total.total += layout.ownIndexChunks.size();
    for (int64_t ix : layout.ownIndexChunks) {
        int last = -1;
        const int p = PartHolding(layout.parts, ix + 8, 0, &last);
        uint8_t head[8];
        if (p >= 0 && w.reader.ReadAt(ix, head, 8))
            indexedEnd[p] = std::max(indexedEnd[p], ix + 8 + GetU32(head + 4) + (GetU32(head + 4) & 1));
    }
    ChunkHeaders headers(w.reader);
    for (size_t p = 0; p < layout.parts.size(); ++p) {
        MoviPart& part = layout.parts[p];
        if (!part.cut && indexedEnd[p] >= 0) continue;
        const int64_t from = std::max(part.payloadStart, indexedEnd[p]);
        if (from >= part.payloadEnd) continue;
        if (LayoutResult walked = WalkMovi(w, part, from, headers, &total); !walked) return walked;
    }
    return Joinable();
}

bool AnyChunk(const SegmentLayout& layout) {
    return std::any_of(layout.chunks.begin(), layout.chunks.end(),
                       [](const std::vector<ChunkRef>& c) { return !c.empty(); });
}

// What the walk and the index reading left out, into the layout's words.
void NoteOmissions(const Walk& w, SegmentLayout* layout) {
    if (layout->cutEntries > 0)
        layout->omissions.push_back(
            {OmissionKind::IndexEntries, layout->cutEntries, "they name bytes outside the file's movi lists"});
    if (w.cutIndexChunks > 0)
        layout->omissions.push_back({OmissionKind::IndexChunks, w.cutIndexChunks,
                                     "the super index names them where the file does not hold them whole"});
    if (w.otherRiffBytes > 0)
        layout->omissions.push_back(
            {OmissionKind::RiffBytes, w.otherRiffBytes, "RIFF parts of another form than AVIX follow the first"});
    if (w.unreadFrom >= 0)
        layout->omissions.push_back({OmissionKind::RiffBytes, layout->fileSize - w.unreadFrom,
                                     "from offset " + std::to_string(w.unreadFrom) + " on: " + w.unreadWhy});
}

}  // namespace

std::string FourccText(uint32_t fourcc) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(fourcc >> (8 * i));
        text += (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    return text;
}

uint64_t DurationOf(const StreamHeader& stream, uint64_t chunks, uint64_t bytes) {
    return stream.sampleSize > 0 ? bytes / stream.sampleSize : chunks;
}

namespace {

LayoutResult WalkLayout(riff::RiffReader& reader, SegmentLayout* layout) {
    *layout = SegmentLayout{};
    if (reader.FileSize() < 0) return Refused("its size cannot be had");
    layout->fileSize = reader.FileSize();
    if (layout->fileSize == 0) return Refused("it is empty (0 bytes)");
    reader.ReadFront(riff::kHeaderRegionBytes);
    Chunk riffPart;
    if (!reader.ChunkAt(0, &riffPart) || riffPart.id != Fourcc("RIFF") || riffPart.listType != Fourcc("AVI "))
        return Refused("it is not a RIFF AVI file");
    Walk w(reader, *layout);
    const auto unfinished = [&](const Chunk& part) {
        return part.SizeUnset() || part.DeclaredEnd() > layout->fileSize;
    };
    bool partUnfinished = unfinished(riffPart);
    if (LayoutResult walked = WalkRiffPart(w, riffPart, true); !walked) return walked;
    if (layout->avih.empty()) return Refused("it has no header list (hdrl)");
    // The parts that follow: RIFF AVIX, each with a movi list of its own.
    int64_t at = !riffPart.SizeUnset() ? riffPart.Next() : w.nextPart >= 0 ? w.nextPart : layout->fileSize;
    Chunk next;
    int n = 0;
    for (; n < kMaxChunksWalked && at + 12 <= layout->fileSize && reader.ChunkAt(at, &next); ++n) {
        // Zeros where a part would start: space the writer set aside and never used.
        if (next.id == 0) {
            at = layout->fileSize;
            break;
        }
        if (next.id == Fourcc("RIFF") && next.listType == Fourcc("AVIX")) {
            partUnfinished = partUnfinished || unfinished(next);
            if (LayoutResult walked = WalkRiffPart(w, next, false); !walked) return walked;
        } else if (next.id == Fourcc("RIFF")) {
            w.otherRiffBytes += std::min(After(next, layout->fileSize), layout->fileSize) - next.offset;
        } else if (next.DeclaredEnd() > layout->fileSize) {
            // Not a part, and not a whole chunk either: what follows cannot be walked.
            break;
        }
        if (next.SizeUnset()) {
            const bool walked = next.id == Fourcc("RIFF") && next.listType == Fourcc("AVIX");
            if (!walked || w.nextPart < 0) {
                at = layout->fileSize;
                break;
            }
            at = w.nextPart;
            continue;
        }
        at = next.Next();
    }
    if (at + 12 <= layout->fileSize) {
        w.unreadFrom = at;
        w.unreadWhy = n >= kMaxChunksWalked ? "more chunks follow the first RIFF part than are walked"
                                            : "no RIFF part header can be read there";
    }
    if (layout->parts.empty()) return Refused("it has no movi list");

    layout->chunks.assign(layout->streams.size(), {});
    layout->chunkIds.assign(layout->streams.size(), 0);
    const bool openDml = std::any_of(w.superIndexes.begin(), w.superIndexes.end(),
                                     [](const std::vector<uint8_t>& i) { return i.size() >= kStandardIndexHeader; });
    LayoutResult indexed = Joinable();
    if (openDml) {
        layout->index = IndexKind::OpenDml;
        indexed = ReadOpenDmlIndexes(w);
    } else if (w.idx1Offset >= 0 && w.idx1Cut) {
        // What the lost entries named is not known: the entries left may
        // name any part of the chunks, so the movi lists are walked instead.
        indexed = Refused("its idx1 index is cut off by the end of the file");
    } else if (w.idx1Offset >= 0) {
        layout->index = IndexKind::Idx1;
        indexed = ReadIdx1(w);
    } else {
        indexed = Refused("it has no index (neither OpenDML indexes nor idx1)");
    }
    if (indexed && !AnyChunk(*layout)) indexed = Refused("its index names no chunk inside the file");
    if (indexed) indexed = WalkUnindexed(w);
    if (!indexed) {
        // No usable index: the movi lists say where the chunks are.
        if (LayoutResult walked = RebuildIndex(w); !walked)
            return Refused(indexed.Error().why + ", and " + walked.Error().why);
        if (!AnyChunk(*layout))
            return Refused(indexed.Error().why + ", and walking its movi lists found no chunk of its streams");
        layout->beingWritten = partUnfinished;
    }
    std::sort(layout->ownIndexChunks.begin(), layout->ownIndexChunks.end());
    layout->ownIndexChunks.erase(std::unique(layout->ownIndexChunks.begin(), layout->ownIndexChunks.end()),
                                 layout->ownIndexChunks.end());
    // Held until the join is made, beside every other segment's: no more
    // room than a quarter left over from the walk's growth.
    auto fit = [](auto& records) {
        if (records.capacity() - records.size() > records.size() / 4) records.shrink_to_fit();
    };
    fit(layout->ownIndexChunks);
    for (auto& c : layout->chunks) fit(c);
    NoteOmissions(w, layout);
    return Joinable();
}

}  // namespace

LayoutResult ReadSegmentLayout(ReadOnlyFile& file, SegmentLayout* layout, FileRegions known) {
    riff::RiffReader reader(file, std::move(known));
    const LayoutResult walked = WalkLayout(reader, layout);
    // A read that failed answered "not there": what the walk made of that is
    // no layout of the file.
    if (reader.FirstFailure().Failed()) return Refused("reading it failed", reader.FirstFailure());
    return walked;
}

void ReadLayoutAhead(const ReadOnlyFile& file, FileRegions* kept, size_t keepBytes) {
    try {
        riff::RiffReader reader(file, kept, keepBytes);
        SegmentLayout layout;
        (void)WalkLayout(reader, &layout);
    } catch (const std::bad_alloc&) {
        // What was kept stays true; the build reads the rest itself.
    }
}

}  // namespace qm::avi
