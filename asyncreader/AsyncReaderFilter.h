// The base of a source filter that serves one byte stream through one
// ReaderOutputPin. A derived filter supplies the stream and sets the media
// type the pin offers.
//
// The engine reads the stream until this base is destroyed, which is after a
// derived filter's own members are gone. A derived filter whose stream is one
// of its members calls StopReading() first thing in its destructor; or it
// derives from the stream's owner before this base, so that the owner outlives it.
#pragma once

#include "platform/CriticalSection.h"
#include "core/AsyncIoEngine.h"
#include "core/ByteStream.h"
#include "framework/FilterBase.h"
#include "framework/MediaTypeValue.h"
#include "asyncreader/ReaderOutputPin.h"

namespace qm {

class AsyncReaderFilter : public FilterBase {
public:
    // stream: not owned; it may be built after this base, and is first used
    // by the first read.
    AsyncReaderFilter(IUnknown* outer, ByteStream* stream, HRESULT* result);
    ~AsyncReaderFilter() override;

    LONG PinCount() override { return 1; }
    PinBase* PinAt(LONG index) override;
    // Nothing to register through the filter's own IAMovieSetup.
    const AMOVIESETUP_FILTER* SetupData() override { return nullptr; }

    // Where the output pin's IPin::Connect goes; a derived filter may put a
    // step of its own in front of the generic connection.
    virtual HRESULT ConnectOutput(IPin* receiver, const AM_MEDIA_TYPE* type);

    // The loaded media type, replaced under the filter lock.
    HRESULT SetLoadedMediaType(const AM_MEDIA_TYPE& type);
    // With the filter lock held: what the pin offers and checks against.
    const MediaTypeValue& LoadedMediaType() const { return mediaType; }

    // Flushes the engine and waits for the read in progress; afterwards no
    // queued read reaches the stream, and new requests are refused.
    void StopReading();

    CriticalSection& FilterLock() { return filterLock; }
    AsyncIoEngine& Engine() { return engine; }
    ReaderOutputPin& OutputPin() { return outputPin; }

protected:
    CriticalSection filterLock;
    AsyncIoEngine engine;
    ReaderOutputPin outputPin;
    MediaTypeValue mediaType;
};

}  // namespace qm
