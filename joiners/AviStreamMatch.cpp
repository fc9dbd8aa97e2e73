/*
 * Decides whether another segment's streams can be joined to the first segment's, and words the
 * first difference it finds. MatchStreams compares the stream counts, then goes through the
 * streams in order, testing type, handler, format block, rate and sample size. MatchFormats takes
 * the format block in two steps: the named fields first, for a message people can read, then the
 * raw bytes, which catch what no field names. Messages that show both values put the other
 * segment's first.
 */
#include "joiners/AviStreamMatch.h"

#include <algorithm>
#include <cstring>

#include "joiners/RiffReader.h"

namespace qm::avi {

using riff::Fourcc;
using riff::GetU16;
using riff::GetU32;

namespace {

// A format field that both blocks hold, named for the message.
struct Field {
    const char* name;
    size_t offset;
    size_t bytes;  // 2 or 4
};

// BITMAPINFOHEADER and WAVEFORMATEX fields worth naming when they differ.
const Field kVideoFields[] = {
    {"frame width", 4, 4}, {"frame height", 8, 4}, {"bit depth", 14, 2}, {"compression", 16, 4}};
const Field kAudioFields[] = {{"audio format tag", 0, 2},
                              {"channel count", 2, 2},
                              {"sample rate", 4, 4},
                              {"block alignment", 12, 2},
                              {"bits per sample", 14, 2}};
// biSizeImage may follow the frames written rather than the format.
constexpr size_t kVideoSizeImage = 20;

// MatchFormats compares fields by this text. A block too short to hold the field gives "none", so
// nothing is read past its end, and two blocks that both lack it count as equal here. Numbers
// print unsigned: a frame height of -480 shows as 4294966816.
std::string FieldText(const Field& f, const std::vector<uint8_t>& block) {
    if (block.size() < f.offset + f.bytes) return "none";
    const uint8_t* p = block.data() + f.offset;
    if (std::strcmp(f.name, "compression") == 0) return "'" + FourccText(GetU32(p)) + "'";
    return std::to_string(f.bytes == 2 ? GetU16(p) : GetU32(p));
}

LayoutResult MatchFormats(const StreamHeader& a, const StreamHeader& b) {
    const bool video = a.type == Fourcc("vids");
    const Field* begin = video ? std::begin(kVideoFields) : std::begin(kAudioFields);
    const Field* end = video ? std::end(kVideoFields) : std::end(kAudioFields);
    // Streams of other types have no named fields and go straight to the size and byte checks; the
    // audio table chosen for them above is not read.
    if (video || a.type == Fourcc("auds")) {
        for (const Field* f = begin; f != end; ++f) {
            const std::string mine = FieldText(*f, b.strf), theirs = FieldText(*f, a.strf);
            if (mine != theirs) return Refused(std::string(f->name) + " " + mine + ", the first segment's " + theirs);
        }
    }
    // Has to come before the byte loop, which indexes both blocks by the size of one.
    if (a.strf.size() != b.strf.size())
        return Refused("format block of " + std::to_string(b.strf.size()) + " bytes, the first segment's " +
                       std::to_string(a.strf.size()));
    for (size_t i = 0; i < a.strf.size(); ++i) {
        // Bytes 20 to 23 are passed over for video only; in an audio block they must match.
        if (video && i >= kVideoSizeImage && i < kVideoSizeImage + 4) continue;
        if (a.strf[i] != b.strf[i]) return Refused("format block differs at byte " + std::to_string(i));
    }
    return Joinable();
}

}  // namespace

LayoutResult MatchStreams(const std::vector<StreamHeader>& first, const std::vector<StreamHeader>& other) {
    // Equal counts let the loop below index both lists with the same s. Two empty lists match.
    if (first.size() != other.size())
        return Refused(std::to_string(other.size()) + " streams, the first segment " + std::to_string(first.size()));
    for (size_t s = 0; s < first.size(); ++s) {
        const StreamHeader& a = first[s];
        const StreamHeader& b = other[s];
        const std::string which = "stream " + std::to_string(s) + " (" + FourccText(a.type) + "): ";
        if (a.type != b.type)
            return Refused(which + "type '" + FourccText(b.type) + "', the first segment's '" + FourccText(a.type) +
                           "'");
        if (a.handler != b.handler)
            return Refused(which + "handler '" + FourccText(b.handler) + "', the first segment's '" +
                           FourccText(a.handler) + "'");
        // The types are known to be equal by now, so MatchFormats can choose its field table from
        // the first segment's type alone.
        if (LayoutResult format = MatchFormats(a, b); !format) return Refused(which + format.Error().why);
        // Rates compare as fractions: 30000/1001 is 60000/2002.
        if (uint64_t{a.rate} * b.scale != uint64_t{b.rate} * a.scale || (a.scale == 0) != (b.scale == 0))
            return Refused(which + "rate " + std::to_string(b.rate) + "/" + std::to_string(b.scale) +
                           ", the first segment's " + std::to_string(a.rate) + "/" + std::to_string(a.scale));
        if (a.sampleSize != b.sampleSize)
            return Refused(which + "sample size " + std::to_string(b.sampleSize) + ", the first segment's " +
                           std::to_string(a.sampleSize));
    }
    return Joinable();
}

}  // namespace qm::avi
