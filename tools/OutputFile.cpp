/*
 * Writes output so that a replaceable target changes only once everything has been written. Open
 * chooses standard output, writing in place or a temporary file beside the target; Write fills it,
 * and Finish closes it and moves the temporary over the target. A nonempty temporaryPath means a
 * file still to be removed, by Discard or the destructor.
 */
#include "tools/OutputFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/OutputTarget.h"

namespace qm::tool {

OutputFile::~OutputFile() {
    // Closed before it is removed, as Windows may refuse to delete an open file. Standard output
    // belongs to the process and stays open.
    if (file && !isStandardOutput) std::fclose(file);
    if (!temporaryPath.empty()) RemoveMadeFile(temporaryPath);
}

bool OutputFile::Open(const std::string& name) {
    path = name;
    if (name == "-") {
#ifdef _WIN32
        // Text mode would turn each line feed into CR LF and so change binary data.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        file = stdout;
        isStandardOutput = true;
        return true;
    }
    switch (ClassifyTarget(name)) {
    case TargetKind::Unusable:
        return false;
    case TargetKind::InPlace:
        // Opened as a shell's redirection would: a device or FIFO is
        // written to, the file a link points to is overwritten.
        file = OpenOutputFile(name, "wb");
        return file != nullptr;
    case TargetKind::Replaceable:
        break;
    }
    std::error_code ec;
    // Remembered for Discard, whose message says whether the target is unchanged or was never
    // created.
    targetExisted = std::filesystem::exists(std::filesystem::u8path(name), ec);
    if (targetExisted) {
        // Replaced only where it could have been written: a file that may
        // not be written is not renamed over either.
        std::FILE* writable = OpenOutputFile(name, "r+b");
        if (!writable) return false;
        std::fclose(writable);
    }
    file = CreateBeside(name, &temporaryPath);
    return file != nullptr;
}

bool OutputFile::Write(const void* data, size_t size) { return file && std::fwrite(data, 1, size, file) == size; }

// The stream is closed before the rename, and a failed close counts as a failed write because
// buffered bytes may be written only then. If the rename fails, temporaryPath stays set, so
// cleanup still finds the file.
bool OutputFile::Finish() {
    if (!file) return false;
    if (isStandardOutput) return std::fflush(file) == 0 && !std::ferror(file);
    const bool ok = !std::ferror(file);
    // Saved because fclose may overwrite errno, and the earlier write error is the one to report.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!ok || !closed) {
        if (!ok) errno = writeError;
        return false;
    }
    if (temporaryPath.empty()) return true;
    if (!ReplaceWith(temporaryPath, path)) return false;
    temporaryPath.clear();
    return true;
}

std::string OutputFile::Discard() {
    if (isStandardOutput) return "standard output keeps what was written to it";
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    if (temporaryPath.empty())
        return "'" + path + "' was written in place and keeps what was written to it; nothing was removed";
    const std::string removed = temporaryPath;
    const bool gone = RemoveMadeFile(removed);
    temporaryPath.clear();
    const std::string target = targetExisted ? "'" + path + "' is as it was" : "'" + path + "' was not created";
    if (!gone) return "the unfinished temporary file '" + removed + "' could not be removed; " + target;
    return "removed the unfinished temporary file '" + removed + "'; " + target;
}

int OutputFile::FlushedDescriptor() {
    // Flushed first, so that whoever uses the descriptor finds the bytes still held in the
    // stream's buffer.
    if (!file || std::fflush(file) != 0) return -1;
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

bool NamesSameFile(const std::string& a, const std::string& b) {
    auto native = [](std::string p) {
#ifndef _WIN32
        // List entries written on Windows separate folders with backslashes.
        for (char& c : p)
            if (c == '\\') c = '/';
#endif
        return std::filesystem::u8path(p);
    };
    std::error_code ec;
    // Compares the files themselves, so links and different spellings match; an error, as when
    // neither exists, counts as different.
    const bool same = std::filesystem::equivalent(native(a), native(b), ec);
    return !ec && same;
}

}  // namespace qm::tool
