// The module's own GUIDs, for applications that create the filter or talk to
// its private interface. Each is defined here once (C++17 inline variables).
#pragma once

#include <guiddef.h>

namespace qm {

// The segment source filter's COM class, registered as "Quillmark".
// {F93DCAD3-4E87-4513-B3D1-84FCEBF488FF}
inline constexpr GUID CLSID_SegmentSourceFilter = {
    0xf93dcad3, 0x4e87, 0x4513, {0xb3, 0xd1, 0x84, 0xfc, 0xeb, 0xf4, 0x88, 0xff}};

// ISegmentListLoad (source/ISegmentListLoad.h), in-process only.
// {1BAA7816-D3D7-4974-8108-0485E26688AD}
inline constexpr GUID IID_ISegmentListLoad = {
    0x1baa7816, 0xd3d7, 0x4974, {0x81, 0x08, 0x04, 0x85, 0xe2, 0x66, 0x88, 0xad}};

// The filter's property page: the last load's entries as a table.
// {6ACF9A7A-E359-4A68-A3C4-E8F89D4887AA}
inline constexpr GUID CLSID_SegmentSourcePropertyPage = {
    0x6acf9a7a, 0xe359, 0x4a68, {0xa3, 0xc4, 0xe8, 0xf8, 0x9d, 0x48, 0x87, 0xaa}};

}  // namespace qm
