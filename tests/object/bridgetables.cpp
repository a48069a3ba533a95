// The values come without the allocator, so that a test that makes it fail
// meets it in the kit and the bridge only.
#include "tests/object/bridgetables.h"

#include <oleauto.h>

#include <cwchar>
#include <stdexcept>

#include "object/sample/orders.h"

namespace bridgetest {

namespace {

using odokit::Call;

// Rows count from 0 and the values from 1, so row 40 reads 41, which is also how the error texts
// below number records.
HRESULT Number(LONG row, VARIANT* value)
{
    V_VT(value) = VT_I4;
    V_I4(value) = row + 1;
    return S_OK;
}

// Copies exactly the given number of bytes into a BSTR, so NULs inside and odd lengths survive.
// The type is set only once the allocation has succeeded, so a failure never leaves a VT_BSTR
// without its string.
HRESULT Bytes(VARIANT* value, const void* text, UINT bytes)
{
    V_BSTR(value) = SysAllocStringByteLen(static_cast<const char*>(text), bytes);
    if (!V_BSTR(value)) return E_OUTOFMEMORY;
    V_VT(value) = VT_BSTR;
    return S_OK;
}

// Texts of every shape a BSTR has: none, with a NUL inside, outside the basic
// plane, of an odd number of bytes, and plain.
HRESULT Text(LONG row, VARIANT* value)
{
    static const wchar_t kInside[] = L"a\0b";
    static const wchar_t kFar[] = L"\u0141\u00f3d\u017a \u6771\u4eac \U0001F600";
    switch (row % 5) {
    case 0: V_VT(value) = VT_NULL; return S_OK;
    case 1: return Bytes(value, kInside, 3 * sizeof(wchar_t));
    case 2: return S_OK;  // VT_EMPTY
    case 3: return Bytes(value, kFar, sizeof kFar - sizeof(wchar_t));
    default: {
        // Row % 5 == 4 falls here, and half of those rows take the odd length: rows 4 and 14 give
        // three bytes, one and a half characters, while row 9 gives "Text 9".
        if (row % 10 == 4) return Bytes(value, "odd", 3);
        wchar_t text[32];
        const int length = std::swprintf(text, 32, L"Text %ld", static_cast<long>(row));
        return Bytes(value, text, static_cast<UINT>(length * sizeof(wchar_t)));
    }
    }
}

// The VARIANT types a value may have beyond the common ones, some of which the
// bridge's bytes do not carry.
HRESULT Odd(LONG row, VARIANT* value)
{
    switch (row % 7) {
    case 0:
        V_VT(value) = VT_DECIMAL;
        // A DECIMAL overlays the whole VARIANT, the type included, in its reserved word. Row 0
        // gives -7 and row 7 gives 1.75.
        return VarDecFromR8(row * 1.25 - 7, &V_DECIMAL(value));
    case 1:
        V_VT(value) = VT_I8;
        // Widened before the multiplication, which would overflow 32 bits already at row 1.
        V_I8(value) = static_cast<LONGLONG>(row) * 1000000000000LL;
        return S_OK;
    case 2: {
        SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 3);
        if (!numbers) return E_OUTOFMEMORY;
        for (LONG i = 0; i < 3; ++i) static_cast<LONG*>(numbers->pvData)[i] = row * 10 + i;
        V_VT(value) = VT_ARRAY | VT_I4;
        V_ARRAY(value) = numbers;
        return S_OK;
    }
    case 3: {
        // The lower bound is 1, not the usual 0, and the length varies with the row: row 3 holds
        // the bytes 3, 4, 5, row 10 two bytes, and row 24 none at all, an empty array.
        SAFEARRAY* bytes = SafeArrayCreateVectorEx(VT_UI1, 1, static_cast<ULONG>(row % 4), nullptr);
        if (!bytes) return E_OUTOFMEMORY;
        for (LONG i = 0; i < row % 4; ++i) static_cast<BYTE*>(bytes->pvData)[i] = static_cast<BYTE>(row + i);
        V_VT(value) = VT_ARRAY | VT_UI1;
        V_ARRAY(value) = bytes;
        return S_OK;
    }
    case 4:
        V_VT(value) = VT_ERROR;
        // The value by which Automation marks an optional argument left out; here it is data, and
        // the call itself succeeds.
        V_ERROR(value) = DISP_E_PARAMNOTFOUND;
        return S_OK;
    case 5:
        V_VT(value) = VT_BSTR;
        // A null BSTR stands for an empty string by convention, so this is a valid value.
        V_BSTR(value) = nullptr;
        return S_OK;
    default:
        V_VT(value) = VT_UI4;
        // Stays above the largest LONG: row 6 gives 0xFFFFFFEA, which would turn negative if
        // carried as signed.
        V_UI4(value) = 0xFFFFFFF0u - static_cast<ULONG>(row);
        return S_OK;
    }
}

const odokit::Column kFaultColumns[] = {{L"Number", VT_I4}, {L"Text", VT_BSTR}, {L"Odd", VT_VARIANT}};

// Columns 0 and 2 return before the special rows are looked at, so on rows 40, 41 and 120 only the
// text fails, throws or is huge, and their neighbours still read.
HRESULT FaultValue(LONG row, LONG column, VARIANT* value)
{
    if (column == 0) return Number(row, value);
    if (column == 2) return Odd(row, value);
    if (row == kFailingRow)
        return odokit::Fail(DISP_E_OVERFLOW, L"OdoKitTest.BlockFaults", L"The text of record 41 is too long.");
    if (row == kThrowingRow) throw std::runtime_error("the author's code failed");
    if (row == kHugeRow) {
        // 1,572,864 characters of two bytes each, 3 MB in all. SysAllocStringLen without a source
        // leaves them unset, hence the loop that fills them.
        const UINT length = 3 << 19;
        V_BSTR(value) = SysAllocStringLen(nullptr, length);
        if (!V_BSTR(value)) return E_OUTOFMEMORY;
        for (UINT i = 0; i < length; ++i) V_BSTR(value)[i] = static_cast<OLECHAR>(L'a' + i % 26);
        V_VT(value) = VT_BSTR;
        return S_OK;
    }
    return Text(row, value);
}

// Only the bookmark argument decides, not the current position. Bookmarks count from 0, so 77 is
// the record the text calls 78.
HRESULT FaultEnter(Call call, LONG, LONG argument)
{
    if (call == Call::GotoBookmark && argument == kRefusedMark)
        return odokit::Fail(E_ACCESSDENIED, L"OdoKitTest.BlockFaults", L"Record 78 is not to be sought.");
    return S_OK;
}

// Here the position is the one a move has reached: MoveNext from 9 arrives at 10 and is sent on to
// 20. Other calls that arrive at 10 stay there.
LONG FaultMoved(Call call, LONG position)
{
    return call == Call::MoveNext && position == kSkipFrom ? kSkipTo : position;
}

// True for rows 140 to 149 too, although the table has 150 records and FaultValue still gives
// values for them.
bool FaultAtEnd(LONG position)
{
    return position >= kEndsAt;
}

odokit::Table FaultTable()
{
    odokit::Table table = odokit::TableOf(kFaultColumns, kRecords, FaultValue);
    table.reportedCount = -1;
    table.enter = FaultEnter;
    table.moved = FaultMoved;
    table.atEnd = FaultAtEnd;
    table.runnable = true;
    return table;
}

const odokit::Column kNamedColumns[] = {{L"Number", VT_I4}, {L"Name", VT_BSTR}};

// Serves both tables made by NamedTable, so the name of row 40 fails in each of them.
HRESULT NamedValue(LONG row, LONG column, VARIANT* value)
{
    if (column == 0) return Number(row, value);
    if (row == kFailingRow)
        return odokit::Fail(E_FAIL, L"OdoKitTest.BlockStuck", L"The name of record 41 cannot be read.");
    wchar_t name[32];
    const int length = std::swprintf(name, 32, L"Name %ld", static_cast<long>(row));
    return Bytes(value, name, static_cast<UINT>(length * sizeof(wchar_t)));
}

// Unlike in FaultMoved, the position is the one before the move: row 100 can be reached and read,
// and only leaving it by MoveNext fails.
HRESULT StuckEnter(Call call, LONG position, LONG)
{
    if (call == Call::MoveNext && position == kStuckAt)
        return odokit::Fail(E_FAIL, L"OdoKitTest.BlockStuck", L"The records after 101 are locked.");
    return S_OK;
}

HRESULT UncountedEnter(Call call, LONG, LONG)
{
    if (call == Call::GetRecordCount)
        return odokit::Fail(E_ACCESSDENIED, L"OdoKitTest.BlockCounts", L"The records are not to be counted.");
    return S_OK;
}

// The two tables differ only in the interfaces offered and in the hook that refuses a call.
odokit::Table NamedTable(odokit::Offer offer, HRESULT (*enter)(Call, LONG, LONG))
{
    odokit::Table table = odokit::TableOf(kNamedColumns, kRecords, NamedValue, offer);
    table.enter = enter;
    return table;
}

const odokit::Column kSlowColumns[] = {{L"Process", VT_I4}, {L"Number", VT_I4}, {L"Slow", VT_I4}};

HRESULT SlowValue(LONG row, LONG column, VARIANT* value)
{
    if (column == 0) {
        V_VT(value) = VT_I4;
        // Tells a client which process serves it, and with that the name of the event below.
        V_I4(value) = static_cast<LONG>(GetCurrentProcessId());
        return S_OK;
    }
    if (column == 2 && row == kSlowRow) {
        wchar_t name[48];
        std::swprintf(name, 48, L"OdoKitTest.Slow.%lu", GetCurrentProcessId());
        // Opens the event if a test has already created it under this name. The handle is closed
        // right after signalling, so a test has to hold its own for the signal to last.
        const HANDLE reading = CreateEventW(nullptr, TRUE, FALSE, name);
        if (reading) {
            SetEvent(reading);
            CloseHandle(reading);
        }
        // Sleeps whether or not the event could be had, then falls through to the ordinary number,
        // 151.
        Sleep(30000);
    }
    return Number(row, value);
}

const odokit::Table kFaultTable = FaultTable();
const odokit::Table kStuckTable = NamedTable(odokit::Offer::RowSource, StuckEnter);
const odokit::Table kUncountedTable = NamedTable(odokit::Offer::RowSource2, UncountedEnter);
// Twice kSlowRow makes 300 records, so the slow one lies in the middle with records on both sides.
const odokit::Table kSlowTable = odokit::TableOf(kSlowColumns, 2 * kSlowRow, SlowValue, odokit::Offer::RowSource2);

constexpr odokit::Reads kBlocks = odokit::Reads::InBlocks;

}  // namespace

// The order must follow Which, whose values index this array. An entry missing at the end would
// still compile and leave a zeroed class. The entries keep the addresses of the tables, which
// therefore have to live as long as the program.
const odokit::Class kClasses[kClassCount] = {
    {{0x165750b2, 0x98cf, 0x4802, {0xb0, 0x68, 0xbe, 0xf0, 0x35, 0x6c, 0xef, 0x6b}}, L"OdoKitTest.BlockOrders",
     L"Kit test, orders read in blocks", &odosample::kOrdersTable, 1, L"Both", kBlocks},
    {{0xd68a0c7e, 0x241d, 0x43d5, {0xb1, 0xbf, 0xde, 0xe7, 0x45, 0x83, 0x24, 0x0a}}, L"OdoKitTest.BlockLegacy",
     L"Kit test, legacy orders read in blocks", &odosample::kLegacyOrdersTable, 1, L"Both", kBlocks},
    {{0xfcfd838c, 0xfa2d, 0x40d1, {0xb0, 0xa2, 0xc7, 0x22, 0x77, 0x91, 0xaa, 0xc5}}, L"OdoKitTest.BlockFaults",
     L"Kit test, faults read in blocks", &kFaultTable, 1, L"Both", kBlocks},
    {{0x7dd218b5, 0xe559, 0x4f92, {0xa2, 0x6e, 0x47, 0xf5, 0xb9, 0x1a, 0x41, 0xae}}, L"OdoKitTest.BlockStuck",
     L"Kit test, a stuck move read in blocks", &kStuckTable, 1, L"Both", kBlocks},
    {{0x47ee0da6, 0xaf43, 0x40b3, {0xa6, 0xd0, 0x68, 0x41, 0x19, 0x91, 0xf3, 0x3b}}, L"OdoKitTest.BlockCounts",
     L"Kit test, a refused count read in blocks", &kUncountedTable, 1, L"Both", kBlocks},
    {{0xca385bcd, 0xe9d6, 0x47e0, {0xb3, 0x59, 0x9c, 0x83, 0x43, 0xdf, 0x31, 0x93}}, L"OdoKitTest.BlockSlow",
     L"Kit test, a slow record read in blocks", &kSlowTable, 1, L"Both", kBlocks},
};

}  // namespace bridgetest
