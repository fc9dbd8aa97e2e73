// Adds the source filter for a file to a graph the way the platform
// associates sources with file names: the "Source Filter" value under
// HKEY_CLASSES_ROOT\Media Type\Extensions\<extension> names the class, which
// COM creates through its registered server, and the filter loads the name.
//
// The graph's own AddSourceFilter does this lookup too, but Wine 8 reads the
// value and then uses File Source (Async) whatever it names, so the player
// does the lookup itself and leaves only unassociated names to the graph.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "framework/ComPointer.h"

namespace qm::player {

struct SourceChoice {
    bool byExtension = false;  // the extension's registered source was used
    std::string extension;     // with its dot; empty when the name has none
    std::wstring classIdText;  // of the registered source, when there is one
    // The registered source whose Load failed, kept to ask it why.
    ComPointer<IBaseFilter> refused;
};

// The source registered for the file's extension, created and loaded with
// the file: S_OK; S_FALSE (no filter) when the extension has no registered
// source; otherwise the failure of the step that failed, the filter's Load
// result included (the filter is then choice->refused).
HRESULT CreateSourceForExtension(const std::wstring& file, ComPointer<IBaseFilter>* source, SourceChoice* choice);

// The registered source added to the graph under filterName, or, for a name
// without one, whatever the graph's AddSourceFilter picks.
HRESULT AddSourceForFile(IGraphBuilder* graph, const std::wstring& file, const wchar_t* filterName,
                         ComPointer<IBaseFilter>* source, SourceChoice* choice);

}  // namespace qm::player
