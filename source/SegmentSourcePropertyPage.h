// The filter's property page: the served recording's list name and folder,
// one row per entry (name, state, reason and what the join left out of it,
// bytes used, file size, frames),
// the totals and the duration, and a failed later load, read through the
// filter's info interface, as graph editors show their filters' pages.
#pragma once

#include <ocidl.h>

#include <string>

#include "quillmark/ISegmentSourceInfo.h"
#include "platform/PlatformTypes.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"

namespace qm {

// One window, destroyed with its owner.
class OwnedWindow {
public:
    OwnedWindow() = default;
    ~OwnedWindow() { Reset(); }
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;
    HWND Get() const { return handle; }
    void Reset(HWND other = nullptr) {
        if (handle) DestroyWindow(handle);
        handle = other;
    }

private:
    HWND handle = nullptr;
};

class SegmentSourcePropertyPage : public ComObjectBase, public IPropertyPage {
public:
    explicit SegmentSourcePropertyPage(IUnknown* outer);
    ~SegmentSourcePropertyPage() override;

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT STDMETHODCALLTYPE Show(UINT command) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override;
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR helpDir) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

private:
    // Fills the table from the info interface.
    void Fill();
    void AddLastAttempt();
    // One row of the table, which scrolls sideways as far as the widest.
    void AddRow(const std::wstring& row);
    // Shrinks the table to what its parent and the frame show of it.
    void FitTable();
    // A report's text; empty when there is none.
    std::wstring Text(ULONG report, ULONG index, ULONG what) const;
    // The served recording's picture size and rate in words.
    std::wstring Pictures() const;
    // The same with control characters escaped, as the table shows it: a CR
    // LF in a name would show as boxes, a tab would break the columns.
    std::wstring Shown(ULONG report, ULONG index, ULONG what) const;

    ComPointer<IPropertyPageSite> site;
    ComPointer<ISegmentSourceInfo> info;
    OwnedWindow table;
    int widest = 0;  // pixels, of the widest row so far
};

// The create function of the page's class.
ComObjectBase* CreatePropertyPageInstance(IUnknown* outer, HRESULT* result);

}  // namespace qm
