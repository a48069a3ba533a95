// The host's value type codes, each with its name once, their storage forms and sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#define DB_VALUE_TYPES(X)                                                                    \
    X(int8sValue, 0)                                                                         \
    X(int8uValue, 1)                                                                         \
    X(int16sValue, 2)                                                                        \
    X(int16uValue, 3)                                                                        \
    X(int32sValue, 4)                                                                        \
    X(int32uValue, 5)                                                                        \
    X(numberValue, 6)      /* double */                                                      \
    X(currencyValue, 7)    /* OLE Automation CURRENCY */                                     \
    X(booleanValue, 8)     /* 16-bit word, non-zero is true */                               \
    X(dateValue, 9)        /* DbDateTime, dayNumber only */                                  \
    X(timeValue, 10)       /* DbDateTime, seconds and fraction */                            \
    X(stringValue, 11)     /* NUL-terminated UTF-16 */                                       \
    X(altStringValue, 13)  /* treated as stringValue everywhere */                           \
    X(blobValue, 14)       /* slot holding an HGLOBAL */                                     \
    X(dateTimeValue, 15)   /* DbDateTime, all fields */                                      \
    X(decimalValue, 16)    /* OLE Automation DECIMAL */                                      \
    X(int64sValue, 17)                                                                       \
    X(int64uValue, 18)                                                                       \
    X(opaque32Value, 100)  /* 32-bit word copied as it is */                                 \
    X(interfaceValue, 101) /* slot holding an IUnknown-based pointer, one reference owned */ \
    X(unknownValue, 255)   /* no type set */

#define DB_ENUMERATOR(name, code) name = code,
enum DbValueType : int32_t { DB_VALUE_TYPES(DB_ENUMERATOR) };
#undef DB_ENUMERATOR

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
