#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/newarray.h"
#include "tests/support/allocations.h"

// Counts a host or a data object gives may be anything: an array they cannot
// size is null, never a std::bad_array_new_length out of new[].
TEST(NewArray, CountsThatDoNotFitGiveNull)
{
    for (size_t count : {size_t(0x20000000), size_t(0x3FFFFFFF), size_t(0x7FFFFFFF), size_t(0xFFFFFFFF)}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(nullptr, NewArray<void*>(count));
        EXPECT_EQ(nullptr, NewArray<wchar_t>(count));
        EXPECT_EQ(nullptr, NewArray<wchar_t>(count, 1));
    }
    EXPECT_EQ(nullptr, NewArray<wchar_t>(SIZE_MAX, 1));
}

TEST(NewArray, ZeroedEntriesAndNullWhenMemoryRunsOut)
{
    void** entries = NewArray<void*>(3);
    ASSERT_NE(nullptr, entries);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, entries[i]);
    delete[] entries;

    testsupport::FailAllocation(1);
    EXPECT_EQ(nullptr, NewArray<wchar_t>(4, 1));
    EXPECT_TRUE(testsupport::AllocationFailureFired());
}
