// Times a source from its Load to the first decoded video frame: the source
// joins a filter graph, connects straight to the runtime's decoding parser,
// each parser output goes through a sample grabber into a null renderer,
// and the graph runs without a clock until the first video sample arrives.
#pragma once

#include <strmif.h>

#include <functional>
#include <string>

#include "platform/PlatformTypes.h"

namespace qm::bench {

struct FirstFrame {
    HRESULT hr = E_FAIL;
    std::string failedStep;
    double seconds = 0;
    // Of which the Load call itself.
    double loadSeconds = 0;
};

// `load` loads the source; the time runs from just before it.
FirstFrame TimeFirstFrame(IBaseFilter* source, const std::function<HRESULT()>& load);

}  // namespace qm::bench
