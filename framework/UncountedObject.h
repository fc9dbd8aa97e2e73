// A COM object whose references are not counted: it lives in a scope that
// outlasts every reference it hands out (a callback on the stack of the code
// that runs a graph or waits for a read), so AddRef and Release only answer.
// It answers for IUnknown and for the one interface it implements.
#pragma once

#include "platform/PlatformTypes.h"
#include "framework/SingleInterfaceObject.h"

namespace qm {

template <typename Interface, const IID& interfaceId>
class UncountedObject : public SingleInterfaceObject<Interface, interfaceId> {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

}  // namespace qm
