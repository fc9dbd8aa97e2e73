// The Windows types and result codes that the portable core speaks.
// On Windows they come from the SDK headers; natively they are defined here
// once, with the same widths and values, so that the core reads the same.
#pragma once

#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>
#else

typedef int32_t HRESULT;
typedef int32_t BOOL;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uintptr_t DWORD_PTR;
typedef uint8_t BYTE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// The engine stores the caller's sample as an opaque pointer and never calls it.
struct IMediaSample;

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

constexpr HRESULT QmCode(uint32_t v) { return static_cast<HRESULT>(v); }
#define S_OK QmCode(0x00000000u)
#define S_FALSE QmCode(0x00000001u)
#define E_NOTIMPL QmCode(0x80004001u)
#define E_NOINTERFACE QmCode(0x80004002u)
#define E_POINTER QmCode(0x80004003u)
#define E_FAIL QmCode(0x80004005u)
#define E_UNEXPECTED QmCode(0x8000FFFFu)
#define E_INVALIDARG QmCode(0x80070057u)
#define E_OUTOFMEMORY QmCode(0x8007000Eu)
#define STG_E_INVALIDPOINTER QmCode(0x80030009u)
#define VFW_E_BADALIGN QmCode(0x8004020Eu)
#define VFW_E_WRONG_STATE QmCode(0x80040227u)
#define VFW_E_TIMEOUT QmCode(0x8004022Eu)
#define VFW_S_ESTIMATED QmCode(0x00040260u)

#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_HANDLE_EOF 38u

inline HRESULT HRESULT_FROM_WIN32(uint32_t code) {
    return code == 0 ? S_OK : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}
#endif
