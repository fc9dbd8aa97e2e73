#include "tools/JsonReport.h"

#include "tools/HresultText.h"

namespace qm::tool {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

std::string Number(int64_t v) { return std::to_string(v); }
// -1 stands for unknown in the report.
std::string NumberOrNull(int64_t v) { return v < 0 ? "null" : Number(v); }

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char escaped[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (const size_t n = Utf8Length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        }
    }
    return out + "\"";
}

void WriteJsonReport(const LoadReport& report, const char* subtypeName, std::FILE* out) {
    std::string j = "{";
    j += "\"list\":" + JsonString(report.listName);
    j += ",\"is_list\":" + std::string(report.isList ? "true" : "false");
    j += ",\"result\":" + JsonString(HresultText(report.result));
    j += ",\"list_problem\":" +
         (report.listProblem == ListProblem::None ? std::string("null") : JsonString(ListProblemText(report)));
    j += ",\"subtype\":" + (subtypeName ? JsonString(subtypeName) : std::string("null"));
    j += ",\"truncated\":" + std::string(report.truncated ? "true" : "false");
    j += ",\"entries_past_limit\":" + Number(report.entriesPastLimit);
    j += ",\"entries\":[";
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SegmentEntryReport& e = report.entries[i];
        if (i) j += ",";
        j += "{\"path\":" + JsonString(e.path);
        j += ",\"state\":" + JsonString(EntryStateText(e.state));
        j += ",\"reason\":" + JsonString(EntryReasonKey(e.reason));
        j += ",\"reason_text\":" + JsonString(EntryReasonText(e));
        j += ",\"cause\":" + (e.error.Failed() ? JsonString(FileCauseKey(e.error.cause)) : std::string("null"));
        j += ",\"code\":" + (e.error.Failed() ? Number(e.error.code) : std::string("null"));
        j += ",\"check\":" + (e.check == LayoutCheck::None ? std::string("null") : JsonString(LayoutCheckKey(e.check)));
        j += ",\"size\":" + NumberOrNull(e.size);
        j += ",\"start\":" + NumberOrNull(e.start);
        j += ",\"frames\":" + NumberOrNull(e.frames);
        j += ",\"index_chunks\":" + NumberOrNull(e.indexChunks);
        j += "}";
    }
    j += "]";
    j += ",\"accepted\":" + Number(report.AcceptedCount());
    j += ",\"skipped\":" + Number(report.SkippedCount());
    j += ",\"total_length\":" + Number(report.totalLength);
    const StreamFacts& s = report.stream;
    const bool rate = s.known && s.rateNumerator != 0 && s.rateDenominator != 0;
    char number[64];
    if (rate) {
        std::snprintf(number, sizeof number, "%.9g",
                      static_cast<double>(s.frameCount) * s.rateDenominator / s.rateNumerator);
        j += ",\"duration\":" + std::string(number);
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(s.rateNumerator) / s.rateDenominator);
        j += ",\"frame_rate\":" + std::string(number);
    } else {
        j += ",\"duration\":null,\"frame_rate\":null";
    }
    if (s.known) {
        j += ",\"frame_width\":" + Number(s.width) + ",\"frame_height\":" + Number(s.height);
        j += ",\"system\":" + JsonString(s.pal ? "PAL" : "NTSC");
        j += ",\"frame_count\":" + Number(s.frameCount) + ",\"index_chunk_count\":" + Number(s.indexChunks);
    } else {
        j += ",\"frame_width\":null,\"frame_height\":null,\"system\":null,\"frame_count\":null,"
             "\"index_chunk_count\":null";
    }
    j += "}\n";
    std::fputs(j.c_str(), out);
}

}  // namespace qm::tool
