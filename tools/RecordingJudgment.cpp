#include "tools/RecordingJudgment.h"

#include <map>

namespace qm::tool {

namespace {

struct LookAlike {
    StreamKind recording, piece;
};

// Program, system and VideoCD streams and transport streams carry their
// video in packets: a cut just before a video packet's start code, or a
// sequence header or an H.264 start code inside its payload, begins as
// elementary video; a VideoCD file cut at a pack in a sector begins as a
// system stream. Elementary streams and AVI have no such pieces.
// clang-format off
constexpr LookAlike kLookAlikes[] = {
    {StreamKind::Mpeg2Program, StreamKind::Mpeg2Video},
    {StreamKind::Mpeg2Program, StreamKind::Mpeg1Video},
    {StreamKind::Mpeg2Program, StreamKind::H264Elementary},
    {StreamKind::Mpeg1System, StreamKind::Mpeg1Video},
    {StreamKind::Mpeg1System, StreamKind::Mpeg2Video},
    {StreamKind::Mpeg1VideoCd, StreamKind::Mpeg1System},  // its sectors hold a system stream's packs
    {StreamKind::Mpeg1VideoCd, StreamKind::Mpeg1Video},
    {StreamKind::Mpeg1VideoCd, StreamKind::Mpeg2Video},
    {StreamKind::Mpeg2Transport, StreamKind::Mpeg2Video},
    {StreamKind::Mpeg2Transport, StreamKind::Mpeg1Video},
    {StreamKind::Mpeg2Transport, StreamKind::H264Elementary},
    {StreamKind::Mpeg2TransportStride, StreamKind::Mpeg2Video},
    {StreamKind::Mpeg2TransportStride, StreamKind::Mpeg1Video},
    {StreamKind::Mpeg2TransportStride, StreamKind::H264Elementary},
};
// clang-format on

bool BeginsAsStream(const ProbedFile& f) { return !f.empty && f.found && f.opens; }

}  // namespace

bool PieceCanLookLike(StreamKind recording, StreamKind piece) {
    for (const LookAlike& l : kLookAlikes)
        if (l.recording == recording && l.piece == piece) return true;
    return false;
}

Judgment JudgeRecording(const std::vector<ProbedFile>& files) {
    Judgment judgment;
    std::vector<bool> present(kStreamKindCount, false);
    for (const ProbedFile& f : files)
        if (BeginsAsStream(f)) present[static_cast<size_t>(f.kind)] = true;

    // Per kind: the files that count for it, and the first of them given.
    std::map<size_t, std::pair<size_t, size_t>> counts;
    for (const ProbedFile& f : files) {
        if (!BeginsAsStream(f)) continue;
        bool piece = false;
        for (size_t k = 0; k < kStreamKindCount; ++k)
            piece = piece || (present[k] && PieceCanLookLike(static_cast<StreamKind>(k), f.kind));
        if (piece) continue;
        auto [at, added] = counts.emplace(static_cast<size_t>(f.kind), std::make_pair(size_t{0}, f.given));
        at->second.first += 1;
        if (f.given < at->second.second) at->second.second = f.given;
    }
    for (const auto& [kind, count] : counts) {
        if (judgment.decided) {
            const auto& best = counts.at(static_cast<size_t>(judgment.kind));
            if (count.first < best.first || (count.first == best.first && count.second > best.second)) continue;
        }
        judgment.decided = true;
        judgment.kind = static_cast<StreamKind>(kind);
    }

    const bool byBytes = judgment.decided && FactsOf(judgment.kind).joiner == JoinerKind::Bytes;
    bool begun = false;  // a file of the recording's kind came before
    for (const ProbedFile& f : files) {
        Verdict v;
        if (f.empty) {
            v = Verdict::Empty;
        } else if (judgment.decided && BeginsAsStream(f) && f.kind == judgment.kind) {
            v = Verdict::Segment;
            begun = true;
        } else if (!byBytes) {
            v = BeginsAsStream(f) ? Verdict::OtherKind : Verdict::NoStream;
        } else if (BeginsAsStream(f) && (!begun || !PieceCanLookLike(judgment.kind, f.kind))) {
            // Before the recording's first file it is no piece of it.
            v = Verdict::OtherKind;
        } else if (!begun) {
            v = Verdict::BeforeFirst;
        } else {
            v = BeginsAsStream(f) ? Verdict::Faked : Verdict::Continuation;
        }
        judgment.verdicts.push_back(v);
    }
    return judgment;
}

}  // namespace qm::tool
