/*
 * Formats GUIDs through StringFromGUID2, whose output is plain ASCII, so the narrowing loses
 * nothing.
 */
#include "server/GuidText.h"

#include <objbase.h>

namespace qm {

std::wstring GuidText(const GUID& guid) {
    // 38 characters and the terminator; with less room the call returns 0.
    wchar_t text[39] = {};
    int length = StringFromGUID2(guid, text, 39);
    return length > 0 ? std::wstring(text) : std::wstring();
}

std::string NarrowGuidText(const GUID& guid) {
    std::wstring wide = GuidText(guid);
    return std::string(wide.begin(), wide.end());
}

}  // namespace qm
