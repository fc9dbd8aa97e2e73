// A recording as the tool opens it: the segment list of the name it was
// given and the joiner built over it.
#pragma once

#include <memory>
#include <string>

#include "joiners/SegmentJoiner.h"
#include "platform/PlatformTypes.h"
#include "source/SegmentList.h"

namespace qm::tool {

struct Recording {
    SegmentList list;
    std::unique_ptr<SegmentJoiner> joiner;  // built; null when loading failed before Build
    HRESULT listResult = E_FAIL;            // of reading the list
    HRESULT buildResult = E_FAIL;           // of making and building the joiner

    // Reads the list and builds the joiner; the first failure it met, or S_OK.
    HRESULT Load(const std::string& name);
};

// One line saying why a load failed, naming the result code.
std::string LoadFailureText(const std::string& name, const Recording& recording);

}  // namespace qm::tool
