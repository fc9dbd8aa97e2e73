#include "tools/InfoFacts.h"

#include "joiners/AnyLayoutAviSegment.h"
#include "core/MediaSubtypes.h"
#include "core/PrintableText.h"
#include "tools/HresultText.h"
#include "tools/JsonReport.h"
#include "tools/SystemErrorText.h"
#include "tools/Utf8Text.h"

namespace qm::tool {

namespace {

Fact Unknown(const char* key) { return {key, "null", "", true, false}; }
Fact JsonOnly(const char* key, std::string json) { return {key, std::move(json), "", false}; }
Fact Number(const char* key, int64_t value) { return {key, std::to_string(value), std::to_string(value)}; }
// -1 stands for unknown in the report.
Fact NumberOrNull(const char* key, int64_t value) { return value < 0 ? Unknown(key) : Number(key, value); }
Fact Words(const char* key, const std::string& value) { return {key, JsonString(value), value}; }
Fact WordsOrNull(const char* key, const char* value) { return value ? Words(key, value) : Unknown(key); }
Fact Flag(const char* key, bool value) { return {key, value ? "true" : "false", value ? "yes" : "no"}; }
Fact Seconds(const char* key, double value, bool known) {
    if (!known) return Unknown(key);
    char number[64];
    std::snprintf(number, sizeof number, "%.9g", value);
    return {key, number, number};
}
// 100 ns units in seconds; -1 is unknown.
Fact Duration(const char* key, int64_t units) { return Seconds(key, static_cast<double>(units) / 1e7, units >= 0); }

// A name as two facts: its display form, valid UTF-8, and beside it in the
// JSON, for a name that is not, a form that keeps every byte. The text
// shows the lossless form, so no two names print alike there either.
void AddName(std::vector<Fact>* facts, const char* key, const char* escapedKey, const std::string& name) {
    facts->push_back({key, JsonString(DisplayForm(name)), PrintableText(EscapedForm(name))});
    facts->push_back(JsonOnly(escapedKey, IsValidUtf8(name) ? "null" : JsonString(EscapedForm(name))));
}

// A system error code as the JSON gives it: the number, and the system's
// name and words for it; null for none.
std::string SystemErrorJson(const FileError& error) {
    if (!error.Failed() || error.code == 0) return "null";
    const SystemErrorNames names = SystemErrorOf(error.code);
    return "{\"code\":" + std::to_string(error.code) +
           ",\"name\":" + (names.name.empty() ? "null" : JsonString(names.name)) +
           ",\"text\":" + (names.words.empty() ? "null" : JsonString(names.words)) + "}";
}

// The system's error behind a failed load, where one is: the list's, a
// process limit's, or a single file's that did not open.
FileError LoadSystemError(const LoadReport& report) {
    if (SUCCEEDED(report.result)) return {};
    if (report.listProblem != ListProblem::None) return report.listError;
    for (const SegmentEntryReport& e : report.entries)
        if (e.error.IsProcessLimit()) return e.error;
    if (report.entries.size() == 1) return report.entries.front().error;
    return {};
}

// An array of JSON objects or texts, one per item.
template <typename Items, typename Item>
std::string JsonArray(const Items& items, Item item) {
    std::string all = "[";
    for (size_t i = 0; i < items.size(); ++i) all += (i ? "," : "") + item(items[i]);
    return all + "]";
}

// What an accepted AVI segment of any layout holds: its index, parts and
// streams. Null for other segments.
void AddAviLayout(std::vector<Fact>* facts, const SegmentEntryReport& e) {
    const char* index = e.state == EntryState::Accepted ? SegmentIndexText(e.index) : nullptr;
    if (!index) {
        for (const char* key : {"index", "riff_parts", "cut_entries", "stream_count", "streams"})
            facts->push_back(Unknown(key));
        return;
    }
    facts->push_back(Words("index", index));
    facts->push_back(Number("riff_parts", e.riffParts));
    facts->push_back(Number("cut_entries", e.cutEntries));
    facts->push_back(Number("stream_count", static_cast<int64_t>(e.streams.size())));
    Fact streams{"streams",
                 JsonArray(e.streams,
                           [](const StreamEntryReport& s) {
                               return "{\"kind\":" + JsonString(avi::FourccText(s.type)) +
                                      ",\"handler\":" + JsonString(avi::FourccText(s.handler)) +
                                      ",\"chunks\":" + std::to_string(s.chunks) +
                                      ",\"length\":" + std::to_string(s.length) + "}";
                           }),
                 ""};
    // The text names each stream on a line of its own, by its number in the file.
    for (size_t s = 0; s < e.streams.size(); ++s)
        streams.textItems.emplace_back("stream-" + std::to_string(s), StreamEntryText(e.streams[s]));
    facts->push_back(std::move(streams));
}

// What the join leaves out of an accepted segment: a line each in the
// text, one array in the JSON.
Fact LeftOut(const SegmentEntryReport& e) {
    Fact f{"left_out",
           JsonArray(e.omissions,
                     [](const Omission& o) {
                         return "{\"kind\":" + JsonString(OmissionKey(o.kind)) +
                                ",\"count\":" + std::to_string(o.count) + ",\"why\":" + JsonString(o.why) + "}";
                     }),
           ""};
    for (const Omission& o : e.omissions) f.textItems.emplace_back("left-out", OmissionText(o));
    return f;
}

const char* SystemWords(TvSystem system) {
    return system == TvSystem::Pal ? "PAL" : system == TvSystem::Ntsc ? "NTSC" : nullptr;
}

}  // namespace

InfoFacts GatherFacts(const std::string& name, const LoadReport& report) {
    const StreamFacts& s = report.stream;
    const bool rate = s.HasRate();
    const double secondsPerFrame = rate ? static_cast<double>(s.rateDenominator) / s.rateNumerator : 0.0;

    InfoFacts facts;
    facts.head.push_back(JsonOnly("version", std::to_string(kInfoJsonVersion)));
    AddName(&facts.head, "source", "source_escaped", name);
    facts.head.push_back(Flag("is_list", report.isList));
    facts.head.push_back(JsonOnly("result", JsonString(HresultText(report.result))));
    facts.head.push_back(JsonOnly("system_error", SystemErrorJson(LoadSystemError(report))));
    facts.head.push_back(report.listProblem == ListProblem::None ? Unknown("list_problem")
                                                                 : Words("list_problem", ListProblemText(report)));
    facts.head.push_back(WordsOrNull("kind", SubtypeWords(report.subtype)));
    facts.head.push_back(WordsOrNull("subtype", SubtypeName(report.subtype)));
    facts.head.push_back(WordsOrNull("avi_joiner", AviJoinerKey(s.aviJoiner)));
    facts.head.push_back(Flag("truncated", report.truncated));
    facts.head.push_back(Number("entries_past_limit", report.entriesPastLimit));
    facts.head.push_back(Number("list_entries", static_cast<int64_t>(report.entries.size())));

    int64_t framesBefore = 0;
    bool framesKnown = rate;
    for (const SegmentEntryReport& e : report.entries) {
        std::vector<Fact> f;
        const bool accepted = e.state == EntryState::Accepted;
        AddName(&f, "path", "path_escaped", e.path);
        f.push_back(Words("state", EntryStateText(e.state)));
        // The key in the JSON, the words in the text; the JSON has the words too.
        f.push_back({"reason", JsonString(EntryReasonKey(e.reason)), EntryReasonText(e)});
        f.push_back(JsonOnly("reason_text", JsonString(EntryReasonText(e))));
        f.push_back(JsonOnly("cause", e.error.Failed() ? JsonString(FileCauseKey(e.error.cause)) : "null"));
        f.push_back(JsonOnly("system_error", SystemErrorJson(e.error)));
        f.push_back(JsonOnly("check", e.check == LayoutCheck::None ? "null" : JsonString(LayoutCheckKey(e.check))));
        f.push_back(NumberOrNull("size", e.size));
        f.push_back(NumberOrNull("file_size", e.fileSize));
        f.push_back(NumberOrNull("start", e.start));
        f.push_back(
            // Where the frames of this one and of all before it are known.
            Seconds("start_seconds", static_cast<double>(framesBefore) * secondsPerFrame,
                    accepted && framesKnown && e.frames >= 0));
        f.push_back(NumberOrNull("frames", e.frames));
        f.push_back(Duration("duration", accepted ? FramesDuration(e.frames, s.rateNumerator, s.rateDenominator) : -1));
        f.push_back(NumberOrNull("index_chunks", e.indexChunks));
        AddAviLayout(&f, e);
        // Only an AVI segment has an index to rebuild.
        f.push_back(accepted && s.aviJoiner != AviJoinerUsed::None ? Flag("index_rebuilt", e.indexRebuilt)
                                                                   : Unknown("index_rebuilt"));
        f.push_back(accepted && s.aviJoiner != AviJoinerUsed::None ? Flag("being_written", e.beingWritten)
                                                                   : Unknown("being_written"));
        f.push_back(LeftOut(e));
        if (accepted) {
            if (e.frames < 0)
                framesKnown = false;
            else
                framesBefore += e.frames;
        }
        facts.segments.push_back(std::move(f));
    }

    facts.tail.push_back(Number("segments_accepted", report.AcceptedCount()));
    facts.tail.push_back(Number("segments_skipped", report.SkippedCount()));
    facts.tail.push_back(Number("total_length", report.totalLength));
    facts.tail.push_back(Duration("duration", s.duration));
    facts.tail.push_back(Seconds("frame_rate", rate ? 1.0 / secondsPerFrame : 0.0, rate));
    facts.tail.push_back(s.width ? Number("frame_width", s.width) : Unknown("frame_width"));
    facts.tail.push_back(s.height ? Number("frame_height", s.height) : Unknown("frame_height"));
    facts.tail.push_back(WordsOrNull("system", SystemWords(s.system)));
    facts.tail.push_back(NumberOrNull("frame_count", s.frameCount));
    facts.tail.push_back(NumberOrNull("index_chunks", s.indexChunks));
    // The joined file's layout, where its joiner makes one of its own.
    facts.tail.push_back(NumberOrNull("padded_frame_size", s.paddedFrameSize));
    facts.tail.push_back(NumberOrNull("index_region", s.indexRegion));
    facts.tail.push_back(NumberOrNull("data_start", s.dataStart));
    facts.tail.push_back(NumberOrNull("riff_parts", s.riffParts));
    facts.tail.push_back(NumberOrNull("header_bytes", s.headerBytes));
    return facts;
}

void WriteFactsText(const InfoFacts& facts, bool loaded, std::FILE* out) {
    auto write = [out](const std::string& prefix, const std::vector<Fact>& list) {
        for (const Fact& f : list) {
            if (!f.inText || !f.known) continue;
            if (!f.textItems.empty() || f.json.front() == '[') {
                for (const auto& [key, text] : f.textItems)
                    std::fprintf(out, "%s%s: %s\n", prefix.c_str(), key.c_str(), text.c_str());
                continue;
            }
            std::string key = f.key;
            for (char& c : key)
                if (c == '_') c = '-';
            std::fprintf(out, "%s%s: %s\n", prefix.c_str(), key.c_str(), f.text.c_str());
        }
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
        for (const Fact& f : list) j += (j.empty() ? "" : ",") + JsonString(f.key) + ":" + f.json;
        return j;
    };
    std::string j = "{" + members(facts.head) + ",\"entries\":[";
    for (size_t i = 0; i < facts.segments.size(); ++i) j += (i ? ",{" : "{") + members(facts.segments[i]) + "}";
    j += "]," + members(facts.tail) + "}\n";
    std::fputs(j.c_str(), out);
}

}  // namespace qm::tool
