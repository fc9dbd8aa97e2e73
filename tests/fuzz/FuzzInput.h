// Shared by the fuzz targets: the code under test opens real files, so every
// input is written to a scratch folder first (the robustness step points
// TMPDIR at tmpfs to keep that cheap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::fuzz {

// The process's scratch folder, with a trailing separator; removed at exit.
const std::string& ScratchFolder();
// Writes the bytes to the named file of the scratch folder; its path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
std::string WriteScratchFile(const std::string& name, const std::vector<uint8_t>& bytes);

// A byte that a buffer holds before a read; whatever a read did not deliver
// must still hold it afterwards.
constexpr uint8_t kPoison = 0xA5;
// Aborts (so libFuzzer records a crash) when a byte at or beyond `from` was
// changed from kPoison.
void ExpectPoisonFrom(const std::vector<uint8_t>& buffer, size_t from, const char* what);
// Aborts with a message when the condition does not hold.
void Expect(bool condition, const char* what);

}  // namespace qm::fuzz
