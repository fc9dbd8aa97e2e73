/*
 * Tests an owning handle wrapper with a closing function that only records its argument, so plain
 * integers stand for handles and nothing real is closed. The record is shared by the whole file
 * and is emptied before each test. Two owner types differ only in which values count as none: zero
 * by default, negative values under the descriptor policy. Most checks compare the record with the
 * expected closes, in order, once an owner is reset, assigned to or destroyed.
 */
#include "platform/UniqueHandle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qm {
namespace {

// What the owners under test closed, in order.
std::vector<int> closed;
void RecordClose(int handle) { closed.push_back(handle); }

using ZeroIsNoneOwner = UniqueHandle<int, RecordClose>;
using DescriptorOwner = UniqueHandle<int, RecordClose, NegativeIsNone>;

struct UniqueHandleTest : ::testing::Test {
    void SetUp() override { closed.clear(); }
};

// The value that means none is never closed; every other one is, once.
TEST_F(UniqueHandleTest, NoneValueIsThePolicysAndIsNeverClosed) {
    struct Case {
        int held;
        bool descriptor;
        bool owns;
    };
    const Case cases[] = {
        {0, true, true},                                        // descriptor 0 is standard input, a real one
        {-1, true, false},                                      // a failed open
        {-2, true, false}, {7, true, true}, {0, false, false},  // Handle{} is none by default
        {7, false, true},
    };
    for (const Case& c : cases) {
        // The cases share one record, so closes from the previous case must be dropped first.
        closed.clear();
        // Declared outside the branches because the owner has to be destroyed before the record is
        // checked; its ownership is noted while it is still alive.
        bool owns;
        if (c.descriptor) {
            DescriptorOwner owner(c.held);
            owns = static_cast<bool>(owner);
        } else {
            ZeroIsNoneOwner owner(c.held);
            owns = static_cast<bool>(owner);
        }
        EXPECT_EQ(owns, c.owns) << "held " << c.held << " descriptor " << c.descriptor;
        EXPECT_EQ(closed, c.owns ? std::vector<int>{c.held} : std::vector<int>{})
            << "held " << c.held << " descriptor " << c.descriptor;
    }
}

TEST_F(UniqueHandleTest, EmptyDescriptorOwnerHoldsMinusOne) {
    DescriptorOwner owner;
    EXPECT_EQ(owner.Get(), -1);
    EXPECT_FALSE(owner);
    EXPECT_EQ(owner.Detach(), -1);
}

TEST_F(UniqueHandleTest, MovesHandOverWithoutClosingAndLeaveNone) {
    {
        // Uses 0 because the descriptor policy treats it as a real handle; a move that left 0
        // behind would lead to a second close.
        DescriptorOwner first(0);
        DescriptorOwner second(std::move(first));
        EXPECT_EQ(first.Get(), -1);
        EXPECT_EQ(second.Get(), 0);
        DescriptorOwner third(5);
        third = std::move(second);  // closes 5, takes 0
        EXPECT_EQ(closed, std::vector<int>{5});
        EXPECT_EQ(third.Get(), 0);
        EXPECT_EQ(second.Get(), -1);
    }
    // Locals are destroyed in reverse order: `third` closes 0, then `second` and `first` hold -1
    // and close nothing.
    EXPECT_EQ(closed, (std::vector<int>{5, 0}));
}

TEST_F(UniqueHandleTest, ResetClosesTheOldOneAndDetachGivesItUp) {
    DescriptorOwner owner(3);
    owner.Reset(0);
    EXPECT_EQ(closed, std::vector<int>{3});
    EXPECT_EQ(owner.Detach(), 0);
    // After Detach the owner holds none, so this Reset adds no close and 0 is left to whoever took
    // it.
    owner.Reset();
    EXPECT_EQ(closed, std::vector<int>{3});
}

}  // namespace
}  // namespace qm
