// One segment source core driven from four threads at once by a script of
// bytes: loads by name and by list (good, missing and unusable), asking for
// the name and the subtype, and reads. Shared by a fuzz target (the script
// is its input) and a ThreadSanitizer-built test (seeded scripts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qm::test {

class ConcurrentCoreScript {
public:
    static constexpr int kThreads = 4;

    // Writes the recordings the scripts load into folder (a path ending in
    // a separator) and works out the virtual file of each.
    explicit ConcurrentCoreScript(const std::string& folder);
    ~ConcurrentCoreScript();
    ConcurrentCoreScript(const ConcurrentCoreScript&) = delete;
    ConcurrentCoreScript& operator=(const ConcurrentCoreScript&) = delete;

    // False when the recordings could not be made.
    bool Ready() const;
    // Runs the script on a fresh core: thread t performs bytes t, t + 4, ...
    // (at most 64 each), all four starting together. Empty when every call
    // answered as documented, otherwise what went wrong first.
    std::string Run(const uint8_t* script, size_t size) const;

private:
    struct Fixture;
    std::unique_ptr<Fixture> fixture;
};

}  // namespace qm::test
