// Typed values as the host exchanges them: nothing, a single value, a range, a
// list, or a nested description record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/valuetypes.h"
#include "foundation/swcharstring.h"
#include "values/fieldinfo.h"

enum DbValueKind : int32_t {
    noValue = 0,
    singleValue = 1,     // storage of valueType
    rangeValue = 2,      // DbValueRange
    multipleValues = 3,  // DbValueList
    fieldInfoValue = 4,  // FieldInfo
    valueInfoValue = 5,  // ValueInfo
};

// A value the driver made owns everything below `value`, each part a separate
// allocation. Values the host made stay the host's: they are read and copied,
// never cleared or destroyed by the driver.
class DbValue {
public:
    union {
        int32_t structSize;
        // Only while the value is being released, when no one reads its size any
        // more: the next value still to release (see clear).
        DbValue* nextToRelease;
    };
    int32_t kind;
    int32_t valueType;  // of a single value, and of new range bounds
    void* value;

    explicit DbValue(int32_t valueType = unknownValue);
    ~DbValue();

    DbValue(const DbValue&) = delete;
    DbValue& operator=(const DbValue&) = delete;

    // A deep copy of `source` (null empties this value and keeps valueType), made
    // whole or not at all. DbErrOutOfMemory when any part of it cannot be
    // allocated; DbErrInvalidArgument for a tree that cannot be walked: a list
    // whose array is missing, or more than kMaxTreeDepth levels deep, as a value
    // that contains itself is. On failure the value is empty with the source's
    // valueType. A value of a kind that is not known, at the top or below, is
    // copied as an empty value of its valueType and makes the copy no less whole;
    // `unknownKind`, when given, tells whether one was met. `source` may lie
    // inside this value.
    int32_t assign(const DbValue* source, bool* unknownKind = nullptr);
    // Takes `storage` (made by CopyValueData for `valueType`, or null) as its single value.
    void adoptSingleValue(int32_t valueType, void* storage);
    // Releases what the value holds, at any depth and without recursion; valueType stays.
    void clear();

    // The text of a single value; empty for every other kind and when the
    // conversion fails.
    KTLib500::SWCharString getText() const;
    // getText's text where the value holds it: true for a string value, whose
    // `text` is its own storage (null when it holds none); false when the text
    // must be made.
    bool textInPlace(const wchar_t*& text) const;
};

// What DbValue::assign(source) would answer, without making the copy: the same
// walk, memory running out for the copy's own parts aside. For trees the host
// built that the driver only reads.
int32_t CheckValueCopy(const DbValue* source);

// Both bounds are single values or empty; the host keeps to this and a copy
// does not check it.
struct DbValueRange {
    int32_t structSize;
    DbValue* startValue;
    int16_t startFlag;  // carried, never interpreted
    DbValue* endValue;
    int16_t endFlag;
    int32_t unused;

    // Without bounds yet: a copy gives it its own.
    DbValueRange(int16_t startFlag, int16_t endFlag);
    ~DbValueRange();

    DbValueRange(const DbValueRange&) = delete;
    DbValueRange& operator=(const DbValueRange&) = delete;
};

struct DbValueList {
    int32_t structSize;
    uint32_t valueCount;
    DbValue** values;  // valueCount entries, each may be null; null when valueCount is 0

    explicit DbValueList(uint32_t valueCount);  // values stays null
    ~DbValueList();

    DbValueList(const DbValueList&) = delete;
    DbValueList& operator=(const DbValueList&) = delete;
};

// A description record the driver copies and releases and never interprets.
// Every record has the fields up to `value`; structSize tells which of the
// later ones it has.
struct ValueInfo {
    int32_t structSize;
    wchar_t* auxText1;
    wchar_t* auxText2;
    int32_t auxInt1;
    int32_t valueType;
    int32_t auxInt2;
    int32_t auxInt3;
    int32_t auxInt4;
    int16_t auxShort1;
    int16_t auxShort2;
    int16_t auxShort3;
    DbValue* value;
    int16_t auxShort4;
    int16_t auxShort5;
    int16_t auxShort6;
    int16_t auxShort7;
    int16_t auxShort8;
    int16_t auxShort9;
    int16_t auxShort10;

    ValueInfo();
    // Every field of `source` but `value`; false when a text cannot be copied.
    bool copyFields(const ValueInfo& source);
    ~ValueInfo();

    ValueInfo(const ValueInfo&) = delete;
    ValueInfo& operator=(const ValueInfo&) = delete;
};

static_assert(sizeof(DbValue) == 16, "DbValue is 16 bytes");
static_assert(offsetof(DbValue, structSize) == 0, "DbValue::structSize");
static_assert(offsetof(DbValue, kind) == 4, "DbValue::kind");
static_assert(offsetof(DbValue, valueType) == 8, "DbValue::valueType");
static_assert(offsetof(DbValue, value) == 12, "DbValue::value");

static_assert(sizeof(DbValueRange) == 24, "DbValueRange is 24 bytes");
static_assert(offsetof(DbValueRange, structSize) == 0, "DbValueRange::structSize");
static_assert(offsetof(DbValueRange, startValue) == 4, "DbValueRange::startValue");
static_assert(offsetof(DbValueRange, startFlag) == 8, "DbValueRange::startFlag");
static_assert(offsetof(DbValueRange, endValue) == 12, "DbValueRange::endValue");
static_assert(offsetof(DbValueRange, endFlag) == 16, "DbValueRange::endFlag");
static_assert(offsetof(DbValueRange, unused) == 20, "DbValueRange::unused");

static_assert(sizeof(DbValueList) == 12, "DbValueList is 12 bytes");
static_assert(offsetof(DbValueList, structSize) == 0, "DbValueList::structSize");
static_assert(offsetof(DbValueList, valueCount) == 4, "DbValueList::valueCount");
static_assert(offsetof(DbValueList, values) == 8, "DbValueList::values");

static_assert(sizeof(ValueInfo) == 60, "ValueInfo is 60 bytes");
static_assert(offsetof(ValueInfo, structSize) == 0, "ValueInfo::structSize");
static_assert(offsetof(ValueInfo, auxText1) == 4, "ValueInfo::auxText1");
static_assert(offsetof(ValueInfo, auxText2) == 8, "ValueInfo::auxText2");
static_assert(offsetof(ValueInfo, auxInt1) == 12, "ValueInfo::auxInt1");
static_assert(offsetof(ValueInfo, valueType) == 16, "ValueInfo::valueType");
static_assert(offsetof(ValueInfo, auxInt2) == 20, "ValueInfo::auxInt2");
static_assert(offsetof(ValueInfo, auxInt3) == 24, "ValueInfo::auxInt3");
static_assert(offsetof(ValueInfo, auxInt4) == 28, "ValueInfo::auxInt4");
static_assert(offsetof(ValueInfo, auxShort1) == 32, "ValueInfo::auxShort1");
static_assert(offsetof(ValueInfo, auxShort2) == 34, "ValueInfo::auxShort2");
static_assert(offsetof(ValueInfo, auxShort3) == 36, "ValueInfo::auxShort3");
static_assert(offsetof(ValueInfo, value) == 40, "ValueInfo::value");
static_assert(offsetof(ValueInfo, auxShort4) == 44, "ValueInfo::auxShort4");
static_assert(offsetof(ValueInfo, auxShort5) == 46, "ValueInfo::auxShort5");
static_assert(offsetof(ValueInfo, auxShort6) == 48, "ValueInfo::auxShort6");
static_assert(offsetof(ValueInfo, auxShort7) == 50, "ValueInfo::auxShort7");
static_assert(offsetof(ValueInfo, auxShort8) == 52, "ValueInfo::auxShort8");
static_assert(offsetof(ValueInfo, auxShort9) == 54, "ValueInfo::auxShort9");
static_assert(offsetof(ValueInfo, auxShort10) == 56, "ValueInfo::auxShort10");
