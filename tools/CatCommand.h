// `quillmark cat`: writes the whole virtual file of a recording.
#pragma once

#include <cstdio>
#include <string>

namespace qm::tool {

// Writes the virtual file to outPath ("-": standard output); messages and
// progress go to err. The exit code.
int RunCat(const std::string& name, const std::string& outPath, std::FILE* err);

}  // namespace qm::tool
