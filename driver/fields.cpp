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
#include "driver/trace.h"
#include "foundation/newarray.h"

using Microsoft::WRL::ComPtr;

namespace {

// Deletes the first `count` records, then the array itself, so `count` must not exceed the number
// of slots that were filled.
void ReleaseFieldArray(FieldInfo** fields, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) delete fields[i];
    delete[] fields;
}

// The FieldInfo records made straight from the data object's answers, one per
// mapped column, into an array sized by the column count. What is not handed
// out is released with the builder: a list is handed out whole or not at all.
class FieldListBuilder {
public:
    FieldListBuilder() = default;
    // Releases only the `m_count` records taken so far, so slots reserved but never filled are not
    // touched. After handOut the array is null and nothing happens here.
    ~FieldListBuilder()
    {
        if (m_array) ReleaseFieldArray(m_array, m_count);
    }
    FieldListBuilder(const FieldListBuilder&) = delete;
    FieldListBuilder& operator=(const FieldListBuilder&) = delete;

    // The receiver carries a raw pointer to this builder, which must therefore outlive the call
    // that uses it.
    ColumnReceiver receiver() { return {this, &FieldListBuilder::reserve, &FieldListBuilder::take}; }
    uint32_t count() const { return m_count; }

    // The list goes to the host in an array of exactly its length: when some
    // columns had no value type, the records move to one of that size.
    int32_t handOut(uint32_t* fieldCount, FieldInfo*** fields)
    {
        // With 12 columns reserved and 11 taken, 11 < 12, so an array of 11 receives the pointers;
        // the records themselves stay where they are. If that array cannot be made, `m_array`
        // still owns everything and the destructor releases it.
        if (m_count < m_capacity) {
            FieldInfo** exact = NewArray<FieldInfo*>(m_count);
            if (!exact) return DbErrOutOfMemory;
            for (uint32_t i = 0; i < m_count; ++i) exact[i] = m_array[i];
            delete[] m_array;
            m_array = exact;
            m_capacity = m_count;
        }
        *fieldCount = m_count;
        *fields = m_array;
        // Ownership passes to the caller here; clearing the members keeps the destructor from
        // deleting a list the host now holds.
        m_array = nullptr;
        m_count = m_capacity = 0;
        return DbSuccess;
    }

private:
    // Must run before the first take, which writes into this array without checking it. False
    // reports that memory ran out.
    static bool reserve(void* context, uint32_t columns)
    {
        FieldListBuilder& self = *static_cast<FieldListBuilder*>(context);
        self.m_array = NewArray<FieldInfo*>(columns);
        self.m_capacity = self.m_array ? columns : 0;
        return self.m_array != nullptr;
    }

    // Adds one record at the next free slot. It relies on being called no more often than the
    // number of columns reserved.
    static bool take(void* context, const wchar_t* name, int32_t valueType, int32_t size)
    {
        FieldListBuilder& self = *static_cast<FieldListBuilder*>(context);
        FieldInfo* field = new (std::nothrow) FieldInfo;
        if (!field) return false;
        field->name = DuplicateString(name);
        if (!field->name) {
            delete field;
            return false;
        }
        field->auxInt2 = 1;
        field->valueType = valueType;
        field->valueSize = size;
        // Only the two string types get this attribute; for other types it stays as FieldInfo's
        // construction left it.
        if (valueType == stringValue || valueType == altStringValue) field->stringAttr = 2;
        // The record joins the list only once it is complete, so a failure above leaves the count
        // and the earlier records as they were.
        self.m_array[self.m_count++] = field;
        return true;
    }

    FieldInfo** m_array = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// The columns of the connection's data object, through a cursor that lives for
// this call only.
template <typename Calls>
int32_t ListColumns(const DataObjectConnection& connection, FieldListBuilder& list, ErrorInfo** error,
                    const Calls& calls)
{
    // Declared outside the try block so that the reference outlives the cursor, even when an
    // exception unwinds it.
    ComPtr<IUnknown> dataObject;
    TakeReference(dataObject, connection.getDataObject());
    if (!dataObject) return DbErrFailed;
    try {
        RowsetCursor cursor(dataObject.Get(), calls);
        return cursor.describeColumns(list.receiver(), error, calls);
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}

// What a field list's fetch handed out, for the trace: ", 11 field(s)".
void AddFieldCount(TextBuffer& text, int32_t status, const uint32_t* count)
{
    // The status is tested first because a call refused for a null `count` also ends up here;
    // success implies the pointer was usable.
    if (status != DbSuccess) return;
    text.add(L", ");
    text.addUnsigned(*count);
    text.add(L" field(s)");
}

}  // namespace

DBAPI DbFetchTableFields(DataObjectConnection* serverHandle, const wchar_t* tableName, void*, void*, void*,
                         uint32_t* fieldCount, FieldInfo*** fields, ErrorInfo** error)
{
    return Exported(
        L"DbFetchTableFields", error,
        [&](TextBuffer& text, bool) {
            AddHandle(text, L"server", serverHandle);
            text.add(L", ");
            AddQuoted(text, tableName);
        },
        [&](const auto& calls) -> int32_t {
            // Both outputs are cleared before the remaining checks, so a refused call, a failed
            // fetch or an empty list leaves the host with zero and null.
            if (!fieldCount || !fields) return DbErrInvalidArgument;
            *fieldCount = 0;
            *fields = nullptr;
            // The table name must be present, but it does not select anything: the columns come
            // from the connection's data object.
            if (!serverHandle || !tableName) return DbErrInvalidArgument;
            FieldListBuilder list;
            const int32_t status = ListColumns(*serverHandle, list, error, calls);
            if (status != DbSuccess) return status;
            if (list.count() == 0) return DbSuccess;
            return list.handOut(fieldCount, fields);
        },
        [&](TextBuffer& text, int32_t status, bool) { AddFieldCount(text, status, fieldCount); });
}

DBAPI DbFetchRowsetFields(RowsetCursor* rowsetHandle, uint32_t* fieldCount, FieldInfo*** fields, ErrorInfo** error)
{
    return Exported(
        L"DbFetchRowsetFields", error,
        [&](TextBuffer& text, bool) { AddHandle(text, L"rowset", rowsetHandle); },
        [&](const auto& calls) -> int32_t {
            if (!rowsetHandle || !fieldCount || !fields) return DbErrInvalidArgument;
            FieldListBuilder list;
            const int32_t status = rowsetHandle->describeColumns(list.receiver(), error, calls);
            if (status != DbSuccess) return status;
            // An empty list writes only the count and leaves `fields` untouched; on a failure
            // neither output is written.
            if (list.count() == 0) {
                *fieldCount = 0;
                return DbSuccess;
            }
            return list.handOut(fieldCount, fields);
        },
        [&](TextBuffer& text, int32_t status, bool) { AddFieldCount(text, status, fieldCount); });
}

// Takes back a list from either fetch. `fieldCount` must be the count handed out with it: a
// smaller one leaks records, a larger one reads past the array. A null list is accepted and still
// reports success.
DBAPI DbFreeFieldList(uint32_t fieldCount, FieldInfo** fields)
{
    return Exported(
        L"DbFreeFieldList", nullptr,
        [&](TextBuffer& text, bool) {
            text.addUnsigned(fieldCount);
            text.add(L", ");
            AddHandle(text, L"fields", fields);
        },
        [&](const auto&) -> int32_t {
            if (fields) ReleaseFieldArray(fields, fieldCount);
            return DbSuccess;
        },
        NoOutputs());
}
