// The facts `quillmark info` shows of a load, gathered once and rendered
// either as "key: value" lines or as one JSON object, so that the two can
// never say different things. Each fact has one key: the JSON's, and with
// '-' for '_' the text's (an entry's with "segment-N-" before it).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "joiners/LoadReport.h"

namespace qm::tool {

// The version of the JSON's keys and their meanings; it grows when a key is
// renamed, removed or means something else, not when one is added.
constexpr int kInfoJsonVersion = 1;

struct Fact {
    Fact(const char* name, std::string jsonValue, std::string textValue, bool shown = true, bool isKnown = true)
        : key(name), json(std::move(jsonValue)), text(std::move(textValue)), inText(shown), known(isKnown) {}

    const char* key;
    std::string json;    // the JSON value: a literal, "null" when unknown
    std::string text;    // the text value
    bool inText = true;  // false: in the JSON only (result codes, stable keys)
    bool known = true;   // false: null in the JSON, left out of the text
    // An array shown in the text as one line per item, under textItems' keys.
    std::vector<std::pair<std::string, std::string>> textItems;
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
