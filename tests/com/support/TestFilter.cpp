/*
 * Implements the framework's filter and pin hooks so that a test can script them through public
 * fields. The connection and state hooks write to the pin's log before they answer, refusals
 * included, so the log shows the order of the framework's calls. The filter owns its pins and
 * shares one lock with them.
 */
#include "tests/com/support/TestFilter.h"

#include "tests/com/support/TestMediaTypes.h"

namespace qm::test {

GUID TestFilterClassId() { return TestGuid(0x51540000, 0x0004); }

TestPin::TestPin(TestFilter* filter, CriticalSection* lock, LPCWSTR pinName, PIN_DIRECTION pinDirection)
    : PinBase(filter, lock, pinName, pinDirection) {}

// Zero means no override, so a test cannot force version 0 itself.
LONG TestPin::TypeListVersion() { return typeVersionOverride != 0 ? typeVersionOverride : PinBase::TypeListVersion(); }

HRESULT TestPin::Activate() {
    log.push_back("Activate");
    return activateResult;
}

HRESULT TestPin::Deactivate() {
    log.push_back("Deactivate");
    return deactivateResult;
}

HRESULT TestPin::StartRunning(REFERENCE_TIME start) {
    log.push_back("StartRunning " + std::to_string(start));
    return startRunningResult;
}

HRESULT TestPin::VerifyMediaType(const AM_MEDIA_TYPE* type) {
    // A subtype that is not a test subtype is logged as number 0.
    uint32_t number = SubtypeNumber(type->subtype);
    log.push_back("Verify " + std::to_string(number));
    if (acceptAll) return S_OK;
    for (const TestTypeId& id : accepted)
        if (id.subtype == number && type->majortype == TestMajor(id.major)) return S_OK;
    return refusal;
}

HRESULT TestPin::RecordMediaType(const AM_MEDIA_TYPE* type) {
    log.push_back("Record " + std::to_string(SubtypeNumber(type->subtype)));
    return PinBase::RecordMediaType(type);
}

HRESULT TestPin::ReleaseConnection() {
    log.push_back("Release");
    return releaseResult;
}

HRESULT TestPin::FinalizeConnection(IPin*) {
    log.push_back("Finalize");
    // With finalizeFailsFor at 3, a connection of subtype 3 gets finalizeResult and one of subtype
    // 4 gets S_OK.
    if (finalizeFailsFor != 0 && SubtypeNumber(connectionType.subtype) != finalizeFailsFor) return S_OK;
    return finalizeResult;
}

HRESULT TestPin::ProposeMediaType(LONG index, MediaTypeValue* type) {
    if (index < 0 || index >= static_cast<LONG>(proposed.size())) return VFW_S_NO_MORE_ITEMS;
    FillTestType(*type, proposed[index].subtype, proposed[index].major);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// The base gets the address of lock before that member is constructed, so its constructor may
// store the pointer but not enter the lock.
TestFilter::TestFilter(IUnknown* outer) : FilterBase(outer, &lock, TestFilterClassId()) {}

TestFilter::~TestFilter() = default;

TestFilter* TestFilter::Create(ComPointer<IBaseFilter>& holder) {
    auto* filter = new TestFilter();
    filter->OwnQueryInterface(IID_IBaseFilter, holder.ReceiveVoid());
    return filter;
}

TestPin* TestFilter::AddPin(LPCWSTR name, PIN_DIRECTION direction) {
    // Each pin has its own allocation, so returned pointers stay valid when the vector grows.
    pins.push_back(std::make_unique<TestPin>(this, &lock, name, direction));
    return pins.back().get();
}

PinBase* TestFilter::PinAt(LONG index) {
    // PinCount still includes this index, so the framework meets a null pin inside the valid
    // range.
    if (index == nullPinAt) return nullptr;
    if (index < 0 || index >= static_cast<LONG>(pins.size())) return nullptr;
    return pins[index].get();
}

LONG TestFilter::PinListVersion() {
    return pinVersionOverride != 0 ? pinVersionOverride : FilterBase::PinListVersion();
}

}  // namespace qm::test
