// Rowsets: opening one on a connection or on the host's own object, binding
// fields, walking records, bookmarks and column values.
#include <new>

#include "dataobject/comerror.h"
#include "dataobject/connection.h"
#include "dataobject/rowsetcursor.h"
#include "common/scopedcom.h"
#include "driver/dbapi.h"
#include "driver/guard.h"
#include "driver/trace.h"
#include "tracetext/names.h"
#include "tracetext/valuetext.h"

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

template <typename I, typename Calls>
bool Offers(IUnknown* object, const Calls& calls)
{
    ComPtr<I> rowset;
    return SUCCEEDED(QueryFor(object, rowset, calls));
}

template <typename Calls>
bool OffersRowset(IUnknown* object, const Calls& calls)
{
    return object && (Offers<IRowSource2>(object, calls) || Offers<IRowSource>(object, calls));
}

// The host's object as the trace shows it: "VT_UNKNOWN object".
void AddObjectVariant(TextBuffer& text, const VARIANT& rowsetVariant)
{
    AddVarType(text, V_VT(&rowsetVariant));
    text.add(L" object");
}

// "by name "Amount"", "by name "Amount", occurrence 2", "by number 3"
void AddFieldReference(TextBuffer& text, const FieldReference* reference)
{
    if (!reference) {
        text.add(L"no field reference");
    } else if (reference->kind == 1) {
        text.add(L"by number ");
        text.addDecimal(reference->fieldNumber);
    } else if (reference->kind == 2) {
        text.add(L"by name ");
        AddQuoted(text, reference->fieldName);
        if (reference->occurrence > 0) {
            text.add(L", occurrence ");
            text.addUnsigned(reference->occurrence);
        }
    } else {
        text.add(L"kind ");
        text.addDecimal(reference->kind);
    }
}

// "binding@00a4e8f0 of column 3"
void AddBinding(TextBuffer& text, const FieldBinding* binding)
{
    AddHandle(text, L"binding", binding);
    if (!binding) return;
    text.add(L" of column ");
    text.addDecimal(binding->index);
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
template <typename Calls>
[[gnu::noinline]] int32_t ReadBookmarked(RowsetCursor& rowset, const VARIANT* bookmark, ErrorInfo** error,
                                         const Calls& calls)
{
    if (!bookmark) return DbErrInvalidArgument;
    // The object is given a copy of its own; the host keeps its bookmark.
    ScopedVariant copy;
    const HRESULT copied = VariantCopy(copy.get(), const_cast<VARIANT*>(bookmark));
    if (FAILED(copied)) return TranslateComFailure(_com_error(copied), error, DbErrFailed);
    return rowset.seekBookmark(copy.get(), error, calls);
}

// A read, for either policy.
template <typename Calls = Untraced>
int32_t ReadRecord(RowsetCursor* rowsetHandle, uint32_t readKind, const VARIANT* bookmark, void* required,
                   ErrorInfo** error, const Calls& calls = Calls())
{
    if (!rowsetHandle || !required) return DbErrInvalidArgument;
    // The next record first: a report asks for it once a record, the others once a scan.
    if (readKind == 2) return rowsetHandle->readNext(error, calls);
    switch (readKind) {
    case 1:
        return rowsetHandle->readFirst(error, calls);
    case 3:
    case 4:
        return DbErrNotImplemented;
    case 5:
        return ReadBookmarked(*rowsetHandle, bookmark, error, calls);
    default:
        return DbErrFailed;
    }
}

[[gnu::noinline, gnu::cold]] int32_t TracedReadRecord(RowsetCursor* rowsetHandle, uint32_t readKind,
                                                      const VARIANT* bookmark, void* required, ErrorInfo** error)
{
    return Exported(
        L"DbReadRecord", error,
        [&](TextBuffer& text, bool values) {
            AddHandle(text, L"rowset", rowsetHandle);
            text.add(L", ");
            text.addUnsigned(readKind);
            if (readKind == 5 && bookmark) {
                text.add(L", bookmark ");
                AddValueDescription(text, *bookmark, values);
            }
        },
        [&](const auto& calls) { return ReadRecord(rowsetHandle, readKind, bookmark, required, error, calls); },
        NoOutputs());
}

[[gnu::noinline, gnu::cold]] int32_t TracedReadValue(RowsetCursor* rowsetHandle, const FieldBinding* binding, void*,
                                                     void*, VARIANT* columnValue, ErrorInfo** error)
{
    return Exported(
        L"DbReadVariantColumnValue", error,
        [&](TextBuffer& text, bool) {
            AddHandle(text, L"rowset", rowsetHandle);
            text.add(L", ");
            AddBinding(text, binding);
        },
        [&](const auto& calls) -> int32_t {
            // The export's own check and call, with the trace's calls.
            if (!rowsetHandle || !binding || !columnValue) return DbErrInvalidArgument;
            return rowsetHandle->fetchValue(binding, columnValue, error, calls);
        },
        [&](TextBuffer& text, int32_t status, bool values) {
            if (status != DbSuccess) return;
            text.add(L", ");
            AddValueDescription(text, *columnValue, values);
        });
}

}  // namespace

DBAPI DbExecuteQuery(DataObjectConnection* serverHandle, void*, void*, void*, void*, void*,
                     RowsetCursor** rowsetHandle, void*, void*)
{
    return Exported(
        L"DbExecuteQuery", nullptr,
        [&](TextBuffer& text, bool) { AddHandle(text, L"server", serverHandle); },
        [&](const auto& calls) -> int32_t {
            if (!serverHandle || !rowsetHandle) return DbErrInvalidArgument;
            *rowsetHandle = nullptr;
            try {
                *rowsetHandle = new (std::nothrow) RowsetCursor(*serverHandle, calls);
            } catch (const _com_error& failure) {
                // No error chain to report into: the status alone tells it.
                return StatusFromHResult(failure.Error(), DbErrFailed);
            }
            return *rowsetHandle ? DbSuccess : DbErrOutOfMemory;
        },
        [&](TextBuffer& text, int32_t, bool) {
            if (!rowsetHandle) return;
            text.add(L", ");
            AddHandle(text, L"rowset", *rowsetHandle);
        });
}

DBAPI DbCanAttachToRowset(VARIANT rowsetVariant, void*, int32_t* canAttach, void*)
{
    return Exported(
        L"DbCanAttachToRowset", nullptr,
        [&](TextBuffer& text, bool) { AddObjectVariant(text, rowsetVariant); },
        [&](const auto& calls) -> int32_t {
            if (!canAttach) return DbErrInvalidArgument;
            *canAttach = OffersRowset(ObjectOf(rowsetVariant), calls) ? 6 : 0;
            return DbSuccess;
        },
        [&](TextBuffer& text, int32_t status, bool) {
            if (status != DbSuccess) return;
            text.add(L", can attach: ");
            text.addDecimal(*canAttach);
            // 6 is the driver's one answer for yes.
            text.add(*canAttach ? L" (the object offers a rowset interface)"
                                : L" (the object offers neither rowset interface)");
        });
}

DBAPI DbAttachToRowset(VARIANT rowsetVariant, void*, RowsetCursor** rowsetHandle, int32_t* word4, int32_t* word5,
                       int32_t* word6, ErrorInfo** error)
{
    return Exported(
        L"DbAttachToRowset", error,
        [&](TextBuffer& text, bool) { AddObjectVariant(text, rowsetVariant); },
        [&](const auto& calls) -> int32_t {
            if (!rowsetHandle || !word4 || !word5 || !word6) return DbErrInvalidArgument;
            *rowsetHandle = nullptr;
            *word4 = 0;
            *word5 = 0;
            *word6 = 0;
            // The object is held for the length of the call.
            const ComPtr<IUnknown> object = ObjectOf(rowsetVariant);
            if (!OffersRowset(object.Get(), calls)) return DbErrCannotAttach;

            RowsetCursor* cursor = nullptr;
            try {
                cursor = new (std::nothrow) RowsetCursor(object.Get(), calls);
            } catch (const _com_error& failure) {
                return TranslateComFailure(failure, error, DbErrFailed);
            }
            if (!cursor) return DbErrOutOfMemory;
            *rowsetHandle = cursor;

            // The host finds the object on its first record. What this read reports is
            // not the host's to see; the records the host already held stay as they were.
            ErrorInfo* const before = error ? *error : nullptr;
            if (cursor->readFirst(error, calls) != DbSuccess && error) DropRecordsSince(error, before);
            return DbSuccess;
        },
        [&](TextBuffer& text, int32_t, bool) {
            if (!rowsetHandle) return;
            text.add(L", ");
            AddHandle(text, L"rowset", *rowsetHandle);
        });
}

DBAPI DbCloseRowset(RowsetCursor* rowsetHandle, void*)
{
    return Exported(
        L"DbCloseRowset", nullptr,
        [&](TextBuffer& text, bool) { AddHandle(text, L"rowset", rowsetHandle); },
        [&](const auto&) -> int32_t {
            delete rowsetHandle;
            return DbSuccess;
        },
        NoOutputs());
}

DBAPI DbBindToField(RowsetCursor* rowsetHandle, const FieldReference* fieldReference, FieldBinding** binding,
                    ErrorInfo** error)
{
    return Exported(
        L"DbBindToField", error,
        [&](TextBuffer& text, bool) {
            AddHandle(text, L"rowset", rowsetHandle);
            text.add(L", ");
            AddFieldReference(text, fieldReference);
        },
        [&](const auto& calls) -> int32_t {
            if (!binding) return DbErrInvalidArgument;
            *binding = nullptr;
            if (!rowsetHandle || !fieldReference) return DbErrInvalidArgument;
            if (fieldReference->kind == 1) {
                // Field number 0 wraps to an index no column has.
                return rowsetHandle->bindByIndex(static_cast<uint32_t>(fieldReference->fieldNumber) - 1, binding, error,
                                                 calls);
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
                rowsetHandle->bindByName(numbered, 0, binding, error, calls);
            }
            if (!*binding) {
                const int32_t status = rowsetHandle->bindByName(name, occurrence, binding, error, calls);
                if (status != DbSuccess) return status;
            }
            return DbSuccess;
        },
        [&](TextBuffer& text, int32_t status, bool) {
            if (status != DbSuccess || !*binding) return;
            text.add(L", ");
            AddBinding(text, *binding);
        });
}

DBAPI DbFreeFieldBinding(FieldBinding* binding)
{
    return Exported(
        L"DbFreeFieldBinding", nullptr,
        // Written before the binding goes.
        [&](TextBuffer& text, bool) { AddBinding(text, binding); },
        [&](const auto&) -> int32_t {
            delete binding;
            return DbSuccess;
        },
        NoOutputs());
}

DBAPI DbGetNRecords(RowsetCursor* rowsetHandle, void*, int32_t* recordCount, ErrorInfo** error)
{
    return Exported(
        L"DbGetNRecords", error,
        [&](TextBuffer& text, bool) { AddHandle(text, L"rowset", rowsetHandle); },
        [&](const auto& calls) -> int32_t {
            if (!recordCount) return DbErrInvalidArgument;
            *recordCount = 0;
            if (!rowsetHandle) return DbErrInvalidArgument;
            return rowsetHandle->countRecords(recordCount, error, calls);
        },
        [&](TextBuffer& text, int32_t status, bool) {
            if (status != DbSuccess) return;
            text.add(L", ");
            text.addDecimal(*recordCount);
            text.add(L" record(s)");
        });
}

DBAPI DbGetBookmark(RowsetCursor* rowsetHandle, VARIANT** bookmark, ErrorInfo** error)
{
    return Exported(
        L"DbGetBookmark", error,
        [&](TextBuffer& text, bool) { AddHandle(text, L"rowset", rowsetHandle); },
        [&](const auto& calls) -> int32_t {
            if (!bookmark) return DbErrInvalidArgument;
            *bookmark = nullptr;
            if (!rowsetHandle) return DbErrInvalidArgument;
            VARIANT* taken = new (std::nothrow) VARIANT;
            if (!taken) return DbErrOutOfMemory;
            VariantInit(taken);
            const int32_t status = rowsetHandle->copyBookmark(taken, error, calls);
            if (status != DbSuccess) {
                VariantClear(taken);
                delete taken;
                return status;
            }
            *bookmark = taken;
            return DbSuccess;
        },
        [&](TextBuffer& text, int32_t status, bool values) {
            if (status != DbSuccess) return;
            text.add(L", ");
            AddHandle(text, L"bookmark", *bookmark);
            text.add(L' ');
            AddValueDescription(text, **bookmark, values);
        });
}

DBAPI DbFreeBookmark(VARIANT* bookmark)
{
    return Exported(
        L"DbFreeBookmark", nullptr,
        [&](TextBuffer& text, bool) { AddHandle(text, L"bookmark", bookmark); },
        [&](const auto&) -> int32_t {
            if (bookmark) {
                VariantClear(bookmark);
                delete bookmark;
            }
            return DbSuccess;
        },
        NoOutputs());
}

// The record-read loop: a report calls these once a record and once a value.
// Their traced path is a function of its own, called with the export's own
// arguments, so that with the trace off the loop keeps the frame and registers
// it has without a trace, and pays one test of the module's flag.

DBAPI DbReadRecord(RowsetCursor* rowsetHandle, uint32_t readKind, const VARIANT* bookmark, void* required,
                   ErrorInfo** error)
{
    if (__builtin_expect(TraceOpen(), 0)) return TracedReadRecord(rowsetHandle, readKind, bookmark, required, error);
    return Guarded([&]() -> int32_t { return ReadRecord(rowsetHandle, readKind, bookmark, required, error); });
}

DBAPI DbReadVariantColumnValue(RowsetCursor* rowsetHandle, const FieldBinding* binding, void* unused1,
                               void* unused2, VARIANT* columnValue, ErrorInfo** error)
{
    if (__builtin_expect(TraceOpen(), 0))
        return TracedReadValue(rowsetHandle, binding, unused1, unused2, columnValue, error);
    // Written out here rather than shared with the traced path: through a shared
    // function the compiler keeps one more register in this loop.
    return Guarded([&]() -> int32_t {
        if (!rowsetHandle || !binding || !columnValue) return DbErrInvalidArgument;
        return rowsetHandle->fetchValue(binding, columnValue, error);
    });
}
