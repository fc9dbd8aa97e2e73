// Media types as owned values, and the routines for task-memory AM_MEDIA_TYPEs.
#pragma once

#include "platform/PlatformTypes.h"
#include "platform/UniqueHandle.h"

namespace qm {

// Ownership of any AM_MEDIA_TYPE these produce: a format block of cbFormat
// bytes from the task allocator when cbFormat is not 0, one reference on pUnk
// when it is not null.

// Frees the format block and releases pUnk; the structure itself stays.
void ReleaseMediaTypeContents(AM_MEDIA_TYPE& type);
// Overwrites target (without releasing it) with a deep copy of source.
// E_OUTOFMEMORY (or E_POINTER for a source with cbFormat but no block) leaves
// target with no format block and no pUnk.
HRESULT DuplicateMediaType(AM_MEDIA_TYPE& target, const AM_MEDIA_TYPE& source);
// A deep copy in task memory, freed with DeleteTaskMediaType; null on failure.
AM_MEDIA_TYPE* NewTaskMediaType(const AM_MEDIA_TYPE& source);
// Frees a structure from NewTaskMediaType or an enumerator; null is ignored.
void DeleteTaskMediaType(AM_MEDIA_TYPE* type);
// Every byte zero, then fixed-size samples of size 1. Releases nothing.
void SetDefaultMediaType(AM_MEDIA_TYPE& type);
// The two comparisons of MediaTypeValue, for plain structures.
BOOL IsPartialMediaType(const AM_MEDIA_TYPE& type);
BOOL MediaTypeMatchesPattern(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern);

// An AM_MEDIA_TYPE that owns its format block and its pUnk reference.
class MediaTypeValue : public AM_MEDIA_TYPE {
public:
    MediaTypeValue() { SetDefaults(); }
    ~MediaTypeValue() { ReleaseMediaTypeContents(*this); }
    // Copies can fail, so they go through Assign; a move takes the contents
    // over and leaves the source at the defaults.
    MediaTypeValue(const MediaTypeValue&) = delete;
    MediaTypeValue& operator=(const MediaTypeValue&) = delete;
    MediaTypeValue(MediaTypeValue&& other) noexcept : AM_MEDIA_TYPE(other) { other.SetDefaults(); }

    // Every byte zero, then fixed-size samples of size 1. Releases nothing.
    void SetDefaults() { SetDefaultMediaType(*this); }
    // Replaces the contents with a copy of source; the failure of
    // DuplicateMediaType is returned.
    HRESULT Assign(const AM_MEDIA_TYPE& source);
    // No major type or no format type.
    BOOL IsPartial() const { return IsPartialMediaType(*this); }
    // GUID_NULL fields of the pattern stand for any value.
    BOOL MatchesPattern(const AM_MEDIA_TYPE& pattern) const { return MediaTypeMatchesPattern(*this, pattern); }
};

// Owns one AM_MEDIA_TYPE in task memory (as enumerators hand them out).
using TaskMediaTypePointer = UniqueHandle<AM_MEDIA_TYPE*, DeleteTaskMediaType>;

}  // namespace qm
