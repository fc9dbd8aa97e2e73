// The facts `quillmark info` shows of a load, gathered once and rendered
// either as "key: value" lines or as one JSON object, so that the two can
// never say different things.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "joiners/LoadReport.h"

namespace qm::tool {

struct Fact {
    const char* jsonKey;  // null: shown in the text only
    const char* textKey;  // null: in the JSON only (result codes, stable keys)
    std::string json;     // the JSON value: a literal, "null" when unknown
    std::string text;     // the text value
    bool known = true;    // false: null in the JSON, left out of the text
};

struct InfoFacts {
    std::vector<Fact> head;                   // before the segments
    std::vector<std::vector<Fact>> segments;  // one set per list entry
    std::vector<Fact> tail;                   // after them: totals and the stream
};

// Everything the load found out, from its report alone; name is the name given.
InfoFacts GatherFacts(const std::string& name, const LoadReport& report);

// "source: ...", "segment-1-path: ...", one per line; a failed load shows
// its segments but not the totals.
void WriteFactsText(const InfoFacts& facts, bool loaded, std::FILE* out);
// The same facts as one JSON object and a line end.
void WriteFactsJson(const InfoFacts& facts, std::FILE* out);

}  // namespace qm::tool
