// The number of references an object holds now, read without changing it.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm::test {

// AddRef and Release both answer the new count; the pair leaves it as it was.
inline ULONG ReferenceCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

}  // namespace qm::test
