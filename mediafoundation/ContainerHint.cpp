#include "mediafoundation/ContainerHint.h"

#include "core/MediaSubtypes.h"

namespace qm {

namespace {

struct HintEntry {
    const GUID* subtype;
    ContainerHint hint;
};

// Elementary MPEG video gets its own extensions: a resolver that hands ".mpg"
// to a program stream parser would refuse it.
const HintEntry hints[] = {
    {&MEDIASUBTYPE_Avi, {L".avi", L"video/avi"}},
    {&MEDIASUBTYPE_MPEG2_PROGRAM, {L".mpg", L"video/mpeg"}},
    {&MEDIASUBTYPE_MPEG1System, {L".mpg", L"video/mpeg"}},
    {&MEDIASUBTYPE_MPEG1VideoCD, {L".mpg", L"video/mpeg"}},
    {&MEDIASUBTYPE_MPEG2_VIDEO, {L".m2v", L"video/mpeg"}},
    {&MEDIASUBTYPE_MPEG1Video, {L".m1v", L"video/mpeg"}},
    {&MEDIASUBTYPE_MPEG2_TRANSPORT, {L".ts", L"video/mp2t"}},
    {&MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE, {L".m2ts", L"video/mp2t"}},
    {&MEDIASUBTYPE_H264_ES, {L".h264", L"video/h264"}},
};

}  // namespace

const ContainerHint* ContainerHintFor(const GUID& subtype) {
    for (const HintEntry& entry : hints)
        if (*entry.subtype == subtype) return &entry.hint;
    return nullptr;
}

}  // namespace qm
