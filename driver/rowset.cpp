// Rowsets: opening one on a connection or on the host's own object, binding
// fields, walking records, bookmarks and column values.
#include <new>

#include "dataobject/comerror.h"
#include "dataobject/connection.h"
#include "dataobject/rowsetcursor.h"
#include "common/scopedcom.h"
#include "driver/dbapi.h"
#include "driver/guard.h"

using KTLib500::SChar_t;
using KTLib500::SWCharString;
using KTLib500::SWCharStringConv;
using Microsoft::WRL::ComPtr;

namespace {

constexpr VARTYPE kByRefUnknown = VT_BYREF | VT_UNKNOWN;
constexpr VARTYPE kByRefDispatch = VT_BYREF | VT_DISPATCH;

// The object the host's VARIANT holds, or null. A VT_VARIANT points to another
// VARIANT, to any depth; a chain that comes back to a VARIANT already passed
// (Brent's cycle test, no memory needed) holds no object.
IUnknown* ObjectOf(const VARIANT& rowsetVariant)
{
    const VARIANT* current = &rowsetVariant;
    const VARIANT* mark = current;
    uint32_t power = 1;
    uint32_t steps = 0;
    while (V_VT(current) == VT_VARIANT) {
        current = V_VARIANTREF(current);
        if (!current || current == mark) return nullptr;
        if (++steps == power) {
            mark = current;
            power *= 2;
            steps = 0;
        }
    }
    switch (V_VT(current)) {
    case VT_UNKNOWN:
        return V_UNKNOWN(current);
    case VT_DISPATCH:
        return V_DISPATCH(current);
    case kByRefUnknown:
        return V_UNKNOWNREF(current) ? *V_UNKNOWNREF(current) : nullptr;
    case kByRefDispatch:
        return V_DISPATCHREF(current) ? *V_DISPATCHREF(current) : nullptr;
    default:
        return nullptr;
    }
}

bool OffersRowset(IUnknown* object)
{
    if (!object) return false;
    ComPtr<IRowSource2> rowSource2;
    if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&rowSource2)))) return true;
    ComPtr<IRowSource> rowSource;
    return SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&rowSource)));
}

// Drops the records that were put at the head of the chain since it was `before`.
void DropRecordsSince(ErrorInfo** chain, ErrorInfo* before)
{
    while (*chain && *chain != before) {
        ErrorInfo* record = *chain;
        *chain = record->next;
        record->next = nullptr;
        delete record;
    }
}

// Read kind 5. Apart from the export, with its VARIANT and the unwinding that
// goes with it, so that the first and next reads keep a small frame.
[[gnu::noinline]] int32_t ReadBookmarked(RowsetCursor& rowset, const VARIANT* bookmark, ErrorInfo** error)
{
    if (!bookmark) return DbErrInvalidArgument;
    // The object is given a copy of its own; the host keeps its bookmark.
    ScopedVariant copy;
    const HRESULT copied = VariantCopy(copy.get(), const_cast<VARIANT*>(bookmark));
    if (FAILED(copied)) return TranslateComFailure(_com_error(copied), error, DbErrFailed);
    return rowset.seekBookmark(copy.get(), error);
}

}  // namespace

DBAPI DbExecuteQuery(DataObjectConnection* serverHandle, void*, void*, void*, void*, void*,
                     RowsetCursor** rowsetHandle, void*, void*)
{
    return Guarded([&]() -> int32_t {
        if (!serverHandle || !rowsetHandle) return DbErrInvalidArgument;
        *rowsetHandle = nullptr;
        try {
            *rowsetHandle = new (std::nothrow) RowsetCursor(*serverHandle);
        } catch (const _com_error& failure) {
            // No error chain to report into: the status alone tells it.
            return StatusFromHResult(failure.Error(), DbErrFailed);
        }
        return *rowsetHandle ? DbSuccess : DbErrOutOfMemory;
    });
}

DBAPI DbCanAttachToRowset(VARIANT rowsetVariant, void*, int32_t* canAttach, void*)
{
    return Guarded([&]() -> int32_t {
        if (!canAttach) return DbErrInvalidArgument;
        *canAttach = OffersRowset(ObjectOf(rowsetVariant)) ? 6 : 0;
        return DbSuccess;
    });
}

DBAPI DbAttachToRowset(VARIANT rowsetVariant, void*, RowsetCursor** rowsetHandle, int32_t* word4, int32_t* word5,
                       int32_t* word6, ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        if (!rowsetHandle || !word4 || !word5 || !word6) return DbErrInvalidArgument;
        *rowsetHandle = nullptr;
        *word4 = 0;
        *word5 = 0;
        *word6 = 0;
        // The object is held for the length of the call.
        const ComPtr<IUnknown> object = ObjectOf(rowsetVariant);
        if (!OffersRowset(object.Get())) return DbErrCannotAttach;

        RowsetCursor* cursor = nullptr;
        try {
            cursor = new (std::nothrow) RowsetCursor(object.Get());
        } catch (const _com_error& failure) {
            return TranslateComFailure(failure, error, DbErrFailed);
        }
        if (!cursor) return DbErrOutOfMemory;
        *rowsetHandle = cursor;

        // The host finds the object on its first record. What this read reports is
        // not the host's to see; the records the host already held stay as they were.
        ErrorInfo* const before = error ? *error : nullptr;
        if (cursor->readFirst(error) != DbSuccess && error) DropRecordsSince(error, before);
        return DbSuccess;
    });
}

DBAPI DbCloseRowset(RowsetCursor* rowsetHandle, void*)
{
    return Guarded([&]() -> int32_t {
        delete rowsetHandle;
        return DbSuccess;
    });
}

DBAPI DbBindToField(RowsetCursor* rowsetHandle, const FieldReference* fieldReference, FieldBinding** binding,
                    ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        if (!binding) return DbErrInvalidArgument;
        *binding = nullptr;
        if (!rowsetHandle || !fieldReference) return DbErrInvalidArgument;
        if (fieldReference->kind == 1) {
            // Field number 0 wraps to an index no column has.
            return rowsetHandle->bindByIndex(static_cast<uint32_t>(fieldReference->fieldNumber) - 1, binding, error);
        }
        if (fieldReference->kind != 2) return DbErrFailed;

        const SWCharString name(fieldReference->fieldName);
        if (name.failed()) return DbErrOutOfMemory;
        const uint32_t occurrence = fieldReference->occurrence;
        if (occurrence > 0) {
            // A column named "name(n)" is taken before the n-th further column named "name".
            SWCharString numbered = name + SChar_t<wchar_t>(L'(');
            numbered += SWCharStringConv::ToString(static_cast<unsigned long>(occurrence), 10);
            numbered += SChar_t<wchar_t>(L')');
            if (numbered.failed()) return DbErrOutOfMemory;
            rowsetHandle->bindByName(numbered, 0, binding, error);
        }
        if (!*binding) {
            const int32_t status = rowsetHandle->bindByName(name, occurrence, binding, error);
            if (status != DbSuccess) return status;
        }
        return DbSuccess;
    });
}

DBAPI DbFreeFieldBinding(FieldBinding* binding)
{
    return Guarded([&]() -> int32_t {
        delete binding;
        return DbSuccess;
    });
}

DBAPI DbGetNRecords(RowsetCursor* rowsetHandle, void*, int32_t* recordCount, ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        if (!recordCount) return DbErrInvalidArgument;
        *recordCount = 0;
        if (!rowsetHandle) return DbErrInvalidArgument;
        return rowsetHandle->countRecords(recordCount, error);
    });
}

DBAPI DbReadRecord(RowsetCursor* rowsetHandle, uint32_t readKind, const VARIANT* bookmark, void* required,
                   ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        if (!rowsetHandle || !required) return DbErrInvalidArgument;
        // The next record first: a report asks for it once a record, the others once a scan.
        if (readKind == 2) return rowsetHandle->readNext(error);
        switch (readKind) {
        case 1:
            return rowsetHandle->readFirst(error);
        case 3:
        case 4:
            return DbErrNotImplemented;
        case 5:
            return ReadBookmarked(*rowsetHandle, bookmark, error);
        default:
            return DbErrFailed;
        }
    });
}

DBAPI DbGetBookmark(RowsetCursor* rowsetHandle, VARIANT** bookmark, ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        if (!bookmark) return DbErrInvalidArgument;
        *bookmark = nullptr;
        if (!rowsetHandle) return DbErrInvalidArgument;
        VARIANT* taken = new (std::nothrow) VARIANT;
        if (!taken) return DbErrOutOfMemory;
        VariantInit(taken);
        const int32_t status = rowsetHandle->copyBookmark(taken, error);
        if (status != DbSuccess) {
            VariantClear(taken);
            delete taken;
            return status;
        }
        *bookmark = taken;
        return DbSuccess;
    });
}

DBAPI DbFreeBookmark(VARIANT* bookmark)
{
    return Guarded([&]() -> int32_t {
        if (bookmark) {
            VariantClear(bookmark);
            delete bookmark;
        }
        return DbSuccess;
    });
}

DBAPI DbReadVariantColumnValue(RowsetCursor* rowsetHandle, const FieldBinding* binding, void*, void*,
                               VARIANT* columnValue, ErrorInfo** error)
{
    return Guarded([&]() -> int32_t {
        if (!rowsetHandle || !binding || !columnValue) return DbErrInvalidArgument;
        return rowsetHandle->fetchValue(binding, columnValue, error);
    });
}
