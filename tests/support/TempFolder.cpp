/*
 * Gives a test a fresh folder and the means to write and read files in it. The folder is made on
 * construction and deleted on destruction. Pattern content is a pure function of offset and seed,
 * so a test can check a byte anywhere without keeping a copy of the file.
 */
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace qm::test {

namespace fs = std::filesystem;

char Separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

TempFolder::TempFolder() {
    std::random_device rd;
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = fs::current_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("qm-test-" + std::to_string(rd()) + "-" + std::to_string(attempt));
        // True means this call made the folder. A name already taken gives false and the next one
        // is tried, so a leftover folder is not reused.
        if (fs::create_directory(candidate, ec)) {
            path = candidate.string();
            if (path.empty() || path.back() != Separator()) path += Separator();
            return;
        }
    }
    std::abort();
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing out of the destructor.
    fs::remove_all(path, ec);
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // The close comes first, so the file is closed even after a short write, and a flush that
    // fails there counts too.
    return std::fclose(f) == 0 && ok;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    return WriteFile(path, text.data(), text.size());
}

// A file that cannot be opened and an empty one both give an empty vector.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

uint8_t PatternByte(int64_t offset, uint32_t seed) {
    uint64_t x = static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull + seed * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<uint8_t>(x ^ (x >> 17));
}

bool WritePatternFile(const std::string& path, int64_t size, uint32_t seed) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<uint8_t> chunk(1 << 16);
    bool ok = true;
    for (int64_t done = 0; done < size && ok;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(chunk.size())));
        // Offsets run on across chunks: the second chunk starts with PatternByte(65536, seed).
        for (size_t i = 0; i < n; ++i) chunk[i] = PatternByte(done + static_cast<int64_t>(i), seed);
        ok = std::fwrite(chunk.data(), 1, n, f) == n;
        done += static_cast<int64_t>(n);
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace qm::test
