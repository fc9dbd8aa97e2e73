// Wall-clock seconds from the performance counter.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm::bench {

inline double Now() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace qm::bench
