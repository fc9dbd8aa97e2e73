#include "platform/CriticalSection.h"

namespace qm {

CriticalSection::CriticalSection() : rank(kUnrankedLock) { InitializeCriticalSection(&section); }
CriticalSection::CriticalSection(const LockRank& lockRank) : rank(lockRank) { InitializeCriticalSection(&section); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(&section); }

void CriticalSection::Enter() {
#ifdef QM_LOCK_ORDER_CHECK
    lock_order::Entering(this, rank);
#endif
    EnterCriticalSection(&section);
}

void CriticalSection::Leave() {
    LeaveCriticalSection(&section);
#ifdef QM_LOCK_ORDER_CHECK
    lock_order::Left(this);
#endif
}

}  // namespace qm
