// The text form of one value of any value type.
#pragma once

#include <cstdint>

// A new NUL-terminated text of the value at `data` (storage of `valueType`, not
// null), released with delete[]; *text is null unless the status is DbSuccess.
// Every type but the text types gets a zero-filled 64-unit array, so the text is
// cut to 63 units. A text copy that runs out of memory gives DbSuccess and null.
int32_t ConvertToNewText(const void* data, int32_t valueType, wchar_t** text);

// Writes the text of every type but the text types into `destination`, which
// holds destinationBytes / 2 units, the NUL included; longer text is cut.
int32_t ConvertValueToText(const void* data, int32_t valueType, wchar_t* destination, uint32_t destinationBytes);

// Copies at most capacity - 1 units of `source` and a NUL; the last unit is
// always a NUL. Nothing is written for capacity 0 or a null destination.
wchar_t* CopyTextBounded(wchar_t* destination, const wchar_t* source, uint32_t capacity);

// The calendar date of a day number (dayNumber + 1 is the Julian Day Number):
// Julian calendar before 15 October 1582, Gregorian from then on, and no year 0
// (the day before 1 January 1 is 31 December -1); the leap years before 1 are
// -4, -8, ..., so that every next day number is the next date.
void DayNumberToDate(int32_t dayNumber, int16_t& year, int16_t& month, int16_t& day);

// Clock fields of seconds since midnight; the hour is not reduced modulo 24.
void SecondsToTime(int32_t seconds, int16_t& hour, int16_t& minute, int16_t& second);
