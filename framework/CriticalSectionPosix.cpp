/*
 * Forwards Enter and Leave to the section's lock and unlock, one for one.
 */
#include "framework/CriticalSection.h"

namespace qm {

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;
void CriticalSection::Enter() { section.lock(); }
void CriticalSection::Leave() { section.unlock(); }

}  // namespace qm
