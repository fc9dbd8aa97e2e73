/*
 * Walks a filter's pins by index, using a snapshot of the pin count and list version to notice
 * changes. Next starts over after a change and relies on returnedPins to avoid repeats, while Skip
 * and Clone refuse until Next or Reset has taken a new snapshot.
 */
#include "framework/PinEnumerator.h"

#include <new>

#include "framework/FilterBase.h"
#include "framework/PinBase.h"

namespace qm {

PinEnumerator::PinEnumerator(FilterBase* filter, const PinEnumerator* copy)
    : sourceFilter(ComPointer<FilterBase>::Share(filter)) {
    if (copy != nullptr) {
        cursor = copy->cursor;
        pinCountSnapshot = copy->pinCountSnapshot;
        versionSnapshot = copy->versionSnapshot;
        // A clone short of memory may hand out a pin again; nothing worse.
        returnedPins.AppendAll(copy->returnedPins);
    } else {
        Synchronise();
    }
}

PinEnumerator::~PinEnumerator() = default;

void PinEnumerator::Synchronise() {
    cursor = 0;
    // The version is read before the count: a change between the two leaves an old version behind,
    // which the next comparison notices. The other order could pair an old count with the new
    // version.
    versionSnapshot = sourceFilter->PinListVersion();
    pinCountSnapshot = sourceFilter->PinCount();
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (pins == nullptr) return E_POINTER;
    if (fetched != nullptr)
        *fetched = 0;
    else if (count > 1)
        return E_INVALIDARG;

    // The pins handed out stay remembered, so none is handed out twice.
    if (sourceFilter->PinListVersion() != versionSnapshot) Synchronise();

    LONG remaining = pinCountSnapshot - cursor;
    if (remaining < 0) remaining = 0;
    // With 5 pins, cursor 4 and count 3, wanted is 1 and the call ends in S_FALSE with one pin. A
    // count of 0 also gives S_FALSE.
    ULONG wanted = count < static_cast<ULONG>(remaining) ? count : static_cast<ULONG>(remaining);
    if (wanted == 0) return S_FALSE;

    ULONG done = 0;
    while (wanted > 0 && cursor < pinCountSnapshot) {
        PinBase* pin = sourceFilter->PinAt(cursor);
        ++cursor;
        if (pin == nullptr) {
            // The list changed under us: give back what this call placed.
            for (ULONG i = 0; i < done; ++i) {
                ComPointer<IPin> givenBack(pins[i]);  // takes the reference placed
                pins[i] = nullptr;
            }
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        // Passing over a pin does not lower wanted. If A and B were handed out and the list
        // becomes A, B, C, asking for one pin walks past both and gives C. The list stores PinBase
        // addresses, from which the IPin pointer may differ.
        if (returnedPins.Find(pin) != nullptr) continue;
        IPin* handed = pin;
        handed->AddRef();
        pins[done] = handed;
        returnedPins.Append(pin);  // a failure only risks handing it out again
        ++done;
        --wanted;
    }
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count) {
    if (sourceFilter->PinListVersion() != versionSnapshot) return VFW_E_ENUM_OUT_OF_SYNC;
    // The cursor never passes the snapshot, so this cannot go negative. With 5 pins and cursor 3,
    // Skip(3) finds 2 left and moves nothing.
    ULONG left = static_cast<ULONG>(pinCountSnapshot - cursor);
    if (count > left) return S_FALSE;
    cursor += static_cast<LONG>(count);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset() {
    Synchronise();
    // Unlike the restart in Next, an explicit reset makes every pin available again.
    returnedPins.Clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // A copied cursor and count would describe the old list.
    if (sourceFilter->PinListVersion() != versionSnapshot) return VFW_E_ENUM_OUT_OF_SYNC;
    *out = new (std::nothrow) PinEnumerator(sourceFilter.Get(), this);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qm
