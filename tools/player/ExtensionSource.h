// Adds the source filter for a file to a graph the way the platform
// associates sources with file names: the "Source Filter" value under
// HKEY_CLASSES_ROOT\Media Type\Extensions\<extension> names the class, which
// COM creates through its registered server, and the filter loads the name.
//
// The graph's own AddSourceFilter does this lookup too, but Wine 8 reads the
// value and then uses File Source (Async) whatever it names, so the player
// does the lookup itself and leaves only unassociated names to the graph.
#pragma once

#include <string>

#include <windows.h>
#include <dshow.h>

#include "framework/ComPointer.h"

namespace qm::player {

struct SourceChoice {
    bool byExtension = false;  // the extension's registered source was used
    std::string extension;     // with its dot; empty when the name has none
    std::wstring classIdText;  // of the registered source, when there is one
};

// S_OK with the filter added to the graph under filterName; the failure of
// the step that failed otherwise (the filter's Load result included).
HRESULT AddSourceForFile(IGraphBuilder* graph, const std::wstring& file, const wchar_t* filterName,
                         ComPointer<IBaseFilter>* source, SourceChoice* choice);

}  // namespace qm::player
