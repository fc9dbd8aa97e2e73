#include "joiners/AviSegmentJoiner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "joiners/JoinerFaults.h"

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

// What the layout takes from one segment's header.
struct SegmentHeader {
    uint32_t chunks = 0;
    uint32_t frames = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t paddingGranularity = 0;
    int64_t windowSize = 0;
};

// The sum of all window sizes may not carry the virtual file past what a
// signed 64-bit offset holds, whatever the index region grows to.
constexpr int64_t kMaxWindowTotal =
    std::numeric_limits<int64_t>::max() - kHeaderBytes - int64_t{kMaxChunks} * kChunkBytes;

// The tests that both passes apply to a segment before its chunks: long
// enough to have a data window, a header read whole that begins with "RIFF",
// and no more index chunks than the index region has left (a hostile count
// is refused here, before anything is read at its offsets).
bool ReadHeader(ReadOnlyFile& file, uint8_t* scratch, uint32_t chunksLeft, int64_t windowTotal,
                SegmentHeader* out) {
    int64_t fileSize = 0;
    if (!file.Size(fileSize) || fileSize < kWindowStart) return false;
    if (fileSize - kWindowStart > kMaxWindowTotal - windowTotal) return false;
    // A short read must not leave bytes of an earlier file behind.
    std::memset(scratch, 0, kHeaderBytes);
    if (!file.SeekTo(0) || file.Read(scratch, kHeaderBytes) != kHeaderBytes) return false;
    if (std::memcmp(scratch, "RIFF", 4) != 0) return false;
    out->chunks = GetU32(scratch + kSuperEntries);
    if (out->chunks > chunksLeft) return false;
    out->frames = GetU32(scratch + kLength);
    out->suggestedBufferSize = GetU32(scratch + kSuggestedBufferSize);
    out->paddingGranularity = GetU32(scratch + kPaddingGranularity);
    out->windowSize = fileSize - kWindowStart;
    return true;
}

// Where the segment's m-th standard index chunk lies in its file; the count
// was checked against the table, so the entry is inside the header.
int64_t ChunkOffsetOf(const uint8_t* scratch, uint32_t m) {
    return static_cast<int64_t>(GetU64(scratch + kSuperIndex + kSuperEntryBytes * m));
}

bool PositionAt(ReadOnlyFile& file, int64_t offset) { return offset >= 0 && file.SeekTo(offset); }

uint32_t PaddedSize(uint32_t s, uint32_t g) {
    // Unsigned 32-bit like the header fields it feeds; a huge granularity wraps there, harmlessly.
    return (g > 0 && s % g != 0) ? s + g - s % g : s;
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

HRESULT AviSegmentJoiner::Build(SegmentList list) {
    try {
        ReleaseAll();
        std::unique_ptr<HeaderImage> scratchImage;
        // Not zero-filled: ReadHeader clears it before every read.
        if (!fault::FailBufferAllocation()) scratchImage.reset(new (std::nothrow) HeaderImage);
        if (!scratchImage) return E_OUTOFMEMORY;
        uint8_t* scratch = scratchImage->data();

        // Pass 1: the totals of the segments that will be used, so that the
        // index region can be sized before any segment is placed behind it.
        // Pass 2 admits only what pass 1 planned for, and no more chunks of
        // it than planned: a file that failed here and works there, or grew
        // its index meanwhile, would take the buffers counted for the files
        // after it and push a good segment out.
        // The files pass 1 admits stay open for pass 2: one open a segment
        // (under Wine each open, and the first use and the close of its
        // handle, is a round trip to the server). Pass 2 still sizes each
        // and reads its header again, so a change in between is seen.
        constexpr uint32_t kNotPlanned = ~0u;
        Totals planned;
        std::vector<uint32_t> plannedChunks(list.size(), kNotPlanned);
        std::vector<ReadOnlyFile> plannedFiles(list.size());
        for (size_t i = 0; i < list.size() && planned.segments < kMaxSegments; ++i) {
            ReadOnlyFile file = ReadOnlyFile::Open(list[i]);
            if (!file.IsOpen()) continue;
            SegmentHeader h;
            if (!ReadHeader(file, scratch, kMaxChunks - planned.chunks, planned.windows, &h)) continue;
            bool positioned = true;
            for (uint32_t m = 0; m < h.chunks && positioned; ++m)
                positioned = PositionAt(file, ChunkOffsetOf(scratch, m));
            if (positioned) {
                planned.Add(h);
                plannedChunks[i] = h.chunks;
                plannedFiles[i] = std::move(file);
            }
        }

        if (AllocateChunks(planned.chunks) != S_OK) {
            ReleaseAll();
            return E_OUTOFMEMORY;
        }
        totalLength = DataStart();
        position = totalLength;

        // Pass 2: the same tests again (a file may have changed meanwhile),
        // reading each used segment's chunks into the next free buffers.
        Totals used;
        bool headerTaken = false;
        int accepted = 0;
        for (size_t i = 0; i < list.size() && accepted < kMaxSegments; ++i) {
            if (plannedChunks[i] == kNotPlanned) continue;
            ReadOnlyFile file = std::move(plannedFiles[i]);
            if (fault::LoseBeforeSecondPass(list[i])) file.Close();
            if (!file.IsOpen()) continue;
            SegmentHeader h;
            if (!ReadHeader(file, scratch, plannedChunks[i], used.windows, &h)) continue;
            uint32_t read = 0;
            for (; read < h.chunks; ++read) {
                IndexChunk& chunk = *indexChunks[used.chunks + read];
                if (!PositionAt(file, ChunkOffsetOf(scratch, read))) break;
                // A short read leaves the rest of the buffer zero.
                const uint32_t got = file.Read(chunk.data(), kChunkBytes);
                std::fill(chunk.begin() + got, chunk.end(), uint8_t{0});
            }
            std::unique_ptr<WindowedSegmentFile> window;
            if (read == h.chunks) {
                if (!fault::FailSegmentAllocation()) window.reset(new (std::nothrow) WindowedSegmentFile);
                if (!window) {
                    ReleaseAll();
                    return E_OUTOFMEMORY;
                }
                int64_t windowStart = kWindowStart;
                int64_t windowLength = 0;
                if (window->OpenWindow(std::move(file), &windowStart, &windowLength) != S_OK ||
                    window->size != h.windowSize)
                    window.reset();  // closes the file
            }
            if (!window) {
                // Left out whole: nothing it brought stays in the index region.
                for (uint32_t m = 0; m < read; ++m) indexChunks[used.chunks + m]->fill(0);
                continue;
            }
            if (!headerTaken) {
                std::memcpy(header.data(), scratch, kHeaderBytes);
                headerTaken = true;
            }
            segmentFrames[accepted] = h.frames;
            segmentChunks[accepted] = h.chunks;
            used.Add(h);
            AppendSegment(std::move(window), static_cast<int>(i), &accepted);
        }

        if (used.chunks < chunkCount) {
            // Segments counted in pass 1 went missing in pass 2: the index
            // region shrinks to the chunks actually read and every window
            // moves down with it, leaving no buffer that nothing names.
            const int64_t shrink = int64_t{chunkCount - used.chunks} * kChunkBytes;
            for (uint32_t j = used.chunks; j < chunkCount; ++j) indexChunks[j].reset();
            for (int s = 0; s < accepted; ++s) segments[s]->start -= shrink;
            totalLength -= shrink;
            chunkCount = used.chunks;
            indexBytes = chunkCount * kChunkBytes;
        }
        if (accepted == 0) {
            ReleaseAll();
            return E_INVALIDARG;
        }

        // Relocate each chunk: file offset o of its segment is virtual offset
        // o - 0xfe00 + the segment's start.
        uint32_t j = 0;
        for (int s = 0; s < accepted; ++s) {
            const uint64_t shift = static_cast<uint64_t>(segments[s]->start - kWindowStart);
            for (uint32_t m = 0; m < segmentChunks[s]; ++m, ++j) {
                uint8_t* base = indexChunks[j]->data() + kChunkBase;
                PutU64(base, GetU64(base) + shift);  // wraps rather than overflows
            }
        }
        frameTotal = used.frames;
        paddedFrameSize = PaddedSize(used.suggestedBufferSize, used.paddingGranularity);
        PatchHeader();
        return FinishBuild(accepted);
    } catch (const std::bad_alloc&) {
        ReleaseAll();
        return E_OUTOFMEMORY;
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

bool AviSegmentJoiner::SegmentDetails(int index, uint32_t* frames, uint32_t* chunks) const {
    if (index < 0 || index >= segmentCount) return false;
    if (frames) *frames = segmentFrames[index];
    if (chunks) *chunks = segmentChunks[index];
    return true;
}

void AviSegmentJoiner::Locate(int64_t offset, int* segment, int64_t* offsetInSegment,
                              int64_t* bytesLeft) {
    if (offset < totalLength && offset < DataStart()) return;
    LocateInSegments(offset, segment, offsetInSegment, bytesLeft);
}

HRESULT AviSegmentJoiner::Read(void* buffer, uint32_t count, uint32_t* delivered) {
    if (delivered == nullptr) return E_POINTER;
    *delivered = 0;
    if (segmentCount == 0) return E_FAIL;
    const int64_t n = std::min<int64_t>(count, totalLength - position);
    if (n <= 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;

    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t dataStart = DataStart();
    int64_t at = position;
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
        int index = -1;
        int64_t offsetInSegment = 0, bytesLeft = 0;
        Locate(at, &index, &offsetInSegment, &bytesLeft);
        if (index < 0 || bytesLeft == 0) return E_FAIL;
        while (done < n && index < segmentCount) {
            auto& segment = static_cast<WindowedSegmentFile&>(*segments[index]);
            const auto want = static_cast<uint32_t>(std::min<int64_t>(n - done, bytesLeft));
            uint32_t got = 0;
            if (want > 0 && segment.SeekInWindow(offsetInSegment) == S_OK)
                got = segment.ReadBytes(out + done, want);
            done += got;
            at += got;
            // A segment that now holds less than at Build ends the read: the
            // next segment's bytes would land at the wrong virtual offsets.
            if (got < want) break;
            ++index;
            offsetInSegment = 0;
            if (index < segmentCount) bytesLeft = segments[index]->size;
        }
    }
    position = at;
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
    position = bytesLeft == 0 ? totalLength : offset;
    // Only a courtesy: every data read positions its file itself.
    if (index >= 0) static_cast<WindowedSegmentFile&>(*segments[index]).SeekInWindow(offsetInSegment);
    return S_OK;
}

int64_t AviSegmentJoiner::Available() { return AvailableBytes(); }

int64_t AviSegmentJoiner::TotalLength() { return totalLength; }

}  // namespace qm
