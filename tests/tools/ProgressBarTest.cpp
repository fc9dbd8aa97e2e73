// The progress line of cat: it fits the terminal it is drawn on, and says
// how long the rest will take at the rate so far.
#include "tools/ProgressBar.h"

#include <gtest/gtest.h>

namespace qm::tool {
namespace {

TEST(ProgressLine, FitsEveryWidthAndGivesWayBarFirst) {
    struct Case {
        int columns;
        bool bar, rate, timeLeft;
    };
    const Case cases[] = {
        {200, true, true, true}, {80, true, true, true},   {70, true, true, true},
        {60, false, true, true}, {40, false, false, true}, {20, false, false, false},
    };
    for (const Case& c : cases) {
        // 1.5 GB of 4 GB after 30 s: 50 MB/s, 50 s left.
        const std::string line = ProgressLine(1500000000, 4000000000, 30.0, c.columns);
        SCOPED_TRACE(std::to_string(c.columns) + " columns: '" + line + "'");
        EXPECT_LE(line.size(), static_cast<size_t>(c.columns - 1));
        EXPECT_EQ(line.find('[') == 0, c.bar);
        EXPECT_EQ(line.find("50.0 MB/s") != std::string::npos, c.rate);
        EXPECT_EQ(line.find("0:50 left") != std::string::npos, c.timeLeft);
        if (c.columns >= 40) {
            EXPECT_NE(line.find("1.50 GB / 4.00 GB"), std::string::npos);
        }
    }
}

TEST(ProgressLine, TimeLeftInHoursMinutesAndUnknownBeforeARate) {
    struct Case {
        int64_t done, total;
        double seconds;
        const char* left;
    };
    const Case cases[] = {
        {1000000, 4000000, 1.0, "0:03 left"}, {1000000, 3601000000, 1.0, "1:00:00 left"},
        {0, 4000000, 0.0, "--:-- left"},      {0, 4000000, 5.0, "--:-- left"},
        {4000000, 4000000, 2.0, "0:00 left"},
    };
    for (const Case& c : cases) {
        const std::string line = ProgressLine(c.done, c.total, c.seconds, 100);
        EXPECT_NE(line.find(c.left), std::string::npos) << line << " lacks " << c.left;
    }
}

}  // namespace
}  // namespace qm::tool
