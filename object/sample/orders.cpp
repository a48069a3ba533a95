// The sample's data: sixteen orders written out, and a million made on the fly.
#include "object/sample/orders.h"

#include <oleauto.h>

#include "object/sample/odosample.h"

namespace odosample {

namespace {

// Named as the source when a value cannot be made. The legacy tables share the value functions
// below, so their errors carry these names too.
const wchar_t kOrdersSource[] = L"OdoSample.Orders";
const wchar_t kBigSource[] = L"OdoSample.BigOrders";

// The type is set only once the string exists, so a failed allocation leaves the VARIANT's type as
// it came. Whatever the VARIANT held before is overwritten, not cleared.
HRESULT SetText(VARIANT* value, const wchar_t* text, const wchar_t* source)
{
    V_BSTR(value) = SysAllocString(text);
    if (!V_BSTR(value)) return odokit::Fail(E_OUTOFMEMORY, source, L"Out of memory for a text value.");
    V_VT(value) = VT_BSTR;
    return S_OK;
}

// A four-byte code, as VT_ARRAY | VT_UI1.
HRESULT SetCode(VARIANT* value, ULONG code, const wchar_t* source)
{
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    if (!bytes) return odokit::Fail(E_OUTOFMEMORY, source, L"Out of memory for a byte array.");
    // The array was created just above and nobody else holds it yet, so its data is written
    // directly, without locking.
    BYTE* data = static_cast<BYTE*>(bytes->pvData);
    // Highest byte first, whatever the machine's byte order: 0x4F442711 is stored as 4F 44 27 11.
    data[0] = static_cast<BYTE>(code >> 24);
    data[1] = static_cast<BYTE>(code >> 16);
    data[2] = static_cast<BYTE>(code >> 8);
    data[3] = static_cast<BYTE>(code);
    V_VT(value) = VT_ARRAY | VT_UI1;
    V_ARRAY(value) = bytes;
    return S_OK;
}

// The amount is already in currency's own scale: 45000 is 4.50.
void SetCurrency(VARIANT* value, LONGLONG tenThousandths)
{
    V_VT(value) = VT_CY;
    V_CY(value).int64 = tenThousandths;
}

// An entry's position is the column number that OrderValue switches on, so the two must change
// together, along with the count of 12 in the tables at the end.
const odokit::Column kOrderColumns[] = {
    {L"OrderID", VT_I4},        {L"Customer", VT_BSTR}, {L"Quantity", VT_I2},  {L"UnitPrice", VT_CY},
    {L"Discount", VT_R4},       {L"Weight", VT_R8},     {L"OrderDate", VT_DATE}, {L"Shipped", VT_BOOL},
    {L"Priority", VT_UI1},      {L"Barcode", VT_ARRAY | VT_UI1}, {L"Total", VT_DECIMAL}, {L"Note", VT_BSTR},
};

// A note that is VT_NULL rather than VT_EMPTY (a null pointer).
const wchar_t kNullNote[] = L"";

struct Order {
    LONG id;
    const wchar_t* customer;
    SHORT quantity;
    LONGLONG unitPrice;  // currency, in ten-thousandths
    float discount;      // below 0: none, VT_NULL
    double weight;       // kilograms
    DATE ordered;        // 45352 is 1 March 2024
    bool shipped;
    BYTE priority;
    bool coded;          // without a barcode: VT_NULL
    // Three cases: a null pointer leaves the value unset, kNullNote gives VT_NULL, and other text,
    // even an empty one, gives a string.
    const wchar_t* note;
};

// Fractions of a day, discounts and weights are binary fractions, so that every
// value has one exact text.
const Order kOrders[] = {
    {10001, L"Alder & Finch", 12, 45000, -1, 2.5, 45355.375, true, 1, true, nullptr},
    {10002, L"Bj\u00f6rk Trading", 3, 1290000, 0.125f, 12.25, 45355.625, true, 2, true, L"Leave at the side door"},
    {10003, L"Caf\u00e9 Lumi\u00e8re", 40, 3500, -1, 0.75, 45356.4375, true, 1, false, nullptr},
    {10004, L"Dunmore Hardware", 1, 14999900, 0.25f, 38.5, 45357.5, false, 3, true, nullptr},
    {10005, L"\u0141\u00f3d\u017a Textiles", 25, 129900, -1, 6.125, 45358.25, true, 1, true,
     L"Fragile \u2014 handle with care"},
    {10006, L"Fennel Foods", 8, 72500, 0.0625f, 3.0, 45358.75, false, 2, false, nullptr},
    {10007, L"Gruber S\u00f6hne", 150, 1000, -1, 1.5, 45359.375, true, 1, true, nullptr},
    {10008, L"\u6771\u4eac\u66f8\u5e97", 6, 234000, 0.5f, 4.75, 45360.5, false, 2, true, kNullNote},
    {10009, L"Harbor Lights", 2, 3100000, -1, 15.0, 45361.625, true, 3, true, nullptr},
    {10010, L"Ibis Outfitters", 18, 199500, 0.125f, 9.25, 45362.4375, true, 1, false, nullptr},
    {10011, L"Jensen & Hald", 5, 640000, -1, 2.25, 45363.25, false, 2, true, L"Call before delivery"},
    {10012, L"Kestrel Books", 60, 28000, 0.375f, 18.0, 45364.5, true, 1, true, nullptr},
    {10013, L"\u00d1and\u00fa Imports", 9, 451000, -1, 7.5, 45365.75, false, 3, false, nullptr},
    {10014, L"Oakridge Farm", 100, 9900, 0.25f, 30.0, 45366.375, true, 1, true, nullptr},
    {10015, L"Pryce Electrical", -2, 2495000, -1, 11.125, 45366.625, false, 2, true, L"Returned: damaged in transit"},
    {10016, L"Quill & Ink", 30, 31500, -1, 1.875, 45367.5, true, 1, true, L""},
};
// BigValue also wraps its row by kOrderCount to pick a customer, so a shorter array would be read
// past its end.
static_assert(sizeof kOrders / sizeof kOrders[0] == kOrderCount, "the header names the number of orders");

// Fills one cell of the written-out orders. Row and column count from 0 and the row is not checked
// here, so it must lie in 0 to 15. An order without a note returns S_OK with the value untouched,
// which reads as VT_EMPTY only if the caller passed it in empty.
HRESULT OrderValue(LONG row, LONG column, VARIANT* value)
{
    const Order& order = kOrders[row];
    switch (column) {
    case 0:
        V_VT(value) = VT_I4;
        V_I4(value) = order.id;
        return S_OK;
    case 1:
        return SetText(value, order.customer, kOrdersSource);
    case 2:
        V_VT(value) = VT_I2;
        V_I2(value) = order.quantity;
        return S_OK;
    case 3:
        SetCurrency(value, order.unitPrice);
        return S_OK;
    case 4:
        if (order.discount < 0) {
            V_VT(value) = VT_NULL;
        } else {
            V_VT(value) = VT_R4;
            V_R4(value) = order.discount;
        }
        return S_OK;
    case 5:
        V_VT(value) = VT_R8;
        V_R8(value) = order.weight;
        return S_OK;
    case 6:
        V_VT(value) = VT_DATE;
        V_DATE(value) = order.ordered;
        return S_OK;
    case 7:
        V_VT(value) = VT_BOOL;
        V_BOOL(value) = order.shipped ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case 8:
        V_VT(value) = VT_UI1;
        V_UI1(value) = order.priority;
        return S_OK;
    case 9:
        if (!order.coded) {
            V_VT(value) = VT_NULL;
            return S_OK;
        }
        // The id fills the low two bytes: 10001 is 0x2711, giving 0x4F442711. An id above 65535
        // would run into the fixed upper half.
        return SetCode(value, 0x4F440000u | static_cast<ULONG>(order.id), kOrdersSource);
    case 10: {
        // The DECIMAL overlays the VARIANT's type field: the type is set last.
        CY total;
        // A scaled price times a plain count keeps the currency scale: 45000 * 12 = 540000, which
        // is 54.00. The returned order's quantity of -2 makes its total negative.
        total.int64 = order.unitPrice * order.quantity;
        DECIMAL exact;
        const HRESULT made = VarDecFromCy(total, &exact);
        if (FAILED(made)) return made;
        V_DECIMAL(value) = exact;
        V_VT(value) = VT_DECIMAL;
        return S_OK;
    }
    default:
        // Compares addresses, not text: order 10008 gives VT_NULL, while order 10016, whose note
        // is also empty, gives an empty string.
        if (order.note == kNullNote) {
            V_VT(value) = VT_NULL;
            return S_OK;
        }
        return order.note ? SetText(value, order.note, kOrdersSource) : S_OK;
    }
}

// There is no Total here, so Note is column 10, not 11, and falls to the default case of BigValue.
const odokit::Column kBigColumns[] = {
    {L"OrderID", VT_I4},   {L"Customer", VT_BSTR},  {L"Quantity", VT_I2},      {L"UnitPrice", VT_CY},
    {L"Discount", VT_R4},  {L"Weight", VT_R8},      {L"OrderDate", VT_DATE},   {L"Shipped", VT_BOOL},
    {L"Priority", VT_UI1}, {L"Barcode", VT_ARRAY | VT_UI1}, {L"Note", VT_BSTR},
};

// Each value depends on the row and column alone, so rows can be read in any order, and again,
// with the same result.
HRESULT BigValue(LONG row, LONG column, VARIANT* value)
{
    switch (column) {
    case 0:
        V_VT(value) = VT_I4;
        V_I4(value) = row + 1;
        return S_OK;
    case 1:
        return SetText(value, kOrders[row % kOrderCount].customer, kBigSource);
    case 2:
        V_VT(value) = VT_I2;
        V_I2(value) = static_cast<SHORT>(1 + row % 50);
        return S_OK;
    case 3:
        SetCurrency(value, (row % 997 + 1) * 1000LL);
        return S_OK;
    case 4:
        // This test comes first: row 5 is VT_NULL, while row 4 has a real discount of 0 and row 7
        // has 0.375.
        if (row % 5 == 0) {
            V_VT(value) = VT_NULL;
        } else {
            V_VT(value) = VT_R4;
            V_R4(value) = 0.125f * static_cast<float>(row % 4);
        }
        return S_OK;
    case 5:
        V_VT(value) = VT_R8;
        V_R8(value) = 0.25 * (row % 200 + 1);
        return S_OK;
    case 6:
        V_VT(value) = VT_DATE;
        // The integer division gives 2000 rows to each day, and the last term steps through
        // eighths of a day. Row 2003 is 45292 + 1 + 0.375 = 45293.375; times therefore do not rise
        // steadily within a day.
        V_DATE(value) = 45292.0 + row / 2000 + (row % 8) * 0.125;
        return S_OK;
    case 7:
        V_VT(value) = VT_BOOL;
        V_BOOL(value) = row % 3 != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case 8:
        V_VT(value) = VT_UI1;
        V_UI1(value) = static_cast<BYTE>(1 + row % 3);
        return S_OK;
    case 9:
        return SetCode(value, static_cast<ULONG>(row) + 1, kBigSource);
    default:
        // Rows 0, 100, 200 and so on have a note; the others leave the value as it was passed in.
        return row % 100 == 0 ? SetText(value, L"Checked", kBigSource) : S_OK;
    }
}

}  // namespace

// The column count is written by hand and must match the array. Each legacy table differs from its
// partner only in the interface it offers.
const odokit::Table kOrdersTable = {kOrderColumns, 12, kOrderCount, OrderValue, odokit::Offer::RowSource2};
const odokit::Table kLegacyOrdersTable = {kOrderColumns, 12, kOrderCount, OrderValue, odokit::Offer::RowSource};
const odokit::Table kBigOrdersTable = {kBigColumns, 11, kBigOrderCount, BigValue, odokit::Offer::RowSource2};
const odokit::Table kBigLegacyOrdersTable = {kBigColumns, 11, kBigOrderCount, BigValue, odokit::Offer::RowSource};

}  // namespace odosample
