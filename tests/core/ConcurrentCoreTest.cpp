// The fuzz target's concurrent scripts, seeded, as a test: built with
// ThreadSanitizer (native-tsan) it finds the races that the fuzzer, built
// with AddressSanitizer, cannot. QM_CONCURRENT_CORE_SCRIPTS sets how many (200).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "tests/robustness/ConcurrentCoreScript.h"
#include "tests/support/TempFolder.h"

namespace qm::test {
namespace {

TEST(ConcurrentCoreTest, SeededScriptsOfLoadsNamesAndReadsFromFourThreads) {
    TempFolder folder;
    const ConcurrentCoreScript script(folder.Path());
    ASSERT_TRUE(script.Ready());
    const char* text = std::getenv("QM_CONCURRENT_CORE_SCRIPTS");
    const int runs = text && std::atoi(text) > 0 ? std::atoi(text) : 200;
    std::mt19937 random(1313);
    for (int run = 0; run < runs; ++run) {
        std::vector<uint8_t> bytes(ConcurrentCoreScript::kThreads * 64);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        const std::string failure = script.Run(bytes.data(), bytes.size());
        ASSERT_EQ("", failure) << "script " << run;
    }
    std::printf("[ robust   ] concurrent-core scripts=%d threads=%d\n", runs, ConcurrentCoreScript::kThreads);
}

}  // namespace
}  // namespace qm::test
