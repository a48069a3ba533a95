/*
 * Checks the texts SLocale gives for language tags, dates and times in US English, German and the
 * user's locale. Dates and times come from the system where it accepts them and otherwise from the
 * locale's own picture, and the tables hold cases on both sides of that border.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/slocale.h"

using namespace KTLib500;

namespace {
// 1024 is LOCALE_USER_DEFAULT. The cases that use it expect US texts, so they depend on the
// settings of the user running them.
constexpr LocaleId kUserDefault = 1024;
constexpr LocaleId kEnglishUS = 1033;
constexpr LocaleId kGerman = 1031;
}  // namespace

// An unknown tag, an empty one and null all give 0, so a caller has one value to test for.
TEST(SLocale, Rfc1766ToLcid)
{
    EXPECT_EQ(1033u, SLocale::Rfc1766ToLcid(L"en-US"));
    EXPECT_EQ(1031u, SLocale::Rfc1766ToLcid(L"de-DE"));
    EXPECT_EQ(1036u, SLocale::Rfc1766ToLcid(L"fr-FR"));
    EXPECT_EQ(0u, SLocale::Rfc1766ToLcid(L"xx-YY"));
    EXPECT_EQ(0u, SLocale::Rfc1766ToLcid(L""));
    EXPECT_EQ(0u, SLocale::Rfc1766ToLcid(nullptr));
}

TEST(SLocale, FormatDateThroughTheSystemAndThePicture)
{
    // Windows formats dates from 1601 on, which makes 12/31/1600 the first day back that needs the
    // picture. A four-digit year is padded there and keeps its sign: -44 becomes -0044.
    struct Case {
        LocaleId locale;
        int16_t year;
        uint8_t month, day;
        const wchar_t* expected;
    } cases[] = {
        // What the system formats.
        {kUserDefault, 2000, 1, 1, L"1/1/2000"},
        {kEnglishUS, 2000, 2, 29, L"2/29/2000"},
        {kEnglishUS, 1601, 1, 1, L"1/1/1601"},
        {kEnglishUS, 9999, 12, 31, L"12/31/9999"},
        {kGerman, 2000, 3, 1, L"1.3.2000"},
        // What the system refuses, from the locale's short-date picture.
        {kEnglishUS, 1600, 12, 31, L"12/31/1600"},
        {kEnglishUS, 1582, 10, 4, L"10/4/1582"},
        {kEnglishUS, 1582, 10, 15, L"10/15/1582"},
        {kEnglishUS, 1, 1, 1, L"1/1/0001"},
        {kEnglishUS, -1, 12, 31, L"12/31/-0001"},
        {kEnglishUS, -4712, 1, 1, L"1/1/-4712"},
        {kGerman, 1500, 3, 1, L"1.3.1500"},
        {kGerman, -44, 3, 15, L"15.3.-0044"},
        // Fields out of range still give a text.
        {kEnglishUS, 2000, 13, 40, L"13/40/2000"},
        {kEnglishUS, 2001, 2, 29, L"2/29/2001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(c.expected, SLocale::FormatDate(c.locale, SDate(c.year, c.month, c.day)).c_str());
    }
}

TEST(SLocale, EveryYearFromTheFirstJulianDayOnGivesADate)
{
    for (int year = -4712; year <= 9999; ++year) {
        // There is no year 0: the year -1 is followed by 1.
        if (year == 0) continue;
        for (const SDate& date : {SDate(static_cast<int16_t>(year), 1, 1), SDate(static_cast<int16_t>(year), 12, 31)}) {
            const SWCharString text = SLocale::FormatDate(kUserDefault, date);
            // The digits without sign or padding, so "44" is found in "-0044".
            const std::wstring expectedYear = std::to_wstring(year < 0 ? -year : year);
            const std::wstring got(text.c_str());
            ASSERT_NE(std::wstring::npos, got.find(expectedYear)) << year << ": " << got;
            // The minus must belong to the year, so this holds only where the user's short date
            // has no hyphens as separators.
            ASSERT_EQ(year < 0, got.find(L'-') != std::wstring::npos) << year << ": " << got;
        }
    }
}

// Hour 25 shows the two pictures apart: the 12-hour one wraps it to 1 AM, the 24-hour one prints
// 25.
TEST(SLocale, FormatTime)
{
    const STimeZone local = STimeZone::TZ_Local();
    struct Case {
        LocaleId locale;
        uint8_t hour, minute, second;
        const wchar_t* expected;
    } cases[] = {
        {kUserDefault, 0, 0, 0, L"12:00:00 AM"},
        {kEnglishUS, 13, 5, 9, L"1:05:09 PM"},
        {kEnglishUS, 23, 59, 59, L"11:59:59 PM"},
        {kGerman, 13, 5, 9, L"13:05:09"},
        // Hours that were not reduced to a day come from the picture.
        {kEnglishUS, 25, 0, 1, L"1:00:01 AM"},
        {kGerman, 25, 0, 1, L"25:00:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The 999 must neither appear nor round the seconds up, and using `local` on both sides
        // keeps the hour unshifted.
        const STime time(c.hour, c.minute, c.second, 999, local);
        EXPECT_STREQ(c.expected, SLocale::FormatTime(c.locale, time, local).c_str());
    }
}
