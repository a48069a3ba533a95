// Field lists of the connection's table and of an open rowset.
#include <new>

#include "common/dbdllcommon.h"
#include "dataobject/columnschema.h"
#include "dataobject/comerror.h"
#include "dataobject/connection.h"
#include "dataobject/rowsetcursor.h"
#include "common/scopedcom.h"
#include "driver/dbapi.h"
#include "driver/guard.h"
#include "foundation/newarray.h"

using Microsoft::WRL::ComPtr;

namespace {

// The columns of the connection's data object, through a cursor that lives for
// this call only.
int32_t ListColumns(const DataObjectConnection& connection, ColumnDescriptionList& list, ErrorInfo** error)
{
    ComPtr<IUnknown> dataObject;
    TakeReference(dataObject, connection.getDataObject());
    if (!dataObject) return DbErrFailed;
    try {
        RowsetCursor cursor(dataObject.Get());
        return cursor.describeColumns(list, error);
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}

void ReleaseFieldArray(FieldInfo** fields, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) delete fields[i];
    delete[] fields;
}

// One FieldInfo per listed column. On a failed allocation nothing is handed
// out: whatever was made is released and the caller gets 10.
int32_t MakeFieldList(const ColumnDescriptionList& list, uint32_t* fieldCount, FieldInfo*** fields)
{
    const uint32_t count = list.count();
    FieldInfo** array = NewArray<FieldInfo*>(count);
    if (!array) return DbErrOutOfMemory;
    for (uint32_t i = 0; i < count; ++i) {
        const ColumnDescription& column = list[i];
        FieldInfo* field = new (std::nothrow) FieldInfo;
        if (field) field->name = DuplicateString(column.name);
        if (!field || !field->name) {
            delete field;
            ReleaseFieldArray(array, i);
            return DbErrOutOfMemory;
        }
        field->auxInt2 = 1;
        field->valueType = column.valueType;
        field->valueSize = column.size;
        if (column.valueType == stringValue || column.valueType == altStringValue) field->stringAttr = 2;
        array[i] = field;
    }
    *fieldCount = count;
    *fields = array;
    return DbSuccess;
}

}  // namespace

DBAPI DbFetchTableFields(DataObjectConnection* serverHandle, const wchar_t* tableName, void*, void*, void*,
                         uint32_t* fieldCount, FieldInfo*** fields, ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        *fieldCount = 0;
        *fields = nullptr;
        if (!serverHandle || !tableName) return DbErrInvalidArgument;
        ColumnDescriptionList list;
        const int32_t status = ListColumns(*serverHandle, list, error);
        if (status != DbSuccess) return status;
        if (list.count() == 0) return DbSuccess;
        return MakeFieldList(list, fieldCount, fields);
    });
}

DBAPI DbFetchRowsetFields(RowsetCursor* rowsetHandle, uint32_t* fieldCount, FieldInfo*** fields, ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        if (!rowsetHandle) return DbErrInvalidArgument;
        ColumnDescriptionList list;
        const int32_t status = rowsetHandle->describeColumns(list, error);
        if (status != DbSuccess) return status;
        if (list.count() == 0) {
            *fieldCount = 0;
            return DbSuccess;
        }
        return MakeFieldList(list, fieldCount, fields);
    });
}

DBAPI DbFreeFieldList(uint32_t fieldCount, FieldInfo** fields)
{
    return Guarded([&]() -> int32_t {
        if (fields) ReleaseFieldArray(fields, fieldCount);
        return DbSuccess;
    });
}
