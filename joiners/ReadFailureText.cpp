/*
 * Puts a failed read into words: the segment's number and path, the byte where its file stopped,
 * then the cause.
 */
#include "joiners/ReadFailureText.h"

#include "platform/FileError.h"

namespace qm {

std::string SegmentWords(int segment, const std::string& path) {
    return "segment " + std::to_string(segment + 1) + " '" + path + "'";
}

std::string ReadFailureText(const std::string& path, const ReadFailure& failure) {
    std::string text = SegmentWords(failure.segment, path) + " at byte " + std::to_string(failure.fileOffset) + ": " +
                       FileCauseText(failure.error.cause);
    // A file that merely ended early carries code 0, so nothing is added.
    if (failure.error.code != 0) text += " (code " + std::to_string(failure.error.code) + ")";
    return text;
}

}  // namespace qm
