// One open segment file and the place its bytes take in the virtual file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileError.h"
#include "platform/FolderListing.h"
#include "platform/PlatformTypes.h"
#include "platform/ReadOnlyFile.h"

namespace qm {

// A segment the load left unopened, its size taken from its folder's
// listing: opened at its first read and kept open.
struct DeferredOpen {
    enum State : int { Pending, Opened, Failed };
    std::string path;
    ListedFile listed;
    // Pending until a read opens it; Opened once the segment's handle holds
    // the file; Failed with why when it could not be opened or is not the
    // file the listing found.
    std::atomic<int> state{Pending};
    FileError why;
};

// Why a file opened at its first read cannot stand for what the listing
// found: another file (where the listing tells identities), fewer bytes, or
// where it tells none another modification time. None when it can; a file
// that grew since (the same file, where that can be told) serves the bytes
// it had, as one opened at the load does.
FileError MismatchWithListing(const ReadOnlyFile& file, const ListedFile& listed);

class SegmentFile {
public:
    SegmentFile() = default;
    // The joiner's table owns windowed files through this type too.
    virtual ~SegmentFile() = default;
    SegmentFile(const SegmentFile&) = delete;
    SegmentFile& operator=(const SegmentFile&) = delete;

    // Takes the open file, whatever follows; sizes it and positions it at 0.
    // S_OK; S_FALSE when the size can't be obtained, the platform's cause
    // then in *cause when given; STG_E_INVALIDPOINTER when positioning fails.
    HRESULT Open(ReadOnlyFile file, FileError* cause = nullptr);
    HRESULT SeekTo(int64_t offset);
    // One platform read at the current position; 0 on failure or no file.
    uint32_t ReadBytes(void* buffer, uint32_t count);
    // Where a byte of the segment lies in its file.
    virtual int64_t FileOffsetOf(int64_t offsetInSegment) const { return offsetInSegment; }

    ReadOnlyFile handle;
    int64_t size = 0;
    int64_t start = 0;
    // Null for a segment opened at the load.
    std::unique_ptr<DeferredOpen> deferred;
};

// A segment file of which only a window, from fileOffset on, is mapped.
class WindowedSegmentFile : public SegmentFile {
public:
    // Maps the window starting at *windowStart. A *windowLength of 0 or one
    // longer than the rest of the file maps the rest, written back through
    // windowLength. Results as for Open.
    HRESULT OpenWindow(ReadOnlyFile file, const int64_t* windowStart, int64_t* windowLength,
                       FileError* cause = nullptr);
    HRESULT SeekInWindow(int64_t offset);
    int64_t FileOffsetOf(int64_t offsetInSegment) const override { return fileOffset + offsetInSegment; }

    int64_t fileOffset = 0;
};

}  // namespace qm
