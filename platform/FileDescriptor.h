// A POSIX file descriptor, closed with close(2); -1 (any negative value) is none.
#pragma once

#include <unistd.h>

#include "platform/UniqueHandle.h"

namespace qm {

inline void CloseFileDescriptor(int descriptor) { ::close(descriptor); }

using FileDescriptor = UniqueHandle<int, CloseFileDescriptor, NegativeIsNone>;

}  // namespace qm
