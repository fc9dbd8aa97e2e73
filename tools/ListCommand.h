// `quillmark list`: writes a segment list for a recording's files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qm::tool {

// Writes the list outPath (".dzl" or ".mzl") naming the files in natural
// order, relative to the list's folder, leaving out with a warning on err
// each file the source would not join with the others. With a series file,
// the files are those of its series instead. The exit code.
int RunList(std::vector<std::string> files, const std::string& seriesFile, const std::string& outPath,
            std::FILE* out, std::FILE* err);

// The command line after "list": -o LIST, then FILE... or --series FILE.
// The exit code; 2 for a malformed command line.
int RunListCommand(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace qm::tool
