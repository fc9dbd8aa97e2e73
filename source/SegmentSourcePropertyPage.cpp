#include "source/SegmentSourcePropertyPage.h"

#include <new>
#include <string>

#include "framework/TaskMemory.h"

namespace qm {

namespace {

constexpr int kPageWidth = 800;
constexpr int kPageHeight = 220;

// A task-memory copy of wide text; null when none is left.
LPOLESTR TaskCopy(const wchar_t* text) {
    const size_t length = wcslen(text);
    TaskMemory<wchar_t> copy(TaskMemory<wchar_t>::Allocate(length + 1));
    if (copy) wmemcpy(copy.Get(), text, length + 1);
    return copy.Detach();
}

std::wstring TaskText(HRESULT hr, LPWSTR text) {
    TaskMemory<wchar_t> owned(text);
    return SUCCEEDED(hr) && owned ? std::wstring(owned.Get()) : std::wstring();
}

// The file name alone: the table is about the entries, the folder is the list's.
std::wstring FileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Count(LONGLONG v) { return v < 0 ? L"" : std::to_wstring(v); }

}  // namespace

SegmentSourcePropertyPage::SegmentSourcePropertyPage(IUnknown* outer)
    : ComObjectBase(outer) {}

SegmentSourcePropertyPage::~SegmentSourcePropertyPage() = default;

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IPropertyPage) return ReturnInterface(static_cast<IPropertyPage*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::SetPageSite(IPropertyPageSite* pageSite) {
    if (pageSite) pageSite->AddRef();
    site.Reset(pageSite);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (rect == nullptr) return E_POINTER;
    table.Reset(CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                                WS_CHILD | WS_VSCROLL | WS_HSCROLL | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT |
                                    LBS_NOSEL,
                                rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, parent,
                                nullptr, nullptr, nullptr));
    if (!table.Get()) return HRESULT_FROM_WIN32(GetLastError());
    // The frame's own font (user32 only: the module imports no GDI).
    SendMessageW(table.Get(), WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    // Tab stops in dialog units: name, state, reason, size, frames.
    INT stops[] = {60, 95, 272, 310};
    SendMessageW(table.Get(), LB_SETTABSTOPS, 4, reinterpret_cast<LPARAM>(stops));
    try {
        Fill();
    } catch (const std::bad_alloc&) {
        table.Reset();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void SegmentSourcePropertyPage::Fill() {
    auto add = [this](const std::wstring& line) {
        SendMessageW(table.Get(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    };
    add(L"Name\tState\tReason\tSize\tFrames");
    ULONG entries = 0, accepted = 0;
    LONGLONG length = 0;
    if (!info || info->GetLoadSummary(nullptr, nullptr, &length, &entries, &accepted, nullptr) != S_OK) {
        add(L"(nothing loaded)");
        return;
    }
    for (ULONG i = 0; i < entries; ++i) {
        ULONG state = 0;
        LONGLONG size = -1, frames = -1;
        if (FAILED(info->GetEntry(i, &state, nullptr, nullptr, nullptr, nullptr, &size, nullptr, &frames))) break;
        LPWSTR path = nullptr, reason = nullptr;
        const HRESULT pathResult = info->GetEntryPath(i, &path);
        const std::wstring name = FileName(TaskText(pathResult, path));
        const HRESULT reasonResult = info->GetEntryReasonText(i, &reason);
        const std::wstring why = TaskText(reasonResult, reason);
        add(name + L"\t" + (state == QM_ENTRY_ACCEPTED ? L"accepted" : L"skipped") + L"\t" + why + L"\t" +
            Count(size) + L"\t" + Count(frames));
    }
    add(std::to_wstring(accepted) + L" of " + std::to_wstring(entries) + L" accepted\t\t\t" + std::to_wstring(length));
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Deactivate() {
    table.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::GetPageInfo(PROPPAGEINFO* pageInfo) {
    if (pageInfo == nullptr) return E_POINTER;
    *pageInfo = PROPPAGEINFO{};
    pageInfo->cb = sizeof(PROPPAGEINFO);
    pageInfo->pszTitle = TaskCopy(L"Segments");
    if (pageInfo->pszTitle == nullptr) return E_OUTOFMEMORY;
    pageInfo->size.cx = kPageWidth;
    pageInfo->size.cy = kPageHeight;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    info.Reset();
    if (count == 0) return S_OK;
    if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
    return objects[0]->QueryInterface(IID_ISegmentSourceInfo, info.ReceiveVoid());
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Show(UINT command) {
    if (!table.Get()) return E_UNEXPECTED;
    ShowWindow(table.Get(), static_cast<int>(command));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Move(LPCRECT rect) {
    if (rect == nullptr) return E_POINTER;
    if (!table.Get()) return E_UNEXPECTED;
    MoveWindow(table.Get(), rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

// The page only shows: nothing to change, nothing to apply.
HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::IsPageDirty() { return S_FALSE; }
HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Apply() { return S_OK; }
HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::TranslateAccelerator(MSG*) { return S_FALSE; }

ComObjectBase* CreatePropertyPageInstance(IUnknown* outer, HRESULT* result) {
    // The page is never aggregated.
    if (outer != nullptr) {
        *result = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    auto* page = new (std::nothrow) SegmentSourcePropertyPage(outer);
    *result = page ? S_OK : E_OUTOFMEMORY;
    return page;
}

}  // namespace qm
