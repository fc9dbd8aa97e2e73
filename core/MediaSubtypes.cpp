/*
 * Gives the media subtypes their values and turns a GUID back into the name of its constant. The
 * published ones are defined here only off Windows, where the header must be included first: its
 * extern declarations give these const objects external linkage.
 */
#include "core/MediaSubtypes.h"

#ifndef _WIN32
// The published values (major part first), as the Windows SDK declares them.
const GUID MEDIASUBTYPE_Avi = {
    0xe436eb88, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID MEDIASUBTYPE_MPEG2_PROGRAM = {
    0xe06d8022, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID MEDIASUBTYPE_MPEG1System = {
    0xe436eb84, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
// Differs from MEDIASUBTYPE_MPEG2_PROGRAM only in the first field's last digit, 6 against 2, so
// one changed digit makes it another subtype.
const GUID MEDIASUBTYPE_MPEG2_VIDEO = {
    0xe06d8026, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID MEDIASUBTYPE_MPEG1Video = {
    0xe436eb86, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID MEDIASUBTYPE_MPEG1VideoCD = {
    0xe436eb85, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID MEDIASUBTYPE_MPEG2_TRANSPORT = {
    0xe06d8023, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
const GUID MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE = {
    0x138aa9a4, 0x1ee2, 0x4c5b, {0x98, 0x8e, 0x19, 0xab, 0xfd, 0xbc, 0x8a, 0x11}};
#endif

namespace qm {

// {B4E17AC0-75B5-4EBF-AA74-5F633A8FAA10}
const GUID MEDIASUBTYPE_H264_ES = {
    0xb4e17ac0, 0x75b5, 0x4ebf, {0xaa, 0x74, 0x5f, 0x63, 0x3a, 0x8f, 0xaa, 0x10}};

// Compares by value, so a caller's own copy of a GUID is found too. The name is a string literal,
// not to be freed, and the result needs a null check before use as text.
const char* SubtypeName(const GUID& subtype) {
    struct Entry {
        const GUID* guid;
        const char* name;
    };
    // Rows hold the constants' addresses, not copies; a subtype without a row here gets null.
    static const Entry kNames[] = {
        {&MEDIASUBTYPE_Avi, "MEDIASUBTYPE_Avi"},
        {&MEDIASUBTYPE_MPEG2_PROGRAM, "MEDIASUBTYPE_MPEG2_PROGRAM"},
        {&MEDIASUBTYPE_MPEG1System, "MEDIASUBTYPE_MPEG1System"},
        {&MEDIASUBTYPE_MPEG2_VIDEO, "MEDIASUBTYPE_MPEG2_VIDEO"},
        {&MEDIASUBTYPE_MPEG1Video, "MEDIASUBTYPE_MPEG1Video"},
        {&MEDIASUBTYPE_MPEG1VideoCD, "MEDIASUBTYPE_MPEG1VideoCD"},
        {&MEDIASUBTYPE_MPEG2_TRANSPORT, "MEDIASUBTYPE_MPEG2_TRANSPORT"},
        {&MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE, "MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE"},
        {&MEDIASUBTYPE_H264_ES, "MEDIASUBTYPE_H264_ES"},
    };
    for (const Entry& e : kNames)
        if (*e.guid == subtype) return e.name;
    return nullptr;
}

}  // namespace qm
