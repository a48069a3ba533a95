#include "values/dbconvert.h"

#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstring>
#include <new>

#include "common/dbdllcommon.h"
#include "common/scopedcom.h"
#include "common/status.h"
#include "common/valuetypes.h"
#include "foundation/slocale.h"

using KTLib500::SDate;
using KTLib500::SLocale;
using KTLib500::STime;
using KTLib500::STimeZone;
using KTLib500::SWCharString;
using KTLib500::SWCharStringConv;

namespace {

constexpr uint32_t kResultBytes = 128;
constexpr uint32_t kWorkUnits = 80;
constexpr KTLib500::LocaleId kUserDefaultLocale = 1024;  // LOCALE_USER_DEFAULT

// Host storage carries no alignment promise; read it byte for byte.
template <typename T>
T Read(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// A failed OLE Automation conversion leaves the text empty; only a lost
// allocation is worth a status.
int32_t TakeOleText(HRESULT hr, const ScopedBstr& converted, SWCharString& text)
{
    if (hr == E_OUTOFMEMORY) return DbErrOutOfMemory;
    if (SUCCEEDED(hr)) text = converted.get();
    return DbSuccess;
}

SWCharString DateText(int32_t dayNumber)
{
    int16_t year, month, day;
    DayNumberToDate(dayNumber, year, month, day);
    const SDate date(year, static_cast<uint8_t>(month), static_cast<uint8_t>(day));
    return SLocale::FormatDate(kUserDefaultLocale, date);
}

SWCharString TimeText(const DbDateTime& value)
{
    int16_t hour, minute, second;
    SecondsToTime(value.seconds, hour, minute, second);
    const STime time(static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
                     static_cast<uint16_t>(value.fraction / 1000000u), STimeZone::TZ_Local());
    return SLocale::FormatTime(kUserDefaultLocale, time, STimeZone::TZ_Local());
}

}  // namespace

int32_t ConvertToNewText(const void* data, int32_t valueType, wchar_t** text)
{
    if (valueType == stringValue || valueType == altStringValue) {
        *text = DuplicateString(static_cast<const wchar_t*>(data));
        return DbSuccess;
    }
    *text = nullptr;
    wchar_t* result = new (std::nothrow) wchar_t[kResultBytes / sizeof(wchar_t)]();
    if (!result) return DbErrOutOfMemory;
    const int32_t status = ConvertValueToText(data, valueType, result, kResultBytes);
    if (status != DbSuccess) {
        delete[] result;
        return status;
    }
    *text = result;
    return DbSuccess;
}

int32_t ConvertValueToText(const void* data, int32_t valueType, wchar_t* destination, uint32_t destinationBytes)
{
    SWCharString text;
    bool throughWorkBuffer = true;  // dates and times go to the destination directly
    int32_t status = DbSuccess;
    switch (valueType) {
    case int8sValue:
        text = SWCharStringConv::ToString(static_cast<int>(Read<int8_t>(data)), 10);
        break;
    case int8uValue:
        text = SWCharStringConv::ToString(static_cast<int>(Read<uint8_t>(data)), 10);
        break;
    case int16sValue:
        text = SWCharStringConv::ToString(static_cast<int>(Read<int16_t>(data)), 10);
        break;
    case int16uValue:
        text = SWCharStringConv::ToString(static_cast<int>(Read<uint16_t>(data)), 10);
        break;
    case int32sValue:
        text = SWCharStringConv::ToString(static_cast<long>(Read<int32_t>(data)), 10);
        break;
    case int32uValue:
        text = SWCharStringConv::ToString(static_cast<unsigned long>(Read<uint32_t>(data)), 10);
        break;
    case numberValue: {
        // NaN fails both comparisons and is formatted.
        const double x = Read<double>(data);
        if (x != 0.0 && (std::fabs(x) < 1e-75 || std::fabs(x) > 1e75)) return DbErrConversionFailed;
        text = SWCharStringConv::ToString(x, 2);
        break;
    }
    case currencyValue: {
        ScopedBstr converted;
        status = TakeOleText(VarBstrFromCy(Read<CURRENCY>(data), 0, 0, converted.receive()), converted, text);
        break;
    }
    case decimalValue: {
        DECIMAL value = Read<DECIMAL>(data);  // the MinGW prototype takes it non-const
        ScopedBstr converted;
        status = TakeOleText(VarBstrFromDec(&value, 0, 0, converted.receive()), converted, text);
        break;
    }
    case booleanValue:
        text = SWCharStringConv::ToString(Read<uint16_t>(data) != 0 ? 1 : 0, 10);
        break;
    case dateValue:
        text = DateText(Read<DbDateTime>(data).dayNumber);
        throughWorkBuffer = false;
        break;
    case timeValue:
        text = TimeText(Read<DbDateTime>(data));
        throughWorkBuffer = false;
        break;
    case dateTimeValue: {
        const DbDateTime value = Read<DbDateTime>(data);
        text = DateText(value.dayNumber) + L" " + TimeText(value);
        throughWorkBuffer = false;
        break;
    }
    case int64sValue:
        text = SWCharStringConv::ToString(Read<int64_t>(data), 10);
        break;
    case int64uValue:
        text = SWCharStringConv::ToString(Read<uint64_t>(data), 10);
        break;
    case opaque32Value:
    case interfaceValue:  // the pointer itself
        text = SWCharStringConv::ToString(static_cast<unsigned int>(Read<uint32_t>(data)), 10);
        break;
    default:  // blobValue, the text types and codes that are no value type
        return DbErrConversionFailed;
    }
    if (status != DbSuccess) return status;
    // A text lost to a failed allocation must not pass for an empty one.
    if (text.failed()) return DbErrOutOfMemory;
    const uint32_t capacity = destinationBytes / sizeof(wchar_t);
    if (throughWorkBuffer) {
        wchar_t work[kWorkUnits] = {};
        CopyTextBounded(work, text, kWorkUnits);
        CopyTextBounded(destination, work, capacity);
    } else {
        CopyTextBounded(destination, text, capacity);
    }
    return DbSuccess;
}

wchar_t* CopyTextBounded(wchar_t* destination, const wchar_t* source, uint32_t capacity)
{
    if (capacity == 0 || !destination) return destination;
    if (!source) {
        destination[0] = L'\0';
        return destination;
    }
    uint32_t i = 0;
    for (; i + 1 < capacity && source[i]; ++i) destination[i] = source[i];
    destination[i] = L'\0';
    destination[capacity - 1] = L'\0';
    return destination;
}

void DayNumberToDate(int32_t dayNumber, int16_t& year, int16_t& month, int16_t& day)
{
    // The Julian Day algorithm as the host and its other drivers print dates: no
    // year 0, leap years -4, -8, ... before 1 (B = Z + 1158), Julian up to
    // 4 October 1582 and Gregorian from 15 October 1582. It truncates; only before
    // March -4716 (day number -1037 and down, earlier than any date the host
    // makes) would truncation give 31 February -4715, so there it floors and the
    // run of dates goes on. In 64 bits, so that every 32-bit day number is defined.
    const bool floored = dayNumber <= -1037;
    const auto whole = [floored](double x) {
        return floored ? static_cast<int64_t>(std::floor(x)) : static_cast<int64_t>(x);
    };
    int64_t z = static_cast<int64_t>(dayNumber) + 1;
    if (z >= 2299161) {
        const int64_t a = whole((z - 1867216.25) / 36524.25);
        z += 1 + a - a / 4;
    }
    const int64_t b = z > 1721423 ? z + 1524 : z + 1158;
    const int64_t c = whole((b - 122.1) / 365.25);
    const int64_t d = whole(365.25 * c);
    const int64_t e = whole((b - d) / 30.6001);
    const int64_t m = e < 13.5 ? e - 1 : e - 13;
    year = static_cast<int16_t>(m > 2.5 ? c - 4716 : c - 4715);
    month = static_cast<int16_t>(m);
    day = static_cast<int16_t>(b - d - whole(30.6001 * e));
}

void SecondsToTime(int32_t seconds, int16_t& hour, int16_t& minute, int16_t& second)
{
    hour = static_cast<int16_t>(seconds / 3600);
    minute = static_cast<int16_t>((seconds / 60) % 60);
    second = static_cast<int16_t>(seconds % 60);
}
