// odoquery_objects.dll: small data objects made with the kit, each breaking the
// contract in one way (and one empty, clean one), for the checker's tests and
// for odoquery's explanations of a failed logon, and the sample's orders with
// ThreadingModel "Free", which a host thread of a single-threaded apartment
// reaches through a proxy. A test server of its own, registered by its own
// fixture, with its own CLSIDs.
#include <windows.h>
#include <oleauto.h>

#include "object/odokit/odokit.h"
#include "object/sample/orders.h"

namespace {

// Three records of (Id, Name, Amount); the classes below change one thing each.
HRESULT PlainValue(LONG row, LONG column, VARIANT* value)
{
    if (column == 0) {
        V_VT(value) = VT_I4;
        V_I4(value) = row + 1;
        return S_OK;
    }
    if (column == 1) {
        static const wchar_t* const kNames[] = {L"first", L"second", L"third"};
        V_BSTR(value) = SysAllocString(kNames[row % 3]);
        if (!V_BSTR(value)) return E_OUTOFMEMORY;
        V_VT(value) = VT_BSTR;
        return S_OK;
    }
    V_VT(value) = VT_CY;
    V_CY(value).int64 = (row + 1) * 12500;
    return S_OK;
}

const odokit::Column kPlain[] = {{L"Id", VT_I4}, {L"Name", VT_BSTR}, {L"Amount", VT_CY}};

odokit::Table Plain()
{
    return odokit::Table{kPlain, 3, 3, PlainValue};
}

// GetRecordCount answers one more than the walk meets.
const odokit::Table kCountMismatch = [] {
    odokit::Table table = Plain();
    table.reportedCount = 4;
    return table;
}();

// MoveNext fails once the object stands past its last record.
HRESULT FailPastTheEnd(odokit::Call call, LONG position, LONG)
{
    if (call == odokit::Call::MoveNext && position >= 3)
        return odokit::Fail(E_FAIL, L"OdoQueryTest.EndMisbehaves", L"There is no record after the last one.");
    return S_OK;
}
const odokit::Table kEndMisbehaves = [] {
    odokit::Table table = Plain();
    table.enter = FailPastTheEnd;
    return table;
}();

// GotoBookmark lands one record after the bookmarked one.
LONG OneTooFar(odokit::Call call, LONG position)
{
    return call == odokit::Call::GotoBookmark && position + 1 < 3 ? position + 1 : position;
}
const odokit::Table kBookmarkDrift = [] {
    odokit::Table table = Plain();
    table.moved = OneTooFar;
    return table;
}();

// A 64-bit column, which has no value type.
const odokit::Column kWithBig[] = {{L"Id", VT_I4}, {L"Serial", VT_I8}, {L"Name", VT_BSTR}};
HRESULT WithBigValue(LONG row, LONG column, VARIANT* value)
{
    if (column != 1) return PlainValue(row, column == 2 ? 1 : 0, value);
    V_VT(value) = VT_I8;
    V_I8(value) = 9000000000LL + row;
    return S_OK;
}
const odokit::Table kUnmappedColumn = {kWithBig, 3, 3, WithBigValue};

// An empty name, and two names alike but for case.
const odokit::Column kBadNames[] = {{L"", VT_I4}, {L"Name", VT_BSTR}, {L"NAME", VT_BSTR}};
HRESULT BadNamesValue(LONG row, LONG column, VARIANT* value)
{
    return PlainValue(row, column == 0 ? 0 : 1, value);
}
const odokit::Table kBadNamesTable = {kBadNames, 3, 3, BadNamesValue};

// Amount is declared VT_CY, but the second record gives a double.
HRESULT WrongTypeValue(LONG row, LONG column, VARIANT* value)
{
    if (column == 2 && row == 1) {
        V_VT(value) = VT_R8;
        V_R8(value) = 2.5;
        return S_OK;
    }
    return PlainValue(row, column, value);
}
const odokit::Table kWrongValueType = {kPlain, 3, 3, WrongTypeValue};

// The move to the third record fails, with an error object.
HRESULT FailOnSecondMove(odokit::Call call, LONG position, LONG)
{
    if (call == odokit::Call::MoveNext && position == 1)
        return odokit::Fail(E_FAIL, L"OdoQueryTest.FailingCall", L"The third record cannot be read.");
    return S_OK;
}
const odokit::Table kFailingCall = [] {
    odokit::Table table = Plain();
    table.enter = FailOnSecondMove;
    return table;
}();

const odokit::Table kEmpty = {kPlain, 3, 0, PlainValue};

// Enough records for the check's counts to be written in groups, and for its
// walk to show progress on a console.
const odokit::Table kMillion = {kPlain, 3, 1000000, PlainValue};

// The second record's Amount cannot be given, with an error object.
HRESULT FailingValue(LONG row, LONG column, VARIANT* value)
{
    if (row == 1 && column == 2)
        return odokit::Fail(E_FAIL, L"OdoQueryTest.FailingValue", L"The amount of the second record is locked.");
    return PlainValue(row, column, value);
}
const odokit::Table kFailingValue = {kPlain, 3, 3, FailingValue};

// Objects that offer neither rowset interface, only the kit's ISupportErrorInfo.
class NoRowsetHooks : public odokit::Hooks {
public:
    HRESULT enter(const odokit::Entered& call) override
    {
        return call.call == odokit::Call::QueryRowSource2 || call.call == odokit::Call::QueryRowSource ? E_NOINTERFACE
                                                                                                         : S_OK;
    }
};
NoRowsetHooks gNoRowsetHooks;
const odokit::Table kNoRowset = [] {
    odokit::Table table = Plain();
    table.hooks = &gNoRowsetHooks;
    return table;
}();

// A class object that makes no object: a server that wants a licence.
class UnlicensedHooks : public odokit::Hooks {
public:
    HRESULT create(const odokit::Class&, REFIID, void** object) override
    {
        *object = nullptr;
        return odokit::Fail(CLASS_E_NOTLICENSED, L"OdoQueryTest.Unlicensed", L"This machine has no licence.");
    }
};
UnlicensedHooks gUnlicensedHooks;
const odokit::Table kUnlicensed = [] {
    odokit::Table table = Plain();
    table.hooks = &gUnlicensedHooks;
    return table;
}();

const odokit::Class kClasses[] = {
    {{0x9e330f18, 0x8f1e, 0x47ab, {0xbe, 0x79, 0x53, 0xc9, 0xf3, 0xa7, 0x36, 0x70}}, L"OdoQueryTest.CountMismatch",
     L"odoquery test: count mismatch", &kCountMismatch},
    {{0x92bab567, 0x7586, 0x4361, {0x98, 0x6a, 0x17, 0x11, 0x83, 0x49, 0x98, 0x26}}, L"OdoQueryTest.EndMisbehaves",
     L"odoquery test: end of rowset", &kEndMisbehaves},
    {{0x7add98d1, 0xadc6, 0x4c3b, {0xb1, 0x17, 0x26, 0x95, 0xed, 0xeb, 0xa1, 0x49}}, L"OdoQueryTest.BookmarkDrift",
     L"odoquery test: bookmark drift", &kBookmarkDrift},
    {{0xd0f94ade, 0x1412, 0x4fdb, {0xbe, 0x5e, 0xbe, 0x3f, 0xc7, 0x4b, 0x72, 0xd2}}, L"OdoQueryTest.UnmappedColumn",
     L"odoquery test: unmapped column", &kUnmappedColumn},
    {{0x963726e8, 0x7572, 0x4954, {0x8f, 0xde, 0xcd, 0x9c, 0x9d, 0x82, 0x3b, 0xac}}, L"OdoQueryTest.BadNames",
     L"odoquery test: bad names", &kBadNamesTable},
    {{0x8b5e0981, 0x4a40, 0x4bcf, {0xbb, 0xd1, 0x3b, 0x7a, 0xa1, 0xb1, 0x0d, 0xe1}}, L"OdoQueryTest.WrongValueType",
     L"odoquery test: wrong value type", &kWrongValueType},
    {{0x28d92ae3, 0xe329, 0x48a0, {0xa8, 0x43, 0xce, 0x29, 0x0f, 0xdd, 0x09, 0xc4}}, L"OdoQueryTest.FailingCall",
     L"odoquery test: failing call", &kFailingCall},
    {{0xca6220a8, 0x8c0d, 0x470e, {0x8e, 0xa0, 0x7b, 0x15, 0xfd, 0xdc, 0xda, 0x40}}, L"OdoQueryTest.Empty",
     L"odoquery test: empty", &kEmpty},
    {{0x52973c9d, 0x7379, 0x4a60, {0xb9, 0x36, 0x95, 0x2a, 0xc9, 0x01, 0xf2, 0xb7}}, L"OdoQueryTest.Million",
     L"odoquery test: a million records", &kMillion},
    {{0x9ea22075, 0xe82b, 0x4a9c, {0xa3, 0x7c, 0x6b, 0x5f, 0x96, 0xa4, 0xf8, 0x8b}}, L"OdoQueryTest.FailingValue",
     L"odoquery test: failing value", &kFailingValue},
    {{0x1d7f1c70, 0x2c77, 0x4382, {0xb6, 0x1f, 0x99, 0x82, 0xa5, 0x12, 0xd5, 0x2a}}, L"OdoQueryTest.NoRowset",
     L"odoquery test: no rowset interface", &kNoRowset},
    {{0x7364bd75, 0x06af, 0x43cf, {0x8c, 0xaf, 0x76, 0x81, 0x78, 0x3d, 0x7c, 0x86}}, L"OdoQueryTest.Unlicensed",
     L"odoquery test: unlicensed", &kUnlicensed},
    {{0x18677cdb, 0x7d1a, 0x48e1, {0x83, 0x55, 0x54, 0x51, 0x0c, 0x39, 0x4b, 0x25}}, L"OdoQueryTest.FreeOrders",
     L"odoquery test: the sample's orders, free-threaded", &odosample::kOrdersTable, 1, L"Free"},
};

}  // namespace

ODOKIT_SERVER(kClasses)
