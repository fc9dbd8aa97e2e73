/*
 * Formats a result code as hexadecimal, with its symbolic name in front when a table has it. The
 * table pairs codes with their own spelling through a macro, and HresultText searches it from the
 * top. Windows builds add further COM, DirectShow and Media Foundation codes to the shared ones.
 */
#include "platform/HresultText.h"

#include <cstdio>

#ifdef _WIN32
#include <mferror.h>
#endif

namespace qm {

namespace {

struct KnownCode {
    HRESULT code;
    const char* name;
};

// The # operator takes its argument unexpanded, so QM_KNOWN(E_FAIL) gives the text "E_FAIL"
// although E_FAIL is itself a macro.
#define QM_KNOWN(code) \
    { code, #code }
const KnownCode knownCodes[] = {
    QM_KNOWN(S_OK),
    QM_KNOWN(S_FALSE),
    QM_KNOWN(E_NOTIMPL),
    QM_KNOWN(E_NOINTERFACE),
    QM_KNOWN(E_POINTER),
    QM_KNOWN(E_FAIL),
    QM_KNOWN(E_UNEXPECTED),
    QM_KNOWN(E_INVALIDARG),
    QM_KNOWN(E_OUTOFMEMORY),
    QM_KNOWN(STG_E_INVALIDPOINTER),
    QM_KNOWN(VFW_E_BADALIGN),
    QM_KNOWN(VFW_E_WRONG_STATE),
    QM_KNOWN(VFW_E_TIMEOUT),
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), "HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES)"},
#ifdef _WIN32
    // The COM side's own codes, defined by the system's headers only.
    QM_KNOWN(E_ABORT),
    QM_KNOWN(E_ACCESSDENIED),
    QM_KNOWN(CLASS_E_CLASSNOTAVAILABLE),
    QM_KNOWN(CLASS_E_NOAGGREGATION),
    QM_KNOWN(VFW_S_NO_MORE_ITEMS),
    QM_KNOWN(VFW_S_NO_STOP_TIME),
    QM_KNOWN(VFW_E_ALREADY_COMMITTED),
    QM_KNOWN(VFW_E_ALREADY_CONNECTED),
    QM_KNOWN(VFW_E_BUFFER_OVERFLOW),
    QM_KNOWN(VFW_E_BUFFERS_OUTSTANDING),
    QM_KNOWN(VFW_E_ENUM_OUT_OF_SYNC),
    QM_KNOWN(VFW_E_INVALID_DIRECTION),
    QM_KNOWN(VFW_E_MEDIA_TIME_NOT_SET),
    QM_KNOWN(VFW_E_NO_ACCEPTABLE_TYPES),
    QM_KNOWN(VFW_E_NO_CLOCK),
    QM_KNOWN(VFW_E_NO_TRANSPORT),
    QM_KNOWN(VFW_E_NOT_COMMITTED),
    QM_KNOWN(VFW_E_NOT_CONNECTED),
    QM_KNOWN(VFW_E_NOT_FOUND),
    QM_KNOWN(VFW_E_NOT_STOPPED),
    QM_KNOWN(VFW_E_SAMPLE_TIME_NOT_SET),
    QM_KNOWN(VFW_E_SIZENOTSET),
    QM_KNOWN(VFW_E_TYPE_NOT_ACCEPTED),
    // Media Foundation's, which the byte stream handler answers.
    QM_KNOWN(MF_E_UNSUPPORTED_BYTESTREAM_TYPE),
    QM_KNOWN(MF_E_OPERATION_CANCELLED),
    QM_KNOWN(MF_E_SHUTDOWN),
    QM_KNOWN(MF_E_INVALIDREQUEST),
#endif
};
#undef QM_KNOWN

}  // namespace

std::string HresultText(HRESULT hr) {
    char number[16];
    // HRESULT is signed, and the cast gives %X the unsigned value it expects. Ten characters and
    // the terminator fit in the 16.
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(hr));
    for (const KnownCode& known : knownCodes)
        if (known.code == hr) return std::string(known.name) + " (" + number + ")";
    // A code not in the table still gives its number, so the result is never empty.
    return number;
}

}  // namespace qm
