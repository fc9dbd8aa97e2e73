// What every program here that builds a filter graph by hand needs: objects
// made in-process, the next free pin of a filter, and the class ids of the
// runtime's filters that no header declares.
#pragma once

#include <dshow.h>

#include "platform/PlatformTypes.h"
#include "framework/ComPointer.h"

// In the platform's GUID library, though its headers do not declare them.
EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace qm::graph {

// {F9D8D64E-A144-47DC-8EE0-F53498372C29}: the runtime's parser of
// MEDIATYPE_Stream that decodes whatever it can.
extern const CLSID CLSID_DecodingStreamParser;

template <typename Interface>
HRESULT CreateObject(REFCLSID classId, REFIID id, ComPointer<Interface>* out) {
    return CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, id, out->ReceiveVoid());
}

// The first pin of the filter in the given direction that is not connected yet.
ComPointer<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION wanted);

}  // namespace qm::graph
