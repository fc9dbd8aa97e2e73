#include "joiners/ReadFailureText.h"

#include "platform/FileError.h"

namespace qm {

std::string ReadFailureText(const std::string& path, const ReadFailure& failure) {
    std::string text = "segment " + std::to_string(failure.segment + 1) + " '" + path + "' at byte " +
                       std::to_string(failure.fileOffset) + ": " + FileCauseText(failure.error.cause);
    if (failure.error.code != 0) text += " (code " + std::to_string(failure.error.code) + ")";
    return text;
}

}  // namespace qm
