/*
 * Runs two tables of path strings, one through PathParts::Split and one through IsSegmentListName,
 * and prints the path or name concerned when a row does not match.
 */
#include "core/PathParts.h"

#include <gtest/gtest.h>

#include "core/ReadSegmentList.h"

namespace qm {
namespace {

// In each row below, drive, folder, name and extension joined in that order give the path back, so
// a separator stays with the folder and a dot with the extension: "take." has the extension ".".
struct SplitCase {
    const char* path;
    const char* drive;
    const char* folder;
    const char* name;
    const char* extension;
};

TEST(PathPartsTest, SplitsDriveFolderNameAndExtension) {
    const SplitCase cases[] = {
        {"C:\\cap\\list.dzl", "C:", "\\cap\\", "list", ".dzl"},
        {"list.dzl", "", "", "list", ".dzl"},
        {"/home/u/cap/list.dzl", "", "/home/u/cap/", "list", ".dzl"},
        {"C:/a\\b/list.x.mzl", "C:", "/a\\b/", "list.x", ".mzl"},
        {"d:list.dzl", "d:", "", "list", ".dzl"},
        {"C:\\cap.dzl\\take1", "C:", "\\cap.dzl\\", "take1", ""},
        {"\\\\server\\share\\take.", "", "\\\\server\\share\\", "take", "."},
        {"1:\\x\\y", "", "1:\\x\\", "y", ""},  // a drive is a letter
        {"", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        const PathParts parts = PathParts::Split(c.path);
        EXPECT_EQ(c.drive, parts.drive) << c.path;
        EXPECT_EQ(c.folder, parts.folder) << c.path;
        EXPECT_EQ(c.name, parts.name) << c.path;
        EXPECT_EQ(c.extension, parts.extension) << c.path;
    }
}

TEST(PathPartsTest, ListFilesAreKnownByTheirExtensionInAnyCase) {
    // The last dot of the file name decides: take1.dzl.avi ends in .avi and is no list, and the
    // .dzl in C:\cap.dzl\take1 belongs to the folder.
    const struct {
        const char* name;
        bool isList;
    } cases[] = {
        {"C:\\cap\\take1.DzL", true},
        {"c:\\cap\\take1.mzl", true},
        {"/home/u/cap/list.MZL", true},
        {".dzl", true},
        {"C:\\cap\\take1.dzl.avi", false},
        {"C:\\cap.dzl\\take1", false},
        {"C:\\cap\\take1", false},
        {"take1.mzl2", false},
        {"take1.mzl ", false},
        {"take1.zl", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.isList, IsSegmentListName(c.name)) << c.name;
}

}  // namespace
}  // namespace qm
