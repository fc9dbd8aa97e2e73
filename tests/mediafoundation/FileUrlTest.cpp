// The file path a handler reads the list from, for the URLs a resolver passes.
#include "mediafoundation/FileUrl.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

TEST(FileUrl, FileUrlsBecomePathsAndPathsStay) {
    struct Case {
        const wchar_t* url;
        const wchar_t* path;
    };
    const Case cases[] = {
        {L"C:\\media\\take.dzl", L"C:\\media\\take.dzl"},
        {L"file:///C:/media/take.dzl", L"C:\\media\\take.dzl"},
        {L"FILE:///c:/my%20media/take.dzl", L"c:\\my media\\take.dzl"},
        {L"file:/C:/media/take.dzl", L"C:\\media\\take.dzl"},
        {L"file://server/share/take.mzl", L"\\\\server\\share\\take.mzl"},
        {L"file:///C:/caf%C3%A9/take.dzl", L"C:\\caf\u00e9\\take.dzl"},
        {L"file:///C:/100%/take.dzl", L"C:\\100%\\take.dzl"},
    };
    for (const Case& c : cases) EXPECT_EQ(PathFromUrl(c.url), c.path) << c.url;
}

}  // namespace
}  // namespace qm::test
