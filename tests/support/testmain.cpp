// Entry point of every test executable: COM is initialised on the main thread,
// as the host does before it calls the driver, and every test is watched for
// leaked allocations and mismatched releases.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "tests/support/allocations.h"

namespace {

class LeakListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        testsupport::DisarmAllocationFailure();
        m_live = testsupport::LiveAllocations();
        m_mismatched = testsupport::MismatchedReleases();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        testsupport::DisarmAllocationFailure();
        const long leaked = testsupport::LiveAllocations() - m_live;
        const long mismatched = testsupport::MismatchedReleases() - m_mismatched;
        if (leaked != 0) ADD_FAILURE() << "the test left " << leaked << " allocation(s) alive";
        if (mismatched != 0) ADD_FAILURE() << mismatched << " release(s) did not match their allocation";
    }

private:
    long m_live = 0;
    long m_mismatched = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    // Appended after the default printer, so that it sees the end of a test first
    // and its failure is printed with the test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeakListener);
    // GoogleTest makes its per-thread trace stack on first use and keeps it; make
    // it now, so that it is not counted against the first test that traces.
    {
        SCOPED_TRACE("warm-up");
    }
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
