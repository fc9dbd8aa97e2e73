#include "asyncreader/AsyncReaderFilter.h"

#include <uuids.h>

namespace qm {

AsyncReaderFilter::AsyncReaderFilter(IUnknown* outer, ByteStream* stream, HRESULT* result)
    // Every filter on this base reports the platform's asynchronous file
    // source as its class, whatever class it was created under.
    : FilterBase(outer, &filterLock, CLSID_AsyncReader),
      engine(*stream),
      outputPin(result, this, &engine, &filterLock) {}

AsyncReaderFilter::~AsyncReaderFilter() = default;

PinBase* AsyncReaderFilter::PinAt(LONG index) { return index == 0 ? &outputPin : nullptr; }

HRESULT AsyncReaderFilter::ConnectOutput(IPin* receiver, const AM_MEDIA_TYPE* type) {
    return outputPin.ConnectAsPinBase(receiver, type);
}

HRESULT AsyncReaderFilter::SetLoadedMediaType(const AM_MEDIA_TYPE& type) {
    ScopedLock hold(filterLock);
    return mediaType.Assign(type);
}

void AsyncReaderFilter::StopReading() { engine.BeginFlush(); }

}  // namespace qm
