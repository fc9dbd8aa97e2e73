// The fixture of COM tests: COM initialised on the test's thread, and at the
// end of every test no counted object alive and no task memory block left
// from those allocated during the test.
#pragma once

#include <gtest/gtest.h>

#include "framework/ComApartment.h"
#include "framework/ComObjectBase.h"
#include "tests/com/support/ReferenceCount.h"
#include "tests/com/support/TaskMemorySpy.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {

class ComTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        TaskMemorySpy::Instance().Mark();
    }
    void TearDown() override {
        EXPECT_EQ(objectCount, 0) << "counted objects alive at the end of the test";
        EXPECT_EQ(TaskMemorySpy::Instance().Outstanding(), 0u) << "task memory not freed";
        TaskMemorySpy::Instance().FailAllocationAfter(-1);
    }

    TaskMemorySpy& Spy() { return TaskMemorySpy::Instance(); }

private:
    ComApartment apartment;
};

}  // namespace qm::test
