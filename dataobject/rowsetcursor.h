// The rowset handle: the data object's rowset interfaces behind one set of
// operations. IRowSource2 is used whenever it is held, IRowSource only when it is
// not; what the legacy interface cannot do answers 13. The position, the counts
// and the columns are the data object's: every operation asks it anew.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>

#include "common/errorinfo.h"
#include "common/status.h"
#include "dataobject/objectcalls.h"
#include "dataobject/rowsource.h"
#include "foundation/swcharstring.h"

class DataObjectConnection;
class _com_error;
struct ColumnReceiver;

// The binding handed to the host: the 0-based column index. Allocated singly.
struct FieldBinding {
    int32_t index;
};

static_assert(sizeof(FieldBinding) == 4, "FieldBinding is one 32-bit value");
static_assert(offsetof(FieldBinding, index) == 0, "FieldBinding::index");

// Every operation takes the policy of its calls on the object last (see
// dataobject/objectcalls.h); the cursor's code is made for Untraced and Traced.
class RowsetCursor {
public:
    // Both constructors query for each rowset interface; E_NOINTERFACE leaves the
    // field null, any other failure raises a _com_error out of the construction.
    // A null object gives a cursor that holds neither.
    template <typename Calls = Untraced>
    explicit RowsetCursor(const DataObjectConnection& connection, const Calls& calls = Calls());
    template <typename Calls = Untraced>
    explicit RowsetCursor(IUnknown* object, const Calls& calls = Calls());  // the pointer itself is not kept
    ~RowsetCursor() = default;
    RowsetCursor(const RowsetCursor&) = delete;
    RowsetCursor& operator=(const RowsetCursor&) = delete;

    // `error` is the host's chain: a data-object failure puts a new record at its
    // head and the translated status is returned. 500 carries no record.
    template <typename Calls = Untraced>
    int32_t readFirst(ErrorInfo** error, const Calls& calls = Calls());
    template <typename Calls = Untraced>
    int32_t readNext(ErrorInfo** error, const Calls& calls = Calls());
    // True past the last record, and whenever the answer cannot be had.
    template <typename Calls = Untraced>
    bool atEnd(const Calls& calls = Calls());
    template <typename Calls = Untraced>
    int32_t countRecords(int32_t* count, ErrorInfo** error, const Calls& calls = Calls());
    // 0 when the count cannot be had.
    template <typename Calls = Untraced>
    int16_t countColumns(const Calls& calls = Calls());
    // `destination` is empty on entry; the caller owns what it receives.
    template <typename Calls = Untraced>
    int32_t copyBookmark(VARIANT* destination, ErrorInfo** error, const Calls& calls = Calls());
    // `bookmark` stays the caller's.
    template <typename Calls = Untraced>
    int32_t seekBookmark(const VARIANT* bookmark, ErrorInfo** error, const Calls& calls = Calls());
    // The data object writes into the caller's `destination` as it stands.
    template <typename Calls = Untraced>
    int32_t fetchValue(const FieldBinding* binding, VARIANT* destination, ErrorInfo** error,
                       const Calls& calls = Calls());
    // `*binding` receives a new FieldBinding on success, null when it cannot be
    // allocated (10), and is left alone otherwise.
    template <typename Calls = Untraced>
    int32_t bindByIndex(uint32_t index, FieldBinding** binding, ErrorInfo** error, const Calls& calls = Calls());
    // Binds the `occurrence`-th column (0 = the first) whose name equals `name`
    // ignoring case.
    template <typename Calls = Untraced>
    int32_t bindByName(const KTLib500::SWCharString& name, uint32_t occurrence, FieldBinding** binding,
                       ErrorInfo** error, const Calls& calls = Calls());
    // Hands `receiver` an entry for every column whose type has a value type. A
    // receiver that runs out of memory ends the listing with 10 and no record; the
    // entries it took before stay, as they do after a data-object failure.
    template <typename Calls = Untraced>
    int32_t describeColumns(const ColumnReceiver& receiver, ErrorInfo** error, const Calls& calls = Calls());

private:
    // An operation on the data object: 11 when the cursor holds neither
    // interface; a data-object failure raised by `body` becomes its status, with
    // a record at the head of `error`.
    template <typename Body>
    int32_t translated(ErrorInfo** error, Body body);
    // Makes `call` (a call of the same method on either interface) on the
    // interface in use, and raises its failure with that interface's error object.
    template <typename Calls, typename Arguments, typename Call, typename Results>
    void dispatch(const Calls& calls, const wchar_t* method, const Arguments& arguments, Call call,
                  const Results& results);

    // The failure paths of the read loop, out of line and without unwinding: a
    // failed call through the interface in use, translated as `translated` does
    // (with the interface's error object) or dropped as atEnd drops it; a failed
    // value, which is reported by its code alone.
    template <typename Calls>
    [[gnu::cold]] int32_t reportFailure(HRESULT result, ErrorInfo** error, const Calls& calls) const;
    template <typename Calls>
    [[gnu::cold]] void dropFailure(HRESULT result, const Calls& calls) const;
    [[gnu::cold]] static int32_t reportValueFailure(HRESULT result, ErrorInfo** error);
    // A legacy move that succeeded and still refused, through its flag.
    [[gnu::cold]] static int32_t reportRefusedMove(ErrorInfo** error);
    // The failure of a call through the interface in use, with its error object.
    template <typename Calls>
    _com_error failureOf(HRESULT result, const Calls& calls) const;

    // Declared in this order so that destruction releases rowSource first.
    Microsoft::WRL::ComPtr<IRowSource2> rowSource2;
    Microsoft::WRL::ComPtr<IRowSource> rowSource;
};

// readNext, atEnd and fetchValue are what a report calls for every record and
// every value: they are defined here so that the exports make the object's call
// themselves, without a call level of the cursor's in between.

template <typename Calls>
inline int32_t RowsetCursor::readNext(ErrorInfo** error, const Calls& calls)
{
    HRESULT result;
    if (rowSource2) {
        result = calls({kRowSource2Face, L"MoveNext"}, shown::Nothing(), [&] { return rowSource2->MoveNext(); },
                       shown::Nothing());
    } else if (rowSource) {
        VARIANT_BOOL moved = VARIANT_FALSE;
        result = calls({kRowSourceFace, L"MoveNext"}, shown::Nothing(), [&] { return rowSource->MoveNext(&moved); },
                       shown::Flag(moved));
        if (SUCCEEDED(result) && !moved) return reportRefusedMove(error);
    } else {
        return DbErrFailed;
    }
    if (FAILED(result)) return reportFailure(result, error, calls);
    // The move comes first: the call that passes the last record answers 500.
    return atEnd(calls) ? DbErrEndOfRowset : DbSuccess;
}

template <typename Calls>
inline bool RowsetCursor::atEnd(const Calls& calls)
{
    VARIANT_BOOL end = VARIANT_FALSE;
    HRESULT result;
    if (rowSource2) {
        result = calls({kRowSource2Face, L"IsEOF"}, shown::Nothing(), [&] { return rowSource2->IsEOF(&end); },
                       shown::Flag(end));
    } else if (rowSource) {
        result = calls({kRowSourceFace, L"IsEOF"}, shown::Nothing(), [&] { return rowSource->IsEOF(&end); },
                       shown::Flag(end));
    } else {
        return true;
    }
    if (FAILED(result)) {
        dropFailure(result, calls);
        return true;
    }
    return end != VARIANT_FALSE;
}

template <typename Calls>
inline int32_t RowsetCursor::fetchValue(const FieldBinding* binding, VARIANT* destination, ErrorInfo** error,
                                        const Calls& calls)
{
    HRESULT result;
    if (rowSource2) {
        if (!binding) return DbErrInvalidArgument;
        result = calls({kRowSource2Face, L"GetColumnValue"}, shown::Number(binding->index),
                       [&] { return rowSource2->GetColumnValue(binding->index, destination); },
                       shown::Value(*destination));
    } else if (rowSource) {
        if (!binding) return DbErrInvalidArgument;
        result = calls({kRowSourceFace, L"GetColumnValue"}, shown::Number(binding->index),
                       [&] { return rowSource->GetColumnValue(binding->index, destination); },
                       shown::Value(*destination));
    } else {
        return DbErrFailed;
    }
    if (FAILED(result)) return reportValueFailure(result, error);
    return DbSuccess;
}
