/*
 * Tries the removal first even when registering; RegisterFilter's result then replaces the
 * removal's, so a failed removal does not stop the new entry.
 */
#include "server/MapperRegistration.h"

namespace qm {

HRESULT RegisterWithMapper2(const AMOVIESETUP_FILTER* setup, IFilterMapper2* mapper, BOOL doRegister) {
    if (setup == nullptr) return S_FALSE;
    HRESULT hr = mapper->UnregisterFilter(nullptr, nullptr, *setup->clsID);
    if (doRegister) {
        REGFILTER2 filter = {};
        // Version 1 tells the mapper to read the cPins and rgPins members.
        filter.dwVersion = 1;
        filter.dwMerit = setup->dwMerit;
        filter.cPins = setup->nPins;
        filter.rgPins = setup->lpPin;
        hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, nullptr, nullptr, &filter);
    }
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

}  // namespace qm
