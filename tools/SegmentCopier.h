// Writes a recording's virtual file to an output. The bytes that are a
// segment file's own go from that file to the output through the kernel
// where the output allows it, without passing through this process; the
// bytes the joiner makes (an AVI header and index), and every byte the
// kernel cannot move, are read through the joined stream and written in
// chunks sized for the kind of output.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatformTypes.h"
#include "joiners/SegmentJoiner.h"
#include "core/ByteStream.h"
#include "tools/OutputFile.h"
#include "tools/ProgressBar.h"

namespace qm::tool {

enum class OutputKind { RegularFile, Pipe, Other };

// What an open descriptor writes to; Other when it cannot be told.
OutputKind KindOfOutput(int descriptor);
// The chunk the copy reads and writes through this process: large for a
// file (fewer calls), the size a pipe moves at once for a pipe (a large
// chunk waits for the reader to drain it before the next read starts).
uint32_t ChunkSizeFor(OutputKind kind);

class SegmentCopier {
public:
    enum class Outcome { Done, ReadFailed, EndedEarly, WriteFailed, Interrupted };

    // The joiner may be null: everything then goes through the stream.
    SegmentCopier(ByteStream& stream, const SegmentJoiner* joiner, OutputFile& output);

    // Copies from virtual offset 0 to the stream's size, reporting progress.
    Outcome Run(ProgressBar& progress);

    int64_t Copied() const { return done; }
    int64_t Total() const { return total; }
    // Of ReadFailed: the stream's failure.
    HRESULT ReadResult() const { return readResult; }
    // Of EndedEarly: which segment ended the copy and why, where the stream told.
    const ReadFailure& EndedEarlyBecause() const { return readFailure; }
    // Of WriteFailed: errno of the write.
    int WriteError() const { return writeError; }

private:
    enum class Method { CopyFileRange, SendFile, None };
    enum class Step { Moved, Fallback, Failed };

    Outcome CopyAll(ProgressBar& progress);
    // Takes a new output file's blocks ahead of the copy; true when it did.
    bool Reserve(int descriptor);
    void Unreserve(int descriptor);
    // Moves up to count bytes of a segment file at fileOffset to the output.
    Step CopyDirect(const ReadOnlyFile& file, int64_t fileOffset, int64_t count, ProgressBar& progress);
    // One chunk through the stream, ending at limit at the latest.
    Outcome CopyBuffered(int64_t limit);

    ByteStream& stream;
    const SegmentJoiner* joiner;
    OutputFile& output;
    int64_t total = 0;
    int64_t done = 0;
    // Where the first segment's bytes begin: what lies before is the joiner's own.
    int64_t dataStart = 0;
    Method method = Method::None;
    OutputKind kind = OutputKind::Other;
    // Where the stream's own position is.
    int64_t streamAt = 0;
    std::vector<uint8_t> chunk;
    HRESULT readResult = S_OK;
    ReadFailure readFailure;
    int writeError = 0;
};

}  // namespace qm::tool
