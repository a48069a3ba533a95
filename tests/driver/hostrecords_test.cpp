// A host declares the records that cross the boundary itself
// (host/driverapi/hostrecords.h), as every real host does; the driver's own
// records must lie in memory as the host's do, field for field.
#include <cstddef>

#include "common/errorinfo.h"
#include "driver/dbapi.h"
#include "host/driverapi/hostrecords.h"
#include "properties/dbproperty.h"
#include "properties/propcoll.h"
#include "values/dbvalue.h"
#include "values/fieldinfo.h"

namespace {

// Checked while compiling, so a mismatch stops the build and there is no test to run. The leading
// :: picks the driver's global record against the one in namespace host. The semicolon is part of
// the macro, which is why the uses below have none.
#define SAME_SIZE(record) static_assert(sizeof(host::record) == sizeof(::record), #record " has the host's size");
// Offset and width are both compared because one can hide a change in the other. If a 2-byte field
// at 8 is followed by a 4-byte field at 12, widening the first to 4 bytes moves no offset and
// leaves the record's size alone; only the sizeof comparison sees it. Types are not compared, so a
// field that changes to another type of equal width and place still passes.
#define SAME_FIELD(record, field)                                              \
    static_assert(offsetof(host::record, field) == offsetof(::record, field) && \
                      sizeof(host::record::field) == sizeof(::record::field),  \
                  #record "::" #field " lies where the host has it");

// The size line and the field lines of a record cover for each other. Two neighbouring fields of
// equal width could be swapped without changing the size, and only the field lines would tell. A
// field added at the end of one side moves no other field, and only the size line would tell.
// Whoever adds a field to a record should add it on both sides and give it a line here, since
// nothing lists the fields automatically.
SAME_SIZE(ErrorInfo)
SAME_FIELD(ErrorInfo, next)
SAME_FIELD(ErrorInfo, code)
SAME_FIELD(ErrorInfo, message)
SAME_FIELD(ErrorInfo, reserved)

SAME_SIZE(DbValue)
SAME_FIELD(DbValue, structSize)
SAME_FIELD(DbValue, kind)
SAME_FIELD(DbValue, valueType)
SAME_FIELD(DbValue, value)

SAME_SIZE(DbValueRange)
SAME_FIELD(DbValueRange, structSize)
SAME_FIELD(DbValueRange, startValue)
SAME_FIELD(DbValueRange, startFlag)
SAME_FIELD(DbValueRange, endValue)
SAME_FIELD(DbValueRange, endFlag)
SAME_FIELD(DbValueRange, unused)

SAME_SIZE(DbValueList)
SAME_FIELD(DbValueList, structSize)
SAME_FIELD(DbValueList, valueCount)
SAME_FIELD(DbValueList, values)

SAME_SIZE(DbProperty)
SAME_FIELD(DbProperty, structSize)
SAME_FIELD(DbProperty, name)
SAME_FIELD(DbProperty, displayName)
SAME_FIELD(DbProperty, description)
SAME_FIELD(DbProperty, valueType)
SAME_FIELD(DbProperty, value)
SAME_FIELD(DbProperty, flags)
SAME_FIELD(DbProperty, attributes)

SAME_SIZE(PropColl)
SAME_FIELD(PropColl, structSize)
SAME_FIELD(PropColl, propertyCount)
SAME_FIELD(PropColl, properties)

SAME_SIZE(LogonInfo)
SAME_FIELD(LogonInfo, structSize)
SAME_FIELD(LogonInfo, logonProperties)
SAME_FIELD(LogonInfo, auxData)
SAME_FIELD(LogonInfo, auxInt)
SAME_FIELD(LogonInfo, ownsAuxData)
SAME_FIELD(LogonInfo, auxValue)

SAME_SIZE(TableInfo)
SAME_FIELD(TableInfo, structSize)
SAME_FIELD(TableInfo, name)
SAME_FIELD(TableInfo, auxText1)
SAME_FIELD(TableInfo, secondName)
SAME_FIELD(TableInfo, auxCount)
SAME_FIELD(TableInfo, auxList1)
SAME_FIELD(TableInfo, auxInt1)
SAME_FIELD(TableInfo, auxText2)
SAME_FIELD(TableInfo, auxShort1)
SAME_FIELD(TableInfo, auxShort2)
SAME_FIELD(TableInfo, auxText3)
SAME_FIELD(TableInfo, auxShort3)
SAME_FIELD(TableInfo, auxText4)
SAME_FIELD(TableInfo, auxData)
SAME_FIELD(TableInfo, auxInt2)
SAME_FIELD(TableInfo, ownsAuxData)
SAME_FIELD(TableInfo, auxList2)
SAME_FIELD(TableInfo, auxShort4)
SAME_FIELD(TableInfo, auxShort5)
SAME_FIELD(TableInfo, unused)
SAME_FIELD(TableInfo, properties)

// The words at 0 and 16 are not read, and the two sides name them differently.
SAME_SIZE(FieldReference)
SAME_FIELD(FieldReference, kind)
SAME_FIELD(FieldReference, fieldNumber)
SAME_FIELD(FieldReference, fieldName)
SAME_FIELD(FieldReference, occurrence)

SAME_SIZE(FieldInfo)
SAME_FIELD(FieldInfo, structSize)
SAME_FIELD(FieldInfo, auxInt1)
SAME_FIELD(FieldInfo, auxInt2)
SAME_FIELD(FieldInfo, name)
SAME_FIELD(FieldInfo, auxText1)
SAME_FIELD(FieldInfo, auxInt3)
SAME_FIELD(FieldInfo, auxText2)
SAME_FIELD(FieldInfo, valueType)
SAME_FIELD(FieldInfo, valueSize)
SAME_FIELD(FieldInfo, stringAttr)
SAME_FIELD(FieldInfo, auxInt4)
SAME_FIELD(FieldInfo, auxText3)
SAME_FIELD(FieldInfo, auxInt5)

SAME_SIZE(ValueInfo)
SAME_FIELD(ValueInfo, structSize)
SAME_FIELD(ValueInfo, auxText1)
SAME_FIELD(ValueInfo, auxText2)
SAME_FIELD(ValueInfo, auxInt1)
SAME_FIELD(ValueInfo, valueType)
SAME_FIELD(ValueInfo, auxInt2)
SAME_FIELD(ValueInfo, auxInt3)
SAME_FIELD(ValueInfo, auxInt4)
SAME_FIELD(ValueInfo, auxShort1)
SAME_FIELD(ValueInfo, auxShort2)
SAME_FIELD(ValueInfo, auxShort3)
SAME_FIELD(ValueInfo, value)
SAME_FIELD(ValueInfo, auxShort4)
SAME_FIELD(ValueInfo, auxShort5)
SAME_FIELD(ValueInfo, auxShort6)
SAME_FIELD(ValueInfo, auxShort7)
SAME_FIELD(ValueInfo, auxShort8)
SAME_FIELD(ValueInfo, auxShort9)
SAME_FIELD(ValueInfo, auxShort10)

#undef SAME_FIELD
#undef SAME_SIZE

}  // namespace
