/* The GUIDs of the Quillmark source filter: its COM classes and every public
 * interface. Written for C (C89 on) and C++ (C++98 on), with MinGW, clang and
 * MSVC. This file is the one place they are written down; the interface
 * headers take them from here.
 *
 * Each GUID is declared with DEFINE_GUID, as the platform's own headers do:
 * everywhere an extern declaration, and its one definition in the file that
 * includes <initguid.h> before this header (exactly one file of a program
 * does so). Nothing of them is in an import library: the module exports only
 * DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer.
 */
#ifndef QUILLMARK_GUIDS_H
#define QUILLMARK_GUIDS_H

#include <guiddef.h>

/* The segment source filter's COM class, registered as "Quillmark".
 * {F93DCAD3-4E87-4513-B3D1-84FCEBF488FF} */
DEFINE_GUID(CLSID_SegmentSourceFilter, 0xf93dcad3, 0x4e87, 0x4513, 0xb3, 0xd1, 0x84, 0xfc, 0xeb, 0xf4, 0x88, 0xff);

/* ISegmentPathsLoad (ISegmentPathsLoad.h): a list of wide-character paths
 * as a plain array, callable from any compiler and language.
 * {C4F25EF7-8106-4FCC-9220-0AB8D3F179AE} */
DEFINE_GUID(IID_ISegmentPathsLoad, 0xc4f25ef7, 0x8106, 0x4fcc, 0x92, 0x20, 0x0a, 0xb8, 0xd3, 0xf1, 0x79, 0xae);

/* ISegmentSourceInfo (ISegmentSourceInfo.h): what the served recording and
 * the last load attempt made of each entry, and why.
 * {E492D264-929D-459F-859F-A810ABF46272} */
DEFINE_GUID(IID_ISegmentSourceInfo, 0xe492d264, 0x929d, 0x459f, 0x85, 0x9f, 0xa8, 0x10, 0xab, 0xf4, 0x62, 0x72);

/* ISegmentFollowLoad (ISegmentFollowLoad.h): follow a recording that is
 * still being captured.
 * {EF478D24-AB32-4EF9-AC78-9FBF2F2CCC61} */
DEFINE_GUID(IID_ISegmentFollowLoad, 0xef478d24, 0xab32, 0x4ef9, 0xac, 0x78, 0x9f, 0xbf, 0x2f, 0x2c, 0xcc, 0x61);

/* The filter's property page (ISpecifyPropertyPages on the filter names it):
 * the served recording's entries as a table.
 * {6ACF9A7A-E359-4A68-A3C4-E8F89D4887AA} */
DEFINE_GUID(CLSID_SegmentSourcePropertyPage, 0x6acf9a7a, 0xe359, 0x4a68, 0xa3, 0xc4, 0xe8, 0xf8, 0x9d, 0x48, 0x87,
            0xaa);

/* The Media Foundation byte stream handler of ".dzl" and ".mzl", registered
 * as "Quillmark Byte Stream Handler" (IMFByteStreamHandler). The source
 * resolver finds it by the extension; a host may also create it with
 * CoCreateInstance and call BeginCreateObject itself.
 * {6C1F5E0A-93B2-4D7E-A1C4-2F8B0D3E9A57} */
DEFINE_GUID(CLSID_SegmentByteStreamHandler, 0x6c1f5e0a, 0x93b2, 0x4d7e, 0xa1, 0xc4, 0x2f, 0x8b, 0x0d, 0x3e, 0x9a, 0x57);

#endif /* QUILLMARK_GUIDS_H */
