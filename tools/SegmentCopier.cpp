#include "tools/SegmentCopier.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tools/OutputTarget.h"

namespace qm::tool {

namespace {
// A direct copy moves at most this much per call, so that the progress bar
// moves and a copy that cannot go on stops soon.
constexpr int64_t kDirectPiece = 16 << 20;
}  // namespace

OutputKind KindOfOutput(int descriptor) {
    if (descriptor < 0) return OutputKind::Other;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) return OutputKind::Other;
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return OutputKind::RegularFile;
    case FILE_TYPE_PIPE:
        return OutputKind::Pipe;
    default:
        return OutputKind::Other;
    }
#else
    struct stat st;
    if (::fstat(descriptor, &st) != 0) return OutputKind::Other;
    if (S_ISREG(st.st_mode)) return OutputKind::RegularFile;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return OutputKind::Pipe;
    return OutputKind::Other;
#endif
}

uint32_t ChunkSizeFor(OutputKind kind) {
    switch (kind) {
    case OutputKind::RegularFile:
        return 4u << 20;
    case OutputKind::Pipe:
        return 128u << 10;
    default:
        return 1u << 20;
    }
}

SegmentCopier::SegmentCopier(ByteStream& source, const SegmentJoiner* segments, OutputFile& target)
    : stream(source), joiner(segments && segments->SegmentCount() > 0 ? segments : nullptr), output(target) {}

SegmentCopier::Outcome SegmentCopier::Run(ProgressBar& progress) {
    total = stream.Size(nullptr);
    done = 0;
    const int descriptor = output.FlushedDescriptor();
    kind = KindOfOutput(descriptor);
    dataStart = total;
    if (joiner) {
        int listIndex;
        int64_t size;
        joiner->SegmentInfo(0, &listIndex, &size, &dataStart);
#ifndef _WIN32
        // A regular file takes copy_file_range; anything else sendfile.
        if (descriptor >= 0) method = kind == OutputKind::RegularFile ? Method::CopyFileRange : Method::SendFile;
#endif
    }
    const bool reserved = Reserve(descriptor);
    const Outcome outcome = CopyAll(progress);
    if (outcome != Outcome::Done && reserved) Unreserve(descriptor);
    return outcome;
}

bool SegmentCopier::Reserve(int descriptor) {
#ifdef _WIN32
    (void)descriptor;
    return false;
#else
    // The blocks of a new file taken at once, before the copies fill them:
    // the file system then neither allocates nor zeroes page by page as the
    // file grows (about a tenth of a large copy's time). Only for a file
    // that is empty so far; its size stays what is written.
    struct stat st;
    if (method != Method::CopyFileRange || total <= 0 || ::fstat(descriptor, &st) != 0 || st.st_size != 0 ||
        ::lseek(descriptor, 0, SEEK_CUR) != 0)
        return false;
    return ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, total) == 0;
#endif
}

void SegmentCopier::Unreserve(int descriptor) {
#ifndef _WIN32
    // A copy that stopped early gives back the blocks it did not fill.
    const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
    if (end >= 0 && end < total) ::fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, end, total - end);
#else
    (void)descriptor;
#endif
}

SegmentCopier::Outcome SegmentCopier::CopyAll(ProgressBar& progress) {
    while (done < total) {
        // Ctrl-C or SIGTERM: the caller removes what was written.
        if (Interruption() != 0) return Outcome::Interrupted;
        const ReadOnlyFile* file = nullptr;
        int64_t fileOffset = 0, length = 0;
        if (method != Method::None && done >= dataStart && joiner->FileRangeAt(done, &file, &fileOffset, &length)) {
            const Step step = CopyDirect(*file, fileOffset, std::min(length, total - done), progress);
            if (step == Step::Failed) return Outcome::WriteFailed;
            if (step == Step::Moved) continue;
        }
        // Up to where the segments' own bytes begin, or one chunk of them
        // that could not be moved directly.
        const Outcome outcome = CopyBuffered(done < dataStart ? dataStart : total);
        if (outcome != Outcome::Done) return outcome;
        progress.Update(done);
    }
    return Outcome::Done;
}

SegmentCopier::Step SegmentCopier::CopyDirect(const ReadOnlyFile& file, int64_t fileOffset, int64_t count,
                                              ProgressBar& progress) {
#ifdef _WIN32
    (void)file, (void)fileOffset, (void)count, (void)progress;
    method = Method::None;
    return Step::Fallback;
#else
    // What Write buffered must reach the output before the kernel's bytes.
    const int out = output.FlushedDescriptor();
    if (out < 0) {
        writeError = errno;
        return Step::Failed;
    }
    int64_t moved = 0;
    while (count > 0) {
        // Back to CopyAll, which stops for it.
        if (Interruption() != 0) return Step::Moved;
        const auto piece = static_cast<size_t>(std::min(count, kDirectPiece));
        ssize_t n;
        if (method == Method::CopyFileRange) {
            loff_t in = fileOffset;
            n = ::copy_file_range(file.Descriptor(), &in, out, nullptr, piece, 0);
        } else {
            off_t in = fileOffset;
            n = ::sendfile(out, file.Descriptor(), &in, piece);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The kernel cannot move these bytes (another file system, an
            // output opened for appending, a failing read): the stream reads
            // them from here on, and says what failed if anything does.
            const bool unsupported =
                errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF;
            method = method == Method::CopyFileRange && unsupported ? Method::SendFile : Method::None;
            return moved > 0 ? Step::Moved : Step::Fallback;
        }
        // The file ends before the size it had at Build: the stream's read
        // finds out how far it goes.
        if (n == 0) return moved > 0 ? Step::Moved : Step::Fallback;
        moved += n;
        done += n;
        fileOffset += n;
        count -= n;
        progress.Update(done);
    }
    return Step::Moved;
#endif
}

SegmentCopier::Outcome SegmentCopier::CopyBuffered(int64_t limit) {
    if (chunk.empty()) chunk.resize(ChunkSizeFor(kind));
    const auto want = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), limit - done));
    // The stream reads on from where it stopped unless bytes were moved past it.
    if (done != streamAt) {
        const HRESULT hr = stream.SetPointer(done);
        if (hr != S_OK) {
            readResult = FAILED(hr) ? hr : E_FAIL;
            return Outcome::ReadFailed;
        }
    }
    uint32_t delivered = 0;
    const HRESULT hr = stream.Read(chunk.data(), want, FALSE, &delivered, &readFailure);
    if (FAILED(hr)) {
        readResult = hr;
        return Outcome::ReadFailed;
    }
    streamAt = done + delivered;
    if (delivered == 0) return Outcome::EndedEarly;
    if (!output.Write(chunk.data(), delivered)) {
        writeError = errno;
        return Outcome::WriteFailed;
    }
    done += delivered;
    return Outcome::Done;
}

}  // namespace qm::tool
