/*
 * Reads a whole file through an IAsyncReader in one of two ways and returns the time, the byte
 * count and a fingerprint. Both cut the file from offset 0 into pieces of a fixed size, turn each
 * piece into a mark, and fold the marks in file order after the clock has stopped. Fingerprints
 * are therefore comparable only between pulls that used the same piece size. An empty file
 * succeeds with zero bytes and fingerprint 0.
 */
#include "bench/windows/ReaderPull.h"

#include <algorithm>
#include <map>
#include <vector>

#include "framework/ComPointer.h"
#include "bench/windows/Stopwatch.h"

namespace qm::bench {
namespace {

// What the pins' media times count: 100 ns units per byte.
constexpr LONGLONG kUnitsPerByte = 10000000;

// Samples the first, middle and last byte and the offset, which is much cheaper than hashing the
// whole piece. The length must be at least 1; a piece of 4 bytes gives bytes 0, 2 and 3.
uint64_t Mix(uint64_t hash, LONGLONG at, const BYTE* data, LONG length) {
    const BYTE edges[] = {data[0], data[length / 2], data[length - 1]};
    hash ^= static_cast<uint64_t>(at);
    for (BYTE b : edges) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

}  // namespace

Pull PullQueued(IAsyncReader* reader, LONG sampleSize, long samples) {
    Pull pull;
    LONGLONG total = 0, available = 0;
    if (FAILED(pull.hr = reader->Length(&total, &available))) return pull;
    ALLOCATOR_PROPERTIES wanted{samples, sampleSize, 1, 0};
    ComPointer<IMemAllocator> allocator;
    if (FAILED(pull.hr = reader->RequestAllocator(nullptr, &wanted, allocator.Receive())) ||
        FAILED(pull.hr = allocator->Commit()))
        return pull;
    // Completions come in any order; the fingerprint goes by file order.
    std::map<LONGLONG, uint64_t> marks;
    const double start = Now();
    LONGLONG next = 0;
    long inFlight = 0;
    pull.hr = S_OK;
    while (SUCCEEDED(pull.hr) && (next < total || inFlight > 0)) {
        // Tops the queue up to the limit. GetBuffer blocks when no buffer is free, and buffers
        // come back only through WaitForNext below, on this same thread.
        while (next < total && inFlight < samples) {
            ComPointer<IMediaSample> sample;
            if (FAILED(pull.hr = allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0))) break;
            const LONG length = static_cast<LONG>(std::min<LONGLONG>(sampleSize, total - next));
            // A request states its byte range as media times: the second piece of 65536 bytes runs
            // from 655360000000 to 1310720000000.
            REFERENCE_TIME from = next * kUnitsPerByte, to = (next + length) * kUnitsPerByte;
            sample->SetTime(&from, &to);
            // The offset also travels as the user value and comes back with the sample, which
            // tells which piece has finished.
            if (FAILED(pull.hr = reader->Request(sample.Get(), static_cast<DWORD_PTR>(next)))) break;
            // The reference goes with the request and comes back from WaitForNext.
            sample.Detach();
            next += length;
            ++inFlight;
        }
        if (inFlight == 0) break;
        ComPointer<IMediaSample> done;
        DWORD_PTR at = 0;
        const HRESULT waited = reader->WaitForNext(30000, done.Receive(), &at);
        // No sample means a timeout or a failed wait. Nothing came back, so the in-flight count
        // stays as it is for the draining loop.
        if (!done) {
            pull.hr = FAILED(waited) ? waited : E_FAIL;
            break;
        }
        --inFlight;
        BYTE* data = nullptr;
        const LONG got = done->GetActualDataLength();
        // Here the sample did come back but its read failed or was empty; it is already off the
        // count.
        if (waited != S_OK || FAILED(done->GetPointer(&data)) || got <= 0) {
            pull.hr = FAILED(waited) ? waited : E_FAIL;
        } else {
            marks[static_cast<LONGLONG>(at)] = Mix(0, static_cast<LONGLONG>(at), data, got);
            pull.bytes += got;
        }
    }
    pull.seconds = Now() - start;
    // Whatever is still queued comes back before the allocator goes.
    reader->BeginFlush();
    // Runs only after an early exit. Each round takes one sample back, and its reference is
    // released at the end of the round.
    for (; inFlight > 0; --inFlight) {
        ComPointer<IMediaSample> done;
        DWORD_PTR at = 0;
        reader->WaitForNext(0, done.Receive(), &at);
    }
    reader->EndFlush();
    allocator->Decommit();
    // Catches pieces that came back shorter than requested without an error.
    if (SUCCEEDED(pull.hr) && pull.bytes != total) pull.hr = E_FAIL;
    for (const auto& [at, mark] : marks) pull.fingerprint = (pull.fingerprint ^ mark) * 0x100000001b3ull;
    return pull;
}

Pull PullSynchronous(IAsyncReader* reader, LONG size) {
    Pull pull;
    LONGLONG total = 0, available = 0;
    if (FAILED(pull.hr = reader->Length(&total, &available))) return pull;
    std::vector<BYTE> buffer(static_cast<size_t>(size));
    std::vector<uint64_t> marks;
    const double start = Now();
    for (LONGLONG at = 0; at < total;) {
        const LONG length = static_cast<LONG>(std::min<LONGLONG>(size, total - at));
        // Anything but S_OK fails, even a success code such as S_FALSE for a short read, because
        // Mix would then take bytes the read did not fill.
        if ((pull.hr = reader->SyncRead(at, length, buffer.data())) != S_OK) {
            pull.seconds = Now() - start;
            if (SUCCEEDED(pull.hr)) pull.hr = E_FAIL;
            return pull;
        }
        marks.push_back(Mix(0, at, buffer.data(), length));
        at += length;
        pull.bytes += length;
    }
    pull.seconds = Now() - start;
    for (uint64_t mark : marks) pull.fingerprint = (pull.fingerprint ^ mark) * 0x100000001b3ull;
    return pull;
}

}  // namespace qm::bench
