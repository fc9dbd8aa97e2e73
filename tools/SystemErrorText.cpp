/*
 * Turns system error numbers into message text, with the platform's way of doing so chosen at
 * compile time. SystemErrorText gives one string, which FailureCodeText and EntryWhyText append to
 * messages, while SystemErrorOf keeps name and words apart.
 */
#include "tools/SystemErrorText.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "platform/LocalMemory.h"
#include "platform/WidePath.h"
#endif

#include "tools/HresultText.h"

namespace qm::tool {

std::string SystemErrorText(uint32_t code) {
#ifdef _WIN32
    return "system error " + std::to_string(code);
#else
    const int value = static_cast<int>(code);
    // Copied into a string at once, because a later strerror call may overwrite the text it
    // returned.
    std::string words = std::strerror(value);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // strerrorname_np exists from glibc 2.32 on and returns null for a number it does not know;
    // the words then stand alone.
    if (const char* name = strerrorname_np(value)) return std::string(name) + " (" + words + ")";
#endif
    return words;
#endif
}

SystemErrorNames SystemErrorOf(uint32_t code) {
    SystemErrorNames names;
#ifdef _WIN32
    wchar_t* words = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    // FormatMessageW allocates the buffer itself here, so it needs an owner that outlives the copy
    // into text.
    const LocalMemory<wchar_t> owned(words);
    if (length > 0 && words) {
        std::wstring text(words, length);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
        Utf8OfWide(text.c_str(), &names.words);
    }
#else
    const int value = static_cast<int>(code);
    names.words = std::strerror(value);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* name = strerrorname_np(value)) names.name = name;
#endif
#endif
    return names;
}

std::string FailureCodeText(HRESULT hr, const FileError& error) {
#ifdef _WIN32
    (void)error;
    return ": " + HresultText(hr);
#else
    // A recorded file error goes before the HRESULT, being more exact. Code 0 is left out, as its
    // words would report success.
    if (error.Failed() && error.code != 0) return ": " + SystemErrorText(error.code);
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
