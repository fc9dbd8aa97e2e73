#include "platform/CriticalSection.h"

#include "platform/SpinThenLock.h"

namespace qm {

CriticalSection::CriticalSection() : rank(kUnrankedLock) {}
CriticalSection::CriticalSection(const LockRank& lockRank) : rank(lockRank) {}
CriticalSection::~CriticalSection() = default;

void CriticalSection::Enter() {
#ifdef QM_LOCK_ORDER_CHECK
    lock_order::Entering(this, rank);
#endif
    SpinThenLock(section);
}

void CriticalSection::Leave() {
    section.unlock();
#ifdef QM_LOCK_ORDER_CHECK
    lock_order::Left(this);
#endif
}

}  // namespace qm
