// A filter and pins built on the framework for tests: the pins accept a
// chosen set of types, propose a list, log their hooks and fail any hook on
// demand; the filter holds any number of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CriticalSection.h"
#include "framework/ComPointer.h"
#include "framework/FilterBase.h"
#include "framework/PinBase.h"

namespace qm::test {

class TestFilter;

// A test type: subtype number and major type number (see TestMediaTypes.h).
struct TestTypeId {
    TestTypeId(uint32_t subtypeNumber, uint32_t majorNumber = 1) : subtype(subtypeNumber), major(majorNumber) {}
    uint32_t subtype;
    uint32_t major;
};

// {51540000-0004-4d51-...}
GUID TestFilterClassId();

class TestPin : public PinBase {
public:
    TestPin(TestFilter* filter, CriticalSection* lock, LPCWSTR name, PIN_DIRECTION direction);

    // The types ProposeMediaType yields, in order.
    std::vector<TestTypeId> proposed;
    // The types VerifyMediaType accepts; every type when acceptAll.
    std::vector<TestTypeId> accepted;
    bool acceptAll = false;
    // What VerifyMediaType answers for a type it does not accept.
    HRESULT refusal = S_FALSE;
    // What each hook answers (S_OK: the framework's own behaviour).
    HRESULT activateResult = S_OK;
    HRESULT deactivateResult = S_OK;
    HRESULT startRunningResult = S_OK;
    HRESULT finalizeResult = S_OK;
    HRESULT releaseResult = S_OK;
    // Finalize answers finalizeResult only for this subtype number (0: all).
    uint32_t finalizeFailsFor = 0;
    // A TypeListVersion other than the framework's.
    LONG typeVersionOverride = 0;

    // Every hook call, e.g. "Verify 3", "Record 3", "Finalize", "Release",
    // "Activate", "Deactivate", "StartRunning 5".
    std::vector<std::string> log;
    void ClearLog() { log.clear(); }

    LONG TypeListVersion() override;
    HRESULT Activate() override;
    HRESULT Deactivate() override;
    HRESULT StartRunning(REFERENCE_TIME start) override;
    HRESULT VerifyMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT RecordMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT ReleaseConnection() override;
    HRESULT FinalizeConnection(IPin* receiver) override;
    HRESULT ProposeMediaType(LONG index, MediaTypeValue* type) override;

    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }

    IPin* AsPin() { return this; }
};

class TestFilter : public FilterBase {
public:
    explicit TestFilter(IUnknown* outer = nullptr);
    ~TestFilter() override;

    // Makes a filter and takes its first reference.
    static TestFilter* Create(ComPointer<IBaseFilter>& holder);

    TestPin* AddPin(LPCWSTR name, PIN_DIRECTION direction);

    LONG PinCount() override { return static_cast<LONG>(pins.size()); }
    PinBase* PinAt(LONG index) override;
    const AMOVIESETUP_FILTER* SetupData() override { return setup; }
    LONG PinListVersion() override;

    void SetState(FILTER_STATE newState) { state = newState; }

    CriticalSection lock;
    std::vector<std::unique_ptr<TestPin>> pins;
    const AMOVIESETUP_FILTER* setup = nullptr;
    // A PinListVersion other than the framework's.
    LONG pinVersionOverride = 0;
    // PinAt yields null for this index (-1: never).
    LONG nullPinAt = -1;
};

}  // namespace qm::test
