// What a call on a file gave: its value, or the platform's cause it failed for.
#pragma once

#include "platform/Expected.h"
#include "platform/FileError.h"

namespace qm {

template <class T>
using FileResult = Expected<T, FileError>;

}  // namespace qm
