#include "joiners/SegmentFile.h"

#include <utility>

namespace qm {

namespace {
// The file's size, or S_FALSE with the platform's cause.
HRESULT SizeOf(const ReadOnlyFile& file, int64_t* size, FileError* cause) {
    const FileResult<FileStat> facts = file.Stat();
    if (!facts) {
        if (cause) *cause = facts.Error();
        return S_FALSE;
    }
    *size = facts.Value().size;
    return S_OK;
}
}  // namespace

FileError MismatchWithListing(const ReadOnlyFile& file, const ListedFile& listed) {
    const FileResult<FileStat> opened = file.Stat();
    if (!opened) return opened.Error();
    const FileStat& now = opened.Value();
    if (listed.identityKnown && !now.SameFileAs(listed.facts)) return {FileCause::Replaced, 0};
    if (now.size < listed.facts.size) return {FileCause::Shortened, 0};
    // Without identities another time is all that tells another file, or
    // bytes written since: an append then fails too.
    if (!listed.identityKnown && now.modified != listed.facts.modified) return {FileCause::Replaced, 0};
    return {};
}

HRESULT SegmentFile::Open(ReadOnlyFile file, FileError* cause) {
    // The handle is ours from here on, so that whatever follows closes it once.
    handle = std::move(file);
    int64_t fileSize = 0;
    if (SizeOf(handle, &fileSize, cause) != S_OK) return S_FALSE;
    size = fileSize;
    return SeekTo(0);
}

HRESULT SegmentFile::SeekTo(int64_t offset) { return handle.SeekTo(offset) ? S_OK : STG_E_INVALIDPOINTER; }

uint32_t SegmentFile::ReadBytes(void* buffer, uint32_t count) {
    if (!handle.IsOpen() || count == 0) return 0;
    return handle.Read(buffer, count).Value();
}

HRESULT WindowedSegmentFile::OpenWindow(ReadOnlyFile file, const int64_t* windowStart, int64_t* windowLength,
                                        FileError* cause) {
    handle = std::move(file);
    if (windowStart == nullptr || windowLength == nullptr) return E_POINTER;
    fileOffset = *windowStart;
    int64_t fileSize = 0;
    if (SizeOf(handle, &fileSize, cause) != S_OK) return S_FALSE;
    int64_t rest = fileSize - fileOffset;
    if (fileOffset < 0 || rest < 0) {
        // The file ends before the window begins: nothing to map. The window
        // stays empty rather than negative, and the caller skips the segment.
        size = 0;
        *windowLength = 0;
        return S_FALSE;
    }
    if (*windowLength > 0 && *windowLength <= rest) {
        size = *windowLength;
    } else {
        size = rest;
        *windowLength = rest;
    }
    return SeekTo(fileOffset);
}

HRESULT WindowedSegmentFile::SeekInWindow(int64_t offset) { return SeekTo(fileOffset + offset); }

}  // namespace qm
