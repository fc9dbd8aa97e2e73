/*
 * Implements the lock with a recursive mutex, which Enter takes through SpinThenLock.
 */
#include "platform/CriticalSection.h"

#include "platform/SpinThenLock.h"

namespace qm {

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;
void CriticalSection::Enter() { SpinThenLock(section); }
void CriticalSection::Leave() { section.unlock(); }

}  // namespace qm
