#include "joiners/SegmentOpener.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

namespace qm {

SegmentOpener::SegmentOpener(const SegmentList& entries, size_t first, int filesInFlight, bool startAtOnce,
                             const FileKey& leftOutFile)
    : list(entries),
      limit(static_cast<size_t>(std::clamp(filesInFlight, 1, kMostFilesInFlight))),
      leftOut(leftOutFile),
      slots(entries.size()),
      next(first),
      taken(first) {
    if (startAtOnce) StartThreads();
}

void SegmentOpener::StartThreads() {
    lock.Enter();
    const bool start = threads.empty() && limit > 1 && next < list.size();
    const size_t wanted = start ? std::min(limit, list.size() - next) : 0;
    lock.Leave();
    if (!start) return;
    room.reset(new (std::nothrow) Event(TRUE));
    ready.reset(new (std::nothrow) Event(TRUE));
    if (!room || !ready || !room->IsCreated() || !ready->IsCreated()) return;
    room->Signal();
    for (size_t t = 0; t < wanted; ++t) {
        std::unique_ptr<WorkerThread> thread(new (std::nothrow) WorkerThread);
        if (!thread || thread->Start(&SegmentOpener::Run, this) != S_OK) break;
        threads.push_back(std::move(thread));
    }
}

SegmentOpener::~SegmentOpener() { Stop(); }

ReadOnlyFile SegmentOpener::OpenEntry(size_t i) const {
    ReadOnlyFile file = ReadOnlyFile::Open(list[i]);
    if (file.IsOpen() && leftOut.SameFileAs(file.Key())) return ReadOnlyFile::Refused({FileCause::IsTheList, 0});
    return file;
}

void SegmentOpener::Stop() {
    lock.Enter();
    stopping = true;
    if (room) room->Signal();
    lock.Leave();
    for (auto& thread : threads) thread->Join();
    threads.clear();
}

void SegmentOpener::Run(void* self) { static_cast<SegmentOpener*>(self)->Work(); }

void SegmentOpener::Work() {
    lock.Enter();
    while (!stopping) {
        if (next >= slots.size() || next >= taken + limit) {
            // Cleared under the lock that every change of room is made under:
            // a Take that makes room after this sets it again.
            room->ClearSignal();
            lock.Leave();
            room->Wait(kWaitForever);
            lock.Enter();
            continue;
        }
        const size_t i = next++;
        lock.Leave();
        ReadOnlyFile file = OpenEntry(i);
        lock.Enter();
        const bool wanted = i >= taken;
        if (wanted) slots[i].file = std::move(file);
        slots[i].done = true;
        ready->Signal();
        if (!wanted) {
            // Passed over meanwhile: closed here, without the lock.
            lock.Leave();
            file.Close();
            lock.Enter();
        }
    }
    lock.Leave();
}

ReadOnlyFile SegmentOpener::Take(size_t i) {
    if (i >= slots.size()) return ReadOnlyFile{};
    lock.Enter();
    if (i < taken) {
        lock.Leave();
        return ReadOnlyFile{};
    }
    // Entries passed over: what was opened for them closes.
    for (size_t j = taken; j < i && j < next; ++j) slots[j].file.Close();
    taken = i;
    if (room) room->Signal();
    if (i >= next) {
        // Nobody has come to it: opened here, as a build without threads does.
        next = i + 1;
        taken = i + 1;
        const bool threaded = !threads.empty();
        lock.Leave();
        const auto began = std::chrono::steady_clock::now();
        ReadOnlyFile file = OpenEntry(i);
        if (!threaded && std::chrono::steady_clock::now() - began > std::chrono::microseconds(kSlowOpenMicroseconds))
            StartThreads();
        return file;
    }
    while (!slots[i].done) {
        ready->ClearSignal();
        lock.Leave();
        ready->Wait(kWaitForever);
        lock.Enter();
    }
    ReadOnlyFile file = std::move(slots[i].file);
    taken = i + 1;
    room->Signal();
    lock.Leave();
    return file;
}

}  // namespace qm
