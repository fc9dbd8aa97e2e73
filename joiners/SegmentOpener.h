// Opens the entries of a segment list ahead of a build that takes them one
// after the other, several at once: on storage where every open costs a
// round trip (a file server, a NAS), a list of a thousand segments then waits
// for about a thousand / files-in-flight opens instead of a thousand.
//
// What the build gets for entry i is what opening it itself would have given
// at about that time (the file, or why it did not open), so the build's
// result is that of a build that opens each entry when it comes to it. The
// files held ahead take descriptors a build opening each in turn would not
// hold: an open that finds none left is not the entry's failure. The opener
// then stops opening ahead, lets go of what it holds ahead and opens the
// entry again, so that only the descriptors the build itself holds count,
// whatever the process's limit.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/ReadOnlyFile.h"
#include "platform/WorkerThread.h"
#include "joiners/FileRegions.h"
#include "joiners/SegmentList.h"

namespace qm {

class SegmentOpener {
public:
    // A build's default: enough to hide a few milliseconds per open on a
    // thousand segments, few enough that a slow server is not flooded.
    static constexpr int kDefaultFilesInFlight = 32;
    // The settings allowed: 1 opens each file in turn; each one more is a
    // thread of its own.
    static constexpr int kMinFilesInFlight = 1;
    static constexpr int kMostFilesInFlight = 256;
    // How many requests that hold no file of their own (a look at a listed
    // name, a second look at a file already open) run at once: at the default
    // files in flight the most, since only open files are what the setting
    // spares; a count the user chose bounds them as it bounds the opens.
    static int LooksInFlight(int filesInFlight) {
        return filesInFlight == kDefaultFilesInFlight ? kMostFilesInFlight : filesInFlight;
    }

    // An open that takes longer than this is storage worth opening ahead on;
    // a local disk's opens take some microseconds, a file server's milliseconds.
    static constexpr int kSlowOpenMicroseconds = 1000;

    // Opens list[first ...] with up to filesInFlight files being opened or
    // waiting to be taken at once (clamped to kMostFilesInFlight). Take opens
    // each entry itself until one open is slow (kSlowOpenMicroseconds); then
    // the threads start, so that a list on a local disk costs no thread. 1 or
    // less never starts one. startAtOnce starts them at once instead. Threads
    // that cannot be started leave their share to the others, or to Take.
    // An entry that opens the file leftOut gives an unopened file whose
    // error is FileCause::IsTheList.
    SegmentOpener(const SegmentList& list, size_t first, int filesInFlight, bool startAtOnce = false,
                  const FileKey& leftOut = FileKey{});
    // Stops the threads (an open in progress is let finish), joins them and
    // closes every file that was opened and not taken: an abandoned build
    // leaves no thread and no handle behind.
    ~SegmentOpener();
    SegmentOpener(const SegmentOpener&) = delete;
    SegmentOpener& operator=(const SegmentOpener&) = delete;

    // Entry i opened, or unopened with the error saying why. Entries are
    // taken in increasing order, each once; those passed over are closed.
    // An index outside the list gives an unopened file. What the read-ahead
    // kept of this very open goes to *ahead (when given), else it is cleared.
    ReadOnlyFile Take(size_t i, FileRegions* ahead = nullptr);

    // Entry i opened already by the caller (the probe of its type): Take(i)
    // gives it rather than opening it again, as it gives the file left out
    // refused. Only for the first entry not yet claimed; slowOpen starts
    // the threads, as a slow open by Take would. ahead: what the caller read
    // of this open, which Take hands over as the read-ahead's.
    void HandOver(size_t i, ReadOnlyFile file, bool slowOpen, FileRegions ahead = FileRegions{});

    // The number of threads opening ahead (0 while Take opens itself).
    size_t Threads() const { return threads.size(); }
    // Starts the threads now rather than at the first slow open.
    void StartThreads();

    // Called by a thread right after it opened an entry, before the entry is
    // handed over, with the context given here: a build reads there what it
    // will read of the file (keeping it in *kept, or letting the storage
    // client's cache keep it), so that the reads of different files overlap
    // as their opens do. What it keeps belongs to that open: Take hands it
    // over with the file, and it goes when the file is closed unused (passed
    // over, or given back for want of descriptors and opened again later).
    // Applies to the entries claimed after it is set; null (the default)
    // reads nothing ahead. An entry Take opens itself is not read ahead. It
    // must not throw.
    using ReadAheadFunction = void (*)(void* context, const ReadOnlyFile& file, FileRegions* kept);
    void SetReadAhead(ReadAheadFunction function, void* context);

private:
    struct Slot {
        bool done = false;
        ReadOnlyFile file;
        FileRegions ahead;  // what the read-ahead kept of this open of file
    };
    static void Run(void* self);
    // The file, or a refusal of it where it is the file left out.
    ReadOnlyFile LeavingOutTheList(ReadOnlyFile file) const;
    // Opens entry i, refusing the file left out.
    ReadOnlyFile OpenEntry(size_t i) const;
    void Work();
    void Stop();
    // Entry i's open, made by Take itself; past the first descriptor
    // shortage, with nothing held ahead. Called without the lock.
    ReadOnlyFile OpenHere(size_t i);
    // After an open that found no descriptor left: stops the opening ahead,
    // waits for the opens in flight, and closes what was opened past entry
    // i, to be opened again when taken. Called with the lock held.
    void GiveBackAhead(size_t i);
    static bool NoDescriptorLeft(const ReadOnlyFile& file) {
        return !file.IsOpen() && file.OpenError().cause == FileCause::TooManyOpenFiles;
    }

    const SegmentList& list;
    const size_t limit;  // files opened ahead of the one taken, at most
    const FileKey leftOut;

    CriticalSection lock;  // guards everything below
    // Made with the threads. room: set while a thread may claim the next
    // entry, or on stop; ready: set when a slot was filled since the taker
    // last looked.
    std::unique_ptr<Event> room;
    std::unique_ptr<Event> ready;
    std::vector<Slot> slots;
    size_t next;         // the first entry no one has claimed
    size_t taken;        // the entry Take waits for or will ask next
    size_t opening = 0;  // opens in flight on the threads
    bool stopping = false;
    // Set at the first open that found no descriptor left: from then on each
    // entry is opened when taken.
    bool squeezed = false;
    ReadAheadFunction readAhead = nullptr;
    void* readAheadContext = nullptr;

    std::vector<std::unique_ptr<WorkerThread>> threads;
};

}  // namespace qm
