// The engine's and the core's locks, in the one order they may be taken:
// a thread that holds one takes only those after it. A load holds loadLock
// throughout and takes nameLock to keep the name, then streamLock to swap
// the joiner; a read holds streamLock, then readLock around the joiner's
// read, and failureLock only to keep a failed read. The engine's listLock
// comes last: it is let go of around every read of the stream, so no core
// lock is ever taken inside it.
#pragma once

#include "platform/LockOrder.h"

namespace qm {

inline constexpr LockRank kCoreLoadLock{1, "the core's load lock"};
inline constexpr LockRank kCoreNameLock{2, "the core's name lock"};
inline constexpr LockRank kCoreStreamLock{3, "the joined stream's lock"};
inline constexpr LockRank kCoreReadLock{4, "the core's read lock"};
inline constexpr LockRank kCoreFailureLock{5, "the core's read-failure lock"};
inline constexpr LockRank kEngineListLock{6, "the engine's request-list lock"};

}  // namespace qm
