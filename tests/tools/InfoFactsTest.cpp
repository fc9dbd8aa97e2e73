// info renders one load report as text and as JSON: every fact of the report
// must reach both, alike, and an unknown one must be null in the JSON and
// absent from the text.
#include "tools/InfoFacts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "joiners/RiffReader.h"
#include "core/MediaSubtypes.h"

namespace qm::tool {
namespace {

using riff::Fourcc;

// What a writer put into a file.
template <typename Write>
std::string Written(Write write) {
    // The writers take a FILE*, so their output passes through a temporary file that is deleted at
    // fclose. When none can be made the result is empty text, which FlatJson::Parse refuses, so
    // ExpectRows cannot pass on missing output.
    std::FILE* file = std::tmpfile();
    if (!file) return "";
    write(file);
    // C requires a repositioning call between writing and reading the same stream; this one also
    // puts the reading at the first byte.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The text's "key: value" lines; a key may come more than once.
std::multimap<std::string, std::string> TextFacts(const std::string& text) {
    std::multimap<std::string, std::string> facts;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // Only the first separator splits: "segment-3-reason: not admitted: its streams differ"
        // has the key segment-3-reason and keeps the second colon in its value. A line with no
        // separator becomes a key with an empty value, since substr up to npos takes it whole.
        const size_t colon = line.find(": ");
        facts.emplace(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
        at = end + 1;
    }
    return facts;
}

// A JSON text flattened to each scalar's path ("entries.0.frames") and its
// literal as written; false when the text is not one well-formed value.
class FlatJson {
public:
    // Starts afresh on each call, so one object can parse several texts. Value consumes one value
    // from at on; anything but white space behind it makes the text malformed. After a false
    // result, Values may hold the scalars read up to that point.
    bool Parse(const std::string& json) {
        text = json;
        at = 0;
        values.clear();
        if (!Value("")) return false;
        Space();
        return at == text.size();
    }
    const std::map<std::string, std::string>& Values() const { return values; }

private:
    void Space() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r')) ++at;
    }
    // Reads a string at the cursor and hands it out as spelled, quotes and escapes included, which
    // is why rows write "\"list.dzl\"" for a string but "25" for a number.
    bool String(std::string* literal) {
        const size_t from = at;
        if (at >= text.size() || text[at] != '"') return false;
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            // JSON allows no raw control character in a string, so a path with an unescaped
            // newline fails the parse. The cast keeps bytes from 0x80 up from counting as negative
            // where char is signed.
            if (static_cast<unsigned char>(text[at]) < 0x20) return false;
            if (text[at] == '\\') ++at;
        }
        // No closing quote was found. A backslash as the last character carries at past the size,
        // which this test covers too.
        if (at >= text.size()) return false;
        ++at;
        *literal = text.substr(from, at - from);
        return true;
    }
    static std::string Join(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }
    // Descends recursively: a container passes each child a longer path, and a scalar is stored
    // under the path it was given. In {"entries":[{"frames":50}]} the calls get "", "entries",
    // "entries.0" and "entries.0.frames", and only the last stores something, 50.
    bool Value(const std::string& path) {
        Space();
        if (at >= text.size()) return false;
        const char c = text[at];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at;
            Space();
            // An empty container stores nothing, so a row that expects null for entries.2.streams
            // would fail on an empty array.
            if (at < text.size() && text[at] == close) return ++at, true;
            for (int i = 0;; ++i) {
                std::string key = std::to_string(i);
                if (c == '{') {
                    Space();
                    if (!String(&key)) return false;
                    key = key.substr(1, key.size() - 2);
                    Space();
                    if (at >= text.size() || text[at++] != ':') return false;
                }
                if (!Value(Join(path, key))) return false;
                Space();
                // After a comma another element has to follow: in [1,] the next Value meets the
                // bracket, finds no literal and fails.
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                return at < text.size() && text[at++] == close;
            }
        }
        std::string literal;
        if (c == '"') {
            if (!String(&literal)) return false;
        } else {
            const size_t from = at;
            // These characters make up numbers, true, false and null, so the run stops at the
            // comma, bracket or space behind the literal. The spelling is kept, and 25.0 would not
            // equal a row's 25.
            while (at < text.size() && std::string("0123456789+-.eEtruefalsn").find(text[at]) != std::string::npos)
                ++at;
            literal = text.substr(from, at - from);
            if (literal.empty()) return false;
        }
        // emplace does not replace an existing path, so a member written twice fails the whole
        // parse instead of hiding one of its values.
        return values.emplace(path, literal).second;
    }

    std::string text;
    size_t at = 0;
    std::map<std::string, std::string> values;
};

// One fact in both forms: the text line's key and value, the JSON path and
// literal. Null text: no such line; null JSON literal: no such member.
struct Row {
    const char* textKey;
    const char* text;
    const char* jsonPath;
    // The text "null" asks for a member that is there and holds JSON's null; a null pointer asks
    // for no member.
    const char* json;
};

class InfoFactsTest : public ::testing::Test {
protected:
    // Renders the report both ways and checks each row in each.
    void ExpectRows(const LoadReport& report, bool loaded, const std::vector<Row>& rows) {
        // The facts are gathered once and given to both writers, so a difference between the two
        // outputs comes from the writing. Only the text writer is also told whether the load
        // succeeded.
        const InfoFacts facts = GatherFacts("list.dzl", report);
        const auto text = TextFacts(Written([&](std::FILE* f) { WriteFactsText(facts, loaded, f); }));
        const std::string jsonText = Written([&](std::FILE* f) { WriteFactsJson(facts, f); });
        FlatJson json;
        ASSERT_TRUE(json.Parse(jsonText)) << jsonText;
        for (const Row& r : rows) {
            const auto line = text.find(r.textKey);
            if (!r.text) {
                EXPECT_EQ(text.end(), line) << "text line " << r.textKey << " should be absent";
            } else {
                bool found = false;
                for (auto [i, end] = text.equal_range(r.textKey); i != end; ++i) found = found || i->second == r.text;
                EXPECT_TRUE(found) << "text line " << r.textKey << ": " << r.text << " is missing";
            }
            const auto member = json.Values().find(r.jsonPath);
            if (!r.json) {
                EXPECT_EQ(json.Values().end(), member) << "JSON member " << r.jsonPath << " should be absent";
            } else if (member == json.Values().end()) {
                ADD_FAILURE() << "JSON member " << r.jsonPath << " is missing";
            } else {
                // The comparison is by characters, not by pointer, and the quotes count: a number
                // 1 and a string "1" are different results.
                EXPECT_EQ(r.json, member->second) << "JSON member " << r.jsonPath;
            }
        }
    }
};

// Fields not set here, such as frames, index and streams, keep their defaults, which
// UnknownFactsAreNullInJsonAndAbsentFromText relies on to stand for unknown.
SegmentEntryReport Accepted(const char* path, int64_t size, int64_t start) {
    SegmentEntryReport e;
    e.path = path;
    e.state = EntryState::Accepted;
    e.reason = EntryReason::Accepted;
    e.size = size;
    e.start = start;
    return e;
}

LoadReport Loaded(int64_t totalLength) {
    LoadReport report;
    report.loaded = true;
    report.result = S_OK;
    report.totalLength = totalLength;
    return report;
}

// A recording joined by the joiner of AVI segments of any layout, with a
// fact set of every kind the report holds, the fixed layout's included.
LoadReport FullReport() {
    LoadReport report = Loaded(123456);
    report.listName = "list.dzl";
    report.isList = true;
    report.subtype = MEDIASUBTYPE_Avi;
    StreamFacts& s = report.stream;
    // 75 is the first segment's 50 frames and the second's 25. At 25/1 frames a second they last 3
    // seconds, which matches the duration below in units of 100 ns: 30000000 / 10000000 = 3.
    s.frameCount = 75;
    s.duration = 30000000;
    s.indexChunks = 3;
    s.width = 720;
    s.height = 576;
    s.rateNumerator = 25;
    s.rateDenominator = 1;
    s.system = TvSystem::Pal;
    s.aviJoiner = AviJoinerUsed::AnyLayout;
    s.paddedFrameSize = 144000;
    s.indexRegion = 32768;
    s.dataStart = 65536;
    s.riffParts = 3;
    s.headerBytes = 9000;

    SegmentEntryReport first = Accepted("a.avi", 100000, 9000);
    first.frames = 50;
    first.indexChunks = 2;
    first.index = SegmentIndex::OpenDml;
    first.riffParts = 2;
    first.cutEntries = 1;
    // Each stream has its kind, a second code, a chunk count and a length. The audio stream's code
    // is zero, which the text shows as four dots, and its length differs from its chunk count, so
    // swapping the two would show.
    first.streams = {{Fourcc("vids"), Fourcc("dvsd"), 50, 50}, {Fourcc("auds"), 0, 50, 96000}};
    first.omissions = {{OmissionKind::IndexEntries, 1, "it names bytes past the file's end"}};

    // A raw newline from this name would split the text line in two and make the JSON invalid, so
    // the rows expect it escaped in both.
    SegmentEntryReport second = Accepted("b\nname.avi", 20000, 109000);
    second.frames = 25;
    second.index = SegmentIndex::Rebuilt;
    second.indexRebuilt = true;
    second.riffParts = 1;
    second.cutEntries = 0;
    second.streams = {{Fourcc("vids"), Fourcc("dvsd"), 25, 25}};

    // State, size and start keep their defaults in this entry and the next. The rows expect the
    // fourth to read as skipped with a null size, and the third to have null for its index,
    // streams and times.
    SegmentEntryReport third;
    third.path = "c.avi";
    third.reason = EntryReason::NotAdmitted;
    third.detail = "its streams differ from the first segment's";

    SegmentEntryReport fourth;
    fourth.path = "d.avi";
    fourth.reason = EntryReason::CannotOpen;
    // The text gives the cause in words, "access denied"; the code 13 is expected only in the
    // JSON, under system_error.
    fourth.error = FileError{FileCause::AccessDenied, 13};

    report.entries = {first, second, third, fourth};
    return report;
}

// Text numbers segments from 1 and JSON from 0, so segment-1 pairs with entries.0, while streams
// count from 0 in both. Times agree with the frames: 50 at 25 a second make the first segment 2
// seconds long.
TEST_F(InfoFactsTest, EveryFactOfTheReportReachesTextAndJsonAlike) {
    ExpectRows(FullReport(), true,
               {
                   {"source", "list.dzl", "source", "\"list.dzl\""},
                   {"version", nullptr, "version", "1"},
                   {"kind", "AVI", "kind", "\"AVI\""},
                   {"is-list", "yes", "is_list", "true"},
                   {"subtype", "MEDIASUBTYPE_Avi", "subtype", "\"MEDIASUBTYPE_Avi\""},
                   {"avi-joiner", "opendml", "avi_joiner", "\"opendml\""},
                   {"list-entries", "4", "list_entries", "4"},
                   // An accepted segment of any layout: its frames, index, parts, streams and omissions.
                   {"segment-1-frames", "50", "entries.0.frames", "50"},
                   {"segment-1-index-chunks", "2", "entries.0.index_chunks", "2"},
                   {"segment-1-start", "9000", "entries.0.start", "9000"},
                   {"segment-1-start-seconds", "0", "entries.0.start_seconds", "0"},
                   {"segment-1-index", "opendml", "entries.0.index", "\"opendml\""},
                   {"segment-1-riff-parts", "2", "entries.0.riff_parts", "2"},
                   {"segment-1-cut-entries", "1", "entries.0.cut_entries", "1"},
                   {"segment-1-stream-count", "2", "entries.0.stream_count", "2"},
                   {"segment-1-stream-0", "vids dvsd chunks 50 length 50", "entries.0.streams.0.kind", "\"vids\""},
                   {"segment-1-stream-1", "auds .... chunks 50 length 96000", "entries.0.streams.1.length", "96000"},
                   {"segment-1-duration", "2", "entries.0.duration", "2"},
                   {"segment-1-left-out", "1 index entry left out: it names bytes past the file's end",
                    "entries.0.left_out.0.count", "1"},
                   {"segment-1-index-rebuilt", "no", "entries.0.index_rebuilt", "false"},
                   // The second starts after the first's 50 frames at 25 a second.
                   {"segment-2-path", "b\\nname.avi", "entries.1.path", "\"b\\u000aname.avi\""},
                   {"segment-2-start-seconds", "2", "entries.1.start_seconds", "2"},
                   {"segment-2-index", "rebuilt from its movi list (it has no usable index)", "entries.1.index",
                    "\"rebuilt from its movi list (it has no usable index)\""},
                   {"segment-2-index-rebuilt", "yes", "entries.1.index_rebuilt", "true"},
                   {"segment-2-index-chunks", nullptr, "entries.1.index_chunks", "null"},
                   // Skipped ones: why, and no layout.
                   {"segment-3-reason", "not admitted: its streams differ from the first segment's",
                    "entries.2.reason_text", "\"not admitted: its streams differ from the first segment's\""},
                   {"segment-3-index", nullptr, "entries.2.index", "null"},
                   {"segment-3-stream-count", nullptr, "entries.2.stream_count", "null"},
                   {"segment-3-streams", nullptr, "entries.2.streams", "null"},
                   {"segment-3-duration", nullptr, "entries.2.duration", "null"},
                   {"segment-3-start-seconds", nullptr, "entries.2.start_seconds", "null"},
                   {"segment-4-state", "skipped", "entries.3.state", "\"skipped\""},
                   {"segment-4-size", nullptr, "entries.3.size", "null"},
                   {"segment-4-reason", "cannot be opened (access denied)", "entries.3.reason", "\"cannot-open\""},
                   {"segment-4-system-error", nullptr, "entries.3.system_error.code", "13"},
                   // The recording.
                   {"segments-accepted", "2", "segments_accepted", "2"},
                   {"segments-skipped", "2", "segments_skipped", "2"},
                   {"total-length", "123456", "total_length", "123456"},
                   {"duration", "3", "duration", "3"},
                   {"frame-rate", "25", "frame_rate", "25"},
                   {"frame-width", "720", "frame_width", "720"},
                   {"frame-height", "576", "frame_height", "576"},
                   {"system", "PAL", "system", "\"PAL\""},
                   {"frame-count", "75", "frame_count", "75"},
                   {"index-chunks", "3", "index_chunks", "3"},
                   {"padded-frame-size", "144000", "padded_frame_size", "144000"},
                   {"index-region", "32768", "index_region", "32768"},
                   {"data-start", "65536", "data_start", "65536"},
                   {"riff-parts", "3", "riff_parts", "3"},
                   {"header-bytes", "9000", "header_bytes", "9000"},
               });
}

// False and unknown are kept apart: is_list is expected as false, while index_rebuilt is expected
// as null because this entry reports no index at all.
TEST_F(InfoFactsTest, UnknownFactsAreNullInJsonAndAbsentFromText) {
    // An MPEG recording: no frame facts, no AVI joiner, no layout.
    LoadReport report = Loaded(4096);
    report.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
    // Its rate from the sequence header, but no frame count.
    report.stream.rateNumerator = 25;
    // A rate by itself is enough for frame-rate; the rows expect duration and start_seconds to
    // stay null without a frame count.
    report.stream.rateDenominator = 1;
    report.entries = {Accepted("take.mpg", 4096, 0)};
    ExpectRows(report, true,
               {
                   {"is-list", "no", "is_list", "false"},
                   {"subtype", "MEDIASUBTYPE_MPEG2_PROGRAM", "subtype", "\"MEDIASUBTYPE_MPEG2_PROGRAM\""},
                   {"kind", "MPEG-2 program stream", "kind", "\"MPEG-2 program stream\""},
                   {"avi-joiner", nullptr, "avi_joiner", "null"},
                   {"segment-1-frames", nullptr, "entries.0.frames", "null"},
                   {"segment-1-start-seconds", nullptr, "entries.0.start_seconds", "null"},
                   {"segment-1-index", nullptr, "entries.0.index", "null"},
                   {"segment-1-streams", nullptr, "entries.0.streams", "null"},
                   {"segment-1-size", "4096", "entries.0.size", "4096"},
                   {"segment-1-index-rebuilt", nullptr, "entries.0.index_rebuilt", "null"},
                   {"duration", nullptr, "duration", "null"},
                   {"frame-rate", "25", "frame_rate", "25"},
                   {"frame-count", nullptr, "frame_count", "null"},
                   {"system", nullptr, "system", "null"},
                   {"padded-frame-size", nullptr, "padded_frame_size", "null"},
                   {"riff-parts", nullptr, "riff_parts", "null"},
               });
}

}  // namespace
}  // namespace qm::tool
