/*
 * Checks how the driver's stored values become text, along with the bounded text copy and the
 * day-number and seconds arithmetic. Typed values are packed into raw storage and passed by
 * address with a type code; ConvertToNewText answers with an array that the caller deletes, while
 * ConvertValueToText fills the caller's own array, sized in bytes. The calendar tests walk the day
 * numbers against a next-day rule written separately. Date and time texts follow the user's
 * locale, and the literal ones expected here are in the US English form, so the tests need a user
 * with those settings.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/status.h"
#include "common/valuetypes.h"
#include "foundation/slocale.h"
#include "tests/support/allocations.h"
#include "values/dbconvert.h"

using KTLib500::SDate;
using KTLib500::SLocale;
using KTLib500::SWCharString;
using testsupport::ForEachAllocationFailure;

namespace {

// Sixteen bytes hold the largest value used, a DECIMAL, and the alignment suits the 8-byte
// integers and doubles that the conversion reads from this address.
struct Storage {
    alignas(8) unsigned char bytes[16];
};

// T decides how many bytes are stored, so it has to match the type code of the case, not merely
// the value: Of<uint8_t>(0x80) read as int8sValue is -128. Bytes beyond the value are zero.
template <typename T>
Storage Of(const T& value)
{
    static_assert(sizeof(T) <= sizeof(Storage), "fits the storage");
    Storage s{};
    std::memcpy(s.bytes, &value, sizeof value);
    return s;
}

// The argument counts ten-thousandths: 12345678 is 1234.5678.
CURRENCY Money(int64_t scaled)
{
    CURRENCY c;
    c.int64 = scaled;
    return c;
}

// The value is lo divided by ten to the power of scale, so (2, true, 12345) is -123.45. The upper
// 64 bits stay zero.
DECIMAL Decimal(BYTE scale, bool negative, ULONG lo)
{
    DECIMAL d{};
    d.scale = scale;
    d.sign = negative ? DECIMAL_NEG : 0;
    d.Lo32 = lo;
    return d;
}

// The units of the 64-unit result array behind `text`.
bool TailIsZero(const wchar_t* text)
{
    // Starts at the terminator and reads up to unit 63, so the text has to lie in an array of at
    // least 64 units. The string types are copied at their own length, and their test does not use
    // this.
    for (size_t i = wcslen(text); i < 64; ++i)
        if (text[i] != L'\0') return false;
    return true;
}

// A plain triple without any check, so an impossible date that a conversion returns is kept and
// shown as it is.
struct Date {
    int year, month, day;
    bool operator==(const Date& o) const { return year == o.year && month == o.month && day == o.day; }
};

// Lets a failed comparison print a date such as 1582-10-4 instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Date& d)
{
    return out << d.year << '-' << d.month << '-' << d.day;
}

Date ToDate(int32_t dayNumber)
{
    int16_t y, m, d;
    DayNumberToDate(dayNumber, y, m, d);
    return {y, m, d};
}

// The calendar the host counts in, written out independently: Julian leap years
// up to 4 October 1582, Gregorian ones from 15 October 1582, and no year 0; the
// leap years before 1 are -4, -8, ..., as the host and its other drivers print
// dates.
Date NextDay(const Date& d)
{
    // This has to come before the general rules, which would go on to 5 October. The ten dates
    // left out do not exist in this calendar.
    if (d == Date{1582, 10, 4}) return {1582, 10, 15};
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Comparing the year alone is enough: 1582 is no leap year under either rule, so it does not
    // matter that the change came in October. 1500 is a leap year here and 1900 is not. Negative
    // years work too, since -4 % 4 is 0.
    const bool gregorian = d.year > 1582;
    const bool leap = gregorian ? (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0 : d.year % 4 == 0;
    const int days = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day < days) return {d.year, d.month, d.day + 1};
    if (d.month < 12) return {d.year, d.month + 1, 1};
    // 31 December -1 is followed by 1 January 1.
    return {d.year == -1 ? 1 : d.year + 1, 1, 1};
}

// Day numbers are one less than the Julian Day Number of the date: 1 January 2000 is 2451545 there
// and 2451544 here. For years before 1 the two counts part, because the leap years differ.
constexpr int32_t kFirstDay = 365;      // 1 January -4712
constexpr int32_t kLastDay = 5373483;   // 31 December 9999

}  // namespace

TEST(ConvertToNewText, TextOfEveryType)
{
    // Day 2451544 is 1 January 2000, and 3661 seconds are 1:01:01. The date, time and combined
    // cases share this value, and the type code picks the part that is written.
    DbDateTime moment{2451544, 3661, 0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A null text marks a case that must fail. Among the numbers, magnitudes from 1e-75 to 1e75
    // are accepted, as are both zeros and NaN; 1e-76, 1e76 and the infinities are refused. A
    // boolean is "1" for 0xFFFF as well as for 1, and an interface is written as the decimal form
    // of its 32-bit word.
    struct Case {
        const char* name;
        int32_t valueType;
        Storage data;
        int32_t status;
        const wchar_t* text;
    } cases[] = {
        {"int8 0x80", int8sValue, Of<uint8_t>(0x80), DbSuccess, L"-128"},
        {"int8 127", int8sValue, Of<int8_t>(127), DbSuccess, L"127"},
        {"uint8 0xFF", int8uValue, Of<uint8_t>(0xFF), DbSuccess, L"255"},
        {"int16 min", int16sValue, Of<int16_t>(INT16_MIN), DbSuccess, L"-32768"},
        {"uint16 0xFFFF", int16uValue, Of<uint16_t>(0xFFFF), DbSuccess, L"65535"},
        {"int32 min", int32sValue, Of<int32_t>(INT32_MIN), DbSuccess, L"-2147483648"},
        {"int32 max", int32sValue, Of<int32_t>(INT32_MAX), DbSuccess, L"2147483647"},
        {"uint32 max", int32uValue, Of<uint32_t>(0xFFFFFFFFu), DbSuccess, L"4294967295"},
        {"int64 min", int64sValue, Of<int64_t>(INT64_MIN), DbSuccess, L"-9223372036854775808"},
        {"uint64 max", int64uValue, Of<uint64_t>(UINT64_MAX), DbSuccess, L"18446744073709551615"},
        {"boolean 0xFFFF", booleanValue, Of<uint16_t>(0xFFFF), DbSuccess, L"1"},
        {"boolean 1", booleanValue, Of<uint16_t>(1), DbSuccess, L"1"},
        {"boolean 0", booleanValue, Of<uint16_t>(0), DbSuccess, L"0"},
        {"number 0", numberValue, Of(0.0), DbSuccess, L"0"},
        {"number -0", numberValue, Of(-0.0), DbSuccess, L"-0"},
        {"number 0.1", numberValue, Of(0.1), DbSuccess, L"0.1"},
        {"number -2.5", numberValue, Of(-2.5), DbSuccess, L"-2.5"},
        {"number 1e-75", numberValue, Of(1e-75), DbSuccess, L"1e-75"},
        {"number 1e75", numberValue, Of(1e75), DbSuccess, L"1e+75"},
        {"number -1e75", numberValue, Of(-1e75), DbSuccess, L"-1e+75"},
        {"number NaN", numberValue, Of(nan), DbSuccess, L"NaN"},
        {"number 1e-76", numberValue, Of(1e-76), DbErrConversionFailed, nullptr},
        {"number -1e-76", numberValue, Of(-1e-76), DbErrConversionFailed, nullptr},
        {"number 1e76", numberValue, Of(1e76), DbErrConversionFailed, nullptr},
        {"number smallest", numberValue, Of(DBL_TRUE_MIN), DbErrConversionFailed, nullptr},
        {"number infinity", numberValue, Of(inf), DbErrConversionFailed, nullptr},
        {"number -infinity", numberValue, Of(-inf), DbErrConversionFailed, nullptr},
        {"currency", currencyValue, Of(Money(12345678)), DbSuccess, L"1234.5678"},
        {"currency -1", currencyValue, Of(Money(-10000)), DbSuccess, L"-1"},
        {"currency max", currencyValue, Of(Money(INT64_MAX)), DbSuccess, L"922337203685477.5807"},
        {"decimal", decimalValue, Of(Decimal(2, true, 12345)), DbSuccess, L"-123.45"},
        {"decimal 0", decimalValue, Of(Decimal(0, false, 0)), DbSuccess, L"0"},
        {"decimal scale 28", decimalValue, Of(Decimal(28, false, 1)), DbSuccess, L"0.0000000000000000000000000001"},
        {"date", dateValue, Of(moment), DbSuccess, L"1/1/2000"},
        {"time", timeValue, Of(moment), DbSuccess, L"1:01:01 AM"},
        {"date and time", dateTimeValue, Of(moment), DbSuccess, L"1/1/2000 1:01:01 AM"},
        {"opaque word", opaque32Value, Of<uint32_t>(0xFFFFFFFFu), DbSuccess, L"4294967295"},
        {"interface", interfaceValue, Of<uint32_t>(0x12345678u), DbSuccess, L"305419896"},
        {"blob", blobValue, Of<HGLOBAL>(nullptr), DbErrConversionFailed, nullptr},
        {"code 12", 12, Of<uint32_t>(1), DbErrConversionFailed, nullptr},
        {"code 19", 19, Of<uint32_t>(1), DbErrConversionFailed, nullptr},
        {"code 102", 102, Of<uint32_t>(1), DbErrConversionFailed, nullptr},
        {"code 255", unknownValue, Of<uint32_t>(1), DbErrConversionFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a pointer that is neither null nor usable, so a failing conversion that
        // forgets to set the result to null is noticed.
        wchar_t* text = reinterpret_cast<wchar_t*>(1);
        EXPECT_EQ(c.status, ConvertToNewText(c.data.bytes, c.valueType, &text));
        if (!c.text) {
            EXPECT_EQ(nullptr, text);
            continue;
        }
        ASSERT_NE(nullptr, text);
        EXPECT_STREQ(c.text, text);
        // Not just the terminator but the whole rest of the 64 units has to be zero.
        EXPECT_TRUE(TailIsZero(text));
        delete[] text;
    }
}

TEST(ConvertToNewText, TextTypesAreCopiedWhole)
{
    // For these types the data pointer is the text itself, and the copy is as long as the source,
    // without the 64-unit limit of the other types.
    for (int32_t type : {stringValue, altStringValue}) {
        SCOPED_TRACE(type);
        wchar_t* text = nullptr;
        EXPECT_EQ(DbSuccess, ConvertToNewText(L"a text well over sixty-four units long, which is never cut at all", type,
                                              &text));
        EXPECT_STREQ(L"a text well over sixty-four units long, which is never cut at all", text);
        delete[] text;
        // With the allocation refused, the text types still report DbSuccess and show the loss
        // only by a null pointer. A caller has to test the pointer as well as the status.
        testsupport::FailAllocation(1);
        EXPECT_EQ(DbSuccess, ConvertToNewText(L"lost", type, &text));
        EXPECT_EQ(nullptr, text);
    }
    // The conversion proper serves every type but these.
    wchar_t destination[8] = L"keep";
    // Refused before anything is written: the destination keeps its earlier text.
    EXPECT_EQ(DbErrConversionFailed, ConvertValueToText(L"x", stringValue, destination, sizeof destination));
    EXPECT_STREQ(L"keep", destination);
}

// Every run either gives the whole text or reports 10 with no text: a text lost
// to memory never passes for an empty one.
TEST(ConvertToNewText, UnderAllocationFailure)
{
    DbDateTime moment{2451544, 3661, 0};
    struct Case {
        const char* name;
        int32_t valueType;
        Storage data;
        const wchar_t* text;
    } cases[] = {
        {"integer", int32sValue, Of<int32_t>(-42), L"-42"},
        {"number", numberValue, Of(0.5), L"0.5"},
        {"currency", currencyValue, Of(Money(15000)), L"1.5"},
        {"decimal", decimalValue, Of(Decimal(1, false, 15)), L"1.5"},
        {"date", dateValue, Of(moment), L"1/1/2000"},
        {"date and time", dateTimeValue, Of(moment), L"1/1/2000 1:01:01 AM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t* text = nullptr;
        int32_t status = -1;
        // Runs the conversion again and again with a different allocation failing, and checks
        // after each run. A failing number of 0 stands for a run without a failure, which
        // therefore has to succeed.
        ForEachAllocationFailure([&] { status = ConvertToNewText(c.data.bytes, c.valueType, &text); },
                                 [&](unsigned failing) {
            SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
            // Success is allowed even when an allocation failed, provided that the text is whole.
            if (status == DbSuccess) {
                ASSERT_NE(nullptr, text);
                EXPECT_STREQ(c.text, text);
            } else {
                EXPECT_NE(0u, failing);
                EXPECT_EQ(DbErrOutOfMemory, status);
                EXPECT_EQ(nullptr, text);
            }
            // Frees the result of this run and resets the pointer, so the next run cannot be
            // judged by, or delete, an old array. Deleting null after a failed run does nothing.
            delete[] text;
            text = nullptr;
        });
    }
}

TEST(ConvertValueToText, CutsToTheDestination)
{
    const Storage data = Of<int32_t>(-123456);
    wchar_t destination[8];
    std::wmemset(destination, L'Z', 8);
    // The size is in bytes: 9 bytes are 4 whole units, the odd byte unused, which leaves three
    // characters and the NUL. The Z at index 4 shows that nothing was written beyond them.
    EXPECT_EQ(DbSuccess, ConvertValueToText(data.bytes, int32sValue, destination, 9));  // 4 units
    EXPECT_STREQ(L"-12", destination);
    EXPECT_EQ(L'Z', destination[4]);

    const DbDateTime moment{2451544, 3661, 0};
    std::wmemset(destination, L'Z', 8);
    // 12 bytes are 6 units, so five characters of "1/1/2000 1:01:01 AM" remain, and the unit at
    // index 6 has to be untouched.
    EXPECT_EQ(DbSuccess, ConvertValueToText(&moment, dateTimeValue, destination, 12));  // 6 units
    EXPECT_STREQ(L"1/1/2", destination);
    EXPECT_EQ(L'Z', destination[6]);
}

// A short-date picture with a long literal makes the date text longer than the
// result array: it is cut to 63 units and the last unit stays a NUL.
TEST(ConvertToNewText, LongTextIsCutTo63Units)
{
    // The picture is a setting of the user, not of this process, and has to be put back. It is
    // read first, so a failure to read it ends the test before anything has changed.
    wchar_t saved[128];
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, saved, 128), 0);
    const wchar_t* picture = L"'A day given with a literal that runs on well past sixty-three units:' M/d/yyyy";
    ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture));
    const SWCharString full = SLocale::FormatDate(1024, SDate(2000, 1, 1));
    const DbDateTime moment{2451544, 3661, 0};
    wchar_t* date = nullptr;
    wchar_t* dateTime = nullptr;
    // Results are only collected here and checked after the restore. A fatal check between the two
    // would leave the test early, with the user's date picture still changed.
    const int32_t dateStatus = ConvertToNewText(&moment, dateValue, &date);
    const int32_t dateTimeStatus = ConvertToNewText(&moment, dateTimeValue, &dateTime);
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, saved);

    ASSERT_GT(full.getNChars(), 70u);
    EXPECT_EQ(0, std::wcsncmp(full.c_str(), L"A day given", 11));
    // The literal alone is 68 units long, so the cut falls inside it and both results begin with
    // the same 63 units, whether a time would follow or not.
    for (const auto& [status, text] : {std::pair{dateStatus, date}, std::pair{dateTimeStatus, dateTime}}) {
        EXPECT_EQ(DbSuccess, status);
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(63u, wcslen(text));
        EXPECT_EQ(0, std::wcsncmp(full.c_str(), text, 63));
        EXPECT_EQ(L'\0', text[63]);
        delete[] text;
    }
}

TEST(CopyTextBounded, Cases)
{
    // The capacity is in units and includes the NUL. Besides ending the text, the copy clears the
    // last unit of the capacity: "ab" with 8 also zeroes index 7, and the empty text with 4 zeroes
    // index 3. A null source clears the first unit alone, and a capacity of 0 writes nothing.
    struct Case {
        const char* name;
        const wchar_t* source;
        uint32_t capacity;
        const wchar_t* expected;  // the first 8 units of the destination, Z where nothing was written
    } cases[] = {
        {"fits", L"ab", 8, L"ab\0ZZZZ\0"},
        {"cut", L"abcdefghij", 4, L"abc\0ZZZZ"},
        {"capacity 1", L"abc", 1, L"\0ZZZZZZZ"},
        {"capacity 0", L"abc", 0, L"ZZZZZZZZ"},
        {"null source", nullptr, 4, L"\0ZZZZZZZ"},
        {"empty source", L"", 4, L"\0ZZ\0ZZZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t destination[8];
        std::wmemset(destination, L'Z', 8);
        EXPECT_EQ(destination, CopyTextBounded(destination, c.source, c.capacity));
        // Compares all eight units, because a string comparison would stop at the first NUL and
        // miss what was written or spared after it.
        EXPECT_EQ(0, std::wmemcmp(c.expected, destination, 8));
    }
    // A null destination is handed back as null, whatever the capacity.
    EXPECT_EQ(nullptr, CopyTextBounded(nullptr, L"abc", 4));
}

TEST(DayNumberToDate, KnownDays)
{
    // The pairs stand on both sides of the places where the count could slip. 2299159 and 2299160
    // are neighbours although ten dates lie between them, and 1721422 and 1721423 step from year
    // -1 to year 1. Year -1 runs from 1721058 to 1721422, 365 days, so it is no leap year, while
    // -4 has its 29 February.
    struct Case {
        int32_t dayNumber;
        Date date;
    } cases[] = {
        {2451544, {2000, 1, 1}},    {2451603, {2000, 2, 29}},  {2415079, {1900, 3, 1}},
        {2299159, {1582, 10, 4}},   {2299160, {1582, 10, 15}}, {1721423, {1, 1, 1}},
        {1721422, {-1, 12, 31}},    {1721116, {-1, 2, 28}},    {1721117, {-1, 3, 1}},
        {1721058, {-1, 1, 1}},      {1721057, {-2, 12, 31}},   {1720021, {-4, 2, 29}},
        {1720022, {-4, 3, 1}},      {1719655, {-5, 2, 28}},    {kFirstDay, {-4712, 1, 1}},
        {-1, {-4714, 12, 31}},      {kLastDay, {9999, 12, 31}},
        // Truncation would give 31 February -4715 below day number -1036; from there on it floors.
        {-1036, {-4716, 3, 1}},     {-1037, {-4716, 2, 29}},   {-1038, {-4716, 2, 28}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.date, ToDate(c.dayNumber)) << "day number " << c.dayNumber;
}

TEST(DayNumberToDate, EveryNextDayIsTheNextCalendarDate)
{
    // The walk compares each date with the one before it, so it needs a known starting point;
    // without one, a constant shift of all dates would pass.
    Date previous = ToDate(kFirstDay);
    ASSERT_EQ((Date{-4712, 1, 1}), previous);
    for (int32_t n = kFirstDay + 1; n <= kLastDay; ++n) {
        const Date date = ToDate(n);
        // Stops at the first wrong day, since one slip could otherwise report millions of days
        // after it.
        if (!(date == NextDay(previous))) FAIL() << "day number " << n << " gives " << date << " after " << previous;
        previous = date;
    }
    // Ties the far end to its date as well, so the two constants agree on the number of days
    // between them.
    EXPECT_EQ((Date{9999, 12, 31}), previous);
}

TEST(DayNumberToDate, EveryDateIsFormatted)
{
    for (int32_t n = kFirstDay; n <= kLastDay; ++n) {
        const Date d = ToDate(n);
        // The range reaches back to year -4712, far before 1601, where the date functions of
        // Windows begin. The narrowing casts lose nothing, as years here lie between -4712 and
        // 9999.
        const SWCharString text = SLocale::FormatDate(
            1024, SDate(static_cast<int16_t>(d.year), static_cast<uint8_t>(d.month), static_cast<uint8_t>(d.day)));
        if (text.isEmpty() || text.failed()) FAIL() << "no text for " << d;
    }
}

TEST(DayNumberToDate, DateTextsInTheUsersLocale)
{
    // Years are padded to four digits, with the sign in front: 1 becomes 0001 and -1 becomes
    // -0001.
    struct Case {
        int32_t dayNumber;
        Date date;
        const wchar_t* text;
    } cases[] = {
        {2451544, {2000, 1, 1}, L"1/1/2000"},         {2451603, {2000, 2, 29}, L"2/29/2000"},
        {2299160, {1582, 10, 15}, L"10/15/1582"},     {2299159, {1582, 10, 4}, L"10/4/1582"},
        {1721423, {1, 1, 1}, L"1/1/0001"},            {1721422, {-1, 12, 31}, L"12/31/-0001"},
        {1721116, {-1, 2, 28}, L"2/28/-0001"},        {1720021, {-4, 2, 29}, L"2/29/-0004"},
        {kFirstDay, {-4712, 1, 1}, L"1/1/-4712"},     {kLastDay, {9999, 12, 31}, L"12/31/9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dayNumber);
        const DbDateTime value{c.dayNumber, 0, 0};
        wchar_t* text = nullptr;
        ASSERT_EQ(DbSuccess, ConvertToNewText(&value, dateValue, &text));
        const SWCharString direct = SLocale::FormatDate(
            1024, SDate(static_cast<int16_t>(c.date.year), static_cast<uint8_t>(c.date.month),
                        static_cast<uint8_t>(c.date.day)));
        // This comparison holds under whatever date picture the user has; the next one needs the
        // US English M/d/yyyy.
        EXPECT_STREQ(direct.c_str(), text);
        EXPECT_STREQ(c.text, text);
        delete[] text;
    }
}

TEST(SecondsToTime, Cases)
{
    // Hours are not wrapped at a day's end: 90000 seconds are 25:00:00. Negative input is divided
    // toward zero, so -3661 gives -1 in all three parts, where flooring would give -2, 58 and 59.
    struct Case {
        int32_t seconds;
        int hour, minute, second;
    } cases[] = {
        {0, 0, 0, 0}, {3661, 1, 1, 1}, {86399, 23, 59, 59}, {90000, 25, 0, 0}, {-3661, -1, -1, -1},
    };
    for (const Case& c : cases) {
        int16_t h, m, s;
        SecondsToTime(c.seconds, h, m, s);
        EXPECT_EQ(c.hour, h) << c.seconds;
        EXPECT_EQ(c.minute, m) << c.seconds;
        EXPECT_EQ(c.second, s) << c.seconds;
    }
}
