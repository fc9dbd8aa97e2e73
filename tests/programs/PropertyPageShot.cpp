// qm_property_page NAME SHOT.bmp: creates the registered segment source
// filter, loads NAME and opens its property pages with
// OleCreatePropertyFrame. Once the frame shows, its picture is saved as a
// bitmap, the rows of the page's table are printed one a line with how far
// the table scrolls sideways beside its width, and the frame is closed. Exit status 0 when all of that happened.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quillmark/QuillmarkGuids.h"
#include "platform/KernelHandle.h"
#include "platform/LocalMemory.h"
#include "platform/WidePath.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/TaskMemory.h"

namespace {

// Serves both as the title given to the property frame and as the text the second thread searches
// window titles for, so the two uses must stay the same.
const wchar_t kCaption[] = L"Quillmark recording";

// Shared by two threads without a lock. Run sets file before the thread starts, Photographer fills
// in the rest, and Run reads the results only after waiting for the thread to end.
struct Shot {
    std::wstring file;
    std::vector<std::string> rows;
    LRESULT extent = 0;   // the table's horizontal extent, in pixels
    LONG width = 0;       // its client area's
    bool inside = false;  // it lies within its parent, its scroll bars in sight
    bool saved = false;
};

// EnumChildWindows also visits nested children, so a list box inside the page's dialog is reached
// from the frame. The callback always returns TRUE. With several list boxes, the rows would add up
// while the measurements of the last one stay.
BOOL CALLBACK CollectRows(HWND child, LPARAM context) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"ListBox") != 0) return TRUE;
    auto* shot = reinterpret_cast<Shot*>(context);
    shot->extent = SendMessageW(child, LB_GETHORIZONTALEXTENT, 0, 0);
    RECT client = {};
    GetClientRect(child, &client);
    shot->width = client.right - client.left;
    RECT own = {}, parent = {};
    GetWindowRect(child, &own);
    GetClientRect(GetParent(child), &parent);
    // Maps the rectangle's two corners from the parent's client coordinates to the screen, where
    // GetWindowRect already gave the list box's own.
    MapWindowPoints(GetParent(child), nullptr, reinterpret_cast<POINT*>(&parent), 2);
    // Its scroll bars lie inside its sunken edge.
    InflateRect(&own, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
    shot->inside =
        own.left >= parent.left && own.top >= parent.top && own.right <= parent.right && own.bottom <= parent.bottom;
    const LRESULT count = SendMessageW(child, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXTLEN leaves out the terminating null, hence the extra character. The length may
        // also be larger than the real text, so the string is cut at its null afterwards.
        std::wstring text(static_cast<size_t>(SendMessageW(child, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        SendMessageW(child, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        text.resize(wcslen(text.c_str()));
        std::string row;
        qm::Utf8OfWide(text.c_str(), &row);
        shot->rows.push_back(row);
    }
    return TRUE;
}

// The window's picture, from the screen, as a 24-bit bottom-up bitmap file.
bool SaveWindow(HWND window, const std::wstring& file) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copies what the screen shows, so a window lying over the frame would be in the picture. The
    // caller brings the frame to the front and lets it paint first.
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, old);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Bitmap rows are padded to a multiple of four bytes: a width of 101 gives 303 bytes of pixels
    // and a stride of 304.
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(stride * static_cast<DWORD>(h));
    const int lines = GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(),
                                reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (lines != h) return false;
    BITMAPFILEHEADER fileHeader = {};
    fileHeader.bfType = 0x4D42;
    // The pixels follow the two headers directly, at 14 + 40 = 54 bytes.
    fileHeader.bfOffBits = sizeof fileHeader + sizeof header;
    fileHeader.bfSize = fileHeader.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = _wfopen(file.c_str(), L"wb");
    if (!out) return false;
    bool ok = std::fwrite(&fileHeader, sizeof fileHeader, 1, out) == 1 &&
              std::fwrite(&header, sizeof header, 1, out) == 1 &&
              std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    // fclose comes first in the condition so that the file is closed even after a failed write,
    // and a failure to flush counts too.
    return std::fclose(out) == 0 && ok;
}

// Runs on its own thread because OleCreatePropertyFrame is modal and holds Run until the frame
// closes. If no frame is found, saved stays false and the rows stay empty, which makes Run return
// 1.
DWORD WINAPI Photographer(void* context) {
    auto* shot = static_cast<Shot*>(context);
    HWND frame = nullptr;
    // Up to 300 tries 100 ms apart, so about 30 seconds of waiting for the frame.
    for (int i = 0; i < 300 && !frame; ++i) {
        Sleep(100);
        frame = FindWindowW(nullptr, kCaption);
        if (!frame) {
            // The frame's title may carry a suffix of its own ("... Properties").
            HWND top = nullptr;
            // Each call continues after the window found last, which walks through all top-level
            // windows.
            while ((top = FindWindowExW(nullptr, top, nullptr, nullptr)) != nullptr) {
                wchar_t title[128] = {};
                GetWindowTextW(top, title, 128);
                if (wcsstr(title, kCaption)) {
                    frame = top;
                    break;
                }
            }
        }
    }
    if (!frame) return 1;
    SetForegroundWindow(frame);
    Sleep(1500);  // painted
    // The rows and the picture must be taken before WM_CLOSE, which destroys the windows they come
    // from.
    EnumChildWindows(frame, CollectRows, reinterpret_cast<LPARAM>(shot));
    shot->saved = SaveWindow(frame, shot->file);
    PostMessageW(frame, WM_CLOSE, 0, 0);
    return 0;
}

int Run(LPCWSTR name, LPCWSTR file) {
    qm::ComApartment apartment;
    qm::ComPointer<IFileSourceFilter> source;
    HRESULT hr = CoCreateInstance(CLSID_SegmentSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSourceFilter,
                                  source.ReceiveVoid());
    if (FAILED(hr)) {
        std::printf("error: the filter cannot be created (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    source->Load(name, nullptr);
    qm::ComPointer<ISpecifyPropertyPages> specify;
    hr = source->QueryInterface(IID_ISpecifyPropertyPages, specify.ReceiveVoid());
    if (FAILED(hr)) {
        std::printf("error: no ISpecifyPropertyPages (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    CAUUID pages = {};
    hr = specify->GetPages(&pages);
    qm::TaskMemory<GUID> pageList(pages.pElems);
    if (FAILED(hr) || pages.cElems != 1) {
        std::printf("error: GetPages (0x%08lx, %lu pages)\n", static_cast<unsigned long>(hr),
                    static_cast<unsigned long>(pages.cElems));
        return 1;
    }
    Shot shot;
    shot.file = file;
    // Started before the modal call below, which would otherwise never be ended by the program
    // itself.
    const qm::KernelHandle thread(CreateThread(nullptr, 0, Photographer, &shot, 0, nullptr));
    IUnknown* object = source.Get();
    hr = OleCreatePropertyFrame(nullptr, 0, 0, kCaption, 1, &object, pages.cElems, pageList.Get(), 0, 0, nullptr);
    // The thread writes into a local of this function, so it must have finished before the results
    // are read or the function returns, also when no frame came up.
    if (thread) WaitForSingleObject(thread.Get(), INFINITE);
    if (FAILED(hr)) {
        std::printf("error: OleCreatePropertyFrame (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    for (const std::string& row : shot.rows) std::printf("row: %s\n", row.c_str());
    std::printf("table: extent %ld, width %ld, %s its parent\n", static_cast<long>(shot.extent),
                static_cast<long>(shot.width), shot.inside ? "inside" : "beyond");
    std::printf("screenshot: %s\n", shot.saved ? "saved" : "failed");
    // Success needs a saved picture and at least one row. The extent, the width and the position
    // within the parent are only printed.
    return shot.saved && !shot.rows.empty() ? 0 : 1;
}

}  // namespace

int main() {
    int count = 0;
    // The wide command line keeps file names that the ANSI code page cannot express. The count
    // includes the program's name, so two arguments make three.
    const qm::LocalMemory<LPWSTR> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    LPWSTR* args = arguments.Get();
    if (args == nullptr || count != 3) {
        std::fprintf(stderr, "usage: qm_property_page NAME SHOT.bmp\n");
        return 2;
    }
    const int code = Run(args[1], args[2]);
    std::fflush(stdout);
    return code;
}
