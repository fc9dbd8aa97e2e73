// `quillmark cat`: writes the whole virtual file of a recording.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/OutputFile.h"
#include "tools/Recording.h"
#include "tools/ToolOptions.h"

namespace qm::tool {

// Writes the virtual file to options.output ("-": standard output); messages
// and progress go to err. The exit code.
// Skipped segments are warned of one line each; with strict, they (or a
// list cut at its 1000th entry) end the run with exit status 3 before
// anything is written. An existing file is replaced as options.overwrite says.
// names: one list or media file, or media files joined in the order given.
int RunCat(const std::vector<std::string>& names, const ToolOptions& options, std::FILE* err);

// True, having said why on err, when writing outPath would write over the
// list, a segment, or the file being read.
bool RefuseOverwrite(const std::string& name, const std::string& outPath, const Recording& recording, std::FILE* err);

// Says on err why a copy stopped, then what became of the output (its
// temporary file discarded, the old file kept); exit status 1.
int FailCopy(std::FILE* err, OutputFile& output, const std::string& why);

}  // namespace qm::tool
