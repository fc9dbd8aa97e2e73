#include "joiners/SegmentOpener.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "platform/WaitUnlocked.h"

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
    // No more threads than entries left: a limit of 4 with 3 entries to go starts 3.
    const size_t wanted = start ? std::min(limit, list.size() - next) : 0;
    lock.Leave();
    if (!start) return;
    room.reset(new (std::nothrow) Event(TRUE));
    ready.reset(new (std::nothrow) Event(TRUE));
    if (!room || !ready || !room->IsCreated() || !ready->IsCreated()) return;
    room->Signal();
    for (size_t t = 0; t < wanted; ++t) {
        std::unique_ptr<WorkerThread> thread(new (std::nothrow) WorkerThread);
        // Failing to start a thread isn't fatal: those already running carry on, and with none
        // Take opens each file itself.
        if (!thread || thread->Start(&SegmentOpener::Run, this) != S_OK) break;
        threads.push_back(std::move(thread));
    }
}

SegmentOpener::~SegmentOpener() { Stop(); }

void SegmentOpener::HandOver(size_t i, ReadOnlyFile file, bool slowOpen, FileRegions ahead) {
    file = LeavingOutTheList(std::move(file));
    lock.Enter();
    const bool kept = i == next && i == taken && i < slots.size() && threads.empty();
    if (kept) {
        slots[i].file = std::move(file);
        // Refused as the list, the file keeps nothing read of it.
        if (slots[i].file.IsOpen()) slots[i].ahead = std::move(ahead);
        slots[i].done = true;
        ++next;
    }
    lock.Leave();
    if (kept && slowOpen) StartThreads();
}

ReadOnlyFile SegmentOpener::LeavingOutTheList(ReadOnlyFile file) const {
    if (file.IsOpen() && leftOut.SameFileAs(file.Key())) return ReadOnlyFile::Refused({FileCause::IsTheList, 0});
    return file;
}

ReadOnlyFile SegmentOpener::OpenEntry(size_t i) const { return LeavingOutTheList(ReadOnlyFile::Open(list[i])); }

void SegmentOpener::SetReadAhead(ReadAheadFunction function, void* context) {
    lock.Enter();
    readAhead = function;
    readAheadContext = context;
    lock.Leave();
}

void SegmentOpener::Stop() {
    lock.Enter();
    stopping = true;
    if (room) room->Signal();
    lock.Leave();
    // Joined without the lock, which the workers need to see stopping and leave.
    for (auto& thread : threads) thread->Join();
    threads.clear();
}

void SegmentOpener::Run(void* self) { static_cast<SegmentOpener*>(self)->Work(); }

void SegmentOpener::Work() {
    lock.Enter();
    while (!stopping) {
        if (squeezed || next >= slots.size() || next >= taken + limit) {
            // Cleared under the lock that every change of room is made under:
            // a Take that makes room after this sets it again.
            WaitUnlocked(lock, *room);
            continue;
        }
        const size_t i = next++;
        ++opening;
        const ReadAheadFunction ahead = readAhead;
        void* const aheadContext = readAheadContext;
        lock.Leave();
        ReadOnlyFile file = OpenEntry(i);
        FileRegions kept;
        if (ahead != nullptr && file.IsOpen()) ahead(aheadContext, file, &kept);
        lock.Enter();
        --opening;
        const bool wanted = i >= taken;
        // A shortage of descriptors is left for Take to find: it opens the
        // entry again once nothing is held ahead.
        if (wanted) {
            slots[i].file = std::move(file);
            slots[i].ahead = std::move(kept);
        }
        slots[i].done = true;
        ready->Signal();
        if (!wanted) {
            // Passed over meanwhile: closed here, without the lock.
            lock.Leave();
            file.Close();
            FileRegions().swap(kept);
            lock.Enter();
        }
    }
    lock.Leave();
}

ReadOnlyFile SegmentOpener::Take(size_t i, FileRegions* ahead) {
    if (ahead != nullptr) ahead->clear();
    if (i >= slots.size()) return ReadOnlyFile{};
    lock.Enter();
    if (i < taken) {
        lock.Leave();
        return ReadOnlyFile{};
    }
    // Entries passed over: what was opened for them closes.
    for (size_t j = taken; j < i && j < next; ++j) {
        slots[j].file.Close();
        FileRegions().swap(slots[j].ahead);
    }
    taken = i;
    if (room) room->Signal();
    if (i >= next) {
        // Nobody has come to it: opened here, as a build without threads does.
        next = i + 1;
        taken = i + 1;
        lock.Leave();
        return OpenHere(i);
    }
    while (!slots[i].done) {
        WaitUnlocked(lock, *ready);
    }
    ReadOnlyFile file = std::move(slots[i].file);
    FileRegions kept = std::move(slots[i].ahead);
    taken = i + 1;
    if (ahead != nullptr) ahead->swap(kept);
    if (NoDescriptorLeft(file)) {
        GiveBackAhead(i);
        lock.Leave();
        return OpenHere(i);
    }
    // A file handed over was taken before any thread started.
    if (room) room->Signal();
    lock.Leave();
    return file;
}

ReadOnlyFile SegmentOpener::OpenHere(size_t i) {
    lock.Enter();
    const bool threaded = !threads.empty();
    const bool wasSqueezed = squeezed;
    lock.Leave();
    const auto began = std::chrono::steady_clock::now();
    ReadOnlyFile file = OpenEntry(i);
    if (NoDescriptorLeft(file) && !wasSqueezed) {
        // Passed-over entries still being opened, or files held ahead, may
        // hold the descriptors: once they are given back, this open is the
        // one a build opening each in turn makes.
        lock.Enter();
        GiveBackAhead(i);
        lock.Leave();
        return OpenEntry(i);
    }
    if (!threaded && !wasSqueezed &&
        std::chrono::steady_clock::now() - began > std::chrono::microseconds(kSlowOpenMicroseconds))
        StartThreads();
    return file;
}

void SegmentOpener::GiveBackAhead(size_t i) {
    squeezed = true;
    while (opening > 0) {
        WaitUnlocked(lock, *ready);
    }
    for (size_t j = i + 1; j < next; ++j) slots[j] = Slot{};
    next = i + 1;
}

}  // namespace qm
