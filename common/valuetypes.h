// The host's value type codes, their storage forms and sizes.
#pragma once

#include <cstddef>
#include <cstdint>

enum DbValueType : int32_t {
    int8sValue = 0,
    int8uValue = 1,
    int16sValue = 2,
    int16uValue = 3,
    int32sValue = 4,
    int32uValue = 5,
    numberValue = 6,      // double
    currencyValue = 7,    // OLE Automation CURRENCY
    booleanValue = 8,     // 16-bit word, non-zero is true
    dateValue = 9,        // DbDateTime, dayNumber only
    timeValue = 10,       // DbDateTime, seconds and fraction
    stringValue = 11,     // NUL-terminated UTF-16
    altStringValue = 13,  // treated as stringValue everywhere
    blobValue = 14,       // slot holding an HGLOBAL
    dateTimeValue = 15,   // DbDateTime, all fields
    decimalValue = 16,    // OLE Automation DECIMAL
    int64sValue = 17,
    int64uValue = 18,
    opaque32Value = 100,  // 32-bit word copied as it is
    interfaceValue = 101, // slot holding an IUnknown-based pointer, one reference owned
    unknownValue = 255,   // no type set
};

// Date and time storage: dayNumber + 1 is the Julian Day Number.
struct DbDateTime {
    int32_t dayNumber;
    int32_t seconds;
    uint32_t fraction;
};

static_assert(sizeof(DbDateTime) == 12, "DbDateTime is 12 bytes");
static_assert(offsetof(DbDateTime, dayNumber) == 0, "DbDateTime::dayNumber");
static_assert(offsetof(DbDateTime, seconds) == 4, "DbDateTime::seconds");
static_assert(offsetof(DbDateTime, fraction) == 8, "DbDateTime::fraction");
