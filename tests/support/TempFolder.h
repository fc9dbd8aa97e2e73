// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, with a trailing separator.
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + name; }

private:
    std::string path;
};

// Small file helpers for tests and fixture writers.
bool WriteFile(const std::string& path, const void* data, size_t size);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteTextFile(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// A file of the given size whose bytes are a function of the offset and the seed.
bool WritePatternFile(const std::string& path, int64_t size, uint32_t seed);
uint8_t PatternByte(int64_t offset, uint32_t seed);
// The folder separator of the platform the test runs on.
char Separator();

}  // namespace qm::test
