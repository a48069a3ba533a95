// Field lists of the connection's table and of an open rowset.
#include <cwchar>
#include <new>

#include "dataobject/columnschema.h"
#include "dataobject/comerror.h"
#include "dataobject/connection.h"
#include "dataobject/rowsetcursor.h"
#include "common/scopedcom.h"
#include "driver/dbapi.h"
#include "driver/recordblock.h"
#include "driver/trace.h"
#include "foundation/newarray.h"

using Microsoft::WRL::ComPtr;

namespace {

// The mapped columns as describeColumns hands them over, kept until the listing
// ends, and then the host's list made of them as one block (driver/recordblock.h):
// the array, the records and the names. The names are copied as they come, each
// with its terminator, into a text buffer of the builder's, which lives on the
// stack for the usual tables and moves to the heap only for wide ones; the block
// takes the buffer with one copy. A list is handed out whole or not at all.
class FieldListBuilder {
public:
    FieldListBuilder() = default;
    ~FieldListBuilder()
    {
        if (m_columns != m_inlineColumns) delete[] m_columns;
        if (m_text != m_inlineText) delete[] m_text;
    }
    FieldListBuilder(const FieldListBuilder&) = delete;
    FieldListBuilder& operator=(const FieldListBuilder&) = delete;

    ColumnReceiver receiver() { return {this, &FieldListBuilder::reserve, &FieldListBuilder::take}; }
    uint32_t count() const { return m_count; }

    // The list, in an array of exactly its length.
    int32_t handOut(uint32_t* fieldCount, FieldInfo*** fields) const
    {
        RecordBlock block;
        block.plan<FieldInfo*>(m_count);
        block.plan<FieldInfo>(m_count);
        block.plan<wchar_t>(m_textUsed);
        if (!block.make()) return DbErrOutOfMemory;
        FieldInfo** const list = block.placeArray<FieldInfo*>(m_count);
        for (uint32_t i = 0; i < m_count; ++i) list[i] = block.place<FieldInfo>();
        wchar_t* const names = block.placeCopy(m_text, m_textUsed);
        for (uint32_t i = 0; i < m_count; ++i) {
            const Column& column = m_columns[i];
            FieldInfo& field = *list[i];
            field.name = names + column.nameStart;
            field.auxInt2 = 1;
            field.valueType = column.valueType;
            field.valueSize = column.size;
            if (column.valueType == stringValue || column.valueType == altStringValue) field.stringAttr = 2;
        }
        block.handOut();
        *fieldCount = m_count;
        *fields = list;
        return DbSuccess;
    }

private:
    struct Column {
        size_t nameStart;  // in m_text
        int32_t valueType;
        int32_t size;
    };
    static constexpr uint32_t kInlineColumns = 64;
    static constexpr size_t kInlineText = 1024;

    static bool reserve(void* context, uint32_t columns)
    {
        FieldListBuilder& self = *static_cast<FieldListBuilder*>(context);
        if (columns <= kInlineColumns) return true;
        self.m_columns = NewArray<Column>(columns);
        if (self.m_columns) return true;
        self.m_columns = self.m_inlineColumns;
        return false;
    }

    static bool take(void* context, const wchar_t* name, int32_t valueType, int32_t size)
    {
        FieldListBuilder& self = *static_cast<FieldListBuilder*>(context);
        const size_t length = wcslen(name) + 1;
        if (!self.makeRoom(length)) return false;
        wmemcpy(self.m_text + self.m_textUsed, name, length);
        self.m_columns[self.m_count++] = {self.m_textUsed, valueType, size};
        self.m_textUsed += length;
        return true;
    }

    // Room in the text buffer for `length` more characters.
    bool makeRoom(size_t length)
    {
        if (length <= m_textCapacity - m_textUsed) return true;
        if (length > SIZE_MAX / 2 - m_textUsed) return false;
        const size_t capacity = m_textUsed + length > 2 * m_textCapacity ? m_textUsed + length : 2 * m_textCapacity;
        wchar_t* const grown = NewArray<wchar_t>(capacity);
        if (!grown) return false;
        wmemcpy(grown, m_text, m_textUsed);
        if (m_text != m_inlineText) delete[] m_text;
        m_text = grown;
        m_textCapacity = capacity;
        return true;
    }

    Column m_inlineColumns[kInlineColumns];
    wchar_t m_inlineText[kInlineText];
    Column* m_columns = m_inlineColumns;  // one entry a mapped column, at most the column count
    wchar_t* m_text = m_inlineText;       // the names one after the other, each terminated
    size_t m_textUsed = 0;
    size_t m_textCapacity = kInlineText;
    uint32_t m_count = 0;
};

// The columns of the connection's data object, through a cursor that lives for
// this call only.
template <typename Calls>
int32_t ListColumns(const DataObjectConnection& connection, FieldListBuilder& list, ErrorInfo** error,
                    const Calls& calls)
{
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
            if (!fieldCount || !fields) return DbErrInvalidArgument;
            *fieldCount = 0;
            *fields = nullptr;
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
            if (list.count() == 0) {
                *fieldCount = 0;
                return DbSuccess;
            }
            return list.handOut(fieldCount, fields);
        },
        [&](TextBuffer& text, int32_t status, bool) { AddFieldCount(text, status, fieldCount); });
}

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
            // Every list the driver hands out is one block, released whole: the
            // count is not needed, and a wrong one can do no harm.
            FreeRecordBlock(fields);
            return DbSuccess;
        },
        NoOutputs());
}
