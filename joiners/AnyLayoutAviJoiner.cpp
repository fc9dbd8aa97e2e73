#include "joiners/AnyLayoutAviJoiner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "joiners/AviHeaderFacts.h"
#include "joiners/AviStreamMatch.h"
#include "joiners/JoinerFaults.h"
#include "joiners/RiffWriter.h"

namespace qm {

using namespace avi;
using riff::Fourcc;
using riff::RiffWriter;

namespace {

constexpr size_t kMaxParts = 65536;
// Chunk records of the whole recording (index entries and the segments' own
// index chunks): four times what the fixed layout's index region can name,
// and bounded memory however many segments list them.
constexpr size_t kMaxEntries = size_t{1} << 25;
// Room kept in the first RIFF part for the header, whose super indexes grow
// with the parts: 16 streams of 65536 entries of 16 bytes, and the rest.
constexpr int64_t kHeaderReserve = int64_t{kMaxStreams} * kMaxParts * 16 + (1 << 20);
constexpr int64_t kMaxRiffBody = 0xFFFFFFFFll;
constexpr uint32_t kStandardIndexBytes = 32;  // fourcc, size and the 24-byte header
constexpr uint32_t kDmlhBytes = 248;

// Offsets into avih and strh bodies.
constexpr size_t kAvihTotalFrames = 16;
constexpr size_t kAvihStreams = 24;
constexpr size_t kAvihSuggestedBuffer = 28;
constexpr size_t kStrhLength = 32;
constexpr size_t kStrhSuggestedBuffer = 36;

uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); }

uint32_t DefaultChunkId(size_t stream, uint32_t type) {
    const char digits[2] = {static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10)};
    const char* tail = type == Fourcc("auds") ? "wb" : type == Fourcc("vids") ? "dc" : "tx";
    return uint32_t{static_cast<uint8_t>(digits[0])} | uint32_t{static_cast<uint8_t>(digits[1])} << 8 |
           uint32_t{static_cast<uint8_t>(tail[0])} << 16 | uint32_t{static_cast<uint8_t>(tail[1])} << 24;
}

// What the read-ahead of a build keeps of the files opened ahead, in all.
constexpr size_t kReadAheadBytes = size_t{64} << 20;

// The context is the bytes to keep of each file.
void WalkAhead(void* context, const ReadOnlyFile& file, FileRegions* kept) {
    ReadLayoutAhead(file, kept, *static_cast<const size_t*>(context));
}

uint32_t StandardIndexId(size_t stream) {
    return Fourcc("ix00") + static_cast<uint32_t>(stream / 10) * 0x10000 +
           static_cast<uint32_t>(stream % 10) * 0x1000000;
}

}  // namespace

// One accepted segment while the virtual file is planned.
struct AnyLayoutAviJoiner::Kept {
    int listIndex = -1;
    SegmentLayout layout;
    std::unique_ptr<SegmentFile> file;
    // Per part, per stream: how many chunks and bytes it indexes.
    std::vector<std::vector<uint32_t>> counts;
    std::vector<std::vector<uint64_t>> bytes;

    int64_t Payload(size_t p) const { return layout.parts[p].payloadEnd - layout.parts[p].payloadStart; }
    // The LIST movi that holds part p in the virtual file: its header, the
    // payload with its pad byte, and one standard index chunk per stream
    // that has chunks in it.
    int64_t MoviListBytes(size_t p) const {
        int64_t n = 12 + Payload(p) + (Payload(p) & 1);
        for (uint32_t c : counts[p])
            if (c > 0) n += kStandardIndexBytes + int64_t{8} * c;
        return n;
    }
};

AnyLayoutAviJoiner::~AnyLayoutAviJoiner() { Close(); }

void AnyLayoutAviJoiner::Close() { ReleaseAll(); }

void AnyLayoutAviJoiner::ReleaseAll() {
    ReleaseSegments();
    pieces.clear();
    memory.clear();
    std::vector<int64_t>().swap(junk);
    details.clear();
    headerBytes = 0;
    partCount = 0;
    headerFacts = StreamFacts{};
    lastPiece.store(0, std::memory_order_relaxed);
}

const std::string& AnyLayoutAviJoiner::LeftOutReason(size_t listIndex) const {
    static const std::string none;
    return listIndex < reasons.size() ? reasons[listIndex] : none;
}

const AnyLayoutAviJoiner::SegmentDetails* AnyLayoutAviJoiner::Details(int index) const {
    return index >= 0 && static_cast<size_t>(index) < details.size() ? &details[index] : nullptr;
}

void AnyLayoutAviJoiner::ReportLayout(const SegmentDetails& d, SegmentEntryReport* entry) {
    static constexpr SegmentIndex kIndexes[] = {SegmentIndex::None, SegmentIndex::OpenDml, SegmentIndex::Idx1,
                                                SegmentIndex::Rebuilt};
    const auto kind = static_cast<size_t>(d.index);
    entry->index = kind < sizeof kIndexes / sizeof kIndexes[0] ? kIndexes[kind] : SegmentIndex::None;
    entry->riffParts = d.parts;
    entry->cutEntries = d.cutEntries;
    entry->streams.clear();
    entry->frames = -1;
    for (const StreamDetails& sd : d.streams) {
        entry->streams.push_back({sd.type, sd.handler, sd.chunks, static_cast<int64_t>(sd.duration)});
        if (entry->frames < 0 && IsVideoType(sd.type)) entry->frames = sd.chunks;
    }
}

StreamFacts AnyLayoutAviJoiner::Facts() const {
    if (segmentCount == 0) return StreamFacts{};
    StreamFacts facts = headerFacts;
    facts.aviJoiner = AviJoinerUsed::AnyLayout;
    facts.riffParts = partCount;
    facts.headerBytes = headerBytes;
    return facts;
}

void AnyLayoutAviJoiner::LeaveOut(size_t listIndex, const avi::LayoutRefusal& refusal) {
    reasons[listIndex] = refusal.why;
    // A file its platform failed to read is a read failure with that cause,
    // as in the other joiners; one whose bytes say no is not admitted.
    Skip(listIndex, refusal.cause.Failed() ? EntryReason::ReadFailed : EntryReason::NotAdmitted, refusal.cause);
    if (SegmentEntryReport* entry = OutcomeOf(listIndex)) entry->detail = refusal.why;
}

HRESULT AnyLayoutAviJoiner::Build(SegmentList list) {
    try {
        ReleaseAll();
        reasons.assign(list.size(), std::string());
        BeginOutcomes(list.size());
        std::vector<Kept> kept;
        size_t parts = 0, entries = 0;
        // Each file's layout is walked as it is opened, several at once; the
        // build's walk takes what that read. What is kept of the files
        // waiting to be taken stays within kReadAheadBytes in all. Outlives
        // the opener, whose threads read it.
        size_t keepBytes = kReadAheadBytes / static_cast<size_t>(std::clamp(filesInFlight, 1, 256));
        SegmentOpener opener(list, firstEntry, filesInFlight, openAheadAtOnce, leftOutFile);
        opener.SetReadAhead(&WalkAhead, &keepBytes);
        HandOverFirstFile(opener);
        FileRegions ahead;
        for (size_t i = firstEntry; i < list.size() && kept.size() < static_cast<size_t>(kMaxSegments); ++i) {
            ReadOnlyFile file = opener.Take(i, &ahead);
            if (!file.IsOpen()) {
                reasons[i] = "it cannot be opened";
                SetOpenFailure(OutcomeOf(i), file.OpenError());
                // Not this file's fault: the rest would fail alike.
                if (const HRESULT limit = ProcessLimitResult(file.OpenError()); FAILED(limit)) {
                    ReleaseAll();
                    return limit;
                }
                continue;
            }
            Kept k;
            k.listIndex = static_cast<int>(i);
            LayoutResult joinable = ReadSegmentLayout(file, &k.layout, std::move(ahead));
            ahead.clear();
            NoteFileSize(i, k.layout.fileSize);
            if (joinable && !kept.empty()) joinable = MatchStreams(kept.front().layout.streams, k.layout.streams);
            if (joinable && parts + k.layout.parts.size() > kMaxParts)
                joinable = Refused("the recording has too many RIFF parts");
            size_t segmentEntries = 0;
            for (const auto& c : k.layout.chunks) segmentEntries += c.size();
            segmentEntries += k.layout.ownIndexChunks.size();
            if (joinable && entries + segmentEntries > kMaxEntries)
                joinable = Refused("the recording would hold more than 32 Mi chunks and index chunks");
            if (!joinable) {
                LeaveOut(i, joinable.Error());
                continue;
            }
            const size_t streams = k.layout.streams.size();
            k.counts.assign(k.layout.parts.size(), std::vector<uint32_t>(streams, 0));
            k.bytes.assign(k.layout.parts.size(), std::vector<uint64_t>(streams, 0));
            for (size_t s = 0; s < streams; ++s) {
                // Each part's index chunk names its chunks in file order.
                auto byPart = [](const ChunkRef& a, const ChunkRef& b) { return a.part < b.part; };
                if (!std::is_sorted(k.layout.chunks[s].begin(), k.layout.chunks[s].end(), byPart))
                    std::stable_sort(k.layout.chunks[s].begin(), k.layout.chunks[s].end(), byPart);
                for (const ChunkRef& c : k.layout.chunks[s]) {
                    ++k.counts[c.part][s];
                    k.bytes[c.part][s] += c.size;
                }
            }
            bool fits = true;
            for (size_t p = 0; p < k.layout.parts.size(); ++p)
                fits = fits && 12 + k.MoviListBytes(p) + kHeaderReserve <= kMaxRiffBody;
            if (!fits) {
                LeaveOut(i, {"a movi list too large for one RIFF part", FileError{}});
                continue;
            }
            std::unique_ptr<SegmentFile> segment;
            if (!fault::FailSegmentAllocation()) segment.reset(new (std::nothrow) SegmentFile);
            if (!segment) {
                ReleaseAll();
                return E_OUTOFMEMORY;
            }
            if (segment->Open(std::move(file)) != S_OK || segment->size != k.layout.fileSize) {
                reasons[i] = "it changed while it was read";
                Skip(i, EntryReason::Changed);
                continue;
            }
            k.file = std::move(segment);
            if (SegmentEntryReport* entry = OutcomeOf(i)) {
                entry->omissions = k.layout.omissions;
                entry->indexRebuilt = k.layout.index == IndexKind::Rebuilt;
                entry->beingWritten = k.layout.beingWritten;
            }
            parts += k.layout.parts.size();
            entries += segmentEntries;
            kept.push_back(std::move(k));
        }
        if (kept.empty()) {
            ReleaseAll();
            return E_INVALIDARG;
        }
        return Assemble(kept);
    } catch (const std::bad_alloc&) {
        ReleaseAll();
        return E_OUTOFMEMORY;
    }
}

HRESULT AnyLayoutAviJoiner::Assemble(std::vector<Kept>& kept) {
    const SegmentLayout& first = kept.front().layout;
    const size_t streams = first.streams.size();

    // The totals every header field is patched with.
    std::vector<uint64_t> chunks(streams, 0), bytes(streams, 0), duration(streams, 0);
    std::vector<uint32_t> suggested(streams, 0), superEntries(streams, 0);
    uint32_t avihSuggested = riff::GetU32(&first.avih[kAvihSuggestedBuffer]);
    for (Kept& k : kept) {
        avihSuggested = std::max(avihSuggested, riff::GetU32(&k.layout.avih[kAvihSuggestedBuffer]));
        SegmentDetails d;
        d.parts = static_cast<uint32_t>(k.layout.parts.size());
        d.cutEntries = k.layout.cutEntries;
        d.index = k.layout.index;
        for (size_t s = 0; s < streams; ++s) {
            const StreamHeader& h = k.layout.streams[s];
            StreamDetails sd{h.type, h.handler, static_cast<uint32_t>(k.layout.chunks[s].size()), 0};
            uint64_t segmentBytes = 0;
            for (const ChunkRef& c : k.layout.chunks[s]) {
                segmentBytes += c.size;
                suggested[s] = std::max(suggested[s], c.size);
            }
            sd.duration = DurationOf(first.streams[s], sd.chunks, segmentBytes);
            suggested[s] = std::max(suggested[s], h.suggestedBufferSize);
            chunks[s] += sd.chunks;
            bytes[s] += segmentBytes;
            for (size_t p = 0; p < k.counts.size(); ++p)
                if (k.counts[p][s] > 0) ++superEntries[s];
            d.streams.push_back(sd);
        }
        if (SegmentEntryReport* entry = OutcomeOf(static_cast<size_t>(k.listIndex))) ReportLayout(d, entry);
        details.push_back(std::move(d));
    }
    size_t videoStream = 0;
    for (size_t s = 0; s < streams; ++s)
        if (first.streams[s].type == Fourcc("vids")) {
            videoStream = s;
            break;
        }
    for (size_t s = 0; s < streams; ++s) {
        duration[s] = DurationOf(first.streams[s], chunks[s], bytes[s]);
        avihSuggested = std::max(avihSuggested, suggested[s]);
    }
    const uint32_t totalFrames = Clamp32(chunks[videoStream]);
    AddHeaderFacts(first.avih, first.streams, duration, chunks, &headerFacts);

    // Everything generated: the header (its super indexes) and a standard
    // index chunk per part and stream.
    size_t generatedBytes = 64 * 1024;
    for (size_t s = 0; s < streams; ++s) generatedBytes += 16 * size_t{superEntries[s]} + 8 * chunks[s];
    size_t ownIndexChunks = 0;
    for (const Kept& k : kept) {
        generatedBytes += k.layout.parts.size() * (24 + 1 + kStandardIndexBytes * streams);
        ownIndexChunks += k.layout.ownIndexChunks.size();
    }
    memory.reserve(generatedBytes);
    junk.reserve(ownIndexChunks);

    // The header: the first segment's chunks with the totals, a super index
    // per stream with room for an entry per part that has its chunks.
    RiffWriter w(memory);
    const size_t riffAt = w.BeginList(Fourcc("RIFF"), Fourcc("AVI "));
    const size_t hdrlAt = w.BeginList(Fourcc("LIST"), Fourcc("hdrl"));
    std::vector<uint8_t> avih = first.avih;
    riff::PutU32(&avih[kAvihTotalFrames], totalFrames);
    riff::PutU32(&avih[kAvihStreams], static_cast<uint32_t>(streams));
    riff::PutU32(&avih[kAvihSuggestedBuffer], avihSuggested);
    w.Chunk(Fourcc("avih"), avih);
    std::vector<size_t> superAt(streams, 0);
    std::vector<uint32_t> chunkIds(streams, 0);
    for (size_t s = 0; s < streams; ++s) {
        const StreamHeader& h = first.streams[s];
        chunkIds[s] = first.chunkIds[s] != 0 ? first.chunkIds[s] : DefaultChunkId(s, h.type);
        const size_t strlAt = w.BeginList(Fourcc("LIST"), Fourcc("strl"));
        std::vector<uint8_t> strh = h.strh;
        riff::PutU32(&strh[kStrhLength], Clamp32(duration[s]));
        riff::PutU32(&strh[kStrhSuggestedBuffer], suggested[s]);
        w.Chunk(Fourcc("strh"), strh);
        w.Chunk(Fourcc("strf"), h.strf);
        if (!h.strn.empty()) w.Chunk(Fourcc("strn"), h.strn);
        w.Fourcc(Fourcc("indx"));
        w.U32(24 + 16 * superEntries[s]);
        w.U16(4);  // longs per entry
        w.U8(0);   // no subtype
        w.U8(0);   // an index of indexes
        w.U32(superEntries[s]);
        w.Fourcc(chunkIds[s]);
        w.Zeros(12);
        superAt[s] = w.Size();
        w.Zeros(size_t{16} * superEntries[s]);
        w.EndList(strlAt);
    }
    w.EndList(hdrlAt);
    const size_t odmlAt = w.BeginList(Fourcc("LIST"), Fourcc("odml"));
    std::vector<uint8_t> dmlh = first.dmlh;
    dmlh.resize(std::max<size_t>(dmlh.size(), kDmlhBytes), 0);
    riff::PutU32(dmlh.data(), totalFrames);
    w.Chunk(Fourcc("dmlh"), dmlh);
    w.EndList(odmlAt);
    headerBytes = static_cast<int64_t>(w.Size()) + 12;  // and the first part's LIST movi header

    // The parts in order, each a file piece between generated ones.
    int64_t at = 0;
    size_t riffPartAt = riffAt;
    for (size_t k = 0; k < kept.size(); ++k) {
        Kept& seg = kept[k];
        const int64_t spanStart = k == 0 ? headerBytes : at;
        // Each stream's chunks are in part order: one cursor each walks them.
        std::vector<size_t> next(streams, 0);
        for (size_t p = 0; p < seg.layout.parts.size(); ++p) {
            if (partCount > 0) {
                riffPartAt = w.BeginList(Fourcc("RIFF"), Fourcc("AVIX"));
                at += 12;
            }
            const size_t moviAt = w.BeginList(Fourcc("LIST"), Fourcc("movi"));
            if (partCount == 0)
                at = static_cast<int64_t>(w.Size());
            else
                at += 12;
            const int64_t payload = seg.Payload(p);
            const int64_t payloadVirtual = at;
            ServePayload(seg, k, p, &at);
            // The generated bytes that follow are the next memory piece.
            const size_t generatedFrom = w.Size();
            if (payload & 1) w.U8(0);
            for (size_t s = 0; s < streams; ++s) {
                const uint32_t n = seg.counts[p][s];
                if (n == 0) continue;
                const int64_t ixVirtual = at + static_cast<int64_t>(w.Size() - generatedFrom);
                w.Fourcc(StandardIndexId(s));
                w.U32(24 + 8 * n);
                w.U16(2);  // longs per entry
                w.U8(0);
                w.U8(1);  // an index of chunks
                w.U32(n);
                w.Fourcc(chunkIds[s]);
                w.U64(static_cast<uint64_t>(payloadVirtual));
                w.U32(0);
                const MoviPart& part = seg.layout.parts[p];
                const std::vector<ChunkRef>& refs = seg.layout.chunks[s];
                uint8_t* entry = w.Extend(size_t{8} * n);
                for (size_t& c = next[s]; c < refs.size() && refs[c].part == p; ++c, entry += 8) {
                    riff::PutU32(entry, static_cast<uint32_t>(refs[c].dataOffset - part.payloadStart));
                    riff::PutU32(entry + 4, refs[c].size | (refs[c].key ? 0u : 0x80000000u));
                }
                // The super index entry that names this chunk.
                const size_t e = superAt[s];
                w.PatchU64(e, static_cast<uint64_t>(ixVirtual));
                w.PatchU32(e + 8, kStandardIndexBytes + 8 * n);
                w.PatchU32(e + 12, Clamp32(DurationOf(first.streams[s], n, seg.bytes[p][s])));
                superAt[s] += 16;
            }
            const size_t generated = w.Size() - generatedFrom;
            at += static_cast<int64_t>(generated);
            // Sizes: this LIST movi holds what follows its header up to here
            // (the payload is not in memory, so it is added in); the RIFF part
            // ends here too.
            const int64_t moviBody = at - (payloadVirtual - 4);
            const int64_t riffBody = partCount == 0 ? at - 8 : moviBody + 12;
            if (moviBody > kMaxRiffBody || riffBody > kMaxRiffBody) {
                ReleaseAll();
                return E_INVALIDARG;
            }
            w.PatchU32(moviAt + 4, static_cast<uint32_t>(moviBody));
            w.PatchU32(riffPartAt + 4, static_cast<uint32_t>(riffBody));
            ++partCount;
        }
        // The segment's span in the virtual file, for Locate and the tools.
        seg.file->size = at - spanStart;
    }

    // The memory pieces: the header up to the first payload, then what was
    // generated between payloads. They were laid down in order in memory,
    // so they are the gaps between file pieces.
    std::vector<Piece> filePieces;
    filePieces.swap(pieces);
    int64_t virtualAt = 0;
    int64_t memoryAt = 0;
    for (const Piece& f : filePieces) {
        if (f.start > virtualAt) {
            pieces.push_back({virtualAt, f.start - virtualAt, -1, memoryAt});
            memoryAt += f.start - virtualAt;
        }
        pieces.push_back(f);
        virtualAt = f.start + f.length;
    }
    if (static_cast<int64_t>(memory.size()) > memoryAt)
        pieces.push_back({virtualAt, static_cast<int64_t>(memory.size()) - memoryAt, -1, memoryAt});

    position = headerBytes;
    int accepted = 0;
    for (Kept& k : kept) AppendSegment(std::move(k.file), k.listIndex, &accepted);
    totalLength = at;
    return FinishBuild(accepted);
}

void AnyLayoutAviJoiner::ServePayload(const Kept& seg, size_t k, size_t p, int64_t* at) {
    // The segment's own index chunks in this payload are served as JUNK of
    // the same size: nothing moves, and no reader that scans the movi list
    // takes their base offsets, which are the segment file's, for the
    // joined file's. Only the fourcc differs from the file, laid over the
    // payload's one piece where it is read: a file may hold millions of
    // them, each 8 bytes long.
    const MoviPart& part = seg.layout.parts[p];
    const std::vector<int64_t>& own = seg.layout.ownIndexChunks;
    int64_t last = -4;
    for (auto ix = std::lower_bound(own.begin(), own.end(), part.payloadStart);
         ix != own.end() && *ix + 8 <= part.payloadEnd; ++ix) {
        if (*ix < last + 4) continue;  // overlaps the one before, whose fourcc is laid over it already
        junk.push_back(*at + (*ix - part.payloadStart));
        last = *ix;
    }
    AddPiece(*at, static_cast<int>(k), part.payloadStart, part.payloadEnd - part.payloadStart);
    *at += part.payloadEnd - part.payloadStart;
}

int64_t AnyLayoutAviJoiner::PlainRun(int64_t offset, int64_t length) const {
    auto next = std::upper_bound(junk.begin(), junk.end(), offset - 4);
    if (next == junk.end() || *next >= offset + length) return length;
    return std::max<int64_t>(0, *next - offset);
}

void AnyLayoutAviJoiner::LayJunk(int64_t offset, uint8_t* bytes, int64_t count) const {
    static const uint8_t kJunk[4] = {'J', 'U', 'N', 'K'};
    for (auto j = std::upper_bound(junk.begin(), junk.end(), offset - 4); j != junk.end() && *j < offset + count; ++j)
        for (int64_t b = std::max(*j, offset); b < std::min(*j + 4, offset + count); ++b)
            bytes[b - offset] = kJunk[b - *j];
}

void AnyLayoutAviJoiner::AddPiece(int64_t start, int segment, int64_t from, int64_t length) {
    if (length > 0) pieces.push_back({start, length, segment, from});
}

int AnyLayoutAviJoiner::PieceAt(int64_t offset) const {
    // Reads mostly go on where the last one ended: its piece or the next.
    // Only a hint, which readers on several threads may overwrite.
    const int hint = lastPiece.load(std::memory_order_relaxed);
    for (int i = hint; i < static_cast<int>(pieces.size()) && i <= hint + 1; ++i)
        if (pieces[i].start <= offset && offset < pieces[i].start + pieces[i].length) {
            lastPiece.store(i, std::memory_order_relaxed);
            return i;
        }
    auto after =
        std::upper_bound(pieces.begin(), pieces.end(), offset, [](int64_t at, const Piece& p) { return at < p.start; });
    if (after == pieces.begin()) return -1;
    const int i = static_cast<int>(after - pieces.begin()) - 1;
    if (offset >= pieces[i].start + pieces[i].length) return -1;
    lastPiece.store(i, std::memory_order_relaxed);
    return i;
}

void AnyLayoutAviJoiner::Locate(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) {
    if (OwnBytesAt(offset, segment, offsetInSegment, bytesLeft)) return;
    *segment = -1;
    *offsetInSegment = 0;
    *bytesLeft = 0;
}

HRESULT AnyLayoutAviJoiner::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                                   ReadFailure* failure) const {
    int64_t n = 0;
    const HRESULT started = StartRead(offset, buffer, count, delivered, &n, failure);
    if (started != S_OK || n == 0) return started;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    int index = PieceAt(offset);
    while (done < n && index >= 0 && index < static_cast<int>(pieces.size())) {
        const Piece& piece = pieces[index];
        const int64_t inPiece = offset + done - piece.start;
        const auto want = static_cast<uint32_t>(std::min<int64_t>(n - done, piece.length - inPiece));
        uint32_t got = 0;
        if (piece.segment < 0) {
            std::memcpy(out + done, memory.data() + piece.from + inPiece, want);
            got = want;
        } else {
            // `from` is an offset in the file itself, not in a window.
            got = ReadSegmentBytes(piece.segment, piece.from + inPiece, out + done, want, failure);
            LayJunk(offset + done, out + done, got);
        }
        done += got;
        // A file that now holds less than at Build ends the read: what
        // followed would land at the wrong virtual offsets.
        if (got < want) break;
        ++index;
    }
    *delivered = static_cast<uint32_t>(done);
    return S_OK;
}

bool AnyLayoutAviJoiner::FileRangeAt(int64_t offset, const ReadOnlyFile** file, int64_t* fileOffset,
                                     int64_t* length) const {
    int segment = -1;
    if (!OwnBytesAt(offset, &segment, fileOffset, length)) return false;
    *file = &Segment(segment).handle;
    return true;
}

bool AnyLayoutAviJoiner::OwnBytesAt(int64_t offset, int* segment, int64_t* fileOffset, int64_t* length) const {
    // The last piece that starts at or before offset.
    auto after = std::upper_bound(pieces.begin(), pieces.end(), offset,
                                  [](int64_t at, const Piece& piece) { return at < piece.start; });
    if (after == pieces.begin()) return false;
    const Piece& piece = *(after - 1);
    const int64_t inPiece = offset - piece.start;
    if (piece.segment < 0 || inPiece >= piece.length) return false;
    // The segment's span in the virtual file holds generated index chunks
    // too, and a fourcc laid over the file's bytes is not in the file: only
    // the piece knows where in the file the byte is, as Read reads it
    // (`from` is an offset in the file itself).
    const int64_t plain = PlainRun(offset, piece.length - inPiece);
    if (plain == 0) return false;
    *segment = piece.segment;
    *fileOffset = piece.from + inPiece;
    *length = plain;
    return true;
}

HRESULT AnyLayoutAviJoiner::Seek(int64_t offset) {
    if (offset < 0) return E_INVALIDARG;
    position = std::min(offset, totalLength);
    return S_OK;
}

int64_t AnyLayoutAviJoiner::Available() { return AvailableBytes(); }

int64_t AnyLayoutAviJoiner::TotalLength() { return totalLength; }

}  // namespace qm
