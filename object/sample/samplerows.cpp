/*
 * Computes a product list on demand: Value derives each cell from its record and column numbers,
 * so no rows are stored. Products joins that function to the column list in a kit table.
 * NewSampleRows makes one object from the table, and SampleRowsRegistration registers a class
 * object made from it with COM.
 */
#include "object/sample/samplerows.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdio>

#include "object/kit/odokit.h"

namespace samples {

const CLSID CLSID_SampleRows = {0x5b0e2f6a, 0x7c1d, 0x4e8b, {0x9a, 0x3f, 0x2d, 0x6c, 0x8e, 0x1b, 0x4a, 0x70}};
const wchar_t kSampleRowsClassId[] = L"{5B0E2F6A-7C1D-4E8B-9A3F-2D6C8E1B4A70}";

namespace {

// The supplier column has no value type of the host's: the field list leaves it
// out, while field numbers still count it.
const odokit::Column kColumns[] = {
    {L"ProductID", VT_I4},     {L"Name", VT_BSTR},      {L"Price", VT_CY},   {L"Released", VT_DATE},
    {L"Supplier", VT_UNKNOWN}, {L"InStock", VT_BOOL},   {L"Weight", VT_R8},
};

const wchar_t* const kNames[] = {L"Anchor bolt", L"Brass hinge", L"Copper wire", L"Drill bit",
                                 L"Eye screw",   L"Flat washer", L"Gear wheel",  L"Hex nut"};

// Column numbers are positions in kColumns, so a change of order there must be matched in this
// switch.
HRESULT Value(LONG r, LONG column, VARIANT* value)
{
    switch (column) {
    case 0:
        V_VT(value) = VT_I4;
        V_I4(value) = 1000 + r;
        break;
    case 1: {
        wchar_t text[64];
        // The eight names repeat with a round number: record 7 is "Hex nut", record 8 "Anchor bolt
        // #1", record 17 "Brass hinge #2".
        if (r < 8)
            swprintf(text, 64, L"%ls", kNames[r]);
        else
            swprintf(text, 64, L"%ls #%ld", kNames[r % 8], static_cast<long>(r / 8));
        // The type is set only after the allocation has succeeded, so a failure never leaves a
        // VT_BSTR without its string.
        V_BSTR(value) = SysAllocString(text);
        if (!V_BSTR(value)) return odokit::Fail(E_OUTOFMEMORY, L"Samples.Products", L"Out of memory.");
        V_VT(value) = VT_BSTR;
        break;
    }
    case 2:
        V_VT(value) = VT_CY;
        V_CY(value).int64 = (r % 97 + 1) * 2500 + 9900;  // 1.24 to 25.24
        break;
    case 3:
        V_VT(value) = VT_DATE;
        V_DATE(value) = 45292.0 + r;  // 1 January 2024 on
        break;
    case 4:
        break;  // VT_EMPTY
    case 5:
        V_VT(value) = VT_BOOL;
        V_BOOL(value) = r % 3 != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    default:
        V_VT(value) = VT_R8;
        V_R8(value) = 0.25 * (r % 40 + 1);
        break;
    }
    return S_OK;
}

// The kit's objects and class objects copy their class and table.
odokit::Table Products(LONG records)
{
    // The 7 must equal the number of entries in kColumns.
    return {kColumns, 7, records, Value, odokit::Offer::RowSource2};
}

}  // namespace

IRowSource2* NewSampleRows(LONG records)
{
    const odokit::Table table = Products(records);
    const odokit::Class products = {CLSID_SampleRows, L"Samples.Products", L"Sample products", &table};
    IRowSource2* rows = nullptr;
    return SUCCEEDED(odokit::CreateObject(products, IID_PPV_ARGS(&rows))) ? rows : nullptr;
}

SampleRowsRegistration::SampleRowsRegistration(LONG records)
{
    const odokit::Table table = Products(records);
    const odokit::Class products = {CLSID_SampleRows, L"Samples.Products", L"Sample products", &table};
    IClassFactory* factory = nullptr;
    m_result = odokit::GetClassObject(products, IID_PPV_ARGS(&factory));
    if (FAILED(m_result)) return;
    // With REGCLS_MULTIPLEUSE a local-server registration also answers requests from inside the
    // process. COM holds its own reference to the factory, so ours is released whatever the
    // result.
    m_result = CoRegisterClassObject(CLSID_SampleRows, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    factory->Release();
}

SampleRowsRegistration::~SampleRowsRegistration()
{
    // The cookie is still 0 when no class object could be made. Revoking belongs in the apartment
    // that registered.
    if (m_cookie) CoRevokeClassObject(m_cookie);
}

}  // namespace samples
