// The registration data a filter hands to the filter mapper. The mingw-w64
// headers carry the pin and type structures but not these names, so they are
// declared here with the published layout.
#pragma once

#include "platform/PlatformTypes.h"

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

typedef struct _AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER;
