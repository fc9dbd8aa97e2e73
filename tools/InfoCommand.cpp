#include "tools/InfoCommand.h"

#include <string>
#include <vector>

#include "joiners/AviSegmentJoiner.h"
#include "tools/JsonReport.h"
#include "joiners/OpenDmlSegmentJoiner.h"
#include "tools/Recording.h"

namespace qm::tool {

namespace {

// Entries may hold CR LF or other control bytes; shown escaped, every fact
// stays on its own line.
std::string Printable(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else shown += static_cast<char>(c);
    }
    return shown;
}

struct Placement {
    bool accepted = false;
    int joinerIndex = -1;
    int64_t size = 0;
    int64_t start = 0;
};

void PrintAviSegment(std::FILE* out, const std::string& key, const AviSegmentJoiner& avi, int joinerIndex) {
    uint32_t frames = 0, chunks = 0;
    if (!avi.SegmentDetails(joinerIndex, &frames, &chunks)) return;
    std::fprintf(out, "%s-frames: %u\n", key.c_str(), frames);
    std::fprintf(out, "%s-index-chunks: %u\n", key.c_str(), chunks);
}

void PrintAviTotals(std::FILE* out, const AviSegmentJoiner& avi) {
    std::fprintf(out, "frame-total: %u\n", avi.FrameTotal());
    std::fprintf(out, "padded-frame-size: %u\n", avi.PaddedFrameSize());
    std::fprintf(out, "index-chunks: %u\n", avi.ChunkCount());
    std::fprintf(out, "index-region: %u\n", avi.IndexBytes());
    std::fprintf(out, "data-start: %s\n", std::to_string(avi.DataStart()).c_str());
}

const char* IndexName(avi::IndexKind kind) {
    return kind == avi::IndexKind::OpenDml ? "opendml" : kind == avi::IndexKind::Idx1 ? "idx1"
           : kind == avi::IndexKind::Rebuilt ? "rebuilt from its movi list (it has no usable index)" : "none";
}

// Per stream: its type and handler, the chunks it has in the segment and
// the length they make (frames, or samples of fixed size).
void PrintAnyAviSegment(std::FILE* out, const std::string& key, const OpenDmlSegmentJoiner& avi, int joinerIndex) {
    const OpenDmlSegmentJoiner::SegmentDetails* d = avi.Details(joinerIndex);
    if (!d) return;
    std::fprintf(out, "%s-index: %s\n", key.c_str(), IndexName(d->index));
    std::fprintf(out, "%s-riff-parts: %u\n", key.c_str(), d->parts);
    std::fprintf(out, "%s-cut-entries: %u\n", key.c_str(), d->cutEntries);
    std::fprintf(out, "%s-streams: %zu\n", key.c_str(), d->streams.size());
    for (size_t s = 0; s < d->streams.size(); ++s) {
        const OpenDmlSegmentJoiner::StreamDetails& sd = d->streams[s];
        std::fprintf(out, "%s-stream-%zu: %s %s chunks %u length %s\n", key.c_str(), s, avi::FourccText(sd.type).c_str(),
                     avi::FourccText(sd.handler).c_str(), sd.chunks, std::to_string(sd.duration).c_str());
    }
}

}  // namespace

int RunInfo(const std::string& name, std::FILE* out, std::FILE* err, const InfoOptions& options) {
    Recording recording;
    const HRESULT hr = recording.Load(name);
    if (options.json) WriteJsonReport(recording.report, recording.subtypeName, out);
    if (FAILED(recording.listResult) || !recording.subtypeName) {
        std::fflush(out);
        std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
        return 1;
    }
    const bool incomplete = WarnSkipped(recording, err) > 0;
    if (options.json) {
        if (FAILED(hr)) {
            std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
            return 1;
        }
        return options.strict && incomplete ? kIncompleteExit : 0;
    }

    std::vector<Placement> placements(recording.list.size());
    int accepted = 0;
    const SegmentJoiner* joiner = recording.source.Joiner();
    // Only the AVI joiner lays out frames and index chunks worth showing.
    const auto* avi = dynamic_cast<const AviSegmentJoiner*>(joiner);
    const auto* anyAvi = dynamic_cast<const OpenDmlSegmentJoiner*>(joiner);
    if (joiner && SUCCEEDED(hr)) {
        accepted = joiner->SegmentCount();
        for (int i = 0; i < accepted; ++i) {
            int listIndex = -1;
            Placement p;
            if (!joiner->SegmentInfo(i, &listIndex, &p.size, &p.start)) continue;
            if (listIndex < 0 || static_cast<size_t>(listIndex) >= placements.size()) continue;
            p.accepted = true;
            p.joinerIndex = i;
            placements[listIndex] = p;
        }
    }

    std::fprintf(out, "source: %s\n", Printable(name).c_str());
    std::fprintf(out, "subtype: %s\n", recording.subtypeName);
    if (avi) std::fprintf(out, "avi-joiner: fixed-layout\n");
    if (anyAvi) std::fprintf(out, "avi-joiner: opendml\n");
    std::fprintf(out, "list-entries: %s\n", std::to_string(recording.list.size()).c_str());
    for (size_t i = 0; i < recording.list.size(); ++i) {
        const Placement& p = placements[i];
        const std::string key = "segment-" + std::to_string(i + 1);
        std::fprintf(out, "%s-path: %s\n", key.c_str(), Printable(recording.list[i]).c_str());
        std::fprintf(out, "%s-state: %s\n", key.c_str(), p.accepted ? "accepted" : "skipped");
        if (i < recording.report.entries.size())
            std::fprintf(out, "%s-reason: %s\n", key.c_str(), EntryReasonText(recording.report.entries[i]).c_str());
        if (!p.accepted) continue;
        std::fprintf(out, "%s-size: %s\n", key.c_str(), std::to_string(p.size).c_str());
        std::fprintf(out, "%s-start: %s\n", key.c_str(), std::to_string(p.start).c_str());
        if (avi) PrintAviSegment(out, key, *avi, p.joinerIndex);
        if (anyAvi) PrintAnyAviSegment(out, key, *anyAvi, p.joinerIndex);
        for (const Omission& o : i < recording.report.entries.size() ? recording.report.entries[i].omissions
                                                                       : std::vector<Omission>{})
            std::fprintf(out, "%s-left-out: %s\n", key.c_str(), OmissionText(o).c_str());
    }
    std::fprintf(out, "segments-accepted: %d\n", accepted);
    if (FAILED(hr)) {
        std::fflush(out);
        std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
        return 1;
    }
    if (avi) PrintAviTotals(out, *avi);
    if (anyAvi) {
        std::fprintf(out, "riff-parts: %u\n", anyAvi->PartCount());
        std::fprintf(out, "header-bytes: %s\n", std::to_string(anyAvi->HeaderBytes()).c_str());
    }
    std::fprintf(out, "total-length: %s\n", std::to_string(recording.source.Stream().Size(nullptr)).c_str());
    if (options.strict && incomplete) {
        std::fprintf(err, "quillmark: --strict: segments were skipped or the list was cut\n");
        return kIncompleteExit;
    }
    return 0;
}

}  // namespace qm::tool
