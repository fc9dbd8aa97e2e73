// Reads a segment list that its writer is still appending to: each call
// takes the path lines completed since the last one, never a line still
// being written (no line end yet), so that a name is never taken half
// written. Opened anew for every look, so that the writer may replace or
// rewrite the list freely meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileError.h"
#include "platform/FileKey.h"
#include "platform/PlatformTypes.h"
#include "joiners/SegmentList.h"

namespace qm {

class ListTail {
public:
    explicit ListTail(std::string listName);

    // Appends the paths of the lines completed since the last call to *paths,
    // as ReadSegmentList names them. S_OK, also when nothing was added;
    // E_INVALIDARG when the list cannot be opened or read (the cause in
    // Error()), or holds a complete first line without the magic.
    HRESULT TakeNewLines(SegmentList* paths);
    // Where the complete lines end: what was taken.
    int64_t Taken() const { return taken; }
    const FileError& Error() const { return error; }
    // Which file the list was at the last look: no entry that leads to it
    // is a segment of its recording.
    const FileKey& Key() const { return key; }
    // True once the header line has been read and held the magic.
    bool HasHeader() const { return headerDone; }

private:
    std::string name;
    std::string prefix;  // the list's drive and folder
    int64_t taken = 0;
    bool headerDone = false;
    bool utf8 = false;
    FileError error;
    FileKey key;
};

}  // namespace qm
