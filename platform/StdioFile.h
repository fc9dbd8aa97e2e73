// A stdio stream (fopen), closed with fclose at the end of scope. A writer
// that must know whether its last bytes reached the file closes it itself:
// std::fclose(file.Detach()).
#pragma once

#include <cstdio>

#include "platform/UniqueHandle.h"

namespace qm {

inline void CloseStdioFile(std::FILE* file) { std::fclose(file); }

using StdioFile = UniqueHandle<std::FILE*, CloseStdioFile>;

}  // namespace qm
