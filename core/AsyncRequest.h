// One read: where from, how much, into which buffer, and what came of it.
#pragma once

#include "platform/PlatformTypes.h"
#include "core/ByteStream.h"

namespace qm {

class AsyncIoEngine;

// A plain record, copied freely. Queued reads live in the engine's lists
// from Request until WaitForNext hands them back (or shutdown); synchronous
// reads use a local one.
class AsyncRequest {
public:
    AsyncIoEngine* engine = nullptr;
    ByteStream* stream = nullptr;
    LONGLONG position = 0;
    BOOL aligned = FALSE;
    LONG length = 0;                  // bytes asked for; after a short read, bytes read
    BYTE* buffer = nullptr;           // the caller's, never owned
    IMediaSample* context = nullptr;  // handed back unchanged, never called
    DWORD_PTR user = 0;
    HRESULT result = VFW_E_TIMEOUT;  // VFW_E_TIMEOUT until performed
    // The stream accepted the position, so a short count is a real short
    // read and not a refused position.
    bool positioned = false;

    // Fills every field; the result says "never performed" until Perform runs.
    void Prepare(AsyncIoEngine* owner, ByteStream* source, LONGLONG readPosition, LONG readLength, BOOL readAligned,
                 BYTE* destination, IMediaSample* sample, DWORD_PTR userValue);

    // Positions and reads under the stream's lock; S_OK, S_FALSE for a short
    // read (length then holds the bytes read), or the stream's failure.
    HRESULT Perform();
};

}  // namespace qm
