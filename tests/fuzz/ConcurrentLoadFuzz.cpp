// The segment source core under loads, name queries and reads from four
// threads at once, the input being the script each thread follows (see
// ConcurrentCoreScript): every answer documented, every name one given,
// every read a piece of one whole virtual file.
#include <cstdlib>

#include "tests/fuzz/FuzzInput.h"
#include "tests/robustness/ConcurrentCoreScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qm::test::ConcurrentCoreScript script(qm::fuzz::ScratchFolder());
    qm::fuzz::Expect(script.Ready(), "the recordings could not be written");
    const std::string failure = script.Run(data, size);
    qm::fuzz::Expect(failure.empty(), failure.c_str());
    return 0;
}
