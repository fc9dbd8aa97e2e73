// A positionable byte source: what the async reader reads from.
#pragma once

#include <cstdint>

#include "platform/PlatformTypes.h"
#include "joiners/ReadFailure.h"

namespace qm {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // S_OK; anything else means no read is to be made at that position.
    virtual HRESULT SetPointer(int64_t position) = 0;
    // Success with the bytes actually placed; fewer at the end of the data.
    // Fewer for another reason (a segment's read failed or found its file
    // cut) says which and why in *failure, when given; cleared otherwise.
    virtual HRESULT Read(BYTE* buffer, uint32_t length, BOOL aligned, uint32_t* count,
                         ReadFailure* failure = nullptr) = 0;
    // The total size; through available, how much of it can be read now
    // (IAsyncReader::Length's available part), whatever the position.
    virtual int64_t Size(int64_t* available) = 0;
    // True while the data still grows: Size is what there is so far, and a
    // read short of what was asked (with no failure) stopped at its end.
    virtual bool Growing() { return false; }
    // True while the data is followed, growing or ended: a read short of what
    // was asked with no failure stopped at the end there was at that moment.
    virtual bool Followed() { return false; }
    // A power of two.
    virtual int32_t Alignment() = 0;
    // Bracket one positioning and its read; nestable with Read's own lock.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

}  // namespace qm
