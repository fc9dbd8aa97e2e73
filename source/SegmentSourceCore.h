// What a segment source filter is without COM: it probes the first segment,
// holds the joiner of the last load and serves its virtual file through the
// embedded JoinedStream. The COM filter embeds one and adds the interfaces.
#pragma once

#include <memory>

#include "framework/CriticalSection.h"
#include "joiners/SegmentJoiner.h"
#include "platform/PlatformTypes.h"
#include "source/JoinedStream.h"
#include "source/SegmentList.h"

namespace qm {

class SegmentSourceCore {
public:
    SegmentSourceCore();
    virtual ~SegmentSourceCore();
    SegmentSourceCore(const SegmentSourceCore&) = delete;
    SegmentSourceCore& operator=(const SegmentSourceCore&) = delete;

    // Probes the first entry, records its subtype, replaces the joiner with a
    // new one for that subtype and returns what its Build returns.
    // E_INVALIDARG for an empty list or an unrecognised first entry (nothing
    // changes then); E_FAIL when no joiner can be made (the subtype stays set,
    // no joiner is held). Safe while other threads read the stream: the old
    // joiner is swapped out and destroyed under streamLock, then readLock.
    HRESULT LoadSegmentList(SegmentList list);

    // The stream the reader reads; it lives as long as this object.
    JoinedStream& Stream() { return stream; }
    // GUID_NULL until a load recognises its first entry.
    GUID Subtype();
    bool HasJoiner();
    // The joiner of the last load, for a single-threaded caller that shows
    // its layout; null before any. It lives until the next load.
    const SegmentJoiner* Joiner() const { return joiner.get(); }

    // The joiner for a subtype: AVI for MEDIASUBTYPE_Avi, concatenation for
    // every other; null when it cannot be allocated. Given the list, an AVI
    // recording gets the joiner its first segment's layout needs.
    static std::unique_ptr<SegmentJoiner> MakeJoiner(const GUID& subtype, const SegmentList& list = {});

protected:
    // Called by LoadSegmentList, without any lock held, once the first entry
    // is recognised: an embedding filter copies the subtype into its media type.
    virtual void SubtypeLoaded(const GUID& subtype) {}
    // Where the load gets its joiner; MakeJoiner unless overridden.
    virtual std::unique_ptr<SegmentJoiner> CreateJoiner(const GUID& subtype, const SegmentList& list);

private:
    friend class JoinedStream;

    JoinedStream stream;
    // Held around each Read of the joiner, inside streamLock.
    CriticalSection readLock;
    // Written under streamLock so that the stream never sees a half-made swap.
    std::unique_ptr<SegmentJoiner> joiner;
    GUID subtype{};
};

}  // namespace qm
