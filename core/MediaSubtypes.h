// The published media subtypes a segment source can announce. They come from
// the SDK headers and the strmiids library on Windows; natively they are
// defined once here with the same values, under the same names. Our own
// subtypes live with their stream kinds (core/StreamKinds.h).
#pragma once

#include "platform/PlatformTypes.h"

#ifdef _WIN32
#include <uuids.h>
#else
extern const GUID MEDIASUBTYPE_Avi;
extern const GUID MEDIASUBTYPE_MPEG2_PROGRAM;
extern const GUID MEDIASUBTYPE_MPEG1System;
extern const GUID MEDIASUBTYPE_MPEG2_VIDEO;
extern const GUID MEDIASUBTYPE_MPEG1Video;
extern const GUID MEDIASUBTYPE_MPEG1VideoCD;
extern const GUID MEDIASUBTYPE_MPEG2_TRANSPORT;
extern const GUID MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE;
#endif

namespace qm {

// The published name of a subtype a stream kind announces
// ("MEDIASUBTYPE_Avi", ...), or null for any other GUID.
const char* SubtypeName(const GUID& subtype);
// What people call the stream of a subtype ("MPEG-2 program stream"), or null.
const char* SubtypeWords(const GUID& subtype);

}  // namespace qm
