// `quillmark list`: writes a segment list for a recording's files.
#pragma once

#include <cstdio>
#include <string>

#include "tools/ToolOptions.h"

namespace qm::tool {

// Whether name may be the list written: ".dzl" or ".mzl" in any case, or "-".
bool IsListOutputName(const std::string& name);

// Writes the list options.output (".dzl" or ".mzl"; "-" prints it to
// standard output) naming the files given as operands (or those of
// options.series' series) in natural order, each by a name that leads from
// the list's folder to that very file, leaving out with a warning on err
// each file the source would not join with the others. The exit code.
int RunList(const ToolOptions& options, std::FILE* out, std::FILE* err);

}  // namespace qm::tool
