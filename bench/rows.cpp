/*
 * Builds a table whose values are computed from the record number, and offers it either as an
 * object made directly or as a class that COM can create. Both ways join the column list, the
 * value function and the record count into a table, then add the class ID that belongs to the
 * chosen interface. The value function is called back for one value at a time and keeps no state.
 * Registering the class needs COM initialised on the calling thread.
 */
#include "bench/rows.h"

#include <objbase.h>
#include <oleauto.h>

namespace benchrows {

namespace {

const CLSID kRows2ClassId = {0x4c464094, 0x75bd, 0x45e6, {0xad, 0x68, 0x3f, 0xde, 0x07, 0x80, 0xbd, 0x2e}};
const CLSID kRowsClassId = {0x306830f6, 0x60ac, 0x4af6, {0x92, 0xb3, 0x83, 0x74, 0x55, 0x6a, 0x9d, 0x10}};
// The same two class IDs as text. They must change together, since a logon by name has to arrive
// at the ID registered below.
const wchar_t kRows2Name[] = L"{4C464094-75BD-45E6-AD68-3FDE0780BD2E}";
const wchar_t kRowsName[] = L"{306830F6-60AC-4AF6-92B3-8374556A9D10}";

// The order is that of the cases in Value, and each type must match what its case sets; Note may
// also be null.
const odokit::Column kColumnList[kColumns] = {
    {L"OrderID", VT_I4},   {L"Customer", VT_BSTR}, {L"Quantity", VT_I2},    {L"UnitPrice", VT_CY},
    {L"Discount", VT_R4},  {L"Weight", VT_R8},     {L"OrderDate", VT_DATE}, {L"Shipped", VT_BOOL},
    {L"Priority", VT_UI1}, {L"Code", VT_I4},       {L"Note", VT_BSTR},
};

const wchar_t* const kCustomers[8] = {L"Alder & Finch", L"Bj\u00f6rk Trading", L"Dunmore Hardware", L"Fennel Foods",
                                      L"Harbor Lights", L"Ibis Outfitters",    L"Kestrel Books",    L"Quill & Ink"};

HRESULT Text(VARIANT* value, const wchar_t* text)
{
    V_BSTR(value) = SysAllocString(text);
    if (!V_BSTR(value)) return odokit::Fail(E_OUTOFMEMORY, L"Bench.Rows", L"Out of memory.");
    // Set last, so a failed allocation leaves the variant's type untouched.
    V_VT(value) = VT_BSTR;
    return S_OK;
}

// Masks rather than divisions: the object's own cost is what every way of
// reading it pays alike, and the less it is the more the reader's cost shows.
HRESULT Value(LONG row, LONG column, VARIANT* value)
{
    // Rows count from 0: row 9 gives OrderID 10, customer 9 & 7 = 1 and quantity 10.
    switch (column) {
    case 0:
        V_VT(value) = VT_I4;
        V_I4(value) = row + 1;
        return S_OK;
    case 1: return Text(value, kCustomers[row & 7]);
    case 2:
        V_VT(value) = VT_I2;
        V_I2(value) = static_cast<SHORT>(1 + (row & 63));
        return S_OK;
    case 3:
        V_VT(value) = VT_CY;
        // A CY counts ten-thousandths, so prices run from 0.1 at row 0 to 102.4 at row 1023 and
        // then repeat.
        V_CY(value).int64 = ((row & 1023) + 1) * 1000LL;
        return S_OK;
    case 4:
        V_VT(value) = VT_R4;
        V_R4(value) = 0.125f * static_cast<float>(row & 3);
        return S_OK;
    case 5:
        V_VT(value) = VT_R8;
        V_R8(value) = 0.25 * ((row & 255) + 1);
        return S_OK;
    case 6:
        V_VT(value) = VT_DATE;
        // The day advances every 2048 rows and the time by three hours a row, over eight rows: row
        // 2051 gives 45292 + 1 + 0.375, nine in the morning.
        V_DATE(value) = 45292.0 + (row >> 11) + (row & 7) * 0.125;
        return S_OK;
    case 7:
        V_VT(value) = VT_BOOL;
        V_BOOL(value) = row & 1 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case 8:
        V_VT(value) = VT_UI1;
        V_UI1(value) = static_cast<BYTE>(1 + (row & 3));
        return S_OK;
    case 9:
        V_VT(value) = VT_I4;
        // Multiplied unsigned because the product passes the range of a LONG from row 271182 on,
        // and signed overflow is undefined.
        V_I4(value) = static_cast<LONG>(static_cast<ULONG>(row) * 7919u);
        return S_OK;
    default:
        // Only every sixteenth row, from row 0, has a text; the others are null and allocate
        // nothing.
        if (row & 15) {
            V_VT(value) = VT_NULL;
            return S_OK;
        }
        return Text(value, L"Checked");
    }
}

odokit::Table MakeTable(Face face, LONG records)
{
    return {kColumnList, kColumns, records, Value,
            face == Face::RowSource2 ? odokit::Offer::RowSource2 : odokit::Offer::RowSource};
}

// The kit's objects and class objects copy their class and table.
odokit::Class MakeClass(Face face, const odokit::Table& table)
{
    return {face == Face::RowSource2 ? kRows2ClassId : kRowsClassId, L"Bench.Rows", L"Benchmark rows", &table};
}

}  // namespace

const char* FaceName(Face face)
{
    return face == Face::RowSource2 ? "IRowSource2" : "IRowSource";
}

IUnknown* NewRows(Face face, LONG records)
{
    const odokit::Table table = MakeTable(face, records);
    IUnknown* rows = nullptr;
    return SUCCEEDED(odokit::CreateObject(MakeClass(face, table), IID_PPV_ARGS(&rows))) ? rows : nullptr;
}

Served::Served(Face face, LONG records) : m_face(face)
{
    const odokit::Table table = MakeTable(face, records);
    IClassFactory* factory = nullptr;
    m_result = odokit::GetClassObject(MakeClass(face, table), IID_PPV_ARGS(&factory));
    if (FAILED(m_result)) return;
    // With REGCLS_MULTIPLEUSE a local server's class also serves in-process requests from its own
    // process. COM holds its own reference, so the factory can be released whether or not this
    // succeeds.
    m_result = CoRegisterClassObject(clsid(), factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    factory->Release();
}

Served::~Served()
{
    // The cookie is still 0 if the class object or its registration failed.
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

const CLSID& Served::clsid() const
{
    return m_face == Face::RowSource2 ? kRows2ClassId : kRowsClassId;
}

const wchar_t* Served::name() const
{
    return m_face == Face::RowSource2 ? kRows2Name : kRowsName;
}

}  // namespace benchrows
