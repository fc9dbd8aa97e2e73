// `quillmark info --json`: the facts of a load as one JSON object.
#pragma once

#include <cstdio>
#include <string>

#include "joiners/LoadReport.h"

namespace qm::tool {

// The text as a JSON string literal, quotes included. Bytes that are not
// UTF-8 are taken as Latin-1 so that the output always parses.
std::string JsonString(const std::string& text);

// The report as one JSON object and a line end.
void WriteJsonReport(const LoadReport& report, const char* subtypeName, std::FILE* out);

}  // namespace qm::tool
