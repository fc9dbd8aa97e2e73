#include "core/ByteJoinedFacts.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/PesTimestamps.h"
#include "core/PictureHeaders.h"

namespace qm {

namespace {

constexpr uint32_t kReadStep = 1024 * 1024;

// Up to count bytes from offset on; fewer where the stream ends or a read fails.
std::vector<uint8_t> ReadWindow(const SegmentJoiner& joiner, int64_t offset, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t have = 0;
    while (have < count) {
        uint32_t delivered = 0;
        const uint32_t want = std::min(kReadStep, count - have);
        if (FAILED(joiner.ReadAt(offset + have, bytes.data() + have, want, &delivered)) || delivered == 0) break;
        have += delivered;
    }
    bytes.resize(have);
    return bytes;
}

void TakePicture(const PictureFacts& picture, StreamFacts* facts) {
    facts->width = picture.width;
    facts->height = picture.height;
    facts->rateNumerator = picture.rateNumerator;
    facts->rateDenominator = picture.rateDenominator;
}

PesLayout LayoutOf(FactsSource source) {
    return source == FactsSource::Transport         ? PesLayout::Transport188
           : source == FactsSource::TransportStride ? PesLayout::Transport192
                                                    : PesLayout::Packs;
}

// From the head's earliest time stamp to the end of the tail's latest: a
// video frame's own time after its stamp where the rate says it. Unknown
// where the stamps do not run on from the head to the tail (more than half
// their 26.5-hour wrap apart is a new clock, not a recording).
int64_t TimedDuration(const PesWindow& head, const PesWindow& tail, const StreamFacts& facts) {
    if (!head.hasTime || !(tail.hasVideoTime || tail.hasOtherTime)) return -1;
    const uint64_t start = head.firstTime;
    uint64_t span = 0;
    auto reach = [&](uint64_t last, uint64_t after) { span = std::max(span, TimeAfter(last, start) + after); };
    const uint64_t frame = facts.HasRate() ? uint64_t{90000} * facts.rateDenominator / facts.rateNumerator : 0;
    if (tail.hasVideoTime) reach(tail.lastVideoTime, frame);
    if (tail.hasOtherTime) reach(tail.lastOtherTime, 0);
    if (span >= kTimeWrap / 2) return -1;
    return static_cast<int64_t>(span * 1000 / 9);
}

}  // namespace

StreamFacts ReadByteJoinedFacts(const SegmentJoiner& joiner, int64_t length, FactsSource source) {
    StreamFacts facts;
    if (source == FactsSource::Joiner || length <= 0) return facts;
    try {
        const uint32_t headBytes = static_cast<uint32_t>(std::min<int64_t>(length, kFactsHeadBytes));
        const std::vector<uint8_t> head = ReadWindow(joiner, 0, headBytes);
        PictureFacts picture;
        if (source == FactsSource::MpegVideo || source == FactsSource::H264) {
            const VideoCoding coding = source == FactsSource::H264 ? VideoCoding::H264 : VideoCoding::Mpeg;
            if (FindPictureFacts(head.data(), head.size(), coding, &picture)) TakePicture(picture, &facts);
            return facts;
        }
        const PesLayout layout = LayoutOf(source);
        PesWindow start;
        ScanPesWindow(head.data(), head.size(), layout, true, &start);
        if (FindPictureFacts(start.video.data(), start.video.size(), VideoCoding::Either, &picture))
            TakePicture(picture, &facts);
        for (uint32_t tailBytes = kFactsFirstTailBytes;; tailBytes *= 2) {
            const int64_t size = std::min<int64_t>(length, tailBytes);
            const std::vector<uint8_t> tail = ReadWindow(joiner, length - size, static_cast<uint32_t>(size));
            PesWindow end;
            end.origin = start.firstTime;
            ScanPesWindow(tail.data(), tail.size(), layout, false, &end);
            if (end.hasVideoTime || end.hasOtherTime || size == length || tailBytes >= kFactsLastTailBytes) {
                facts.duration = TimedDuration(start, end, facts);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return StreamFacts{};
    }
    return facts;
}

}  // namespace qm
