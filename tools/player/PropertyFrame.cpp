/*
 * Gets a source filter for the file, asks it for its property page ids and passes both to the
 * platform's modal frame. A step that leaves nothing to show prints one error line and returns 1.
 */
#include "tools/player/PropertyFrame.h"

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/TaskMemory.h"
#include "tools/player/ExtensionSource.h"
#include "tools/player/PlayerOutput.h"

namespace qm::player {

int ShowProperties(const std::wstring& file) {
    // Declared first, so it is destroyed last, after the COM pointers below.
    ComApartment apartment;
    if (FAILED(apartment.Result())) {
        Say("error: CoInitialize failed (0x%08lx)\n", static_cast<unsigned long>(apartment.Result()));
        return 1;
    }
    ComPointer<IBaseFilter> source;
    SourceChoice choice;
    HRESULT hr = CreateSourceForExtension(file, &source, &choice);
    // A refused file is shown too: the page says what became of it.
    if (FAILED(hr) && choice.refused) source = choice.refused;
    // Tests the pointer, not hr: S_FALSE passes FAILED, so the message swaps in
    // REGDB_E_CLASSNOTREG for it.
    if (!source) {
        Say("error: %s has no registered source filter (0x%08lx)\n", Shown(file).c_str(),
            static_cast<unsigned long>(hr == S_FALSE ? REGDB_E_CLASSNOTREG : hr));
        return 1;
    }
    ComPointer<ISpecifyPropertyPages> specify;
    CAUUID pages = {};
    hr = source->QueryInterface(IID_ISpecifyPropertyPages, specify.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = specify->GetPages(&pages);
    // The caller owns the array GetPages allocates; holding it before the check covers the early
    // return too.
    TaskMemory<GUID> pageList(pages.pElems);
    if (FAILED(hr) || pages.cElems == 0) {
        Say("error: the source of %s has no property page (0x%08lx)\n", Shown(file).c_str(),
            static_cast<unsigned long>(FAILED(hr) ? hr : E_NOINTERFACE));
        return 1;
    }
    // "C:\a\b.dzl" gives "Quillmark: b.dzl"; without a slash the whole name is used.
    const size_t slash = file.find_last_of(L"\\/");
    const std::wstring caption = L"Quillmark: " + (slash == std::wstring::npos ? file : file.substr(slash + 1));
    IUnknown* object = source.Get();
    // Blocks until the frame closes, while source keeps the object alive.
    hr =
        OleCreatePropertyFrame(nullptr, 0, 0, caption.c_str(), 1, &object, pages.cElems, pageList.Get(), 0, 0, nullptr);
    if (FAILED(hr)) {
        Say("error: the property frame cannot be shown (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    Say("properties: %s\n", Shown(file).c_str());
    return 0;
}

}  // namespace qm::player
