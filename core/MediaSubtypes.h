// The media subtypes a segment source can announce. The published ones come
// from the SDK headers and the strmiids library on Windows; natively they are
// defined once here with the same values, under the same names.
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

// Our own subtype for H.264 elementary streams; no published subtype uses it,
// so a parser must know this value to accept the stream.
extern const GUID MEDIASUBTYPE_H264_ES;

// The published name of a subtype above ("MEDIASUBTYPE_Avi", ...), or null
// for any other GUID.
const char* SubtypeName(const GUID& subtype);

}  // namespace qm
