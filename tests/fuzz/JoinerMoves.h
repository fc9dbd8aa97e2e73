// Moves the joiner fuzz targets draw alike from their input. Inline, so the
// targets' own coverage sees the choices.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/SegmentJoiner.h"
#include "tests/fuzz/FuzzInput.h"

namespace qm::fuzz {

// Where to seek: anything at all, or just around [0, total].
inline int64_t PickSeekOffset(FuzzedDataProvider& in, int64_t total) {
    return in.ConsumeBool() ? in.ConsumeIntegral<int64_t>() : in.ConsumeIntegralInRange<int64_t>(-3, total + 3);
}

// Arms the file layer's read and seek faults; a short-read limit, when drawn,
// is at most maxReadLimit.
inline void ArmReadAndSeekFaults(FuzzedDataProvider& in, uint32_t maxReadLimit) {
    auto& plan = fault::Plan();
    plan.passReads = in.ConsumeIntegralInRange<int>(0, 3);
    plan.failReads = in.ConsumeIntegralInRange<int>(0, 2);
    plan.readLimit = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(1, maxReadLimit) : 0;
    plan.passSeeks = in.ConsumeIntegralInRange<int>(0, 3);
    plan.failSeeks = in.ConsumeIntegralInRange<int>(0, 2);
}

// A joiner whose build admitted no segment reads nothing and writes nothing.
inline void ExpectNoSegmentReadsNothing(SegmentJoiner& joiner) {
    std::vector<uint8_t> buffer(16, kPoison);
    uint32_t delivered = 7;
    Expect(FAILED(joiner.Read(buffer.data(), 16, &delivered)) && delivered == 0,
           "a joiner without segments reads nothing");
    ExpectPoisonFrom(buffer, 0, "Read without segments");
}

}  // namespace qm::fuzz
