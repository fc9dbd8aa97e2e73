/*
 * Carries out one read described by a record. Prepare resets the record, then Perform positions
 * the stream and reads under a single hold of its lock, storing the outcome in the record as well
 * as returning it. Perform overwrites length on a short read, so a record needs Prepare again
 * before another use.
 */
#include "core/AsyncRequest.h"

#include "platform/Bracket.h"

namespace qm {

namespace {

// Keeps a positioning and its read together against other readers.
using StreamHold = Bracket<ByteStream, &ByteStream::Lock, &ByteStream::Unlock>;

}  // namespace

void AsyncRequest::Prepare(AsyncIoEngine* owner, ByteStream* source, LONGLONG readPosition, LONG readLength,
                           BOOL readAligned, BYTE* destination, IMediaSample* sample, DWORD_PTR userValue) {
    engine = owner;
    stream = source;
    position = readPosition;
    aligned = readAligned;
    length = readLength;
    buffer = destination;
    context = sample;
    user = userValue;
    result = VFW_E_TIMEOUT;
    positioned = false;
}

HRESULT AsyncRequest::Perform() {
    StreamHold hold(*stream);
    HRESULT hr = stream->SetPointer(position);
    if (hr == S_OK) {
        positioned = true;
        uint32_t count = 0;
        hr = stream->Read(buffer, static_cast<uint32_t>(length), aligned, &count);
        if (SUCCEEDED(hr)) {
            if (count > static_cast<uint32_t>(length)) {
                // More than the buffer holds cannot be true; trust none of it.
                hr = E_FAIL;
            } else if (count != static_cast<uint32_t>(length)) {
                // Asked for 262144 bytes and given 1000, the record ends with length 1000 and
                // S_FALSE.
                length = static_cast<LONG>(count);
                hr = S_FALSE;
            } else {
                hr = S_OK;
            }
        }
    }
    result = hr;
    return hr;
}

}  // namespace qm
