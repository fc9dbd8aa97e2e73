/*
 * Turns error codes into message endings. FailureCodeText and EntryWhyText both word a stored file
 * error through SystemErrorText, and outside Windows they add it only when its code is not zero.
 */
#include "tools/SystemErrorText.h"

#include <cerrno>
#include <cstring>

#include "tools/HresultText.h"

namespace qm::tool {

std::string SystemErrorText(uint32_t code) {
#ifdef _WIN32
    return "system error " + std::to_string(code);
#else
    const int value = static_cast<int>(code);
    std::string words = std::strerror(value);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // A code without a symbolic name gives null here, and the words then stand alone.
    if (const char* name = strerrorname_np(value)) return std::string(name) + " (" + words + ")";
#endif
    return words;
#endif
}

std::string FailureCodeText(HRESULT hr, const FileError& error) {
#ifdef _WIN32
    (void)error;
    return ": " + HresultText(hr);
#else
    if (error.Failed() && error.code != 0) return ": " + SystemErrorText(error.code);
    // Running out of memory may leave no file error behind, so ENOMEM supplies the words.
    if (hr == E_OUTOFMEMORY) return ": " + SystemErrorText(ENOMEM);
    return "";
#endif
}

std::string EntryWhyText(const SegmentEntryReport& entry) {
    std::string why = EntryReasonText(entry);
#ifndef _WIN32
    if (entry.error.Failed() && entry.error.code != 0) why += ": " + SystemErrorText(entry.error.code);
#endif
    return why;
}

}  // namespace qm::tool
