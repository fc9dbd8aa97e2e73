/*
 * Turns a file name into a loaded source filter by looking its extension up in the registry, and
 * puts that filter into a graph. The lookup runs first and fills the SourceChoice as it goes, so a
 * caller can tell after a failure how far it got. Only a lookup that yields no usable class id
 * hands the name to the graph's own choice; a registered source that fails is an error, not a
 * reason to fall back.
 */
#include "tools/player/ExtensionSource.h"

#include "framework/AnsiText.h"
#include "server/RegistryKey.h"

namespace qm::player {

namespace {

// The extension of the name's last part, dot included.
std::string ExtensionOf(const std::wstring& file) {
    size_t part = file.find_last_of(L"\\/:");
    size_t dot = file.rfind(L'.');
    // A dot before the last separator belongs to a folder: in "a.b\clip" the dot is at 1 and the
    // separator at 3, so there is no extension.
    if (dot == std::wstring::npos || (part != std::wstring::npos && dot < part)) return std::string();
    return ToAnsi(file.substr(dot).c_str());
}

}  // namespace

HRESULT CreateSourceForExtension(const std::wstring& file, ComPointer<IBaseFilter>* source, SourceChoice* choice) {
    choice->extension = ExtensionOf(file);
    std::string classText;
    if (!choice->extension.empty()) {
        RegistryKey key =
            RegistryKey::Open(HKEY_CLASSES_ROOT, "Media Type\\Extensions\\" + choice->extension, KEY_READ);
        if (key.IsOpen()) key.GetString("Source Filter", &classText);
    }
    CLSID classId = GUID_NULL;
    choice->classIdText = FromAnsi(classText.c_str());
    // A missing key, a missing value and text that does not parse as a class id all end here, with
    // byExtension still false.
    if (classText.empty() || FAILED(CLSIDFromString(choice->classIdText.c_str(), &classId))) return S_FALSE;

    // Set before the filter is created, so that a failure in any later step still counts as the
    // registered source's; GraphPlayback's AddSource words its failing step by it.
    choice->byExtension = true;
    ComPointer<IBaseFilter> filter;
    ComPointer<IFileSourceFilter> fileSource;
    HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.ReceiveVoid());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = filter->QueryInterface(IID_IFileSourceFilter, fileSource.ReceiveVoid()))) return hr;
    if (FAILED(hr = fileSource->Load(file.c_str(), nullptr))) {
        // This reference keeps the filter alive once the local one is released on return.
        choice->refused = filter;
        return hr;
    }
    *source = filter;
    return S_OK;
}

HRESULT AddSourceForFile(IGraphBuilder* graph, const std::wstring& file, const wchar_t* filterName,
                         ComPointer<IBaseFilter>* source, SourceChoice* choice) {
    ComPointer<IBaseFilter> filter;
    HRESULT hr = CreateSourceForExtension(file, &filter, choice);
    if (FAILED(hr)) return hr;
    // S_FALSE passes the FAILED test above, and filter is empty then, so this must come before
    // AddFilter.
    if (hr == S_FALSE) return graph->AddSourceFilter(file.c_str(), filterName, source->Receive());
    if (FAILED(hr = graph->AddFilter(filter.Get(), filterName))) return hr;
    *source = filter;
    return S_OK;
}

}  // namespace qm::player
