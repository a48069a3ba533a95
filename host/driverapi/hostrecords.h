// The records that cross the driver boundary, as a host declares them: plain
// structs with the exact layout (little-endian, 32-bit pointers) and nothing of
// the driver's own code. The handles are opaque to a host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Declared but never defined, so a host can hold a pointer to it and nothing more. DbLogonServer
// hands one out and DbLogoffServer ends it.
struct ServerHandle;
// Comes from DbExecuteQuery or DbAttachToRowset and goes back through DbCloseRowset.
struct RowsetHandle;
// Made by DbBindToField for one rowset and one field, and given back through DbFreeFieldBinding.
struct FieldBinding;

// The statuses the exports answer (all but IsThreadSafe), by the names a host
// gives them: host::DbErrEndOfRowset is 500.
#define HOST_STATUSES(X)            \
    X(DbSuccess, 0)                 \
    X(DbErrOutOfMemory, 10)         \
    X(DbErrFailed, 11)              \
    X(DbErrInvalidArgument, 12)     \
    X(DbErrNotImplemented, 13)      \
    X(DbErrUnknownInfoType, 100)    \
    X(DbErrLogonFailed, 202)        \
    X(DbErrTableNotFound, 230)      \
    X(DbErrCannotAttach, 301)       \
    X(DbErrFieldIndexOutOfRange, 400) \
    X(DbErrEndOfRowset, 500)        \
    X(DbErrConversionFailed, 600)

// The value types of fields and of property values (FieldInfo::valueType,
// DbValue::valueType, DbProperty::valueType): host::stringValue is 11.
// altStringValue is a string as stringValue is; unknownValue is no value type
// (a column the field list leaves out).
#define HOST_VALUE_TYPES(X) \
    X(int8sValue, 0)        \
    X(int8uValue, 1)        \
    X(int16sValue, 2)       \
    X(int16uValue, 3)       \
    X(int32sValue, 4)       \
    X(int32uValue, 5)       \
    X(numberValue, 6)       \
    X(currencyValue, 7)     \
    X(booleanValue, 8)      \
    X(dateValue, 9)         \
    X(timeValue, 10)        \
    X(stringValue, 11)      \
    X(altStringValue, 13)   \
    X(blobValue, 14)        \
    X(dateTimeValue, 15)    \
    X(decimalValue, 16)     \
    X(int64sValue, 17)      \
    X(int64uValue, 18)      \
    X(opaque32Value, 100)   \
    X(interfaceValue, 101)  \
    X(unknownValue, 255)

// Turns an entry of either list into a constant. Both lists land in this one namespace, so their
// names must differ, but their numbers overlap: 11 is both DbErrFailed and stringValue. All are
// plain int32_t, so the compiler does not notice a status compared with a value type.
#define HOST_DECLARE_CODE(name, code) constexpr int32_t name = code;
HOST_STATUSES(HOST_DECLARE_CODE)
HOST_VALUE_TYPES(HOST_DECLARE_CODE)
#undef HOST_DECLARE_CODE

struct ErrorInfo {
    // The next error of the chain; null ends it. This record begins with the link and carries no
    // structSize.
    ErrorInfo* next;
    int32_t code;
    wchar_t* message;
    int32_t reserved;
};

// A tagged value: `kind` tells the shape and `valueType` the type of the data that `value` leads
// to. For a single string `value` is the address of the characters themselves, not of a pointer to
// them; for a single int32uValue it is the address of the number.
struct DbValue {
    // The size of the record in bytes, here four fields of 4. The records below that have a
    // structSize hold their own size in the same way.
    int32_t structSize;  // 16
    int32_t kind;        // 0 none, 1 single, 2 range, 3 list, 4 FieldInfo, 5 ValueInfo
    int32_t valueType;
    void* value;
};

// The two ends are separate DbValue records, each followed by a 16-bit flag.
struct DbValueRange {
    int32_t structSize;  // 24
    DbValue* startValue;
    int16_t startFlag;
    // Written-out padding: the flag takes bytes 8 and 9, this field 10 and 11, so that endValue
    // starts at 12. The other alignment fields in these records do the same work.
    int16_t alignment1;
    DbValue* endValue;
    int16_t endFlag;
    int16_t alignment2;
    int32_t unused;
};

// `values` leads to an array of valueCount pointers, not to an array of records.
struct DbValueList {
    int32_t structSize;  // 12
    uint32_t valueCount;
    DbValue** values;
};

// Declared ahead because the two types refer to each other: a property can hold a collection, and
// a collection holds properties.
struct PropColl;

// One named entry of a collection. The type appears both here and in the value, so a property
// without a value still tells its type.
struct DbProperty {
    int32_t structSize;  // 32
    wchar_t* name;
    wchar_t* displayName;
    wchar_t* description;
    int32_t valueType;
    DbValue* value;
    int32_t flags;
    // Properties of this property, or null when it has none. This is what makes the collection a
    // tree that can be walked by recursion.
    PropColl* attributes;
};

// An array of pointers with its count. With a count of 0 the array is not looked at and may be
// null.
struct PropColl {
    int32_t structSize;  // 12
    uint32_t propertyCount;
    DbProperty** properties;
};

// The logon as a collection of properties. A host that uses nothing else leaves the fields after
// logonProperties null or zero.
struct LogonInfo {
    int32_t structSize;  // 24
    PropColl* logonProperties;
    void* auxData;
    int32_t auxInt;
    int16_t ownsAuxData;
    int16_t alignment;
    DbValue* auxValue;
};

// The table list is an array of pointers to these records, and the driver frees the records and
// the array together in DbFreeTableList.
struct TableInfo {
    int32_t structSize;  // 76
    wchar_t* name;
    wchar_t* auxText1;
    wchar_t* secondName;
    uint32_t auxCount;
    wchar_t** auxList1;
    int32_t auxInt1;
    wchar_t* auxText2;
    // This and the next field fill bytes 32 to 35 as a pair, so no padding is needed; auxShort3
    // stands alone and has alignment1 after it.
    int16_t auxShort1;
    int16_t auxShort2;
    wchar_t* auxText3;
    int16_t auxShort3;
    int16_t alignment1;
    wchar_t* auxText4;
    void* auxData;
    int32_t auxInt2;
    int16_t ownsAuxData;
    int16_t alignment2;
    wchar_t** auxList2;
    int16_t auxShort4;
    int16_t auxShort5;
    // Takes bytes 68 to 71 and so keeps `properties` at 72; it cannot be dropped.
    int32_t unused;
    PropColl* properties;
};

// Tells DbBindToField which field is meant. `kind` chooses the member that counts: {0, 1, 2,
// nullptr, 0, 0} is field number 2, while kind 2 goes by fieldName and leaves the number 0.
struct FieldReference {
    int32_t word0;
    int32_t kind;  // 1 by number, 2 by name
    int32_t fieldNumber;
    const wchar_t* fieldName;
    int32_t word16;
    uint32_t occurrence;
};

// Describes one column: 13 fields of 4 bytes each make the 52, with no padding anywhere.
struct FieldInfo {
    int32_t structSize;  // 52
    int32_t auxInt1;
    int32_t auxInt2;
    wchar_t* name;
    wchar_t* auxText1;
    int32_t auxInt3;
    wchar_t* auxText2;
    int32_t valueType;
    // In bytes, not in characters.
    int32_t valueSize;
    int32_t stringAttr;
    int32_t auxInt4;
    wchar_t* auxText3;
    int32_t auxInt5;
};

// A versioned record: every field up to `value` is always there, structSize
// tells which of the later ones are.
struct ValueInfo {
    // Compare this with a later field's end before reading that field. `value` ends at byte 44,
    // and auxShort4 takes bytes 44 and 45, so it is there only if structSize is at least 46.
    int32_t structSize;  // 60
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
    int16_t alignment1;
    DbValue* value;
    int16_t auxShort4;
    int16_t auxShort5;
    int16_t auxShort6;
    int16_t auxShort7;
    int16_t auxShort8;
    int16_t auxShort9;
    int16_t auxShort10;
    int16_t alignment2;
};

// The offsets below hold only for 4-byte pointers. In a 64-bit build this line names the cause,
// next to the many failed offsets that follow from it.
static_assert(sizeof(void*) == 4, "the driver interface has 32-bit pointers");

// The size check catches a field that was added, dropped or widened.
static_assert(sizeof(ErrorInfo) == 16, "ErrorInfo");
// The offset checks catch what the size cannot: two fields of equal width that changed places
// leave the total as it was.
static_assert(offsetof(ErrorInfo, next) == 0 && offsetof(ErrorInfo, code) == 4 && offsetof(ErrorInfo, message) == 8 &&
                  offsetof(ErrorInfo, reserved) == 12,
              "ErrorInfo fields");

static_assert(sizeof(DbValue) == 16, "DbValue");
static_assert(offsetof(DbValue, structSize) == 0 && offsetof(DbValue, kind) == 4 && offsetof(DbValue, valueType) == 8 &&
                  offsetof(DbValue, value) == 12,
              "DbValue fields");

static_assert(sizeof(DbValueRange) == 24, "DbValueRange");
// The alignment fields are not listed, since the offset of the field after them fixes their place:
// endValue at 12 leaves just 2 bytes after startFlag.
static_assert(offsetof(DbValueRange, startValue) == 4 && offsetof(DbValueRange, startFlag) == 8 &&
                  offsetof(DbValueRange, endValue) == 12 && offsetof(DbValueRange, endFlag) == 16 &&
                  offsetof(DbValueRange, unused) == 20,
              "DbValueRange fields");

static_assert(sizeof(DbValueList) == 12, "DbValueList");
static_assert(offsetof(DbValueList, valueCount) == 4 && offsetof(DbValueList, values) == 8, "DbValueList fields");

static_assert(sizeof(DbProperty) == 32, "DbProperty");
static_assert(offsetof(DbProperty, name) == 4 && offsetof(DbProperty, displayName) == 8 &&
                  offsetof(DbProperty, description) == 12 && offsetof(DbProperty, valueType) == 16 &&
                  offsetof(DbProperty, value) == 20 && offsetof(DbProperty, flags) == 24 &&
                  offsetof(DbProperty, attributes) == 28,
              "DbProperty fields");

static_assert(sizeof(PropColl) == 12, "PropColl");
static_assert(offsetof(PropColl, propertyCount) == 4 && offsetof(PropColl, properties) == 8, "PropColl fields");

static_assert(sizeof(LogonInfo) == 24, "LogonInfo");
static_assert(offsetof(LogonInfo, logonProperties) == 4 && offsetof(LogonInfo, auxData) == 8 &&
                  offsetof(LogonInfo, auxInt) == 12 && offsetof(LogonInfo, ownsAuxData) == 16 &&
                  offsetof(LogonInfo, auxValue) == 20,
              "LogonInfo fields");

static_assert(sizeof(TableInfo) == 76, "TableInfo");
// With this many fields of the same width a shift is easily missed by eye. When a field changes,
// correct its offset here, those of the fields after it, and the size above.
static_assert(offsetof(TableInfo, name) == 4 && offsetof(TableInfo, auxText1) == 8 &&
                  offsetof(TableInfo, secondName) == 12 && offsetof(TableInfo, auxCount) == 16 &&
                  offsetof(TableInfo, auxList1) == 20 && offsetof(TableInfo, auxInt1) == 24 &&
                  offsetof(TableInfo, auxText2) == 28 && offsetof(TableInfo, auxShort1) == 32 &&
                  offsetof(TableInfo, auxShort2) == 34 && offsetof(TableInfo, auxText3) == 36 &&
                  offsetof(TableInfo, auxShort3) == 40 && offsetof(TableInfo, auxText4) == 44 &&
                  offsetof(TableInfo, auxData) == 48 && offsetof(TableInfo, auxInt2) == 52 &&
                  offsetof(TableInfo, ownsAuxData) == 56 && offsetof(TableInfo, auxList2) == 60 &&
                  offsetof(TableInfo, auxShort4) == 64 && offsetof(TableInfo, auxShort5) == 66 &&
                  offsetof(TableInfo, properties) == 72,
              "TableInfo fields");

static_assert(sizeof(FieldReference) == 24, "FieldReference");
// word16 is left out but still held in place: it can only lie between fieldName at 12 and
// occurrence at 20.
static_assert(offsetof(FieldReference, kind) == 4 && offsetof(FieldReference, fieldNumber) == 8 &&
                  offsetof(FieldReference, fieldName) == 12 && offsetof(FieldReference, occurrence) == 20,
              "FieldReference fields");

static_assert(sizeof(FieldInfo) == 52, "FieldInfo");
static_assert(offsetof(FieldInfo, auxInt1) == 4 && offsetof(FieldInfo, auxInt2) == 8 &&
                  offsetof(FieldInfo, name) == 12 &&
                  offsetof(FieldInfo, auxText1) == 16 && offsetof(FieldInfo, auxInt3) == 20 &&
                  offsetof(FieldInfo, auxText2) == 24 && offsetof(FieldInfo, valueType) == 28 &&
                  offsetof(FieldInfo, valueSize) == 32 && offsetof(FieldInfo, stringAttr) == 36 &&
                  offsetof(FieldInfo, auxInt4) == 40 && offsetof(FieldInfo, auxText3) == 44 &&
                  offsetof(FieldInfo, auxInt5) == 48,
              "FieldInfo fields");

// auxShort10 ends at byte 58 and alignment2 fills the last two, which makes the size a multiple of
// 4.
static_assert(sizeof(ValueInfo) == 60, "ValueInfo");
static_assert(offsetof(ValueInfo, auxText1) == 4 && offsetof(ValueInfo, auxText2) == 8 &&
                  offsetof(ValueInfo, auxInt1) == 12 && offsetof(ValueInfo, valueType) == 16 &&
                  offsetof(ValueInfo, auxInt2) == 20 && offsetof(ValueInfo, auxInt3) == 24 &&
                  offsetof(ValueInfo, auxInt4) == 28 && offsetof(ValueInfo, auxShort1) == 32 &&
                  offsetof(ValueInfo, auxShort2) == 34 && offsetof(ValueInfo, auxShort3) == 36 &&
                  offsetof(ValueInfo, value) == 40 && offsetof(ValueInfo, auxShort4) == 44 &&
                  offsetof(ValueInfo, auxShort5) == 46 && offsetof(ValueInfo, auxShort6) == 48 &&
                  offsetof(ValueInfo, auxShort7) == 50 && offsetof(ValueInfo, auxShort8) == 52 &&
                  offsetof(ValueInfo, auxShort9) == 54 && offsetof(ValueInfo, auxShort10) == 56,
              "ValueInfo fields");

}  // namespace host
