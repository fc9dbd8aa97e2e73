#include "source/ReadSegmentList.h"

#include <cstring>
#include <new>

#include "platform/BufferedFile.h"
#include "source/PathParts.h"

namespace qm {

namespace {

// The line buffer is shared by the folder prefix and the text read after it.
constexpr int kLineBufferSize = 260;
constexpr int kMaxPathLines = 1000;
// Path lines start here whatever the header line holds after its magic.
constexpr long kFirstPathLineOffset = 6;

bool IsListExtension(std::string extension) {
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return extension == ".MZL" || extension == ".DZL";
}

bool HasMagic(const char* line) {
    return std::memcmp(line, "DZDV", 4) == 0 || std::memcmp(line, "DZMP", 4) == 0;
}

HRESULT ReadListFile(const std::string& name, const std::string& prefix, SegmentList* list) {
    BufferedFile file;
    if (!file.Open(name)) return E_INVALIDARG;

    char line[kLineBufferSize] = {};
    if (!file.ReadLine(line, kLineBufferSize) || !HasMagic(line)) return E_INVALIDARG;

    int lineCount = 0;
    while (lineCount < kMaxPathLines && file.ReadLine(line, kLineBufferSize)) ++lineCount;
    if (lineCount == 0) return E_INVALIDARG;

    // A prefix that fills the buffer leaves no room to read any path text.
    const size_t prefixLength = prefix.size();
    if (prefixLength + 2 > static_cast<size_t>(kLineBufferSize)) return E_INVALIDARG;
    if (!file.SeekTo(kFirstPathLineOffset)) return E_INVALIDARG;

    std::memcpy(line, prefix.data(), prefixLength);
    char* text = line + prefixLength;
    const int room = kLineBufferSize - static_cast<int>(prefixLength);
    for (int i = 0; i < lineCount; ++i) {
        if (!file.ReadLine(text, room)) break;
        // Only the text read counts: a ";" in the folder is part of the path.
        size_t length = std::strlen(text);
        if (const void* semicolon = std::memchr(text, ';', length))
            length = static_cast<size_t>(static_cast<const char*>(semicolon) - text);
        list->push_back(prefix + std::string(text, length));
    }
    // The header may be shorter than the offset path lines start at, so that
    // lines were counted that the reading pass never reaches.
    return list->empty() ? E_INVALIDARG : S_OK;
}

}  // namespace

bool IsSegmentListName(const std::string& name) {
    return IsListExtension(PathParts::Split(name).extension);
}

HRESULT ReadSegmentList(const std::string& name, SegmentList* list) {
    if (list == nullptr) return E_POINTER;
    list->clear();
    try {
        const PathParts parts = PathParts::Split(name);
        if (!IsListExtension(parts.extension)) {
            list->push_back(name);
            return S_OK;
        }
        const HRESULT hr = ReadListFile(name, parts.drive + parts.folder, list);
        if (FAILED(hr)) list->clear();
        return hr;
    } catch (const std::bad_alloc&) {
        list->clear();
        return E_OUTOFMEMORY;
    }
}

}  // namespace qm
