#include "tools/InfoFacts.h"

#include "core/MediaSubtypes.h"
#include "core/PrintableText.h"
#include "tools/HresultText.h"
#include "tools/JsonReport.h"
#include "tools/Utf8Text.h"

namespace qm::tool {

namespace {

Fact Number(const char* jsonKey, const char* textKey, int64_t value) {
    return {jsonKey, textKey, std::to_string(value), std::to_string(value)};
}
// -1 stands for unknown in the report.
Fact NumberOrNull(const char* jsonKey, const char* textKey, int64_t value) {
    return value < 0 ? Fact{jsonKey, textKey, "null", "", false} : Number(jsonKey, textKey, value);
}
Fact Words(const char* jsonKey, const char* textKey, const std::string& value) {
    return {jsonKey, textKey, JsonString(value), value};
}
Fact WordsOrNull(const char* jsonKey, const char* textKey, const char* value) {
    return value ? Words(jsonKey, textKey, value) : Fact{jsonKey, textKey, "null", "", false};
}
Fact Flag(const char* jsonKey, const char* textKey, bool value) {
    return {jsonKey, textKey, value ? "true" : "false", value ? "yes" : "no"};
}
Fact Seconds(const char* jsonKey, const char* textKey, double value, bool known) {
    if (!known) return {jsonKey, textKey, "null", "", false};
    char number[64];
    std::snprintf(number, sizeof number, "%.9g", value);
    return {jsonKey, textKey, number, number};
}

// A name as two facts: a display form that is valid UTF-8, and beside it in
// the JSON, for a name that is not, a form that keeps every byte. The text
// shows the lossless form, so no two names print alike there either.
void AddName(std::vector<Fact>* facts, const char* jsonKey, const char* escapedKey, const char* textKey,
             const std::string& name) {
    const bool valid = IsValidUtf8(name);
    facts->push_back({jsonKey, nullptr, JsonString(DisplayForm(name)), ""});
    facts->push_back(
        {escapedKey, textKey, valid ? "null" : JsonString(EscapedForm(name)), PrintableText(EscapedForm(name))});
}

// Per stream of an AVI segment of any layout: its type and handler, the
// chunks it has in the segment and the length they make.
void AddAnyAviSegment(std::vector<Fact>* facts, const SegmentEntryReport& e) {
    const char* index = SegmentIndexText(e.index);
    if (!index) return;
    facts->push_back(Words("index", "index", index));
    facts->push_back(Number("riff_parts", "riff-parts", e.riffParts));
    facts->push_back(Number("cut_entries", "cut-entries", e.cutEntries));
    facts->push_back(Number("stream_count", "streams", static_cast<int64_t>(e.streams.size())));
    std::string all = "[";
    for (size_t s = 0; s < e.streams.size(); ++s) {
        const std::string line = StreamEntryText(e.streams[s]);
        all += (s ? "," : "") + JsonString(line);
        // The text names each stream on a line of its own.
        static const char* const kStreamKeys[] = {"stream-0", "stream-1", "stream-2", "stream-3",
                                                  "stream-4", "stream-5", "stream-6", "stream-7"};
        if (s < sizeof kStreamKeys / sizeof kStreamKeys[0]) facts->push_back({nullptr, kStreamKeys[s], "", line});
    }
    facts->push_back({"streams", nullptr, all + "]", ""});
}

}  // namespace

InfoFacts GatherFacts(const std::string& name, const LoadReport& report) {
    const StreamFacts& s = report.stream;
    const bool rate = s.known && s.rateNumerator != 0 && s.rateDenominator != 0;
    const double secondsPerFrame = rate ? static_cast<double>(s.rateDenominator) / s.rateNumerator : 0.0;

    InfoFacts facts;
    AddName(&facts.head, "list", "list_escaped", "source", name);
    facts.head.push_back(Flag("is_list", "is-list", report.isList));
    facts.head.push_back({"result", nullptr, JsonString(HresultText(report.result)), ""});
    facts.head.push_back(report.listProblem == ListProblem::None
                             ? Fact{"list_problem", "list-problem", "null", "", false}
                             : Words("list_problem", "list-problem", ListProblemText(report)));
    facts.head.push_back(WordsOrNull("subtype", "subtype", SubtypeName(report.subtype)));
    facts.head.push_back(WordsOrNull("avi_joiner", "avi-joiner", AviJoinerKey(s.aviJoiner)));
    facts.head.push_back(Flag("truncated", "truncated", report.truncated));
    facts.head.push_back(Number("entries_past_limit", "entries-past-limit", report.entriesPastLimit));
    facts.head.push_back(Number("list_entries", "list-entries", static_cast<int64_t>(report.entries.size())));

    int64_t framesBefore = 0;
    bool framesKnown = rate;
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SegmentEntryReport& e = report.entries[i];
        std::vector<Fact> f;
        AddName(&f, "path", "path_escaped", "path", e.path);
        f.push_back(Words("state", "state", EntryStateText(e.state)));
        f.push_back({"reason", nullptr, JsonString(EntryReasonKey(e.reason)), ""});
        f.push_back(Words("reason_text", "reason", EntryReasonText(e)));
        f.push_back({"cause", nullptr, e.error.Failed() ? JsonString(FileCauseKey(e.error.cause)) : "null", "", false});
        f.push_back({"code", nullptr, e.error.Failed() ? std::to_string(e.error.code) : "null", "", false});
        f.push_back(
            {"check", nullptr, e.check == LayoutCheck::None ? "null" : JsonString(LayoutCheckKey(e.check)), ""});
        f.push_back(NumberOrNull("size", "size", e.size));
        f.push_back(NumberOrNull("start", "start", e.start));
        const bool accepted = e.state == EntryState::Accepted;
        f.push_back(Seconds("start_seconds", "start-seconds", static_cast<double>(framesBefore) * secondsPerFrame,
                            accepted && framesKnown));
        f.push_back(NumberOrNull("frames", "frames", e.frames));
        f.push_back(NumberOrNull("index_chunks", "index-chunks", e.indexChunks));
        if (accepted) AddAnyAviSegment(&f, e);
        f.push_back(Flag("index_rebuilt", "index-rebuilt", e.indexRebuilt));
        // What the join leaves out of an accepted segment: a line each in the
        // text, one array in the JSON.
        std::string leftOut = "[";
        for (size_t o = 0; o < e.omissions.size(); ++o) {
            const Omission& omission = e.omissions[o];
            leftOut += std::string(o ? "," : "") + "{\"kind\":" + JsonString(OmissionKey(omission.kind)) +
                       ",\"count\":" + std::to_string(omission.count) + ",\"why\":" + JsonString(omission.why) + "}";
            f.push_back({nullptr, "left-out", "", OmissionText(omission)});
        }
        f.push_back({"left_out", nullptr, leftOut + "]", ""});
        if (accepted) {
            if (e.frames < 0)
                framesKnown = false;
            else
                framesBefore += e.frames;
        }
        facts.segments.push_back(std::move(f));
    }

    facts.tail.push_back(Number("accepted", "segments-accepted", report.AcceptedCount()));
    facts.tail.push_back(Number("skipped", "segments-skipped", report.SkippedCount()));
    facts.tail.push_back(Number("total_length", "total-length", report.totalLength));
    facts.tail.push_back(Seconds("duration", "duration", static_cast<double>(s.frameCount) * secondsPerFrame, rate));
    facts.tail.push_back(Seconds("frame_rate", "frame-rate", rate ? 1.0 / secondsPerFrame : 0.0, rate));
    facts.tail.push_back(s.known ? Number("frame_width", "frame-width", s.width)
                                 : Fact{"frame_width", "frame-width", "null", "", false});
    facts.tail.push_back(s.known ? Number("frame_height", "frame-height", s.height)
                                 : Fact{"frame_height", "frame-height", "null", "", false});
    facts.tail.push_back(WordsOrNull("system", "system", s.known ? (s.pal ? "PAL" : "NTSC") : nullptr));
    facts.tail.push_back(s.known ? Number("frame_count", "frame-total", s.frameCount)
                                 : Fact{"frame_count", "frame-total", "null", "", false});
    facts.tail.push_back(s.known ? Number("index_chunk_count", "index-chunks", s.indexChunks)
                                 : Fact{"index_chunk_count", "index-chunks", "null", "", false});
    // The joined file's layout, where its joiner makes one of its own.
    if (s.paddedFrameSize >= 0) {
        facts.tail.push_back(Number("padded_frame_size", "padded-frame-size", s.paddedFrameSize));
        facts.tail.push_back(Number("index_region", "index-region", s.indexRegion));
        facts.tail.push_back(Number("data_start", "data-start", s.dataStart));
    }
    if (s.riffParts >= 0) {
        facts.tail.push_back(Number("riff_parts", "riff-parts", s.riffParts));
        facts.tail.push_back(Number("header_bytes", "header-bytes", s.headerBytes));
    }
    return facts;
}

void WriteFactsText(const InfoFacts& facts, bool loaded, std::FILE* out) {
    auto write = [out](const std::string& prefix, const std::vector<Fact>& list) {
        for (const Fact& f : list)
            if (f.textKey && f.known) std::fprintf(out, "%s%s: %s\n", prefix.c_str(), f.textKey, f.text.c_str());
    };
    write("", facts.head);
    for (size_t i = 0; i < facts.segments.size(); ++i)
        write("segment-" + std::to_string(i + 1) + "-", facts.segments[i]);
    if (!loaded) {
        // The totals of a load that failed say nothing: only how many were taken.
        write("", {facts.tail.front()});
        return;
    }
    write("", facts.tail);
}

void WriteFactsJson(const InfoFacts& facts, std::FILE* out) {
    auto members = [](const std::vector<Fact>& list) {
        std::string j;
        for (const Fact& f : list) {
            if (!f.jsonKey) continue;
            if (!j.empty()) j += ",";
            j += JsonString(f.jsonKey) + ":" + f.json;
        }
        return j;
    };
    std::string j = "{" + members(facts.head) + ",\"entries\":[";
    for (size_t i = 0; i < facts.segments.size(); ++i) j += (i ? ",{" : "{") + members(facts.segments[i]) + "}";
    j += "]," + members(facts.tail) + "}\n";
    std::fputs(j.c_str(), out);
}

}  // namespace qm::tool
