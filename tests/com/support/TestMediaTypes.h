// Media types for framework tests: numbered subtypes under one major type
// and one format type, so that a log of type numbers tells what was tried.
#pragma once

#include <cstdint>

#include "framework/MediaTypeValue.h"

namespace qm::test {

// {5154xxxx-...}: made-up GUIDs that no runtime component knows.
inline GUID TestGuid(uint32_t number, uint16_t kind) {
    return GUID{number, kind, 0x4d51, {0x8a, 0x51, 0x51, 0x4d, 0x54, 0x45, 0x53, 0x54}};
}
inline GUID TestMajor(uint32_t number = 1) { return TestGuid(number, 0x0001); }
inline GUID TestSubtype(uint32_t number) { return TestGuid(number, 0x0002); }
inline GUID TestFormat(uint32_t number = 1) { return TestGuid(number, 0x0003); }
// The number of a TestSubtype, or 0 for any other GUID.
inline uint32_t SubtypeNumber(const GUID& subtype) { return subtype == TestSubtype(subtype.Data1) ? subtype.Data1 : 0; }

// A complete type: test major type `major`, subtype `number`, test format
// with no format block.
inline void FillTestType(MediaTypeValue& type, uint32_t number, uint32_t major = 1) {
    type.SetDefaults();
    type.majortype = TestMajor(major);
    type.subtype = TestSubtype(number);
    type.formattype = TestFormat();
}

}  // namespace qm::test
