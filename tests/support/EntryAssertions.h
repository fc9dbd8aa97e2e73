// ExpectSameEntries: two loads' outcomes of the same list compared entry by
// entry, each difference named with the entry and its reason.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "joiners/LoadReport.h"

namespace qm::test {

inline void ExpectSameEntries(const std::vector<SegmentEntryReport>& a, const std::vector<SegmentEntryReport>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const SegmentEntryReport& x = a[i];
        const SegmentEntryReport& y = b[i];
        SCOPED_TRACE("entry " + std::to_string(i + 1) + " " + x.path + ": " + EntryReasonText(x));
        EXPECT_EQ(x.state, y.state);
        EXPECT_EQ(EntryReasonText(x), EntryReasonText(y));
        EXPECT_EQ(x.error.cause, y.error.cause);
        EXPECT_EQ(x.error.code, y.error.code);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.fileSize, y.fileSize);
        EXPECT_EQ(x.start, y.start);
        EXPECT_EQ(x.frames, y.frames);
        EXPECT_EQ(x.indexChunks, y.indexChunks);
        EXPECT_EQ(x.detail, y.detail);
    }
}

}  // namespace qm::test
