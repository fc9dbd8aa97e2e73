#include "server/FactoryTemplate.h"

#include <uuids.h>

#include "quillmark/QuillmarkGuids.h"
#include "source/SegmentSourcePropertyPage.h"
#include "mediafoundation/MediaFoundationGuids.h"
#include "server/CreateByteStreamHandler.h"
#include "server/CreateFilterInstance.h"

namespace qm {

namespace {

// What the filter mapper learns: one output pin of stream bytes. Only the AVI
// subtype is registered; list files reach the filter through their extensions.
const AMOVIESETUP_MEDIATYPE outputPinTypes[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi},
};

const AMOVIESETUP_PIN outputPins[] = {
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, L"Input", 1, outputPinTypes},
};

const AMOVIESETUP_FILTER filterSetup = {
    &CLSID_SegmentSourceFilter, L"Quillmark", MERIT_DO_NOT_USE, 1, outputPins,
};

}  // namespace

const FactoryTemplate factoryTemplates[] = {
    {L"Quillmark", &CLSID_SegmentSourceFilter, CreateFilterInstance, nullptr, &filterSetup},
    {L"Quillmark Byte Stream Handler", &CLSID_SegmentByteStreamHandler, CreateByteStreamHandler, nullptr, nullptr},
    {L"Quillmark Segments Page", &CLSID_SegmentSourcePropertyPage, CreatePropertyPageInstance, nullptr, nullptr},
};
const int factoryTemplateCount = sizeof(factoryTemplates) / sizeof(factoryTemplates[0]);

}  // namespace qm
