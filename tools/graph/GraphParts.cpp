/*
 * Searches a filter's pins in enumerator order for one that can still be connected; the result is
 * empty when enumeration fails or no pin fits.
 */
#include "tools/graph/GraphParts.h"

namespace qm::graph {

const CLSID CLSID_DecodingStreamParser = {0xf9d8d64e, 0xa144, 0x47dc, {0x8e, 0xe0, 0xf5, 0x34, 0x98, 0x37, 0x2c, 0x29}};

ComPointer<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    ComPointer<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Receive()))) return {};
    ComPointer<IPin> pin;
    while (pins->Next(1, pin.Receive(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        ComPointer<IPin> peer;
        // Any other answer from ConnectedTo, even a different failure, passes the pin over.
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted &&
            pin->ConnectedTo(peer.Receive()) == VFW_E_NOT_CONNECTED)
            return pin;
    }
    return {};
}

}  // namespace qm::graph
