/*
 * Turns a setting, from the Windows registry or from text, into a file count held within
 * SegmentOpener's bounds, with its default standing in where there is no usable setting.
 */
#include "core/FilesInFlight.h"

#include <algorithm>
#include <cstdlib>

#include "platform/PlatformTypes.h"
#include "joiners/SegmentOpener.h"

namespace qm {

namespace {

int Clamped(long n) {
    return static_cast<int>(std::clamp<long>(n, SegmentOpener::kMinFilesInFlight, SegmentOpener::kMostFilesInFlight));
}

#ifdef _WIN32
// The registry value, or 0 when there is none.
long RegistrySetting() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        DWORD value = 0, size = sizeof value, type = 0;
        // A stored 0 counts as absent, so the next root is tried; the cap keeps a large DWORD from
        // turning negative in Windows' 32-bit long.
        if (RegGetValueW(root, L"Software\\Quillmark", L"FilesInFlight", RRF_RT_REG_DWORD, &type, &value, &size) ==
                ERROR_SUCCESS &&
            value != 0)
            return static_cast<long>(std::min<DWORD>(value, 0x7fffffff));
    }
    return 0;
}
#endif

}  // namespace

int FilesInFlightFromText(const char* text) {
    if (text == nullptr || *text == '\0') return SegmentOpener::kDefaultFilesInFlight;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Trailing characters reject the whole text: "8x" gives the default, while "-5" parses and is
    // clamped up.
    if (end == text || *end != '\0') return SegmentOpener::kDefaultFilesInFlight;
    return Clamped(n);
}

int ConfiguredFilesInFlight() {
#ifdef _WIN32
    if (const long n = RegistrySetting()) return Clamped(n);
#endif
    return SegmentOpener::kDefaultFilesInFlight;
}

}  // namespace qm
