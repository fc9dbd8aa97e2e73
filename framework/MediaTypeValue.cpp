/*
 * Copies, frees and compares AM_MEDIA_TYPE structures, which carry a separately allocated format
 * block and a counted pUnk. DuplicateMediaType and ReleaseMediaTypeContents are the matching pair
 * on which the task-memory functions and MediaTypeValue are built. A copy overwrites its target
 * without freeing it, so a target that owns anything must be released first, as Assign does.
 */
#include "framework/MediaTypeValue.h"

#include <cstring>

#include "framework/TaskMemory.h"

namespace qm {

// The closing function of MediaTypeValue and TaskMediaTypePointer: a plain
// AM_MEDIA_TYPE is the COM boundary's own structure and cannot hold owners.
void ReleaseMediaTypeContents(AM_MEDIA_TYPE& type) {
    // cbFormat decides ownership: with a size of 0, pbFormat is neither freed nor cleared.
    if (type.cbFormat != 0) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

HRESULT DuplicateMediaType(AM_MEDIA_TYPE& target, const AM_MEDIA_TYPE& source) {
    target = source;
    if (source.cbFormat != 0) {
        // A peer's type that claims a block it does not have: nothing to copy.
        if (source.pbFormat == nullptr) {
            target.cbFormat = 0;
            // The plain copy above brought in the source's pUnk without a reference. It is cleared
            // so that a later release of target does not give back a reference it never had.
            target.pUnk = nullptr;
            return E_POINTER;
        }
        target.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
        if (target.pbFormat == nullptr) {
            target.cbFormat = 0;
            target.pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target.pbFormat, source.pbFormat, source.cbFormat);
    }
    // Done last, so the failure paths above have no reference to undo.
    if (target.pUnk != nullptr) target.pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* NewTaskMediaType(const AM_MEDIA_TYPE& source) {
    TaskMemory<AM_MEDIA_TYPE> block(TaskMemory<AM_MEDIA_TYPE>::Allocate());
    if (block.Get() == nullptr) return nullptr;
    // On failure the holder frees the structure itself; DuplicateMediaType has left nothing inside
    // it to free.
    if (FAILED(DuplicateMediaType(*block.Get(), source))) return nullptr;
    return block.Detach();
}

void DeleteTaskMediaType(AM_MEDIA_TYPE* type) {
    TaskMemory<AM_MEDIA_TYPE> block(type);
    // Contents go first; the holder then frees the structure when it leaves scope.
    if (block) ReleaseMediaTypeContents(*block.Get());
}

void SetDefaultMediaType(AM_MEDIA_TYPE& type) {
    std::memset(&type, 0, sizeof type);
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = 1;
}

HRESULT MediaTypeValue::Assign(const AM_MEDIA_TYPE& source) {
    // Releasing first would destroy the source when a value is assigned to itself.
    if (&source == static_cast<const AM_MEDIA_TYPE*>(this)) return S_OK;
    ReleaseMediaTypeContents(*this);
    return DuplicateMediaType(*this, source);
}

BOOL IsPartialMediaType(const AM_MEDIA_TYPE& type) {
    return type.majortype == GUID_NULL || type.formattype == GUID_NULL;
}

BOOL MediaTypeMatchesPattern(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern) {
    if (pattern.majortype != GUID_NULL && pattern.majortype != type.majortype) return FALSE;
    if (pattern.subtype != GUID_NULL && pattern.subtype != type.subtype) return FALSE;
    // The format block counts only when the pattern names a format type. A pattern with just a
    // major type matches every type of that major type, whatever its block holds.
    if (pattern.formattype != GUID_NULL) {
        if (pattern.formattype != type.formattype) return FALSE;
        if (pattern.cbFormat != type.cbFormat) return FALSE;
        if (type.cbFormat != 0) {
            // With a block missing on either side, the two match only if both are missing.
            if (type.pbFormat == nullptr || pattern.pbFormat == nullptr) return type.pbFormat == pattern.pbFormat;
            if (std::memcmp(pattern.pbFormat, type.pbFormat, type.cbFormat) != 0) return FALSE;
        }
    }
    return TRUE;
}

}  // namespace qm
// Adding a field or a virtual function to MediaTypeValue would break this equality.
static_assert(sizeof(qm::MediaTypeValue) == sizeof(AM_MEDIA_TYPE), "a MediaTypeValue is an AM_MEDIA_TYPE");
