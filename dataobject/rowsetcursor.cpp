/*
 * Runs the host's cursor operations on a data object through one of two interfaces: IRowSource2
 * when the object offers it, else the legacy IRowSource. The constructors query for both, and
 * later calls go by which pointer is set. Most operations run their body inside translated, where
 * a failed call raises a _com_error that comes out as a status and an error record. Calls that
 * look alike on both interfaces go through dispatch; those that differ are branched by hand.
 * reportFailure, dropFailure, reportValueFailure and reportRefusedMove deal with failures that are
 * not raised.
 */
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
template <typename I, typename Calls>
void Query(IUnknown* object, ComPtr<I>& field, const Calls& calls)
{
    // A connection without a data object hands over null; the field then stays null as well.
    if (!object) return;
    const HRESULT result = QueryFor(object, field, calls);
    // This leaves the constructor as an exception, since no translated surrounds it: whoever
    // creates the cursor has to catch the _com_error.
    if (FAILED(result) && result != E_NOINTERFACE) RaiseHResult(result);
}

// The legacy moves may succeed and still refuse, through their flag.
void CheckMoved(VARIANT_BOOL moved)
{
    // E_FAIL has no entry in the status table, so inside translated a refused move ends as
    // DbErrFailed.
    if (!moved) RaiseHResult(E_FAIL);
}

// The legacy interface's column index, a VT_I2 VARIANT passed by value: it holds
// nothing to release and the object receives a copy of it, so it needs no
// VariantClear, which would be one more call into OLE Automation a column.
class ColumnIndex {
public:
    explicit ColumnIndex(int16_t column)
    {
        VariantInit(&m_value);
        V_VT(&m_value) = VT_I2;
        V_I2(&m_value) = column;
    }
    const VARIANT& value() const { return m_value; }

private:
    VARIANT m_value;
};

FieldBinding* NewBinding(int32_t index)
{
    // Null when memory runs out, which bindByIndex and bindByName turn into DbErrOutOfMemory. The
    // binding belongs to whoever receives it.
    return new (std::nothrow) FieldBinding{index};
}

}  // namespace

// `body` returns the status of an expected outcome and raises for a failed call. With neither
// interface it is not run at all, so it may count on one pointer being set; the answer is then
// DbErrFailed without a record. Only _com_error is caught here, and any other exception passes
// through.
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

// `call` is a generic lambda compiled for both pointer types, so the method it names must accept
// the same arguments on IRowSource2 and IRowSource. Callers must have ruled out that both pointers
// are null. CheckCall wraps the call directly, so that nothing disturbs the thread's error object
// before it is read.
template <typename Calls, typename Arguments, typename Call, typename Results>
void RowsetCursor::dispatch(const Calls& calls, const wchar_t* method, const Arguments& arguments, Call call,
                            const Results& results)
{
    if (rowSource2) {
        IRowSource2* const rowset = rowSource2.Get();
        CheckCall(calls({kRowSource2Face, method}, arguments, [&] { return call(rowset); }, results), rowSource2,
                  calls);
    } else {
        IRowSource* const rowset = rowSource.Get();
        CheckCall(calls({kRowSourceFace, method}, arguments, [&] { return call(rowset); }, results), rowSource,
                  calls);
    }
}

// Asks through the interface that dispatch would have used, because an object answers
// InterfaceSupportsErrorInfo for each interface separately.
template <typename Calls>
_com_error RowsetCursor::failureOf(HRESULT result, const Calls& calls) const
{
    return rowSource2 ? ComFailure(result, rowSource2.Get(), __uuidof(IRowSource2), calls)
                      : ComFailure(result, rowSource.Get(), __uuidof(IRowSource), calls);
}

// Gives the status and record that translated would give for the same failure, but without
// unwinding. It has to run right after the failed call, because failureOf still has to fetch the
// error object from the thread.
template <typename Calls>
int32_t RowsetCursor::reportFailure(HRESULT result, ErrorInfo** error, const Calls& calls) const
{
    return TranslateComFailure(failureOf(result, calls), error, DbErrFailed);
}

template <typename Calls>
void RowsetCursor::dropFailure(HRESULT result, const Calls& calls) const
{
    // Asked for all the same: the error object is the thread's, and taking it
    // leaves the thread as a raised failure would.
    (void)failureOf(result, calls);
}

int32_t RowsetCursor::reportValueFailure(HRESULT result, ErrorInfo** error)
{
    // The error object is not asked for here: a value failure is reported by
    // its code alone, whatever the thread holds.
    return TranslateComFailure(_com_error(result), error, DbErrFailed);
}

int32_t RowsetCursor::reportRefusedMove(ErrorInfo** error)
{
    // The same E_FAIL that CheckMoved raises, so both ways of refusing a move look alike to the
    // host: DbErrFailed and a record with code 80004005.
    return TranslateComFailure(_com_error(E_FAIL), error, DbErrFailed);
}

template <typename Calls>
RowsetCursor::RowsetCursor(const DataObjectConnection& connection, const Calls& calls)
{
    // Each query gets its own reference from the connection, released once the
    // query has taken the one the field keeps.
    ComPtr<IUnknown> object;
    TakeReference(object, connection.getDataObject());
    Query(object.Get(), rowSource2, calls);
    TakeReference(object, connection.getDataObject());
    Query(object.Get(), rowSource, calls);
}

template <typename Calls>
RowsetCursor::RowsetCursor(IUnknown* object, const Calls& calls)
{
    // The caller keeps its own reference to `object`; the fields hold those that QueryInterface
    // added.
    Query(object, rowSource2, calls);
    Query(object, rowSource, calls);
}

template <typename Calls>
int32_t RowsetCursor::readFirst(ErrorInfo** error, const Calls& calls)
{
    return translated(error, [&]() -> int32_t {
        // Only a count of exactly 0 is empty; objects that cannot count say -1.
        LONG count = 0;
        dispatch(calls, L"GetRecordCount", shown::Nothing(), [&](auto* rowset) { return rowset->GetRecordCount(&count); },
                 shown::Count(count));
        // Tested before the move, so MoveFirst is not called on an empty rowset. A count of 5 or
        // -1 goes on to the move.
        if (count == 0) return DbErrEndOfRowset;
        if (rowSource2) {
            CheckCall(calls({kRowSource2Face, L"MoveFirst"}, shown::Nothing(), [&] { return rowSource2->MoveFirst(); },
                            shown::Nothing()),
                      rowSource2, calls);
        } else {
            // Starts as false, so an object that reports success without setting the flag counts
            // as having refused.
            VARIANT_BOOL moved = VARIANT_FALSE;
            CheckCall(calls({kRowSourceFace, L"MoveFirst"}, shown::Nothing(),
                            [&] { return rowSource->MoveFirst(&moved); }, shown::Flag(moved)),
                      rowSource, calls);
            CheckMoved(moved);
        }
        return DbSuccess;
    });
}

// Hands the object's number on unchanged, so one that answers -1 gives the host -1 with DbSuccess.
// `*count` is written only after the call succeeded.
template <typename Calls>
int32_t RowsetCursor::countRecords(int32_t* count, ErrorInfo** error, const Calls& calls)
{
    return translated(error, [&]() -> int32_t {
        LONG records = 0;
        dispatch(calls, L"GetRecordCount", shown::Nothing(),
                 [&](auto* rowset) { return rowset->GetRecordCount(&records); }, shown::Count(records));
        *count = records;
        return DbSuccess;
    });
}

// Lets no COM failure out: a failed call gives 0, like an object without columns, and leaves no
// record. After one, bindByIndex answers DbErrFieldIndexOutOfRange and describeColumns lists
// nothing. A negative count is returned as it is, so callers must allow for it.
template <typename Calls>
int16_t RowsetCursor::countColumns(const Calls& calls)
{
    if (!rowSource2 && !rowSource) return 0;
    try {
        SHORT columns = 0;
        dispatch(calls, L"GetColumnCount", shown::Nothing(),
                 [&](auto* rowset) { return rowset->GetColumnCount(&columns); }, shown::Count(columns));
        return columns;
    } catch (const _com_error&) {
        return 0;
    }
}

template <typename Calls>
int32_t RowsetCursor::copyBookmark(VARIANT* destination, ErrorInfo** error, const Calls& calls)
{
    // Bookmarks need IRowSource2. With neither interface this test does not apply, and translated
    // answers DbErrFailed instead.
    if (rowSource && !rowSource2) return DbErrNotImplemented;
    return translated(error, [&]() -> int32_t {
        // The object writes into a local first, so the caller's VARIANT keeps its value when
        // GetBookmark fails.
        ScopedVariant bookmark;
        CheckCall(calls({kRowSource2Face, L"GetBookmark"}, shown::Nothing(),
                        [&] { return rowSource2->GetBookmark(bookmark.get()); }, shown::Value(bookmark.value())),
                  rowSource2, calls);
        // VariantCopy clears the destination before it copies, so `destination` must already be an
        // initialised VARIANT. Its failure is raised without an error object, since it does not
        // come from the data object; E_OUTOFMEMORY becomes DbErrOutOfMemory.
        const HRESULT copied = VariantCopy(destination, bookmark.get());
        if (FAILED(copied)) RaiseHResult(copied);
        return DbSuccess;
    });
}

template <typename Calls>
int32_t RowsetCursor::seekBookmark(const VARIANT* bookmark, ErrorInfo** error, const Calls& calls)
{
    // Tested in the same way as in copyBookmark: a legacy object gets DbErrNotImplemented, and no
    // object at all gets DbErrFailed.
    if (rowSource && !rowSource2) return DbErrNotImplemented;
    return translated(error, [&]() -> int32_t {
        // A shallow copy: the data object borrows the caller's bookmark for the call.
        CheckCall(calls({kRowSource2Face, L"GotoBookmark"}, shown::Value(*bookmark),
                        [&] { return rowSource2->GotoBookmark(*bookmark); }, shown::Nothing()),
                  rowSource2, calls);
        return DbSuccess;
    });
}

template <typename Calls>
int32_t RowsetCursor::bindByIndex(uint32_t index, FieldBinding** binding, ErrorInfo**, const Calls& calls)
{
    if (!rowSource2 && !rowSource) return DbErrFailed;
    // A negative count has no columns: it must not turn into a huge unsigned bound.
    const int32_t columns = countColumns(calls);
    // With 3 columns, index 2 is bound and index 3 is refused. A refusal leaves `*binding`
    // untouched.
    if (columns <= 0 || index >= static_cast<uint32_t>(columns)) return DbErrFieldIndexOutOfRange;
    *binding = NewBinding(static_cast<int32_t>(index));
    return *binding ? DbSuccess : DbErrOutOfMemory;
}

// Reads the names in column order until the wanted match turns up, ignoring case. A name that
// cannot be read ends the search with that failure, even if a later column would have matched.
template <typename Calls>
int32_t RowsetCursor::bindByName(const SWCharString& name, uint32_t occurrence, FieldBinding** binding,
                                 ErrorInfo** error, const Calls& calls)
{
    return translated(error, [&]() -> int32_t {
        const int16_t columns = countColumns(calls);
        uint32_t matches = 0;
        // The count is 32767 at most, so `i` cannot overflow; a zero or negative count skips the
        // loop.
        for (int16_t i = 0; i < columns; ++i) {
            ScopedBstr columnName;
            BSTR* const received = columnName.receive();
            dispatch(calls, L"GetColumnName", shown::Number(i),
                     [&](auto* rowset) { return rowset->GetColumnName(i, received); }, shown::Name(*received));
            if (name.compareNoCase(columnName.text()) != 0) continue;
            // `occurrence` counts from 0. For columns ID, Name, id and the name "id", occurrence 1
            // passes over column 0, raises `matches` to 1 and binds column 2; occurrence 2 finds
            // nothing.
            if (matches == occurrence) {
                *binding = NewBinding(i);
                return *binding ? DbSuccess : DbErrOutOfMemory;
            }
            ++matches;
        }
        return DbErrFieldIndexOutOfRange;
    });
}

// For three columns of which the second has no value type, the receiver gets reserve(3) and then
// two takes. Entries already taken stay with the receiver when a later column fails.
template <typename Calls>
int32_t RowsetCursor::describeColumns(const ColumnReceiver& receiver, ErrorInfo** error, const Calls& calls)
{
    return translated(error, [&]() -> int32_t {
        const int16_t columns = countColumns(calls);
        bool reserved = false;
        for (int16_t i = 0; i < columns; ++i) {
            ScopedBstr name;
            // Fetched once and shared: the call stores the name through it, and the trace line
            // reads the name back from it afterwards.
            BSTR* const received = name.receive();
            dispatch(calls, L"GetColumnName", shown::Number(i),
                     [&](auto* rowset) { return rowset->GetColumnName(i, received); }, shown::Name(*received));
            VARTYPE type = VT_EMPTY;
            // Not a case for dispatch: IRowSource2 takes the index as a plain number, the legacy
            // interface as a VARIANT.
            if (rowSource2) {
                CheckCall(calls({kRowSource2Face, L"GetColumnType"}, shown::Number(i),
                                [&] { return rowSource2->GetColumnType(i, &type); }, shown::Type(type)),
                          rowSource2, calls);
            } else {
                const ColumnIndex index(i);
                CheckCall(calls({kRowSourceFace, L"GetColumnType"}, shown::Index(index.value()),
                                [&] { return rowSource->GetColumnType(index.value(), &type); }, shown::Type(type)),
                          rowSource, calls);
            }
            int32_t valueType = unknownValue;
            int32_t size = 0;
            // An unmapped column is skipped without a trace in the result, so an entry's position
            // in the receiver's list may differ from its column index.
            if (!MapVariantType(type, valueType, size)) continue;
            // Out of memory ends the listing with the entries made so far; no
            // record, as for every other allocation the driver cannot make.
            if (!reserved) {
                if (!receiver.reserve(receiver.context, static_cast<uint32_t>(columns))) return DbErrOutOfMemory;
                reserved = true;
            }
            // `name` is freed at the end of this pass, so the receiver has to copy the text if it
            // keeps it.
            if (!receiver.take(receiver.context, name.text(), valueType, size)) return DbErrOutOfMemory;
        }
        return DbSuccess;
    });
}

// The cursor's code, made for both policies.
#define INSTANTIATE(Calls)                                                                                   \
    template RowsetCursor::RowsetCursor(const DataObjectConnection&, const Calls&);                          \
    template RowsetCursor::RowsetCursor(IUnknown*, const Calls&);                                            \
    template int32_t RowsetCursor::readFirst(ErrorInfo**, const Calls&);                                     \
    template int32_t RowsetCursor::reportFailure(HRESULT, ErrorInfo**, const Calls&) const;                  \
    template void RowsetCursor::dropFailure(HRESULT, const Calls&) const;                                    \
    template int32_t RowsetCursor::countRecords(int32_t*, ErrorInfo**, const Calls&);                        \
    template int16_t RowsetCursor::countColumns(const Calls&);                                               \
    template int32_t RowsetCursor::copyBookmark(VARIANT*, ErrorInfo**, const Calls&);                        \
    template int32_t RowsetCursor::seekBookmark(const VARIANT*, ErrorInfo**, const Calls&);                  \
    template int32_t RowsetCursor::bindByIndex(uint32_t, FieldBinding**, ErrorInfo**, const Calls&);         \
    template int32_t RowsetCursor::bindByName(const SWCharString&, uint32_t, FieldBinding**, ErrorInfo**,    \
                                              const Calls&);                                                 \
    template int32_t RowsetCursor::describeColumns(const ColumnReceiver&, ErrorInfo**, const Calls&);
// Callers in other source files link against these instantiations, so a new public template method
// needs its line in the list above. dispatch, translated and failureOf are instantiated by their
// use here.
INSTANTIATE(Untraced)
INSTANTIATE(Traced)
#undef INSTANTIATE
