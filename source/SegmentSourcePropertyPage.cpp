#include "source/SegmentSourcePropertyPage.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <new>
#include <string>

#include "core/PrintableText.h"
#include "framework/TaskMemory.h"

namespace qm {

namespace {

constexpr int kPageWidth = 920;
constexpr int kPageHeight = 220;
// Tab stops in dialog units: name, state, used bytes, file size, frames,
// reason (last, as the one of no fixed width).
constexpr INT kTabStops[] = {64, 96, 134, 172, 200};
constexpr int kTabStopCount = sizeof kTabStops / sizeof kTabStops[0];

// About how wide a row is drawn, in pixels, from the dialog font's average
// letter (the module draws through user32 alone, without GDI's measures);
// rather too wide than too narrow, so that the scroll reaches the end.
int RowWidth(const std::wstring& row) {
    const int letter = LOWORD(GetDialogBaseUnits());
    int x = 0, stop = 0;
    for (wchar_t c : row) {
        if (c != L'\t') {
            x += letter;
            continue;
        }
        while (stop < kTabStopCount && kTabStops[stop] * letter / 4 <= x) ++stop;
        x = stop < kTabStopCount ? kTabStops[stop++] * letter / 4 : x + 2 * letter;
    }
    return x + 2 * letter;
}

// A task-memory copy of wide text; null when none is left.
LPOLESTR TaskCopy(const wchar_t* text) {
    const size_t length = wcslen(text);
    TaskMemory<wchar_t> copy(TaskMemory<wchar_t>::Allocate(length + 1));
    // Length plus one takes the terminator along: "Segments" has 8 letters and copies 9 elements.
    if (copy) wmemcpy(copy.Get(), text, length + 1);
    return copy.Detach();
}

// Takes ownership of the text whether the call succeeded or not. A failed call and a null text
// both become an empty string, so callers cannot tell them from a text that is empty.
std::wstring TaskText(HRESULT hr, LPWSTR text) {
    TaskMemory<wchar_t> owned(text);
    return SUCCEEDED(hr) && owned ? std::wstring(owned.Get()) : std::wstring();
}

// Where the folder ends in a path: the list's folder is shown once, above.
size_t FolderLength(const std::wstring& path) {
    // Either separator counts, and it stays with the folder: "C:\rec\a.avi" gives 7, which is
    // "C:\rec\". A bare name gives 0, an empty folder.
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// An entry in the list's folder by its name alone; any other by its full path.
std::wstring EntryName(const std::wstring& path, const std::wstring& folder) {
    // With the folder "C:\rec\", "C:\rec\a.avi" shows as "a.avi", while "C:\rec\sub\a.avi" has a
    // further separator and stays whole. The comparison is case-sensitive, so a folder spelled in
    // another case also shows the full path.
    if (!folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path.find_first_of(L"\\/", folder.size()) == std::wstring::npos)
        return path.substr(folder.size());
    return path;
}

// A negative number means not known and leaves the cell blank; 0 is shown as 0.
std::wstring Count(LONGLONG v) { return v < 0 ? L"" : std::to_wstring(v); }

// 100 ns units as h:mm:ss.fff.
std::wstring Duration(LONGLONG units) {
    // 10000 units make a millisecond: 36615000000 units are 3661500 ms, shown as 1:01:01.500.
    // Negative values are kept out by the caller.
    const LONGLONG ms = units / 10000;
    wchar_t text[40];
    swprintf(text, 40, L"%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

// "720x576, 25 frames/s", from what the stream states.
std::wstring PicturesText(ULONG width, ULONG height, ULONG rateNumerator, ULONG rateDenominator) {
    std::wstring text = width && height ? std::to_wstring(width) + L"x" + std::to_wstring(height) : L"size not stated";
    if (rateNumerator == 0 || rateDenominator == 0) return text + L", rate not stated";
    wchar_t rate[40];
    swprintf(rate, 40, L", %.6g frames/s", static_cast<double>(rateNumerator) / rateDenominator);
    return text + rate;
}

std::wstring Hex(LONG code) {
    wchar_t text[16];
    // An HRESULT failure is negative as a LONG; the cast gives the usual form, such as 0x80070057
    // for E_INVALIDARG.
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// The page's rectangle (in its parent's coordinates) within what the parent
// and the windows around it show: a frame may offer a page more room than it
// shows, and a table that runs past what shows hides its scroll bars.
// Nor is the page ever more than the size it asks for: a frame may lay its
// windows out to that size only after the page is made.
RECT VisiblePart(HWND parent, const RECT& rect) {
    RECT area = rect;
    area.right = std::min<LONG>(area.right, area.left + kPageWidth);
    area.bottom = std::min<LONG>(area.bottom, area.top + kPageHeight);
    if (parent == nullptr) return area;
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&area), 2);
    for (HWND around = parent; around != nullptr; around = GetParent(around)) {
        RECT client = {};
        if (!GetClientRect(around, &client)) break;
        MapWindowPoints(around, nullptr, reinterpret_cast<POINT*>(&client), 2);
        area.right = std::max(area.left, std::min(area.right, client.right));
        area.bottom = std::max(area.top, std::min(area.bottom, client.bottom));
    }
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

}  // namespace

SegmentSourcePropertyPage::SegmentSourcePropertyPage(IUnknown* outer) : ComObjectBase(outer) {}

SegmentSourcePropertyPage::~SegmentSourcePropertyPage() = default;

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IPropertyPage) return ReturnInterface(static_cast<IPropertyPage*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::SetPageSite(IPropertyPageSite* pageSite) {
    // The reference is added here, before the pointer is handed to site.
    if (pageSite) pageSite->AddRef();
    site.Reset(pageSite);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (rect == nullptr) return E_POINTER;
    const RECT area = VisiblePart(parent, *rect);
    table.Reset(CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                                WS_CHILD | WS_VSCROLL | WS_HSCROLL | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | LBS_NOSEL,
                                area.left, area.top, area.right - area.left, area.bottom - area.top, parent, nullptr,
                                nullptr, nullptr));
    if (!table.Get()) return HRESULT_FROM_WIN32(GetLastError());
    // The frame's own font (user32 only: the module imports no GDI).
    SendMessageW(table.Get(), WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    INT stops[kTabStopCount];
    std::copy(std::begin(kTabStops), std::end(kTabStops), stops);
    SendMessageW(table.Get(), LB_SETTABSTOPS, kTabStopCount, reinterpret_cast<LPARAM>(stops));
    widest = 0;
    try {
        Fill();
    } catch (const std::bad_alloc&) {
        table.Reset();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Needs info to be set; Fill and AddLastAttempt check it before they call.
std::wstring SegmentSourcePropertyPage::Text(ULONG report, ULONG index, ULONG what) const {
    LPWSTR text = nullptr;
    // The call first: it writes `text`, which is read only after it.
    const HRESULT hr = info->GetReportText(report, index, what, &text);
    return TaskText(hr, text);
}

std::wstring SegmentSourcePropertyPage::Shown(ULONG report, ULONG index, ULONG what) const {
    return PrintableText(Text(report, index, what));
}

void SegmentSourcePropertyPage::Fill() {
    ULONG entries = 0, accepted = 0;
    LONGLONG length = 0, duration = -1;
    if (!info || info->GetReportSummary(QM_REPORT_SERVED, nullptr, nullptr, &length, &duration, &entries, &accepted,
                                        nullptr) != S_OK) {
        AddRow(L"(nothing loaded)");
        AddLastAttempt();
        return;
    }
    // The list's own name and its folder; segments handed over without a
    // list are shown in the folder of the first.
    const std::wstring listName = Text(QM_REPORT_SERVED, 0, QM_TEXT_LIST_NAME);
    const std::wstring firstPath = entries > 0 ? Text(QM_REPORT_SERVED, 0, QM_TEXT_ENTRY_PATH) : std::wstring();
    const std::wstring& located = listName.empty() ? firstPath : listName;
    const std::wstring folder = located.substr(0, FolderLength(located));
    AddRow(L"List:\t" + (listName.empty() ? std::wstring(L"(segments handed over without a list)")
                                          : PrintableText(listName.substr(FolderLength(listName)))));
    AddRow(L"Folder:\t" + PrintableText(folder));
    AddRow(L"Name\tState\tUsed bytes\tFile size\tFrames\tReason");
    for (ULONG i = 0; i < entries; ++i) {
        ULONG state = 0;
        LONGLONG used = -1, fileSize = -1, frames = -1;
        if (FAILED(info->GetReportEntry(QM_REPORT_SERVED, i, &state, nullptr, nullptr, nullptr, nullptr, &used,
                                        &fileSize, nullptr, &frames)))
            break;
        // What the join left out of an accepted segment follows its reason.
        const std::wstring leftOut = Shown(QM_REPORT_SERVED, i, QM_TEXT_ENTRY_LEFT_OUT);
        AddRow(PrintableText(EntryName(Text(QM_REPORT_SERVED, i, QM_TEXT_ENTRY_PATH), folder)) + L"\t" +
               (state == QM_ENTRY_ACCEPTED ? L"accepted" : L"skipped") + L"\t" + Count(used) + L"\t" + Count(fileSize) +
               L"\t" + Count(frames) + L"\t" + Shown(QM_REPORT_SERVED, i, QM_TEXT_ENTRY_REASON) +
               (leftOut.empty() ? L"" : L"; " + leftOut));
    }
    AddRow(L"Total:\t" + std::to_wstring(accepted) + L" of " + std::to_wstring(entries) + L" accepted, " +
           std::to_wstring(length) + L" bytes joined");
    AddRow(L"Duration:\t" + (duration < 0 ? std::wstring(L"not stated by the stream") : Duration(duration)));
    AddRow(L"Pictures:\t" + Pictures());
    // A segment cut or failing since the load: the player's stop has its cause here.
    const std::wstring readFailure = Shown(QM_REPORT_SERVED, 0, QM_TEXT_READ_FAILURE);
    if (!readFailure.empty()) AddRow(L"Last read:\tfailed: " + readFailure);
    AddLastAttempt();
}

std::wstring SegmentSourcePropertyPage::Pictures() const {
    ULONG width = 0, height = 0, rateNumerator = 0, rateDenominator = 0;
    if (info->GetReportPictures(QM_REPORT_SERVED, &width, &height, &rateNumerator, &rateDenominator, nullptr) != S_OK)
        return L"not stated by the stream";
    return PicturesText(width, height, rateNumerator, rateDenominator);
}

// A later load that failed leaves the recording above served; say so.
void SegmentSourcePropertyPage::AddLastAttempt() {
    LONG result = S_OK;
    if (!info ||
        info->GetReportSummary(QM_REPORT_LAST_ATTEMPT, &result, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
            S_OK ||
        SUCCEEDED(result))
        return;
    std::wstring why = Shown(QM_REPORT_LAST_ATTEMPT, 0, QM_TEXT_LIST_PROBLEM);
    if (why.empty()) why = L"no entry could be used";
    const std::wstring name = Shown(QM_REPORT_LAST_ATTEMPT, 0, QM_TEXT_LIST_NAME);
    AddRow(L"Last load:\tfailed (" + Hex(result) + L"): " + why + (name.empty() ? L"" : L" [" + name + L"]"));
}

// A long reason runs past the page's right edge: the table scrolls sideways to it.
void SegmentSourcePropertyPage::AddRow(const std::wstring& row) {
    SendMessageW(table.Get(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
    const int width = RowWidth(row);
    if (width <= widest) return;
    widest = width;
    SendMessageW(table.Get(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest), 0);
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Deactivate() {
    // Only the window goes; info stays, so a later Activate fills a new table from the reports of
    // that moment.
    table.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::GetPageInfo(PROPPAGEINFO* pageInfo) {
    if (pageInfo == nullptr) return E_POINTER;
    *pageInfo = PROPPAGEINFO{};
    pageInfo->cb = sizeof(PROPPAGEINFO);
    // The title is task memory that passes to the caller, who frees it.
    pageInfo->pszTitle = TaskCopy(L"Segments");
    if (pageInfo->pszTitle == nullptr) return E_OUTOFMEMORY;
    pageInfo->size.cx = kPageWidth;
    pageInfo->size.cy = kPageHeight;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    // Let go first, so that a count of 0 or a failure below leaves no interface to an earlier
    // object.
    info.Reset();
    if (count == 0) return S_OK;
    if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
    // Only the first object is shown. One without this interface makes the call fail.
    return objects[0]->QueryInterface(IID_ISegmentSourceInfo, info.ReceiveVoid());
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Show(UINT command) {
    if (!table.Get()) return E_UNEXPECTED;
    // The frame has laid its windows out by now: the table keeps to what shows.
    if (command != SW_HIDE) FitTable();
    ShowWindow(table.Get(), static_cast<int>(command));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Move(LPCRECT rect) {
    if (rect == nullptr) return E_POINTER;
    if (!table.Get()) return E_UNEXPECTED;
    const RECT area = VisiblePart(GetParent(table.Get()), *rect);
    MoveWindow(table.Get(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    return S_OK;
}

void SegmentSourcePropertyPage::FitTable() {
    HWND parent = GetParent(table.Get());
    RECT now = {};
    if (!GetWindowRect(table.Get(), &now)) return;
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
    const RECT area = VisiblePart(parent, now);
    if (!EqualRect(&area, &now))
        MoveWindow(table.Get(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

// The page only shows: nothing to change, nothing to apply.
HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::IsPageDirty() { return S_FALSE; }
HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Apply() { return S_OK; }
HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }
// S_FALSE says the key was not handled here.
HRESULT STDMETHODCALLTYPE SegmentSourcePropertyPage::TranslateAccelerator(MSG*) { return S_FALSE; }

// The result pointer is written on every path, so it must not be null.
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
