/*
 * Implements the lock with a Win32 critical section, which its owning thread may enter again.
 */
#include "platform/CriticalSection.h"

namespace qm {

CriticalSection::CriticalSection() { InitializeCriticalSection(&section); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(&section); }
void CriticalSection::Enter() { EnterCriticalSection(&section); }
void CriticalSection::Leave() { LeaveCriticalSection(&section); }

}  // namespace qm
