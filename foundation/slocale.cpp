#include "foundation/slocale.h"

#include <windows.h>

namespace KTLib500 {

namespace {

constexpr int kBufferSize = 128;

// Floor division, so that the calendar rule holds for negative years too.
long FloorDiv(long a, long b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// 0 = Monday ... 6 = Sunday. Dates before 15 October 1582 are Julian, later ones
// Gregorian, as the driver's day numbers are; years before 1 have no year 0.
int Weekday(int year, int month, int day)
{
    const long y = year < 0 ? year + 1 : year;
    const long a = FloorDiv(14 - month, 12);
    const long yy = y + 4800 - a;
    const long mm = month + 12 * a - 3;
    const bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
    long jdn = day + FloorDiv(153 * mm + 2, 5) + 365 * yy + FloorDiv(yy, 4);
    jdn += gregorian ? -FloorDiv(yy, 100) + FloorDiv(yy, 400) - 32045 : -32083;
    return static_cast<int>(((jdn % 7) + 7) % 7);  // JDN 0 was a Monday
}

void AppendNumber(SWCharString& text, long value, int minDigits)
{
    if (value < 0) {
        text += SChar_t<wchar_t>(L'-');
        value = -value;
    }
    SWCharString digits = SWCharStringConv::ToString(value, 10);
    for (int n = static_cast<int>(digits.getNChars()); n < minDigits; ++n) text += SChar_t<wchar_t>(L'0');
    text += digits;
}

void AppendLocaleInfo(SWCharString& text, LocaleId locale, LCTYPE type)
{
    wchar_t buffer[kBufferSize];
    if (GetLocaleInfoW(locale, type, buffer, kBufferSize) > 0) text += buffer;
}

SWCharString Picture(LocaleId locale, LCTYPE type, const wchar_t* fallback)
{
    wchar_t buffer[kBufferSize];
    if (GetLocaleInfoW(locale, type, buffer, kBufferSize) > 0) return SWCharString(buffer);
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, kBufferSize) > 0) return SWCharString(buffer);
    return SWCharString(fallback);
}

// Copies a quoted literal of a picture ('' stands for one quote); returns the
// index after it.
uint32_t AppendQuoted(SWCharString& text, const wchar_t* picture, uint32_t i)
{
    for (++i; picture[i]; ++i) {
        if (picture[i] == L'\'') {
            if (picture[i + 1] != L'\'') return i + 1;
            ++i;
        }
        text += SChar_t<wchar_t>(picture[i]);
    }
    return i;
}

uint32_t RunLength(const wchar_t* picture, uint32_t i)
{
    uint32_t n = 1;
    while (picture[i + n] == picture[i]) ++n;
    return n;
}

// Formats a locale picture (LOCALE_SSHORTDATE, LOCALE_STIMEFORMAT): quoted
// literals are copied, each run of one letter goes to `field` (letter, run
// length, text), and anything `field` does not take is copied as it stands.
template <typename Field>
SWCharString FormatPicture(LocaleId locale, LCTYPE type, const wchar_t* fallback, Field field)
{
    const SWCharString pictureText = Picture(locale, type, fallback);
    if (pictureText.failed()) return pictureText;  // lost to memory: no text at all, and the caller is told
    const wchar_t* picture = pictureText;
    SWCharString text;
    for (uint32_t i = 0; picture[i];) {
        const wchar_t c = picture[i];
        if (c == L'\'') {
            i = AppendQuoted(text, picture, i);
            continue;
        }
        const uint32_t n = RunLength(picture, i);
        if (!field(c, n, text)) {
            for (uint32_t k = 0; k < n; ++k) text += SChar_t<wchar_t>(c);
        }
        i += n;
    }
    return text;
}

SWCharString FormatDateFromPicture(LocaleId locale, const SDate& date)
{
    const int year = date.year();
    const int month = date.month();
    const int day = date.day();
    const bool validMonth = month >= 1 && month <= 12;
    return FormatPicture(locale, LOCALE_SSHORTDATE, L"M/d/yyyy", [&](wchar_t c, uint32_t n, SWCharString& text) {
        if (c == L'd') {
            if (n <= 2) {
                AppendNumber(text, day, static_cast<int>(n));
            } else if (validMonth && day >= 1 && day <= 31) {
                const int weekday = Weekday(year, month, day);
                AppendLocaleInfo(text, locale, (n == 3 ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1) + weekday);
            } else {
                AppendNumber(text, day, 2);
            }
        } else if (c == L'M') {
            if (n <= 2 || !validMonth) {
                AppendNumber(text, month, n <= 2 ? static_cast<int>(n) : 2);
            } else {
                AppendLocaleInfo(text, locale, (n == 3 ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1) + month - 1);
            }
        } else if (c == L'y') {
            // Years before 1 carry a minus sign; the two-digit forms keep it too.
            const int magnitude = year < 0 ? -year : year;
            if (n <= 2) {
                AppendNumber(text, year < 0 ? -(magnitude % 100) : magnitude % 100, static_cast<int>(n));
            } else {
                AppendNumber(text, year, 4);
            }
        } else if (c == L'g') {
            wchar_t era[kBufferSize];
            if (GetCalendarInfoW(locale, CAL_GREGORIAN, CAL_SERASTRING, era, kBufferSize, nullptr) > 0) text += era;
        } else {
            return false;
        }
        return true;
    });
}

SWCharString FormatTimeFromPicture(LocaleId locale, const STime& time)
{
    const int hour = time.hour();
    return FormatPicture(locale, LOCALE_STIMEFORMAT, L"HH:mm:ss", [&](wchar_t c, uint32_t n, SWCharString& text) {
        const int digits = n >= 2 ? 2 : 1;
        if (c == L'h') {
            AppendNumber(text, hour % 12 == 0 ? 12 : hour % 12, digits);
        } else if (c == L'H') {
            AppendNumber(text, hour, digits);
        } else if (c == L'm') {
            AppendNumber(text, time.minute(), digits);
        } else if (c == L's') {
            AppendNumber(text, time.second(), digits);
        } else if (c == L't') {
            SWCharString marker;
            AppendLocaleInfo(marker, locale, hour % 24 < 12 ? LOCALE_S1159 : LOCALE_S2359);
            if (n == 1 && marker.getNChars() > 1) marker = SWCharString(marker, 1);
            text += marker;
        } else {
            return false;
        }
        return true;
    });
}

bool IsGregorianLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool SystemCanFormat(const SDate& date)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = date.year();
    const int month = date.month();
    if (year < 1601 || month < 1 || month > 12 || date.day() < 1) return false;
    const int days = kDays[month - 1] + (month == 2 && IsGregorianLeapYear(year) ? 1 : 0);
    return date.day() <= days;
}

}  // namespace

LocaleId SLocale::Rfc1766ToLcid(const wchar_t* name)
{
    if (!name || !*name) return 0;
    return LocaleNameToLCID(name, 0);
}

SWCharString SLocale::FormatDate(LocaleId locale, const SDate& date)
{
    // GetDateFormatW refuses years before 1601 (and so years of 0 or below), so
    // such dates are formatted from the locale's short-date picture.
    if (SystemCanFormat(date)) {
        SYSTEMTIME st = {};
        st.wYear = static_cast<WORD>(date.year());
        st.wMonth = date.month();
        st.wDay = date.day();
        wchar_t buffer[kBufferSize];
        if (GetDateFormatW(locale, DATE_SHORTDATE, &st, nullptr, buffer, kBufferSize) > 0) return SWCharString(buffer);
    }
    return FormatDateFromPicture(locale, date);
}

SWCharString SLocale::FormatTime(LocaleId locale, const STime& time, const STimeZone&)
{
    // Times are local already; an hour above 23 (a day count that was not reduced)
    // is refused by GetTimeFormatW and formatted from the picture.
    if (time.hour() <= 23 && time.minute() <= 59 && time.second() <= 59) {
        SYSTEMTIME st = {};
        st.wYear = 2000;
        st.wMonth = 1;
        st.wDay = 1;
        st.wHour = time.hour();
        st.wMinute = time.minute();
        st.wSecond = time.second();
        st.wMilliseconds = time.fraction() < 1000 ? time.fraction() : 0;
        wchar_t buffer[kBufferSize];
        if (GetTimeFormatW(locale, 0, &st, nullptr, buffer, kBufferSize) > 0) return SWCharString(buffer);
    }
    return FormatTimeFromPicture(locale, time);
}

}  // namespace KTLib500
