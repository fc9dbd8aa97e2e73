// One filter's entry in the second-generation filter mapper.
#pragma once

#include "platform/PlatformTypes.h"
#include "framework/MovieSetup.h"

namespace qm {

// Removes the filter's entry, then (when registering) writes it again from
// the setup data. S_FALSE for null setup data; the mapper's "not found"
// (0x80070002) on removal counts as success.
HRESULT RegisterWithMapper2(const AMOVIESETUP_FILTER* setup, IFilterMapper2* mapper, BOOL doRegister);

}  // namespace qm
