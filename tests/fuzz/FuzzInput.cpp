/*
 * Writes fuzz inputs to one per-process scratch folder, made on first use, and turns a broken
 * expectation into a message on stderr followed by an abort.
 */
#include "tests/fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/TempFolder.h"

namespace qm::fuzz {

const std::string& ScratchFolder() {
    // Built on the first call and destroyed at normal exit; std::abort runs no static destructors,
    // so after a failed check the folder and its input files stay behind.
    static test::TempFolder folder;
    return folder.Path();
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = ScratchFolder() + name;
    if (!test::WriteFile(path, data, size)) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

std::string WriteScratchFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return WriteScratchFile(name, bytes.data(), bytes.size());
}

void ExpectPoisonFrom(const std::vector<uint8_t>& buffer, size_t from, const char* what) {
    // When `from` equals the buffer's size, as after a full read, there is nothing to check.
    for (size_t i = from; i < buffer.size(); ++i) {
        if (buffer[i] != kPoison) {
            std::fprintf(stderr, "fuzz: %s: byte %zu beyond the %zu delivered was written\n", what, i, from);
            std::abort();
        }
    }
}

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz: broken: %s\n", what);
        std::abort();
    }
}

}  // namespace qm::fuzz
