/*
 * Words a result code for messages: a listed code as its name with the number, such as "E_FAIL
 * (0x80004005)", any other as the number alone.
 */
#include "tools/HresultText.h"

#include <cstdio>

namespace qm::tool {

std::string HresultText(HRESULT hr) {
    struct Known {
        HRESULT code;
        const char* name;
    };
    static const Known known[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_POINTER, "E_POINTER"},
        {E_FAIL, "E_FAIL"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {STG_E_INVALIDPOINTER, "STG_E_INVALIDPOINTER"},
    };
    char number[16];
    // Ten characters and the terminator, well within the 16 bytes.
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(hr));
    for (const Known& k : known)
        if (k.code == hr) return std::string(k.name) + " (" + number + ")";
    return number;
}

}  // namespace qm::tool
