#include "platform/DebugLog.h"

#include <windows.h>

#include <new>

#include "platform/WidePath.h"

namespace qm {

void DebugLog(const std::string& utf8) noexcept {
    try {
        std::wstring wide;
        if (!WideOfUtf8(utf8, &wide)) wide.assign(utf8.begin(), utf8.end());
        wide += L'\n';
        OutputDebugStringW(wide.c_str());
    } catch (const std::bad_alloc&) {
        // A line the log cannot take is not worth a failure of the read it tells.
    }
}

}  // namespace qm
