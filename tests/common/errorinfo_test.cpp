/*
 * Checks that an error record keeps its own copy of the message and that releasing the head of a
 * chain frees the records linked through next.
 */
#include <gtest/gtest.h>

#include "common/errorinfo.h"
#include "tests/support/allocations.h"

TEST(ErrorInfo, ConstructionCopiesTheMessage)
{
    const wchar_t text[] = L"message";
    ErrorInfo* record = new ErrorInfo(202, text);
    EXPECT_EQ(nullptr, record->next);
    EXPECT_EQ(202, record->code);
    ASSERT_NE(nullptr, record->message);
    EXPECT_NE(text, record->message);
    EXPECT_STREQ(L"message", record->message);
    EXPECT_EQ(0, record->reserved);
    ReleaseErrorChain(record);

    ErrorInfo* noText = new ErrorInfo(11, nullptr);
    EXPECT_EQ(nullptr, noText->message);
    ReleaseErrorChain(noText);

    // This record is on the stack, so the allocation that fails is the message copy. Construction
    // still completes, with a null message. The seam is disarmed before the check so that it
    // cannot disturb the test framework.
    testsupport::FailAllocation(1);
    ErrorInfo lost(10, L"x");
    testsupport::DisarmAllocationFailure();
    EXPECT_EQ(nullptr, lost.message);
}

TEST(ErrorInfo, ReleasingAChainReleasesEveryRecord)
{
    ErrorInfo* head = nullptr;
    for (int i = 0; i < 3; ++i) {
        ErrorInfo* record = new ErrorInfo(i, L"text");
        record->next = head;
        head = record;
    }
    ReleaseErrorChain(head);  // the leak listener sees anything left behind
    ReleaseErrorChain(nullptr);
}

TEST(ErrorInfo, AVeryLongChainDoesNotExhaustTheStack)
{
    ErrorInfo* head = nullptr;
    // Releasing with one nested call per record would go 200000 calls deep here, so the release
    // has to loop.
    for (int i = 0; i < 200000; ++i) {
        ErrorInfo* record = new ErrorInfo(11, nullptr);
        record->next = head;
        head = record;
    }
    ReleaseErrorChain(head);
}
