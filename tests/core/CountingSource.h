// A segment source whose joiners report their lives and the calls in flight
// on them, so that a test sees when a joiner goes, and whether it was in use.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "joiners/MpegSegmentJoiner.h"
#include "core/MediaSubtypes.h"
#include "core/SegmentSourceCore.h"

namespace qm::test {

// The counts outlive the joiners that raise them, since each joiner keeps only a reference; they
// are atomic so that threads can create, drop and read at once.
struct JoinerCensus {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> destroyedInUse{0};
};

class CountedJoiner : public MpegSegmentJoiner {
public:
    explicit CountedJoiner(JoinerCensus& counts) : census(counts) { ++census.created; }
    ~CountedJoiner() override {
        // Counted before destroyed, so a test that sees destroyed rise already finds the in-use
        // count settled.
        if (inFlight.load() != 0) ++census.destroyedInUse;
        ++census.destroyed;
    }
    HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                   ReadFailure* failure = nullptr) const override {
        // The scope ends after the base call has returned, so the whole read counts as in flight.
        InFlight scope(inFlight);
        return MpegSegmentJoiner::ReadAt(offset, buffer, count, delivered, failure);
    }
    HRESULT Seek(int64_t offset) override {
        InFlight scope(inFlight);
        return MpegSegmentJoiner::Seek(offset);
    }
    int64_t Available() override {
        InFlight scope(inFlight);
        return MpegSegmentJoiner::Available();
    }
    int64_t TotalLength() override {
        InFlight scope(inFlight);
        return MpegSegmentJoiner::TotalLength();
    }

private:
    // Raises the count for one call and lowers it on every way out; two overlapping reads make it
    // 2.
    struct InFlight {
        explicit InFlight(std::atomic<int>& count) : n(count) { ++n; }
        ~InFlight() { --n; }
        std::atomic<int>& n;
    };
    JoinerCensus& census;
    // Mutable because ReadAt is const yet must count itself.
    mutable std::atomic<int> inFlight{0};
};

class CountingSource : public SegmentSourceCore {
public:
    explicit CountingSource(JoinerCensus& counts) : census(counts) {}

    bool failAllocation = false;
    std::vector<std::string> subtypesLoaded;

protected:
    // Whatever the subtype, the joiner is a counted MPEG one; a null return leaves created
    // unchanged.
    std::unique_ptr<SegmentJoiner> CreateJoiner(const GUID&, ReadOnlyFile&, const FileRegions&) override {
        if (failAllocation) return nullptr;
        return std::make_unique<CountedJoiner>(census);
    }
    void SubtypeLoaded(const GUID& loaded) override {
        const char* name = SubtypeName(loaded);
        // A subtype without a name is kept as "?", so the list still has one entry per call, in
        // order.
        subtypesLoaded.push_back(name ? name : "?");
    }

private:
    JoinerCensus& census;
};

}  // namespace qm::test
