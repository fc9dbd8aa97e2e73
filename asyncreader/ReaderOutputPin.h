// The reader filter's one output pin, "Output": it offers the filter's loaded
// media type, connects only to a pin that pulls through IAsyncReader, and
// turns each sample's times into a byte range read by the filter's engine.
#pragma once

#include <atomic>

#include "platform/PlatformTypes.h"
#include "framework/PinBase.h"

namespace qm {

class AsyncIoEngine;
class AsyncReaderFilter;

class ReaderOutputPin : public IAsyncReader, public PinBase {
public:
    // Sample times carry byte offsets in these units.
    static constexpr LONGLONG UnitsPerByte = 10000000;

    ReaderOutputPin(HRESULT* result, AsyncReaderFilter* filter, AsyncIoEngine* engine, CriticalSection* lock);

    QM_DELEGATING_UNKNOWN
    // IID_IAsyncReader marks the connection attempt as one by a pulling pin.
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    HRESULT VerifyMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT VerifyPeer(IPin* candidate) override;
    HRESULT ReleaseConnection() override;
    HRESULT FinalizeConnection(IPin* receiver) override;
    HRESULT ProposeMediaType(LONG index, MediaTypeValue* type) override;

    // IPin: Connect goes through the filter's ConnectOutput.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // IAsyncReader
    HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                               IMemAllocator** actual) override;
    HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) override;
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override;

    // The generic connection of PinBase, for the filter's ConnectOutput.
    HRESULT ConnectAsPinBase(IPin* receiver, const AM_MEDIA_TYPE* type) { return PinBase::Connect(receiver, type); }
    IPin* AsPin() { return static_cast<IPin*>(this); }
    IAsyncReader* AsAsyncReader() { return static_cast<IAsyncReader*>(this); }

private:
    // The byte range a sample's times ask for, cut at the end of the stream
    // (the sample's stop time then says where). E_INVALIDARG for a range that
    // is negative or does not fit the sample's buffer.
    // runsPastEnd (may be null): whether the range asked for goes beyond the stream.
    HRESULT SampleRange(IMediaSample* sample, LONGLONG* position, LONG* length, BYTE** buffer,
                        bool* runsPastEnd = nullptr);
    HRESULT CreateOwnAllocator(IMemAllocator** out);

    AsyncReaderFilter* filter;  // owns this pin; no reference
    AsyncIoEngine* engine;
    // Set by the thread that asks for the reader, read by the one that connects.
    std::atomic<bool> readerQueried{false};
};

}  // namespace qm
