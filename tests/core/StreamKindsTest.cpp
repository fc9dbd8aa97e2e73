#include "core/StreamKinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "core/MediaSubtypes.h"

namespace qm {
namespace {

// Every reader of the table finds each row by its subtype, and no row leaves
// a fact out: a reader would otherwise meet a kind it knows nothing about.
TEST(StreamKindsTest, EveryRowIsFoundByItsSubtypeAndHasEveryFact) {
    for (const StreamKindFacts& row : kStreamKinds) {
        ASSERT_NE(row.subtype, nullptr);
        ASSERT_NE(row.subtypeName, nullptr);
        EXPECT_EQ(FindStreamKind(*row.subtype), &row) << row.subtypeName;
        EXPECT_EQ(&FactsOf(row.kind), &row) << row.subtypeName;
        EXPECT_STREQ(SubtypeName(*row.subtype), row.subtypeName);
        ASSERT_NE(row.words, nullptr) << row.subtypeName;
        EXPECT_STREQ(SubtypeWords(*row.subtype), row.words);
        // Only the AVI joiner reads the facts itself; a kind joined by its
        // bytes has them read from the joined stream, or none would be shown.
        EXPECT_EQ(row.joiner == JoinerKind::Avi, row.facts == FactsSource::Joiner) << row.subtypeName;
        ASSERT_NE(row.mountExtension, nullptr) << row.subtypeName;
        EXPECT_EQ(row.mountExtension[0], '.') << row.subtypeName;
        ASSERT_NE(row.hint.extension, nullptr) << row.subtypeName;
        EXPECT_EQ(row.hint.extension[0], L'.') << row.subtypeName;
        ASSERT_NE(row.hint.mimeType, nullptr) << row.subtypeName;
        EXPECT_NE(std::wcschr(row.hint.mimeType, L'/'), nullptr) << row.subtypeName;
    }
}

TEST(StreamKindsTest, ASubtypeOfNoKindHasNoRow) {
    const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(FindStreamKind(other), nullptr);
    EXPECT_EQ(FindStreamKind(GUID{}), nullptr);
    EXPECT_EQ(SubtypeName(other), nullptr);
    EXPECT_EQ(SubtypeWords(other), nullptr);
}

}  // namespace
}  // namespace qm
