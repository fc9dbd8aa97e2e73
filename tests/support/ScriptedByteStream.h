// A ByteStream over bytes in memory that tests steer: a read can be held
// until released, reads shortened or failed, positions refused, and every
// call is counted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/ByteStream.h"
#include "tests/support/TempFolder.h"

namespace qm::test {

class ScriptedByteStream : public ByteStream {
public:
    explicit ScriptedByteStream(int64_t size, uint32_t patternSeed = 7) : bytes(size), seed(patternSeed) {
        for (int64_t i = 0; i < size; ++i) bytes[i] = PatternByte(i, seed);
    }

    uint8_t ByteAt(int64_t offset) const { return bytes[offset]; }

    // --- steering, set before the calls they affect
    std::atomic<int32_t> alignment{1};
    std::atomic<uint32_t> readLimit{0};     // nonzero: a read delivers at most this
    std::atomic<HRESULT> readResult{S_OK};  // a failure makes Read fail
    std::set<int64_t> refusedPositions;     // SetPointer answers S_FALSE

    // The next Read stops before copying until ReleaseRead.
    void HoldNextRead() {
        std::lock_guard<std::mutex> hold(gate);
        holdNext = true;
    }
    // Waits until a held read has started; false after five seconds.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> hold(gate);
        return gateChanged.wait_for(hold, std::chrono::seconds(5), [this] { return readHeld; });
    }
    void ReleaseRead() {
        std::lock_guard<std::mutex> hold(gate);
        released = true;
        gateChanged.notify_all();
    }

    // --- what happened
    std::atomic<int> setPointerCalls{0};
    std::atomic<int> readCalls{0};
    std::atomic<int> readsOutsideLock{0};  // Read without Lock by the same thread
    std::atomic<int> overlappingReads{0};  // two reads at once
    std::atomic<BOOL> lastAligned{FALSE};

    // --- ByteStream
    HRESULT SetPointer(int64_t position) override {
        ++setPointerCalls;
        if (position < 0 || refusedPositions.count(position)) return S_FALSE;
        pointer = position;
        return S_OK;
    }

    HRESULT Read(BYTE* buffer, uint32_t length, BOOL aligned, uint32_t* count,
                 ReadFailure* failure = nullptr) override {
        if (failure) *failure = ReadFailure{};
        ++readCalls;
        if (lockOwner != std::this_thread::get_id() || lockDepth == 0) ++readsOutsideLock;
        if (readersInside.fetch_add(1) != 0) ++overlappingReads;
        lastAligned = aligned;
        WaitAtGate();
        HRESULT hr = readResult.load();
        if (SUCCEEDED(hr)) {
            int64_t left =
                pointer < static_cast<int64_t>(bytes.size()) ? static_cast<int64_t>(bytes.size()) - pointer : 0;
            uint32_t n = left < length ? static_cast<uint32_t>(left) : length;
            uint32_t limit = readLimit.load();
            if (limit != 0 && n > limit) n = limit;
            if (n) std::memcpy(buffer, bytes.data() + pointer, n);
            pointer += n;
            *count = n;
        }
        --readersInside;
        return hr;
    }

    int64_t Size(int64_t* available) override {
        int64_t size = static_cast<int64_t>(bytes.size());
        if (available) *available = size - pointer;
        return size;
    }

    int32_t Alignment() override { return alignment; }

    void Lock() override {
        lock.lock();
        lockOwner = std::this_thread::get_id();
        ++lockDepth;
    }
    void Unlock() override {
        if (--lockDepth == 0) lockOwner = std::thread::id();
        lock.unlock();
    }

private:
    void WaitAtGate() {
        std::unique_lock<std::mutex> hold(gate);
        if (!holdNext) return;
        holdNext = false;
        readHeld = true;
        released = false;
        gateChanged.notify_all();
        gateChanged.wait(hold, [this] { return released; });
        readHeld = false;
    }

    std::vector<uint8_t> bytes;
    uint32_t seed;
    int64_t pointer = 0;  // guarded by lock, as the reader's contract says
    std::recursive_mutex lock;
    std::thread::id lockOwner;  // written and read under lock
    int lockDepth = 0;
    std::atomic<int> readersInside{0};
    std::mutex gate;
    std::condition_variable gateChanged;
    bool holdNext = false;
    bool readHeld = false;
    bool released = false;
};

}  // namespace qm::test
