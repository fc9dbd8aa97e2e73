// EXPECT_HR(expected, actual) and ASSERT_HR: an HRESULT comparison whose
// failure names both codes, e.g. "E_INVALIDARG (0x80070057)".
#pragma once

#include <gtest/gtest.h>

#include "platform/HresultText.h"
#include "platform/PlatformTypes.h"

namespace qm::test {

// The expected side is named by its code alone: its text is the macro's
// expansion, which says nothing more.
inline ::testing::AssertionResult HresultsEqual(const char*, const char* actualText, HRESULT expected, HRESULT actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualText << " is " << HresultText(actual) << ", expected "
                                         << HresultText(expected);
}

}  // namespace qm::test

#define EXPECT_HR(expected, actual) EXPECT_PRED_FORMAT2(::qm::test::HresultsEqual, expected, actual)
#define ASSERT_HR(expected, actual) ASSERT_PRED_FORMAT2(::qm::test::HresultsEqual, expected, actual)
