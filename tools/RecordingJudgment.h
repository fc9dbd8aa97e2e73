// Which of a recording's files `list` names, decided the way the source
// joins them: the kind is that of the files that begin as a stream of their
// kind, and a recorder that cuts at a size limit leaves files behind the
// first that begin anywhere in the stream. Those are the first file's
// continuation, joined by their bytes, as the source joins every file after
// the one that decides the type.
#pragma once

#include <cstddef>
#include <vector>

#include "core/StreamKinds.h"

namespace qm::tool {

// What the probes made of one file.
struct ProbedFile {
    size_t given = 0;    // its place as given, which breaks a tie of kinds
    bool empty = false;  // it holds no byte
    bool found = false;  // a probe recognised it
    StreamKind kind{};   // when found
    bool opens = false;  // when found: it begins as a stream of that kind
};

enum class Verdict {
    Segment,       // it begins a stream of the recording's kind
    Continuation,  // it goes on from the file before it: no stream of its own begins it
    Faked,         // a continuation whose head looks like a kind a piece of the recording's looks like
    OtherKind,     // a stream of another kind
    NoStream,      // no stream of a kind the source accepts (the recording is not joined by bytes)
    BeforeFirst,   // a continuation that no file of the recording's kind comes before
    Empty,         // it holds no byte
};

struct Judgment {
    bool decided = false;  // false when no file begins a stream of a kind the source accepts
    StreamKind kind{};
    std::vector<Verdict> verdicts;  // one per file, in the order given to JudgeRecording
};

// Whether a piece of a recording of kind recording, cut at any byte, can
// begin the way a stream of kind piece does: a cut that meets a video
// packet of a program or transport stream begins as elementary video.
bool PieceCanLookLike(StreamKind recording, StreamKind piece);

// The files in the order the list names them. The kind most of the files
// that begin as a stream share decides (on a tie, that of the first given);
// a file of a kind a piece of another file's kind can look like does not
// count for its own kind where such a file is among them.
Judgment JudgeRecording(const std::vector<ProbedFile>& files);

}  // namespace qm::tool
