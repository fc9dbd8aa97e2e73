/*
 * Turns a media source into a list of sample fingerprints that two passes can be compared by.
 * OpenMediaSource resolves a URL to a source, and ReadAllSamples then drains that source through a
 * reader, hashing each sample into the caller's ReaderPass. The source is shut down when the
 * reading returns, even on failure, so another pass needs a newly opened one. Failures go through
 * Fail, which pairs the HRESULT with the name of the step.
 */
#include "tools/mfplayer/SourceReaderPass.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfreadwrite.h>

#include "framework/ComPointer.h"

namespace qm::mfplayer {

namespace {

// A runaway source must not keep the reader going for ever.
constexpr size_t kMaxSamples = 200000;

HRESULT Fail(HRESULT hr, const char* step, std::string* where) {
    if (where != nullptr) *where = step;
    return hr;
}

// A sample may be spread over several buffers. Merging them first makes the hash depend on the
// bytes alone, not on how they were split. The data pointer holds only between Lock and Unlock, so
// the hashing is done inside.
HRESULT HashSample(IMFSample* sample, SampleRecord* record) {
    ComPointer<IMFMediaBuffer> buffer;
    HRESULT hr = sample->ConvertToContiguousBuffer(buffer.Receive());
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    DWORD length = 0;
    hr = buffer->Lock(&data, nullptr, &length);
    if (FAILED(hr)) return hr;
    record->bytes = length;
    record->hash = HashBytes(data, length);
    buffer->Unlock();
    return S_OK;
}

}  // namespace

// The product wraps modulo 2^64. Passing an earlier result as hash continues it over further
// bytes, and a length of 0 returns hash unchanged.
uint64_t HashBytes(const BYTE* data, size_t length, uint64_t hash) {
    for (size_t i = 0; i < length; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
    return hash;
}

// On success the caller owns the reference that QueryInterface adds.
HRESULT OpenMediaSource(const std::wstring& url, IMFMediaSource** source, std::string* where) {
    *source = nullptr;
    ComPointer<IMFSourceResolver> resolver;
    HRESULT hr = MFCreateSourceResolver(resolver.Receive());
    if (FAILED(hr)) return Fail(hr, "MFCreateSourceResolver", where);
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPointer<IUnknown> object;
    hr = resolver->CreateObjectFromURL(url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &type, object.Receive());
    if (FAILED(hr)) return Fail(hr, "IMFSourceResolver::CreateObjectFromURL", where);
    hr = object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(source));
    return FAILED(hr) ? Fail(hr, "QueryInterface(IMFMediaSource)", where) : S_OK;
}

HRESULT ReadAllSamples(IMFMediaSource* source, LONGLONG startTime, ReaderPass* pass, std::string* where) {
    // Declared before the descriptor and the reader, so it is destroyed after them: both are
    // released before the source shuts down, on every return path.
    struct ShutDown {
        IMFMediaSource* source;
        ~ShutDown() { source->Shutdown(); }
    } shutDown{source};
    ComPointer<IMFPresentationDescriptor> descriptor;
    HRESULT hr = source->CreatePresentationDescriptor(descriptor.Receive());
    if (FAILED(hr)) return Fail(hr, "IMFMediaSource::CreatePresentationDescriptor", where);
    descriptor->GetUINT64(MF_PD_DURATION, &pass->duration);
    descriptor->GetStreamDescriptorCount(&pass->streams);

    ComPointer<IMFSourceReader> reader;
    hr = MFCreateSourceReaderFromMediaSource(source, nullptr, reader.Receive());
    if (FAILED(hr)) return Fail(hr, "MFCreateSourceReaderFromMediaSource", where);
    // The loop below waits for as many stream ends as the descriptor counts, so every stream has
    // to be selected; one left out would never report its end.
    hr = reader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, TRUE);
    if (FAILED(hr)) return Fail(hr, "IMFSourceReader::SetStreamSelection", where);
    // GUID_NULL means the position is in 100 ns units, passed as a VT_I8: 10000000 starts one
    // second in.
    if (startTime >= 0) {
        PROPVARIANT position;
        PropVariantInit(&position);
        position.vt = VT_I8;
        position.hVal.QuadPart = startTime;
        hr = reader->SetCurrentPosition(GUID_NULL, position);
        if (FAILED(hr)) return Fail(hr, "IMFSourceReader::SetCurrentPosition", where);
    }
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    DWORD ended = 0;
    while (ended < pass->streams && pass->samples.size() < kMaxSamples) {
        DWORD stream = 0, flags = 0;
        LONGLONG time = 0;
        ComPointer<IMFSample> sample;
        hr = reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &stream, &flags, &time, sample.Receive());
        if (FAILED(hr)) return Fail(hr, "IMFSourceReader::ReadSample", where);
        if (flags & MF_SOURCE_READERF_ERROR) return Fail(E_FAIL, "IMFSourceReader::ReadSample (stream error)", where);
        // A successful read can carry flags and no sample, as at the end of a stream. The end flag
        // is therefore tested outside this block: with two streams, the first end makes ended 1
        // and reading goes on until the second.
        if (sample) {
            SampleRecord record;
            record.stream = stream;
            record.time = time;
            hr = HashSample(sample.Get(), &record);
            if (FAILED(hr)) return Fail(hr, "IMFMediaBuffer::Lock", where);
            pass->samples.push_back(record);
        }
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM) ++ended;
    }
    QueryPerformanceCounter(&end);
    pass->seconds = static_cast<double>(end.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
    return S_OK;
}

}  // namespace qm::mfplayer
