#include "dataobject/rowsetcursor.h"

#include <oleauto.h>

#include <new>

#include "common/scopedcom.h"
#include "common/status.h"
#include "common/valuetypes.h"
#include "dataobject/columnschema.h"
#include "dataobject/comerror.h"
#include "dataobject/connection.h"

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

template <typename Body>
int32_t RowsetCursor::translated(ErrorInfo** error, Body body)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    try {
        return body();
    } catch (const _com_error& failure) {
        return TranslateComFailure(failure, error, DbErrFailed);
    }
}

template <typename Call>
void RowsetCursor::dispatch(Call call)
{
    if (rowSource2) {
        CheckCall(call(rowSource2.Get()), rowSource2);
    } else {
        CheckCall(call(rowSource.Get()), rowSource);
    }
}

_com_error RowsetCursor::failureOf(HRESULT result) const
{
    return rowSource2 ? ComFailure(result, rowSource2.Get(), __uuidof(IRowSource2))
                      : ComFailure(result, rowSource.Get(), __uuidof(IRowSource));
}

int32_t RowsetCursor::reportFailure(HRESULT result, ErrorInfo** error) const
{
    return TranslateComFailure(failureOf(result), error, DbErrFailed);
}

void RowsetCursor::dropFailure(HRESULT result) const
{
    // Asked for all the same: the error object is the thread's, and taking it
    // leaves the thread as a raised failure would.
    (void)failureOf(result);
}

int32_t RowsetCursor::reportValueFailure(HRESULT result, ErrorInfo** error)
{
    // The error object is not asked for here: a value failure is reported by
    // its code alone, whatever the thread holds.
    return TranslateComFailure(_com_error(result), error, DbErrFailed);
}

int32_t RowsetCursor::reportRefusedMove(ErrorInfo** error)
{
    return TranslateComFailure(_com_error(E_FAIL), error, DbErrFailed);
}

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
    return translated(error, [&]() -> int32_t {
        // Only a count of exactly 0 is empty; objects that cannot count say -1.
        LONG count = 0;
        dispatch([&](auto* rowset) { return rowset->GetRecordCount(&count); });
        if (count == 0) return DbErrEndOfRowset;
        if (rowSource2) {
            CheckCall(rowSource2->MoveFirst(), rowSource2);
        } else {
            VARIANT_BOOL moved = VARIANT_FALSE;
            CheckCall(rowSource->MoveFirst(&moved), rowSource);
            CheckMoved(moved);
        }
        return DbSuccess;
    });
}

int32_t RowsetCursor::countRecords(int32_t* count, ErrorInfo** error)
{
    return translated(error, [&]() -> int32_t {
        LONG records = 0;
        dispatch([&](auto* rowset) { return rowset->GetRecordCount(&records); });
        *count = records;
        return DbSuccess;
    });
}

int16_t RowsetCursor::countColumns()
{
    if (!rowSource2 && !rowSource) return 0;
    try {
        SHORT columns = 0;
        dispatch([&](auto* rowset) { return rowset->GetColumnCount(&columns); });
        return columns;
    } catch (const _com_error&) {
        return 0;
    }
}

int32_t RowsetCursor::copyBookmark(VARIANT* destination, ErrorInfo** error)
{
    if (rowSource && !rowSource2) return DbErrNotImplemented;
    return translated(error, [&]() -> int32_t {
        ScopedVariant bookmark;
        CheckCall(rowSource2->GetBookmark(bookmark.get()), rowSource2);
        const HRESULT copied = VariantCopy(destination, bookmark.get());
        if (FAILED(copied)) RaiseHResult(copied);
        return DbSuccess;
    });
}

int32_t RowsetCursor::seekBookmark(const VARIANT* bookmark, ErrorInfo** error)
{
    if (rowSource && !rowSource2) return DbErrNotImplemented;
    return translated(error, [&]() -> int32_t {
        // A shallow copy: the data object borrows the caller's bookmark for the call.
        CheckCall(rowSource2->GotoBookmark(*bookmark), rowSource2);
        return DbSuccess;
    });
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
    return translated(error, [&]() -> int32_t {
        const int16_t columns = countColumns();
        uint32_t matches = 0;
        for (int16_t i = 0; i < columns; ++i) {
            ScopedBstr columnName;
            dispatch([&](auto* rowset) { return rowset->GetColumnName(i, columnName.receive()); });
            if (name.compareNoCase(columnName.text()) != 0) continue;
            if (matches == occurrence) {
                *binding = NewBinding(i);
                return *binding ? DbSuccess : DbErrOutOfMemory;
            }
            ++matches;
        }
        return DbErrFieldIndexOutOfRange;
    });
}

int32_t RowsetCursor::describeColumns(const ColumnReceiver& receiver, ErrorInfo** error)
{
    return translated(error, [&]() -> int32_t {
        const int16_t columns = countColumns();
        bool reserved = false;
        for (int16_t i = 0; i < columns; ++i) {
            ScopedBstr name;
            dispatch([&](auto* rowset) { return rowset->GetColumnName(i, name.receive()); });
            VARTYPE type = VT_EMPTY;
            if (rowSource2) {
                CheckCall(rowSource2->GetColumnType(i, &type), rowSource2);
            } else {
                ScopedVariant index;
                index.get()->vt = VT_I2;
                index.get()->iVal = i;
                CheckCall(rowSource->GetColumnType(index.value(), &type), rowSource);
            }
            int32_t valueType = unknownValue;
            int32_t size = 0;
            if (!MapVariantType(type, valueType, size)) continue;
            // Out of memory ends the listing with the entries made so far; no
            // record, as for every other allocation the driver cannot make.
            if (!reserved) {
                if (!receiver.reserve(receiver.context, static_cast<uint32_t>(columns))) return DbErrOutOfMemory;
                reserved = true;
            }
            if (!receiver.take(receiver.context, name.text(), valueType, size)) return DbErrOutOfMemory;
        }
        return DbSuccess;
    });
}
