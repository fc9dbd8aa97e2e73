// A reader filter over a steerable in-memory stream, and a downstream pin
// that pulls (asks for IAsyncReader while it receives the connection).
#pragma once

#include <memory>

#include "framework/ComPointer.h"
#include "asyncreader/AsyncReaderFilter.h"
#include "tests/com/support/TestFilter.h"
#include "tests/support/ScriptedByteStream.h"

namespace qm::test {

// The stream is a base before the filter, so it outlives the engine.
struct ScriptedStreamHolder {
    explicit ScriptedStreamHolder(int64_t size) : stream(size) {}
    ScriptedByteStream stream;
};

class TestReaderFilter : public ScriptedStreamHolder, public AsyncReaderFilter {
public:
    explicit TestReaderFilter(int64_t size)
        : ScriptedStreamHolder(size), AsyncReaderFilter(nullptr, &stream, nullptr) {}

    // Makes a filter of size bytes and takes its first reference.
    static TestReaderFilter* Create(int64_t size, ComPointer<IBaseFilter>& holder) {
        auto* filter = new TestReaderFilter(size);
        filter->OwnQueryInterface(IID_IBaseFilter, holder.ReceiveVoid());
        return filter;
    }

    void SetState(FILTER_STATE newState) { state = newState; }
};

class PullingPin : public TestPin {
public:
    PullingPin(TestFilter* filter, CriticalSection* lock) : TestPin(filter, lock, L"In", PINDIR_INPUT) {
        acceptAll = true;
    }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
        ComPointer<IAsyncReader> reader;
        if (connector != nullptr) connector->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid());
        return TestPin::ReceiveConnection(connector, type);
    }
};

// A downstream filter with one input pin, pulling or not.
inline TestPin* AddInputPin(TestFilter* filter, bool pulling) {
    if (!pulling) {
        TestPin* pin = filter->AddPin(L"In", PINDIR_INPUT);
        pin->acceptAll = true;
        return pin;
    }
    filter->pins.push_back(std::make_unique<PullingPin>(filter, &filter->lock));
    return filter->pins.back().get();
}

}  // namespace qm::test
