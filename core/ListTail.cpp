#include "core/ListTail.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ReadOnlyFile.h"
#include "core/PathParts.h"
#include "core/ReadSegmentList.h"

namespace qm {

namespace {
constexpr uint32_t kChunk = 64 * 1024;
// A line longer than any path could be is a list gone wrong: it is taken
// when it ends, but no more than this of it is held meanwhile.
constexpr size_t kLongestLine = 128 * 1024;
}  // namespace

ListTail::ListTail(std::string listName) : name(std::move(listName)) {
    const PathParts parts = PathParts::Split(name);
    prefix = parts.drive + parts.folder;
}

HRESULT ListTail::TakeNewLines(SegmentList* paths) {
    ReadOnlyFile file = ReadOnlyFile::Open(name);
    if (!file.IsOpen()) {
        error = file.OpenError();
        return E_INVALIDARG;
    }
    key = file.Key();
    std::string line;
    std::vector<char> chunk(kChunk);
    int64_t at = taken;
    for (;;) {
        const FileResult<uint32_t> got = file.ReadAt(at, chunk.data(), kChunk);
        if (!got.Ok()) {
            error = got.Error();
            return E_INVALIDARG;
        }
        if (got.Value() == 0) return S_OK;
        const char* from = chunk.data();
        const char* end = from + got.Value();
        while (from < end) {
            const void* lf = std::memchr(from, '\n', static_cast<size_t>(end - from));
            const char* stop = lf ? static_cast<const char*>(lf) + 1 : end;
            if (line.size() < kLongestLine)
                line.append(from, std::min(static_cast<size_t>(stop - from), kLongestLine - line.size()));
            at += stop - from;
            from = stop;
            if (!lf) break;
            // A whole line: the header first, then one path per line.
            if (!headerDone) {
                if (!ListHeaderHasMagic(line, &utf8)) {
                    error = FileError{};
                    return E_INVALIDARG;
                }
                headerDone = true;
            } else if (!IsEmptyListLine(line)) {
                paths->push_back(ListLinePath(line, prefix, utf8));
            }
            taken = at;
            line.clear();
        }
    }
}

}  // namespace qm
