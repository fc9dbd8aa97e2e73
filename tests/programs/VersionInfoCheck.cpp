// qm_version_info FILE
//
// Reads FILE's version resource back as Windows does (the file's properties)
// and prints one 'key: value' line per field: the fixed file and product
// versions and the US English strings. Exit status 1 when the file has no
// version resource or a field is missing.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each name is both the key looked up in the string table and the label printed. All are required:
// one that is missing turns the exit status to 1.
const char* const kStrings[] = {"ProductName",     "ProductVersion",   "FileVersion",
                                "FileDescription", "OriginalFilename", "LegalCopyright"};

// Each DWORD holds two 16-bit parts, the more significant first: 0x00010002 and 0x00030004 give
// 1.2.3.4. The longest result, four times 65535 with dots, is 23 characters and fits the buffer.
std::string Versions(DWORD high, DWORD low) {
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                  static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                  static_cast<unsigned long>(LOWORD(low)));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_version_info FILE\n");
        return 2;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        std::fprintf(stderr, "%s: no version resource (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    // VerQueryValueA hands out pointers into this block, so it must stay alive and unresized while
    // fixed and value are in use.
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(argv[1], 0, size, data.data())) {
        std::fprintf(stderr, "%s: the version resource cannot be read (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    int status = 0;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The query "\\" asks for the root block. One without the expected signature is treated like
    // one that is absent.
    if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr &&
        fixed->dwSignature == 0xFEEF04BD) {
        std::printf("fixed-file-version: %s\n", Versions(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
        std::printf("fixed-product-version: %s\n",
                    Versions(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
        std::printf("file-type: %s\n", fixed->dwFileType == VFT_DLL   ? "dll"
                                       : fixed->dwFileType == VFT_APP ? "app"
                                                                      : "other");
    } else {
        // Not a reason to stop: the strings are still looked up, so one run names every field that
        // is missing.
        std::fprintf(stderr, "%s: no fixed version block\n", argv[1]);
        status = 1;
    }
    for (const char* name : kStrings) {
        // 0409 is US English and 04B0 is code page 1200, Unicode. Strings stored only under
        // another pair are not found and count as missing.
        std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
        char* value = nullptr;
        if (VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value != nullptr &&
            length > 0) {
            std::printf("%s: %s\n", name, value);
        } else {
            std::fprintf(stderr, "%s: no %s string\n", argv[1], name);
            status = 1;
        }
    }
    return status;
}
