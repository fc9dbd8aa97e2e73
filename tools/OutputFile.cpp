#include "tools/OutputFile.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace qm::tool {

OutputFile::~OutputFile() {
    if (file && !isStandardOutput) std::fclose(file);
}

bool OutputFile::Open(const std::string& name) {
    path = name;
    if (name == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        file = stdout;
        isStandardOutput = true;
        return true;
    }
    file = std::fopen(name.c_str(), "wb");
    return file != nullptr;
}

bool OutputFile::Write(const void* data, size_t size) {
    return file && std::fwrite(data, 1, size, file) == size;
}

bool OutputFile::Finish() {
    if (!file) return false;
    if (isStandardOutput) return std::fflush(file) == 0 && !std::ferror(file);
    const bool ok = !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return ok && closed;
}

void OutputFile::Discard() {
    if (!file || isStandardOutput) return;
    std::fclose(file);
    file = nullptr;
    std::remove(path.c_str());
}

int OutputFile::FlushedDescriptor() {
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
        return std::filesystem::path(p);
    };
    std::error_code ec;
    const bool same = std::filesystem::equivalent(native(a), native(b), ec);
    return !ec && same;
}

}  // namespace qm::tool
