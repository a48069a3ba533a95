/*
 * Checks the string and path helpers on ordinary input, at their edges and on failure. The
 * duplicates are plain arrays that each test releases itself, while message substitution and the
 * directory lookup change a string object in place. The allocation seam stands in for exhausted
 * memory.
 */
#include <gtest/gtest.h>

#include "common/dbdllcommon.h"
#include <vector>

#include "tests/support/allocations.h"

using KTLib500::SWCharString;

// Null gives null, but empty text gives a real array holding just the terminator, so callers can
// tell the two apart. The caller releases the copy with delete[].
TEST(DuplicateString, CopiesOrGivesNull)
{
    EXPECT_EQ(nullptr, DuplicateString(nullptr));
    wchar_t* empty = DuplicateString(L"");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(L'\0', empty[0]);
    delete[] empty;
    const wchar_t* source = L"abc";
    wchar_t* copy = DuplicateString(source);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(source, copy);
    EXPECT_STREQ(L"abc", copy);
    delete[] copy;

    // The first allocation from here on fails, and the answer must be null rather than an
    // exception.
    testsupport::FailAllocation(1);
    EXPECT_EQ(nullptr, DuplicateString(L"abc"));
}

// The expected texts follow from replacing the highest number first, each marker once, in text
// that already holds earlier replacements. "%2 %1" with "a" and "%1b" becomes "%1b %1", then "ab
// %1". Starting high also keeps %1 from consuming the front of %12.
TEST(SubstituteParams, MarkersAndWhatIsLeftAlone)
{
    struct Case {
        const wchar_t* message;
        std::vector<const wchar_t*> params;
        const wchar_t* expected;
    } cases[] = {
        {L"Could not create the data object '%1'.", {L"My.Object"}, L"Could not create the data object 'My.Object'."},
        {L"%1 and %1", {L"X"}, L"X and %1"},
        {L"%10", {L"X"}, L"X0"},
        {L"%2 %1", {L"a", L"%1b"}, L"ab %1"},
        {L"100%% %0 % %3", {L"X"}, L"100%% %0 % %3"},
        {L"no marker", {L"X"}, L"no marker"},
        {L"[%12|%1]", {L"p1", L"p2", L"p3", L"p4", L"p5", L"p6", L"p7", L"p8", L"p9", L"p10", L"p11", L"p12"},
         L"[p12|p1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<KTLib500::SWCharView> params(c.params.begin(), c.params.end());
        SWCharString message(c.message);
        SubstituteParams(message, params.data(), static_cast<uint32_t>(params.size()));
        EXPECT_STREQ(c.expected, message.c_str());
    }
    SWCharString one(L"'%1'");
    SubstituteParam(one, L"{00000000-0000-0000-0000-000000000000}");
    EXPECT_STREQ(L"'{00000000-0000-0000-0000-000000000000}'", one.c_str());
}

TEST(GetModuleDirectory, EndsInASeparator)
{
    SWCharString directory;
    ASSERT_EQ(S_OK, GetModuleDirectory(nullptr, directory));
    ASSERT_GT(directory.getNChars(), 3u);
    EXPECT_EQ(L'\\', directory[directory.getNChars() - 1]);
    EXPECT_EQ(L':', directory[1]);

    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The directory must be a prefix of the executable's own path with no separator after it,
    // which places the cut at the last backslash.
    EXPECT_EQ(0, wcsncmp(path, directory.c_str(), directory.getNChars()));
    EXPECT_EQ(nullptr, wcschr(path + directory.getNChars(), L'\\'));

    // Old content must not survive a failure, or a caller could build a path from it.
    directory = L"stale";
    EXPECT_EQ(E_UNEXPECTED, GetModuleDirectory(reinterpret_cast<HMODULE>(0x10), directory));
    EXPECT_TRUE(directory.isEmpty());
}
