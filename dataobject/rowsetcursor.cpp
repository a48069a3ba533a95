#include "dataobject/rowsetcursor.h"

#include <oleauto.h>

#include <new>

#include "common/status.h"
#include "dataobject/comerror.h"
#include "dataobject/connection.h"
#include "common/scopedcom.h"

using KTLib500::SWCharString;
using Microsoft::WRL::ComPtr;

namespace {

// The query of a cursor's construction: E_NOINTERFACE leaves the field null.
template <typename I>
void Query(IUnknown* object, ComPtr<I>& field)
{
    if (!object) return;
    const HRESULT result = object->QueryInterface(IID_PPV_ARGS(&field));
    if (FAILED(result) && result != E_NOINTERFACE) RaiseHResult(result);
}

// The legacy moves may succeed and still refuse, through their flag.
void CheckMoved(VARIANT_BOOL moved)
{
    if (!moved) RaiseHResult(E_FAIL);
}

FieldBinding* NewBinding(int32_t index)
{
    return new (std::nothrow) FieldBinding{index};
}

}  // namespace

RowsetCursor::RowsetCursor(const DataObjectConnection& connection)
{
    // Each query gets its own reference from the connection, released once the
    // query has taken the one the field keeps.
    ComPtr<IUnknown> object;
    TakeReference(object, connection.getDataObject());
    Query(object.Get(), rowSource2);
    TakeReference(object, connection.getDataObject());
    Query(object.Get(), rowSource);
}

RowsetCursor::RowsetCursor(IUnknown* object)
{
    Query(object, rowSource2);
    Query(object, rowSource);
}

int32_t RowsetCursor::readFirst(ErrorInfo** error)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    try {
        // Only a count of exactly 0 is empty; objects that cannot count say -1.
        LONG count = 0;
        if (rowSource2) {
            CheckCall(rowSource2->GetRecordCount(&count), rowSource2);
            if (count == 0) return DbErrEndOfRowset;
            CheckCall(rowSource2->MoveFirst(), rowSource2);
        } else {
            CheckCall(rowSource->GetRecordCount(&count), rowSource);
            if (count == 0) return DbErrEndOfRowset;
            VARIANT_BOOL moved = VARIANT_FALSE;
            CheckCall(rowSource->MoveFirst(&moved), rowSource);
            CheckMoved(moved);
        }
        return DbSuccess;
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}

int32_t RowsetCursor::readNext(ErrorInfo** error)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    try {
        if (rowSource2) {
            CheckCall(rowSource2->MoveNext(), rowSource2);
        } else {
            VARIANT_BOOL moved = VARIANT_FALSE;
            CheckCall(rowSource->MoveNext(&moved), rowSource);
            CheckMoved(moved);
        }
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
    // The move comes first: the call that passes the last record answers 500.
    return atEnd() ? DbErrEndOfRowset : DbSuccess;
}

bool RowsetCursor::atEnd()
{
    try {
        VARIANT_BOOL end = VARIANT_FALSE;
        if (rowSource2) {
            CheckCall(rowSource2->IsEOF(&end), rowSource2);
        } else if (rowSource) {
            CheckCall(rowSource->IsEOF(&end), rowSource);
        } else {
            return true;
        }
        return end != VARIANT_FALSE;
    } catch (const _com_error&) {
        return true;
    }
}

int32_t RowsetCursor::countRecords(int32_t* count, ErrorInfo** error)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    try {
        LONG records = 0;
        if (rowSource2) {
            CheckCall(rowSource2->GetRecordCount(&records), rowSource2);
        } else {
            CheckCall(rowSource->GetRecordCount(&records), rowSource);
        }
        *count = records;
        return DbSuccess;
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}

int16_t RowsetCursor::countColumns()
{
    try {
        SHORT columns = 0;
        if (rowSource2) {
            CheckCall(rowSource2->GetColumnCount(&columns), rowSource2);
        } else if (rowSource) {
            CheckCall(rowSource->GetColumnCount(&columns), rowSource);
        }
        return columns;
    } catch (const _com_error&) {
        return 0;
    }
}

int32_t RowsetCursor::copyBookmark(VARIANT* destination, ErrorInfo** error)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    if (!rowSource2) return DbErrNotImplemented;
    try {
        ScopedVariant bookmark;
        CheckCall(rowSource2->GetBookmark(bookmark.get()), rowSource2);
        const HRESULT copied = VariantCopy(destination, bookmark.get());
        if (FAILED(copied)) RaiseHResult(copied);
        return DbSuccess;
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}

int32_t RowsetCursor::seekBookmark(const VARIANT* bookmark, ErrorInfo** error)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    if (!rowSource2) return DbErrNotImplemented;
    try {
        // A shallow copy: the data object borrows the caller's bookmark for the call.
        CheckCall(rowSource2->GotoBookmark(*bookmark), rowSource2);
        return DbSuccess;
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}

int32_t RowsetCursor::fetchValue(const FieldBinding* binding, VARIANT* destination, ErrorInfo** error)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    if (!binding) return DbErrInvalidArgument;
    try {
        // The error object is not asked for here: a value failure is reported by
        // its code alone, whatever the thread holds.
        const HRESULT result = rowSource2 ? rowSource2->GetColumnValue(binding->index, destination)
                                          : rowSource->GetColumnValue(binding->index, destination);
        if (FAILED(result)) RaiseHResult(result);
        return DbSuccess;
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}

int32_t RowsetCursor::bindByIndex(uint32_t index, FieldBinding** binding, ErrorInfo**)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    // A negative count has no columns: it must not turn into a huge unsigned bound.
    const int32_t columns = countColumns();
    if (columns <= 0 || index >= static_cast<uint32_t>(columns)) return DbErrFieldIndexOutOfRange;
    *binding = NewBinding(static_cast<int32_t>(index));
    return *binding ? DbSuccess : DbErrOutOfMemory;
}

int32_t RowsetCursor::bindByName(const SWCharString& name, uint32_t occurrence, FieldBinding** binding,
                                 ErrorInfo** error)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    try {
        const int16_t columns = countColumns();
        uint32_t matches = 0;
        for (int16_t i = 0; i < columns; ++i) {
            ScopedBstr columnName;
            if (rowSource2) {
                CheckCall(rowSource2->GetColumnName(i, columnName.receive()), rowSource2);
            } else {
                CheckCall(rowSource->GetColumnName(i, columnName.receive()), rowSource);
            }
            if (name.compareNoCase(columnName.text()) != 0) continue;
            if (matches == occurrence) {
                *binding = NewBinding(i);
                return *binding ? DbSuccess : DbErrOutOfMemory;
            }
            ++matches;
        }
        return DbErrFieldIndexOutOfRange;
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}
