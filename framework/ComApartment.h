// COM on the calling thread for one scope: CoInitialize at construction,
// CoUninitialize at destruction when (and only when) the initialisation
// succeeded, so that a thread in another apartment mode is left alone.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

class ComApartment {
public:
    ComApartment() : result(CoInitialize(nullptr)) {}
    ~ComApartment() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const { return result; }

private:
    HRESULT result;
};

}  // namespace qm
