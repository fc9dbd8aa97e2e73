#include "joiners/AviSegmentJoiner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "joiners/JoinerFaults.h"
#include "joiners/OrderedJobs.h"

namespace qm {

using namespace avi;

namespace {

uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t GetU64(const uint8_t* p) { return uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32; }
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
    PutU32(p, static_cast<uint32_t>(v));
    PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Why a header was refused.
struct HeaderSkip {
    HeaderSkip() = default;
    HeaderSkip(EntryReason r, LayoutCheck c = LayoutCheck::None, FileError e = FileError{})
        : reason(r), check(c), error(e) {}

    EntryReason reason = EntryReason::NotReached;
    LayoutCheck check = LayoutCheck::None;
    FileError error;
};

}  // namespace

// What the layout takes from one segment's header.
struct avi::SegmentHeader {
    uint32_t chunks = 0;
    uint32_t frames = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t paddingGranularity = 0;
    int64_t windowSize = 0;
    int64_t fileSize = -1;  // as the header check found it; -1 when it could not be had
    // How much of the header region (the bytes below the data window) its
    // one read delivered: the header, and an index chunk that lies there.
    uint32_t regionBytes = 0;
};

namespace {

// The sum of all window sizes may not carry the virtual file past what a
// signed 64-bit offset holds, whatever the index region grows to.
constexpr int64_t kMaxWindowTotal =
    std::numeric_limits<int64_t>::max() - kHeaderBytes - int64_t{kMaxChunks} * kChunkBytes;

using IndexChunkImage = std::array<uint8_t, kChunkBytes>;

// The tests that both passes apply to a segment before its chunks: long
// enough to have a data window, a header read whole (with the rest of the
// header region, in one read, into scratch) that begins with "RIFF",
// and no more index chunks than the index region has left (a hostile count
// is refused here, before anything is read at its offsets). A refusal says
// which of them failed in *skip. The file's facts are the caller's: the
// first pass has what the open found, the second asks again. The header
// region is read from the file, or taken from what was read of it as it was
// opened (ahead, when given: the region from offset 0 on).
bool ReadHeader(ReadOnlyFile& file, const FileResult<FileStat>& facts, const FileRegion* ahead, uint8_t* scratch,
                uint32_t chunksLeft, int64_t windowTotal, SegmentHeader* out, HeaderSkip* skip) {
    *skip = HeaderSkip{};
    if (!facts) {
        *skip = HeaderSkip(EntryReason::ReadFailed, LayoutCheck::None, facts.Error());
        return false;
    }
    const int64_t fileSize = facts.Value().size;
    out->fileSize = fileSize;
    if (fileSize < kWindowStart) {
        *skip = HeaderSkip(EntryReason::TooShort);
        return false;
    }
    if (fileSize - kWindowStart > kMaxWindowTotal - windowTotal) {
        *skip = HeaderSkip(EntryReason::IndexFull);
        return false;
    }
    // A short read must not leave bytes of an earlier file behind.
    std::memset(scratch, 0, kWindowStart);
    if (ahead != nullptr) {
        const auto got = static_cast<uint32_t>(std::min<size_t>(ahead->bytes.size(), kWindowStart));
        std::memcpy(scratch, ahead->bytes.data(), got);
        out->regionBytes = got;
    } else {
        if (!file.SeekTo(0)) {
            *skip = HeaderSkip{EntryReason::Changed};
            return false;
        }
        const FileResult<uint32_t> got = file.Read(scratch, static_cast<uint32_t>(kWindowStart));
        if (got.Value() < kHeaderBytes) {
            *skip = got ? HeaderSkip{EntryReason::Changed}
                        : HeaderSkip{EntryReason::ReadFailed, LayoutCheck::None, got.Error()};
            return false;
        }
        out->regionBytes = got.Value();
    }
    if (std::memcmp(scratch, "RIFF", 4) != 0) {
        *skip = HeaderSkip(EntryReason::NotLayout, LayoutCheck::RiffForm);
        return false;
    }
    out->chunks = GetU32(scratch + kSuperEntries);
    if (out->chunks > chunksLeft) {
        *skip = out->chunks > kMaxChunks ? HeaderSkip{EntryReason::NotLayout, LayoutCheck::ChunkCount}
                                         : HeaderSkip{EntryReason::IndexFull};
        return false;
    }
    out->frames = GetU32(scratch + kLength);
    out->suggestedBufferSize = GetU32(scratch + kSuggestedBufferSize);
    out->paddingGranularity = GetU32(scratch + kPaddingGranularity);
    out->windowSize = fileSize - kWindowStart;
    return true;
}

// For a header refused as not the layout: the first of the layout's marks
// that it lacks, which says more than the test that happened to refuse it
// (a file of another writer mostly fails all after the first). None when
// every mark is where the layout puts it.
LayoutCheck FirstMissingMark(const uint8_t* scratch, int64_t fileSize) {
    if (std::memcmp(scratch, "RIFF", 4) != 0 || std::memcmp(scratch + 8, "AVI ", 4) != 0) return LayoutCheck::RiffForm;
    if (std::memcmp(scratch + kMoviSize - 4, "LIST", 4) != 0 || std::memcmp(scratch + kMoviSize + 4, "movi", 4) != 0)
        return LayoutCheck::HeaderSize;
    if (std::memcmp(scratch + kSuperEntries - 12, "indx", 4) != 0 || scratch[kSuperEntries - 4] != 4)
        return LayoutCheck::SuperIndexSize;
    const uint32_t chunks = GetU32(scratch + kSuperEntries);
    if (chunks == 0 || chunks > kMaxChunks) return LayoutCheck::ChunkCount;
    for (uint32_t m = 0; m < chunks; ++m) {
        const auto at = static_cast<int64_t>(GetU64(scratch + kSuperIndex + kSuperEntryBytes * m));
        if (at < 0 || at > fileSize - int64_t{kChunkBytes}) return LayoutCheck::IndexPosition;
    }
    return LayoutCheck::None;
}

// Where the segment's m-th standard index chunk lies in its file; the count
// was checked against the table, so the entry is inside the header.
int64_t ChunkOffsetOf(const uint8_t* scratch, uint32_t m) {
    return static_cast<int64_t>(GetU64(scratch + kSuperIndex + kSuperEntryBytes * m));
}

bool PositionAt(ReadOnlyFile& file, int64_t offset) { return offset >= 0 && file.SeekTo(offset); }

// What the build will read of a segment, read on the opener's thread: the
// header region up to the data window in one read, kept for the first pass,
// then each index chunk the super index names past it, one read each, for
// the storage client's cache to hold for the second pass (which reads the
// file again, to see what changed since). A chunk named past the end costs a
// read that delivers nothing, as the build's own read of it does.
void ReadLayoutAhead(void*, const ReadOnlyFile& file, FileRegions* kept) {
    try {
        FileRegion region;
        region.bytes.resize(kWindowStart);
        const FileResult<uint32_t> got = file.ReadAhead(0, region.bytes.data(), static_cast<uint32_t>(kWindowStart));
        // Less than a header: the first pass reads it itself, and finds why.
        if (!got || got.Value() < kHeaderBytes) return;
        region.bytes.resize(got.Value());
        const uint8_t* bytes = region.bytes.data();
        const bool riff = std::memcmp(bytes, "RIFF", 4) == 0;
        const uint32_t chunks = GetU32(bytes + kSuperEntries);
        std::vector<int64_t> beyond;
        for (uint32_t m = 0; riff && chunks <= kMaxChunks && m < chunks; ++m) {
            const int64_t at = ChunkOffsetOf(bytes, m);
            if (at < 0 || at > region.End() - int64_t{kChunkBytes}) beyond.push_back(at);
        }
        kept->push_back(std::move(region));
        if (beyond.empty()) return;
        std::unique_ptr<IndexChunkImage> chunk(new (std::nothrow) IndexChunkImage);
        for (size_t m = 0; chunk && m < beyond.size(); ++m)
            if (!file.ReadAhead(beyond[m], chunk->data(), kChunkBytes)) return;
    } catch (const std::bad_alloc&) {
        // Nothing read ahead: the build reads it itself.
    }
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// What KeepEntriesInWindow found in one chunk.
struct ChunkEntries {
    bool isIndex = false;  // an index of chunks, entries of offset and size
    uint32_t kept = 0;
    uint32_t dropped = 0;
    // The file offset where the last frame kept ends with its padding to
    // the stride (within the window); 0 when none is kept.
    uint64_t heldEnd = 0;
};

// Drops from a standard index chunk, as read from its segment's file
// (bytesRead of it; the rest is zero), every entry whose frame with its
// chunk header would not lie inside that segment's window, and every entry
// that was not read: in the virtual file those bytes would be another
// segment's, or nothing. The entries kept close up in their order, the
// count follows, the freed slots are zeroed. A chunk that is not an index
// of chunks with entries of offset and size is left as it is.
ChunkEntries KeepEntriesInWindow(AviSegmentJoiner::IndexChunk& chunk, uint32_t bytesRead, int64_t windowSize,
                                 uint32_t stride) {
    ChunkEntries result;
    uint8_t* c = chunk.data();
    if (bytesRead < kChunkTable || c[0] != 'i' || c[1] != 'x' || GetU16(c + kChunkLongsPerEntry) != 2 ||
        c[kChunkIndexType] != 1)
        return result;
    result.isIndex = true;
    const uint32_t declared = GetU32(c + kChunkEntries);
    const uint32_t readWhole = (bytesRead - kChunkTable) / kChunkEntryBytes;
    const uint32_t entries = std::min({declared, kChunkCapacity, readWhole});
    const uint64_t base = GetU64(c + kChunkBase);
    // File offsets: the frame's chunk header is 8 bytes before its data.
    const uint64_t first = static_cast<uint64_t>(kWindowStart) + 8;
    const uint64_t end = static_cast<uint64_t>(kWindowStart + windowSize);
    uint32_t kept = 0;
    for (uint32_t k = 0; k < entries; ++k) {
        uint8_t* entry = c + kChunkTable + kChunkEntryBytes * k;
        const uint64_t offset = GetU32(entry);
        const uint64_t size = GetU32(entry + 4) & 0x7fffffffu;  // the top bit marks a delta frame
        // Compared without adding to the base, so no field can wrap.
        const bool inside =
            base <= end && offset <= end - base && base + offset >= first && size <= end - (base + offset);
        if (!inside) continue;
        const uint64_t frameStart = base + offset - 8;
        result.heldEnd = std::max(result.heldEnd, std::min(end, frameStart + std::max<uint64_t>(stride, size + 8)));
        if (kept != k) std::memcpy(c + kChunkTable + kChunkEntryBytes * kept, entry, kChunkEntryBytes);
        ++kept;
    }
    result.kept = kept;
    result.dropped = declared - kept;
    if (kept == declared) return result;
    std::fill(c + kChunkTable + kChunkEntryBytes * kept, c + kChunkTable + kChunkEntryBytes * entries, uint8_t{0});
    PutU32(c + kChunkEntries, kept);
    return result;
}

uint32_t PaddedSize(uint32_t s, uint32_t g) {
    // Unsigned 32-bit like the header fields it feeds; a huge granularity wraps there, harmlessly.
    return (g > 0 && s % g != 0) ? s + g - s % g : s;
}

// Drops the index entries of one segment's chunks (chunks[0 .. h->chunks),
// chunkBytes[m] of chunk m read) that its window does not hold, lowers its
// frame count to match and returns the window length it keeps; h as
// ReadHeader filled it. An intact segment keeps everything.
int64_t KeepHeldFrames(std::unique_ptr<AviSegmentJoiner::IndexChunk>* chunks, const uint32_t* chunkBytes, bool chunkCut,
                       SegmentHeader* h) {
    const uint32_t stride = PaddedSize(h->suggestedBufferSize, h->paddingGranularity);
    uint32_t dropped = 0, indexed = 0;
    uint64_t heldEnd = 0;
    bool allIndexes = true, anyIndex = false;
    for (uint32_t m = 0; m < h->chunks; ++m) {
        const ChunkEntries found = KeepEntriesInWindow(*chunks[m], chunkBytes[m], h->windowSize, stride);
        dropped += found.dropped;
        indexed += found.kept;
        heldEnd = std::max(heldEnd, found.heldEnd);
        // A chunk wholly past the end counts as an empty index.
        allIndexes = allIndexes && (found.isIndex || chunkBytes[m] == 0);
        anyIndex = anyIndex || found.isIndex;
    }
    if (dropped == 0 && !chunkCut) return h->windowSize;
    // Counted from the index only where there is one to count.
    if (!allIndexes || !anyIndex) {
        h->frames -= std::min(dropped, h->frames);
        return h->windowSize;
    }
    h->frames = std::min(h->frames, indexed);
    // The piece of a frame after the last whole one would read, to a parser
    // that walks the chunks, as a frame running into the next segment.
    if (indexed == 0) return h->windowSize;
    return std::min<int64_t>(h->windowSize, static_cast<int64_t>(heldEnd) - kWindowStart);
}

}  // namespace

// The totals of the segments that one pass has used so far.
struct AviSegmentJoiner::Totals {
    uint32_t chunks = 0;
    uint32_t frames = 0;  // wraps, like the header field
    uint32_t suggestedBufferSize = 0;
    uint32_t paddingGranularity = 0;
    int64_t windows = 0;
    int segments = 0;

    void Add(const SegmentHeader& h) {
        chunks += h.chunks;
        frames += h.frames;
        suggestedBufferSize = h.suggestedBufferSize;
        paddingGranularity = h.paddingGranularity;
        windows += h.windowSize;
        ++segments;
    }
};

AviSegmentJoiner::AviSegmentJoiner() = default;

AviSegmentJoiner::~AviSegmentJoiner() { Close(); }

void AviSegmentJoiner::Close() { ReleaseAll(); }

void AviSegmentJoiner::ReleaseAll() {
    ReleaseSegments();
    for (auto& chunk : indexChunks) chunk.reset();
    header.fill(0);
    indexBytes = 0;
    chunkCount = 0;
    frameTotal = 0;
    paddedFrameSize = 0;
    segmentFrames.fill(0);
    segmentChunks.fill(0);
}

HRESULT AviSegmentJoiner::AllocateChunks(uint32_t count) {
    for (uint32_t j = 0; j < count; ++j) {
        if (fault::FailBufferAllocation()) return E_OUTOFMEMORY;
        // Not zero-filled: each chunk kept is filled by its read, and a short
        // read's rest is zeroed there; zeroing them all first cost a quarter
        // of a large Build.
        indexChunks[j].reset(new (std::nothrow) IndexChunk);
        if (!indexChunks[j]) return E_OUTOFMEMORY;
    }
    chunkCount = count;
    indexBytes = count * kChunkBytes;
    return S_OK;
}

// What the first pass reads into: the header region of the segment in hand
// (not zero-filled: ReadHeader clears it before every read).
struct AviSegmentJoiner::BuildScratch {
    std::unique_ptr<RegionImage> image;

    bool Allocate() {
        if (!fault::FailBufferAllocation()) image.reset(new (std::nothrow) RegionImage);
        return image != nullptr;
    }
    uint8_t* Header() { return image->data(); }
};

// What pass 1 admitted: the totals of the segments that will be used, how
// many chunks each entry may bring (kNotPlanned for an entry left out), the
// size its open found, and the admitted files, still open for pass 2: one
// open a segment (under Wine each open, and the first use and the close of
// its handle, is a round trip to the server).
struct AviSegmentJoiner::BuildPlan {
    static constexpr uint32_t kNotPlanned = ~0u;

    explicit BuildPlan(size_t entries) : chunks(entries, kNotPlanned), sizes(entries, -1), files(entries) {}

    Totals totals;
    std::vector<uint32_t> chunks;
    std::vector<int64_t> sizes;
    std::vector<ReadOnlyFile> files;
    // Whether the opens were slow enough to be made several at once: pass 2's
    // reads then are too.
    bool slowStorage = false;
    // A failure of the process that ends the whole build.
    HRESULT failure = S_OK;
};

// What pass 2 found of one planned entry, on whichever thread looked: its
// header read again and tested, and its chunks read into the buffers that
// the plan sets aside for it (from its first planned chunk on).
struct AviSegmentJoiner::SecondLook {
    bool outOfMemory = false;
    bool headerRead = false;  // the header passed the tests; else skip says why
    bool chunksRead = false;  // and every chunk could be positioned
    HeaderSkip skip;
    SegmentHeader h;
    int64_t keptWindow = 0;
    std::unique_ptr<RegionImage> region;  // the header region as read again
};

// Pass 2 of a build: the looks made at the entries, in flight, and where
// each entry's chunks go until they are moved behind the accepted ones.
struct AviSegmentJoiner::SecondPass {
    SecondPass(AviSegmentJoiner& j, const SegmentList& l, BuildPlan& p) : joiner(j), list(l), plan(p) {}

    AviSegmentJoiner& joiner;
    const SegmentList& list;
    BuildPlan& plan;
    std::vector<uint32_t> firstChunk;
    std::vector<std::unique_ptr<SecondLook>> looks;

    static void Look(void* self, size_t i) {
        auto* pass = static_cast<SecondPass*>(self);
        if (pass->plan.chunks[i] == BuildPlan::kNotPlanned) return;
        std::unique_ptr<SecondLook> look(new (std::nothrow) SecondLook);
        if (look) pass->joiner.LookAgain(pass->list[i], pass->plan, i, pass->firstChunk[i], look.get());
        pass->looks[i] = std::move(look);
    }
};

// Pass 1 sizes the index region before any segment is placed behind it.
// Pass 2 admits only what pass 1 planned for, and no more chunks of it than
// planned: a file that failed here and works there, or grew its index
// meanwhile, would take the buffers counted for the files after it and push
// a good segment out. Pass 2 still sizes each file and reads its header
// again, so a change in between is seen.
HRESULT AviSegmentJoiner::Build(SegmentList list) {
    try {
        ReleaseAll();
        BuildScratch scratch;
        if (!scratch.Allocate()) return E_OUTOFMEMORY;
        BeginOutcomes(list.size());
        BuildPlan plan(list.size());
        PlanSegments(list, scratch, &plan);
        if (FAILED(plan.failure)) {
            ReleaseAll();
            return plan.failure;
        }

        if (AllocateChunks(plan.totals.chunks) != S_OK) {
            ReleaseAll();
            return E_OUTOFMEMORY;
        }
        totalLength = DataStart();
        position = totalLength;

        Totals used;
        int accepted = 0;
        if (ReadPlannedSegments(list, &plan, &used, &accepted) != S_OK) {
            ReleaseAll();
            return E_OUTOFMEMORY;
        }
        ShrinkIndexRegion(used.chunks, accepted);
        if (accepted == 0) {
            ReleaseAll();
            return E_INVALIDARG;
        }
        RelocateChunks(accepted);
        frameTotal = used.frames;
        paddedFrameSize = PaddedSize(used.suggestedBufferSize, used.paddingGranularity);
        PatchHeader();
        return FinishBuild(accepted);
    } catch (const std::bad_alloc&) {
        ReleaseAll();
        return E_OUTOFMEMORY;
    }
}

// Pass 1: each entry's header and chunk offsets are tested; what passes is
// counted into the plan with its file kept open.
void AviSegmentJoiner::PlanSegments(const SegmentList& list, BuildScratch& scratch, BuildPlan* plan) {
    uint8_t* image = scratch.Header();
    Totals& planned = plan->totals;
    SegmentOpener opener(list, firstEntry, filesInFlight, openAheadAtOnce, leftOutFile);
    // Set before the first file is handed over, which may start the threads.
    opener.SetReadAhead(&ReadLayoutAhead, nullptr);
    HandOverFirstFile(opener);
    FileRegions ahead;
    for (size_t i = firstEntry; i < list.size() && planned.segments < kMaxSegments; ++i) {
        ReadOnlyFile file = opener.Take(i, &ahead);
        if (!file.IsOpen()) {
            SetOpenFailure(OutcomeOf(i), file.OpenError());
            // Not this file's fault: the rest would fail alike.
            plan->failure = ProcessLimitResult(file.OpenError());
            if (FAILED(plan->failure)) return;
            continue;
        }
        SegmentHeader h;
        HeaderSkip skip;
        bool usable = ReadHeader(file, file.Stat(), RegionHolding(ahead, 0, kHeaderBytes), image,
                                 kMaxChunks - planned.chunks, planned.windows, &h, &skip);
        NoteFileSize(i, h.fileSize);
        for (uint32_t m = 0; usable && m < h.chunks; ++m) {
            usable = PositionAt(file, ChunkOffsetOf(image, m));
            if (!usable) skip = HeaderSkip(EntryReason::NotLayout, LayoutCheck::IndexPosition);
        }
        if (!usable) {
            if (skip.reason == EntryReason::NotLayout) {
                // Which mark is missing needs the file's size; without it the check stays as found.
                const LayoutCheck mark = h.fileSize >= 0 ? FirstMissingMark(image, h.fileSize) : LayoutCheck::None;
                if (mark != LayoutCheck::None) skip.check = mark;
            }
            Skip(i, skip.reason, skip.error);
            OutcomeOf(i)->check = skip.check;
            continue;
        }
        planned.Add(h);
        plan->chunks[i] = h.chunks;
        plan->sizes[i] = h.fileSize;
        plan->files[i] = std::move(file);
    }
    plan->slowStorage = opener.Threads() > 0;
}

// One planned entry of pass 2, what does not depend on the entries before
// it: the file asked again whether it was cut, its header read and tested
// again (a file may have changed since pass 1), and its chunks read into the
// buffers from firstChunk on. Runs beside the looks at other entries.
void AviSegmentJoiner::LookAgain(const std::string& path, BuildPlan& plan, size_t i, uint32_t firstChunk,
                                 SecondLook* look) {
    ReadOnlyFile& file = plan.files[i];
    if (fault::LoseBeforeSecondPass(path)) file.Close();
    if (!file.IsOpen()) {
        look->skip = HeaderSkip(EntryReason::Changed);
        return;
    }
    look->region.reset(new (std::nothrow) RegionImage);
    if (!look->region) {
        look->outOfMemory = true;
        return;
    }
    uint8_t* image = look->region->data();
    SegmentHeader& h = look->h;
    // Asked again: the file may have been cut since the first pass. What it
    // grew by since its open is not the segment's: the open's size holds, as
    // it does for its window. The window total was tested in pass 1 with
    // more before it: the one left is the serial step's.
    FileResult<FileStat> now = file.StatNow();
    if (now) {
        FileStat kept = now.Value();
        kept.size = std::min(kept.size, plan.sizes[i]);
        now = kept;
    }
    HeaderSkip skip;
    if (!ReadHeader(file, now, nullptr, image, plan.chunks[i], 0, &h, &skip)) {
        // It passed these tests in the first pass.
        look->skip = skip.reason == EntryReason::ReadFailed ? skip : HeaderSkip(EntryReason::Changed);
        return;
    }
    look->headerRead = true;
    std::array<uint32_t, kMaxChunks> chunkBytes;
    // Whether a chunk lies (partly) past the end: the segment was cut short.
    bool chunkCut = false;
    uint32_t read = 0;
    for (; read < h.chunks; ++read) {
        IndexChunk& chunk = *indexChunks[firstChunk + read];
        const int64_t at = ChunkOffsetOf(image, read);
        uint32_t got = kChunkBytes;
        if (at >= 0 && at <= int64_t{h.regionBytes} - int64_t{kChunkBytes}) {
            // Read whole with the header (where the layout puts the first chunk).
            std::memcpy(chunk.data(), image + at, kChunkBytes);
        } else {
            if (!PositionAt(file, at)) break;
            // A short read leaves the rest of the buffer zero.
            got = file.Read(chunk.data(), kChunkBytes).Value();
            std::fill(chunk.begin() + got, chunk.end(), uint8_t{0});
        }
        chunkBytes[read] = got;
        chunkCut = chunkCut || got < kChunkBytes;
    }
    if (read < h.chunks) return;
    look->chunksRead = true;
    // The window the segment maps: to its end, or for a segment cut short to
    // the end of the last frame it still holds.
    look->keptWindow = KeepHeldFrames(&indexChunks[firstChunk], chunkBytes.data(), chunkCut, &h);
}

// Pass 2: every planned entry looked at again (several at once where the
// opens were slow), then used in list order: its chunks move behind those of
// the segments before it and its data window is opened. E_OUTOFMEMORY when
// a look or a segment's window cannot be allocated.
HRESULT AviSegmentJoiner::ReadPlannedSegments(const SegmentList& list, BuildPlan* plan, Totals* used, int* accepted) {
    SecondPass pass(*this, list, *plan);
    pass.firstChunk.assign(list.size(), 0);
    pass.looks.resize(list.size());
    uint32_t planned = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        pass.firstChunk[i] = planned;
        if (plan->chunks[i] != BuildPlan::kNotPlanned) planned += plan->chunks[i];
    }
    OrderedJobs looks(list.size(), plan->slowStorage ? SegmentOpener::LooksInFlight(filesInFlight) : 1,
                      &SecondPass::Look, &pass);
    bool headerTaken = false;
    for (size_t i = 0; i < list.size() && *accepted < kMaxSegments; ++i) {
        if (plan->chunks[i] == BuildPlan::kNotPlanned) continue;
        looks.WaitFor(i);
        const std::unique_ptr<SecondLook> look = std::move(pass.looks[i]);
        if (!look || look->outOfMemory) return E_OUTOFMEMORY;
        SegmentHeader& h = look->h;
        if (!look->headerRead) {
            Skip(i, look->skip.reason, look->skip.error);
            continue;
        }
        if (!look->chunksRead || h.windowSize > kMaxWindowTotal - used->windows) {
            Skip(i, EntryReason::Changed);
            continue;
        }
        std::unique_ptr<WindowedSegmentFile> window;
        if (!fault::FailSegmentAllocation()) window.reset(new (std::nothrow) WindowedSegmentFile);
        if (!window) return E_OUTOFMEMORY;
        int64_t windowStart = kWindowStart;
        int64_t windowLength = look->keptWindow;
        FileError why;
        const HRESULT opened = window->OpenWindow(std::move(plan->files[i]), &windowStart, &windowLength, &why);
        if (opened != S_OK || window->size != look->keptWindow) {
            if (opened == S_OK)
                Skip(i, EntryReason::Changed);
            else
                Skip(i, EntryReason::ReadFailed, why);
            continue;  // the window closes the file
        }
        h.windowSize = look->keptWindow;
        // Its chunks, right behind those of the segments used before it.
        for (uint32_t m = 0; m < h.chunks; ++m)
            std::swap(indexChunks[used->chunks + m], indexChunks[pass.firstChunk[i] + m]);
        if (!headerTaken) {
            std::memcpy(header.data(), look->region->data(), kHeaderBytes);
            headerTaken = true;
        }
        segmentFrames[*accepted] = h.frames;
        segmentChunks[*accepted] = h.chunks;
        OutcomeOf(i)->frames = h.frames;
        OutcomeOf(i)->indexChunks = h.chunks;
        used->Add(h);
        AppendSegment(std::move(window), static_cast<int>(i), accepted);
    }
    return S_OK;
}

// Segments counted in pass 1 that went missing in pass 2: the index region
// shrinks to the chunks actually read and every window moves down with it,
// leaving no buffer that nothing names.
void AviSegmentJoiner::ShrinkIndexRegion(uint32_t usedChunks, int accepted) {
    if (usedChunks >= chunkCount) return;
    const int64_t shrink = int64_t{chunkCount - usedChunks} * kChunkBytes;
    for (uint32_t j = usedChunks; j < chunkCount; ++j) indexChunks[j].reset();
    for (int s = 0; s < accepted; ++s) Segment(s).start -= shrink;
    totalLength -= shrink;
    chunkCount = usedChunks;
    indexBytes = chunkCount * kChunkBytes;
}

// Each chunk relocated: file offset o of its segment is virtual offset
// o - 0xfe00 + the segment's start.
void AviSegmentJoiner::RelocateChunks(int accepted) {
    uint32_t j = 0;
    for (int s = 0; s < accepted; ++s) {
        const uint64_t shift = static_cast<uint64_t>(Segment(s).start - kWindowStart);
        for (uint32_t m = 0; m < segmentChunks[s]; ++m, ++j) {
            uint8_t* base = indexChunks[j]->data() + kChunkBase;
            PutU64(base, GetU64(base) + shift);  // wraps rather than overflows
        }
    }
}

void AviSegmentJoiner::PatchHeader() {
    uint8_t* h = header.data();
    PutU32(h + kSuperEntries, chunkCount);
    for (uint32_t j = 0; j < chunkCount; ++j) {
        uint8_t* entry = h + kSuperIndex + kSuperEntryBytes * j;
        PutU64(entry, kHeaderBytes + uint64_t{j} * kChunkBytes);
        PutU32(entry + 8, kChunkBytes);
        PutU32(entry + 12, GetU32(indexChunks[j]->data() + kChunkEntries));
    }
    // The sizes describe the header, the index region and F frames of P
    // bytes; unsigned 32-bit, as the fields are.
    const uint32_t x = paddedFrameSize * frameTotal + indexBytes;
    PutU32(h + kRiffSize, x + kRiffSizeBias);
    PutU32(h + kTotalFrames, frameTotal);
    PutU32(h + kLength, frameTotal);
    PutU32(h + kSampleSize, GetU32(h + kSuggestedBufferSize) - 8);
    PutU32(h + kMoviSize, x + kMoviSizeBias);
}

StreamFacts AviSegmentJoiner::Facts() const {
    StreamFacts facts;
    if (segmentCount == 0) return facts;
    const uint8_t* h = header.data();
    facts.frameCount = frameTotal;
    facts.indexChunks = chunkCount;
    facts.width = GetU32(h + kFrameWidth);
    facts.height = GetU32(h + kFrameHeight);
    facts.rateNumerator = GetU32(h + kRate);
    facts.rateDenominator = GetU32(h + kScale);
    facts.duration = FramesDuration(frameTotal, facts.rateNumerator, facts.rateDenominator);
    // DV's two systems differ in lines: 576 for the 25 Hz one, 480 for the other.
    facts.system = facts.height == 576 ? TvSystem::Pal : TvSystem::Ntsc;
    facts.aviJoiner = AviJoinerUsed::FixedLayout;
    facts.paddedFrameSize = paddedFrameSize;
    facts.indexRegion = indexBytes;
    facts.dataStart = DataStart();
    return facts;
}

bool AviSegmentJoiner::SegmentDetails(int index, uint32_t* frames, uint32_t* chunks) const {
    if (index < 0 || index >= segmentCount) return false;
    if (frames) *frames = segmentFrames[index];
    if (chunks) *chunks = segmentChunks[index];
    return true;
}

void AviSegmentJoiner::Locate(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) {
    if (offset < totalLength && offset < DataStart()) return;
    LocateInSegments(offset, segment, offsetInSegment, bytesLeft);
}

HRESULT AviSegmentJoiner::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                                 ReadFailure* failure) const {
    int64_t n = 0;
    const HRESULT started = StartRead(offset, buffer, count, delivered, &n, failure);
    if (started != S_OK || n == 0) return started;

    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t dataStart = DataStart();
    int64_t at = offset;
    int64_t done = 0;
    if (at < kHeaderBytes) {
        const int64_t h = std::min<int64_t>(kHeaderBytes - at, n);
        std::memcpy(out, header.data() + at, static_cast<size_t>(h));
        at += h;
        done += h;
    }
    while (done < n && at < dataStart) {
        const int64_t v = at - kHeaderBytes;
        const auto c = static_cast<uint32_t>(v / kChunkBytes);
        const auto o = static_cast<uint32_t>(v % kChunkBytes);
        const int64_t part = std::min<int64_t>({n - done, kChunkBytes - o, dataStart - at});
        std::memcpy(out + done, indexChunks[c]->data() + o, static_cast<size_t>(part));
        at += part;
        done += part;
    }
    if (done < n) {
        // Past the index region: the segments' windows.
        int64_t fromSegments = 0;
        if (ReadFromSegments(at, out + done, n - done, &fromSegments, failure) != S_OK) return E_FAIL;
        done += fromSegments;
    }
    *delivered = static_cast<uint32_t>(done);
    return S_OK;
}

HRESULT AviSegmentJoiner::Seek(int64_t offset) {
    if (offset < 0) return E_INVALIDARG;
    if (segmentCount == 0) return S_OK;
    if (offset < DataStart()) {
        position = offset;
        return S_OK;
    }
    int index = -1;
    int64_t offsetInSegment = 0, bytesLeft = 0;
    Locate(offset, &index, &offsetInSegment, &bytesLeft);
    // Every read reads at its own offset: no segment file is positioned here.
    position = bytesLeft == 0 ? totalLength : offset;
    return S_OK;
}

int64_t AviSegmentJoiner::Available() { return AvailableBytes(); }

int64_t AviSegmentJoiner::TotalLength() { return totalLength; }

}  // namespace qm
