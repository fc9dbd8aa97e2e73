#include "platform/BufferedFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qm {

namespace {
constexpr uint32_t kBufferSize = 4096;
}  // namespace

bool BufferedFile::Open(const std::string& path) {
    Close();
    file = ReadOnlyFile::Open(path);
    error = file.OpenError();
    if (!file.IsOpen()) return false;
    if (const FileResult<FileStat> facts = file.Stat()) openedSize = facts.Value().size;
    buffer.resize(kBufferSize);
    return true;
}

bool BufferedFile::Fill() {
    // A short read that reached the size the open found was at the end: a
    // read there would find nothing, and cost a round trip on slow storage.
    // The bytes stay buffered, for a SeekTo back into them.
    if (atOpenedEnd && !failed) {
        next = end;
        return false;
    }
    next = end = 0;
    if (!file.IsOpen() || failed) return false;
    bufferAt = fillAt;
    const FileResult<uint32_t> got = file.Read(buffer.data(), kBufferSize);
    if (!got) {
        failed = true;
        error = got.Error();
    }
    end = got.Value();
    fillAt += end;
    atOpenedEnd = got && end < kBufferSize && openedSize >= 0 && fillAt >= openedSize;
    return end != 0;
}

bool BufferedFile::ReadLine(std::string* line, size_t keep, bool* cut) {
    line->clear();
    if (cut) *cut = false;
    if (!file.IsOpen()) return false;
    bool any = false;
    for (;;) {
        // At the end of the file, bytes without an LF still count as a line; after a failed read
        // they do not.
        if (next == end && !Fill()) return any && !failed;
        const char* from = buffer.data() + next;
        const void* lf = std::memchr(from, '\n', end - next);
        const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - from) + 1 : end - next;
        // With keep 10 and 8 bytes held, room is 2: a take of 5 appends 2 and sets *cut.
        const size_t room = keep - std::min(keep, line->size());
        line->append(from, std::min(take, room));
        if (take > room && cut) *cut = true;
        any = true;
        // Advances past dropped bytes too, so the next call starts on a new line.
        next += take;
        if (lf) return true;
    }
}

bool BufferedFile::SeekTo(int64_t offset) {
    if (!file.IsOpen() || failed || offset < 0) return false;
    // The bytes buffered are still those: a list read twice is read once.
    if (offset >= bufferAt && offset <= bufferAt + static_cast<int64_t>(end)) {
        next = static_cast<size_t>(offset - bufferAt);
        return true;
    }
    if (!file.SeekTo(offset)) return false;
    next = end = 0;
    bufferAt = fillAt = offset;
    atOpenedEnd = false;
    return true;
}

void BufferedFile::Close() {
    file.Close();
    next = end = 0;
    bufferAt = fillAt = 0;
    openedSize = -1;
    atOpenedEnd = false;
    failed = false;
    error = FileError{};
}

}  // namespace qm
