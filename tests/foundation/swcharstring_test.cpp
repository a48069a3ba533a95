/*
 * Exercises SWCharString and SWCharStringConv through the results a caller sees: text, length,
 * positions, the failure flag and the exact spelling of numbers. Most tests edit or convert a
 * value and compare the whole text, so a stray or missing character shows. The allocation test
 * arms a failure just before the statement that must suffer it and disarms it before asserting,
 * because the checks themselves may need memory.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/swcharstring.h"
#include "tests/support/allocations.h"

using namespace KTLib500;

TEST(SWCharString, EmptyAndNullAreTheSame)
{
    SWCharString fromNull(nullptr);
    SWCharString empty;
    EXPECT_TRUE(fromNull.isEmpty());
    EXPECT_TRUE(empty.isEmpty());
    // EXPECT_STREQ tells a null pointer from an empty text, so a string built from null must still
    // hand out a terminated one.
    EXPECT_STREQ(L"", static_cast<const wchar_t*>(fromNull));
    EXPECT_EQ(0u, empty.getNChars());
}

TEST(SWCharString, AppendsStringsPointersAndCharacters)
{
    SWCharString s(L"ab");
    s += SWCharString(L"cd");
    s += L"ef";
    s += SChar_t<wchar_t>(L'g');
    // Null adds nothing, so the length below stays 2 + 2 + 2 + 1 = 7.
    s += static_cast<const wchar_t*>(nullptr);
    EXPECT_STREQ(L"abcdefg", s.c_str());
    EXPECT_EQ(7u, s.getNChars());
    // The sum is a new string; s keeps its seven characters, which the doubling below relies on.
    SWCharString t = s + L"h" + SChar_t<wchar_t>(L'i');
    EXPECT_STREQ(L"abcdefghi", t.c_str());
    s += s;  // appending itself survives the reallocation
    EXPECT_STREQ(L"abcdefgabcdefg", s.c_str());
}

TEST(SWCharString, FindDeleteInsert)
{
    SWCharString s(L"one %1 two %1");
    SWCharString::Iterator at;
    ASSERT_TRUE(s.find(L"%1", at));
    EXPECT_EQ(4u, at.pos);
    EXPECT_TRUE(s.deleteChars(at, 2));
    // The iterator outlives the deletion and still means index 4, where "%1" stood, so X lands
    // between the two spaces.
    EXPECT_TRUE(s.insertChars(at, L"X"));
    EXPECT_STREQ(L"one X two %1", s.c_str());
    EXPECT_FALSE(s.find(L"%2", at));
    // An empty pattern counts as not found, not as a match at the start.
    EXPECT_FALSE(s.find(L"", at));
    EXPECT_TRUE(s.find(L"%1", at, 5));
    // The search began at 5, but the position counts from the start of the text: in "one X two %1"
    // the sign is at index 10.
    EXPECT_EQ(10u, at.pos);
}

// Results are exactly -1, 0 or 1. By raw character code "a" would sort after "B", so the last two
// rows fail if case is not folded before ordering.
TEST(SWCharString, CompareNoCase)
{
    // A string and a view of the same text compare alike.
    struct Case {
        const wchar_t* text;
        const wchar_t* other;
        int expected;
    } cases[] = {
        {L"Data Object ProgID", L"data object progid", 0},
        {L"\u00e4rger", L"\u00c4RGER", 0},
        {L"abc", L"abd", -1},
        {nullptr, nullptr, 0},
        {L"", L"x", -1},
        {L"a", L"B", -1},
        {L"b", L"A", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : L"(null)");
        EXPECT_EQ(c.expected, SWCharString(c.text).compareNoCase(c.other));
        EXPECT_EQ(c.expected, KTLib500::SWCharView(c.text).compareNoCase(c.other));
    }
}

TEST(SWCharString, AllocationFailureKeepsTheTextAndIsRemembered)
{
    SWCharString s(L"kept");
    testsupport::FailAllocation(1);
    s += L" and a long tail that needs a new block";
    testsupport::DisarmAllocationFailure();
    EXPECT_STREQ(L"kept", s.c_str());
    EXPECT_TRUE(s.failed());
    SWCharString copy(s);
    // The copy is made with memory available again, so its flag can only come from the source.
    EXPECT_TRUE(copy.failed());

    testsupport::FailAllocation(1);
    SWCharString lost(L"text");
    testsupport::DisarmAllocationFailure();
    EXPECT_TRUE(lost.isEmpty());
    // The text is empty either way; failed() alone tells a lost text from one that was empty to
    // begin with.
    EXPECT_TRUE(lost.failed());
}

// The casts choose the overload for each width, and the rows take its extremes: INT_MIN has no
// positive counterpart in int, so negating it first would overflow. Where long has 32 bits,
// LONG_MIN prints like INT_MIN.
TEST(SWCharStringConv, Integers)
{
    struct Case {
        SWCharString text;
        const wchar_t* expected;
    } cases[] = {
        {SWCharStringConv::ToString(0, 10), L"0"},
        {SWCharStringConv::ToString(-128, 10), L"-128"},
        {SWCharStringConv::ToString(INT_MIN, 10), L"-2147483648"},
        {SWCharStringConv::ToString(4294967295u, 10), L"4294967295"},
        {SWCharStringConv::ToString(static_cast<long>(LONG_MIN), 10), L"-2147483648"},
        {SWCharStringConv::ToString(static_cast<unsigned long>(ULONG_MAX), 10), L"4294967295"},
        {SWCharStringConv::ToString(static_cast<int64_t>(INT64_MIN), 10), L"-9223372036854775808"},
        {SWCharStringConv::ToString(static_cast<uint64_t>(UINT64_MAX), 10), L"18446744073709551615"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.expected, c.text.c_str());
}

TEST(SWCharStringConv, DoubleIsTheShortestTextThatReadsBack)
{
    struct Case {
        double value;
        const wchar_t* expected;
    } cases[] = {
        {0.0, L"0"},       {-0.0, L"-0"},          {1.0, L"1"},           {0.1, L"0.1"},
        {1.0 / 3, L"0.3333333333333333"},          {1e75, L"1e+75"},      {1e-75, L"1e-75"},
        {123456.5, L"123456.5"},                   {-2.5, L"-2.5"},       {DBL_MAX, L"1.7976931348623157e+308"},
        {5e-324, L"5e-324"},                       {NAN, L"NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Comparing texts also covers what == on doubles cannot: NaN equals nothing, and -0.0
        // equals 0.0.
        EXPECT_STREQ(c.expected, SWCharStringConv::ToString(c.value, 2).c_str());
    }
    // Every text reads back as the same double.
    for (double v : {0.1 + 0.2, 1e22, 9007199254740993.0, 2.2250738585072014e-308, 6.02214076e23}) {
        const SWCharString text = SWCharStringConv::ToString(v, 2);
        // Equality is exact: 0.1 + 0.2 must not shorten to 0.3, which is a different double.
        EXPECT_EQ(v, wcstod(text.c_str(), nullptr)) << text.c_str();
    }
}
