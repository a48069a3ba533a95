// Locales and the text of dates and times.
#pragma once

#include <cstdint>

#include "foundation/swcharstring.h"

namespace KTLib500 {

using LocaleId = uint32_t;  // an LCID

class SDate {
public:
    SDate(int16_t year, uint8_t month, uint8_t day) : m_year(year), m_month(month), m_day(day) {}
    int16_t year() const { return m_year; }
    uint8_t month() const { return m_month; }
    uint8_t day() const { return m_day; }

private:
    int16_t m_year;
    uint8_t m_month;
    uint8_t m_day;
};

class STimeZone {
public:
    // The local time zone: times in it are shown as they are.
    static STimeZone TZ_Local() { return STimeZone(); }
};

class STime {
public:
    STime(uint8_t hour, uint8_t minute, uint8_t second, uint16_t fraction, const STimeZone& zone)
        : m_hour(hour), m_minute(minute), m_second(second), m_fraction(fraction), m_zone(zone) {}
    uint8_t hour() const { return m_hour; }
    uint8_t minute() const { return m_minute; }
    uint8_t second() const { return m_second; }
    uint16_t fraction() const { return m_fraction; }
    const STimeZone& zone() const { return m_zone; }

private:
    uint8_t m_hour;
    uint8_t m_minute;
    uint8_t m_second;
    uint16_t m_fraction;
    STimeZone m_zone;
};

class SLocale {
public:
    // The LCID of an RFC 1766 name such as en-US; 0 when the system does not know it.
    static LocaleId Rfc1766ToLcid(const wchar_t* name);
    // The short date in that locale. Dates that the system will not format (years
    // before 1601, a year of 0 or below, fields out of range) are formatted from the
    // locale's short-date picture, so that every date gives a text.
    static SWCharString FormatDate(LocaleId locale, const SDate& date);
    // The time in that locale's time format; times that the system will not format
    // (an hour above 23, say) are formatted from the locale's time picture.
    static SWCharString FormatTime(LocaleId locale, const STime& time, const STimeZone& zone);
};

}  // namespace KTLib500
