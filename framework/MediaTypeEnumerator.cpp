/*
 * Walks the media types of a pin by asking it for the type at a cursor position, so no list is
 * stored here. The pin's list version is remembered at creation and at Reset; once it differs,
 * Next, Skip and Clone refuse until Reset takes a new snapshot.
 */
#include "framework/MediaTypeEnumerator.h"

#include <climits>
#include <new>

#include "framework/MediaTypeValue.h"
#include "framework/PinBase.h"
#include "framework/TaskMemory.h"

namespace qm {

MediaTypeEnumerator::MediaTypeEnumerator(PinBase* pin, const MediaTypeEnumerator* copy)
    : sourcePin(ComPointer<PinBase>::Share(pin)) {
    if (copy != nullptr) {
        cursor = copy->cursor;
        versionSnapshot = copy->versionSnapshot;
    } else {
        cursor = 0;
        versionSnapshot = sourcePin->TypeListVersion();
    }
}

MediaTypeEnumerator::~MediaTypeEnumerator() = default;

bool MediaTypeEnumerator::InSync() const { return sourcePin->TypeListVersion() == versionSnapshot; }

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (types == nullptr) return E_POINTER;
    // No automatic resynchronisation: the caller resets.
    if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    // Without a fetched counter the caller could not tell how many of several slots were filled,
    // so null is accepted only for a count of at most 1.
    if (fetched != nullptr)
        *fetched = 0;
    else if (count > 1)
        return E_INVALIDARG;

    ULONG done = 0;
    while (count > 0) {
        MediaTypeValue proposed;
        HRESULT hr = sourcePin->ProposeMediaType(cursor, &proposed);
        if (cursor < LONG_MAX) ++cursor;
        if (hr != S_OK) break;
        AM_MEDIA_TYPE* slot = TaskMemory<AM_MEDIA_TYPE>::Allocate();
        types[done] = slot;
        if (slot == nullptr) break;
        // The structure takes over the format block and the pUnk reference.
        *slot = proposed;
        // Ownership has moved to the slot. Without clearing these fields, the destructor of
        // proposed would free the block and release pUnk at the end of this pass.
        proposed.pUnk = nullptr;
        proposed.cbFormat = 0;
        proposed.pbFormat = nullptr;
        ++done;
        --count;
    }
    if (fetched != nullptr) *fetched = done;
    // count has been lowered by one for each type delivered. Asking for 5 from a pin with 3 leaves
    // 2, so the result is S_FALSE with 3 fetched.
    return count == 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Skip(ULONG count) {
    if (count == 0) return S_OK;
    if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    // Added in 64 bits, since a ULONG count can exceed what a LONG holds; the cursor then stops at
    // LONG_MAX.
    LONGLONG moved = static_cast<LONGLONG>(cursor) + count;
    cursor = moved > LONG_MAX ? LONG_MAX : static_cast<LONG>(moved);
    // Probes the last position skipped. With 3 types and the cursor at 0, Skip(3) asks for index 2
    // and succeeds, while Skip(4) asks for index 3 and gives S_FALSE.
    MediaTypeValue probe;
    return sourcePin->ProposeMediaType(cursor - 1, &probe) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Reset() {
    cursor = 0;
    versionSnapshot = sourcePin->TypeListVersion();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Clone(IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    *out = new (std::nothrow) MediaTypeEnumerator(sourcePin.Get(), this);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qm
