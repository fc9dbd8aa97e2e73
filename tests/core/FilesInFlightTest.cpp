/*
 * Checks how a settings text, and on Windows the current user's registry value, becomes a number
 * of files in flight between 1 and the most allowed.
 */
#include "core/FilesInFlight.h"

#include <gtest/gtest.h>

#include "platform/PlatformTypes.h"
#include "joiners/SegmentOpener.h"

namespace qm {
namespace {

TEST(FilesInFlightTest, ASettingsTextBecomesACountInRange) {
    const int byDefault = SegmentOpener::kDefaultFilesInFlight, most = SegmentOpener::kMostFilesInFlight;
    const struct {
        const char* text;
        int count;
    } cases[] = {
        {nullptr, byDefault},
        {"", byDefault},
        {"abc", byDefault},
        {"12x", byDefault},
        {" 8", 8},
        {"1", 1},
        {"5", 5},
        {"0", 1},
        {"-3", 1},
        {"256", most},
        {"100000", most},
        {"99999999999999999999", most},
    };
    // Text that is not a number as a whole gives the default, so "12x" is not taken as 12. Numbers
    // out of range go to the nearer limit: "-3" to 1, and twenty nines, too big for 64 bits, to
    // the most.
    for (const auto& c : cases)
        EXPECT_EQ(c.count, FilesInFlightFromText(c.text)) << "text " << (c.text ? c.text : "(none)");
}

#ifdef _WIN32
// The filter's setting: the current user's value, read at every load.
TEST(FilesInFlightTest, TheRegistryValueIsReadAtEveryLoad) {
    const wchar_t* key = L"Software\\Quillmark";
    EXPECT_EQ(SegmentOpener::kDefaultFilesInFlight, ConfiguredFilesInFlight());
    for (DWORD value : {3u, 1000u}) {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetKeyValueW(HKEY_CURRENT_USER, key, L"FilesInFlight", REG_DWORD, &value, sizeof value));
        EXPECT_EQ(value == 3 ? 3 : SegmentOpener::kMostFilesInFlight, ConfiguredFilesInFlight()) << value;
    }
    // Removing value and key brings the default back, and leaves the user's settings as the first
    // check needs them.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"FilesInFlight");
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
    EXPECT_EQ(SegmentOpener::kDefaultFilesInFlight, ConfiguredFilesInFlight());
}
#endif

}  // namespace
}  // namespace qm
