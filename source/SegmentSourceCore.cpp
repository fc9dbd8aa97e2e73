#include "source/SegmentSourceCore.h"

#include <new>
#include <utility>

#include "joiners/AviJoinerChoice.h"
#include "joiners/MpegSegmentJoiner.h"
#include "source/MediaSubtypes.h"
#include "source/StreamTypeDetection.h"

namespace qm {

SegmentSourceCore::SegmentSourceCore() { stream.filter = this; }

SegmentSourceCore::~SegmentSourceCore() = default;

std::unique_ptr<SegmentJoiner> SegmentSourceCore::MakeJoiner(const GUID& subtype, const SegmentList& list) {
    if (subtype == MEDIASUBTYPE_Avi) return MakeAviJoiner(list);
    return std::unique_ptr<SegmentJoiner>(new (std::nothrow) MpegSegmentJoiner);
}

std::unique_ptr<SegmentJoiner> SegmentSourceCore::CreateJoiner(const GUID& subtype, const SegmentList& list) {
    return MakeJoiner(subtype, list);
}

HRESULT SegmentSourceCore::LoadSegmentList(SegmentList list) {
    GUID found{};
    try {
        if (list.empty() || !DetectStreamSubtype(list.front(), &found)) return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    {
        ScopedLock streamScope(stream.streamLock);
        subtype = found;
    }
    SubtypeLoaded(found);

    std::unique_ptr<SegmentJoiner> fresh = CreateJoiner(found, list);
    HRESULT built = E_FAIL;
    // The new joiner is built before anybody can reach it, so reads go on
    // against the old one meanwhile and never see a half-built virtual file.
    if (fresh) {
        try {
            built = fresh->Build(std::move(list));
        } catch (const std::bad_alloc&) {
            built = E_OUTOFMEMORY;
        }
    }

    {
        // The order every read takes them in: a read in progress finishes on
        // the old joiner, the next one finds the new, and the old one (with
        // its files) is gone before the locks are let go.
        ScopedLock streamScope(stream.streamLock);
        ScopedLock readScope(readLock);
        joiner.swap(fresh);
        fresh.reset();
    }
    return built;
}

GUID SegmentSourceCore::Subtype() {
    ScopedLock streamScope(stream.streamLock);
    return subtype;
}

bool SegmentSourceCore::HasJoiner() {
    ScopedLock streamScope(stream.streamLock);
    return joiner != nullptr;
}

}  // namespace qm
