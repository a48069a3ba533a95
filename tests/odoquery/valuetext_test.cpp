// Value text that does not depend on the user's locale: one row per VARIANT form.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include "host/odoquery/valuetext.h"

namespace {

using odoquery::Cell;
using odoquery::CellKind;
using odoquery::ValueCell;

struct Owned {
    VARIANT value;
    Owned() { VariantInit(&value); }
    ~Owned() { VariantClear(&value); }
};

TEST(ValueText, EveryFormHasOneStableText)
{
    struct Row {
        const char* what;
        void (*make)(VARIANT*);
        CellKind kind;
        const wchar_t* text;
    } rows[] = {
        {"empty", [](VARIANT*) {}, CellKind::Empty, L""},
        {"null", [](VARIANT* v) { V_VT(v) = VT_NULL; }, CellKind::Null, L"NULL"},
        {"i2", [](VARIANT* v) { V_VT(v) = VT_I2; V_I2(v) = -32768; }, CellKind::Number, L"-32768"},
        {"i4", [](VARIANT* v) { V_VT(v) = VT_I4; V_I4(v) = 2147483647; }, CellKind::Number, L"2147483647"},
        {"ui1", [](VARIANT* v) { V_VT(v) = VT_UI1; V_UI1(v) = 255; }, CellKind::Number, L"255"},
        {"i8", [](VARIANT* v) { V_VT(v) = VT_I8; V_I8(v) = -9000000000LL; }, CellKind::Number, L"-9000000000"},
        {"r8 short", [](VARIANT* v) { V_VT(v) = VT_R8; V_R8(v) = 0.1; }, CellKind::Number, L"0.1"},
        {"r8 integral", [](VARIANT* v) { V_VT(v) = VT_R8; V_R8(v) = 30; }, CellKind::Number, L"30"},
        {"r8 large", [](VARIANT* v) { V_VT(v) = VT_R8; V_R8(v) = 1e300; }, CellKind::Number, L"1e+300"},
        {"r8 small", [](VARIANT* v) { V_VT(v) = VT_R8; V_R8(v) = -2.5e-9; }, CellKind::Number, L"-2.5e-09"},
        {"r8 full", [](VARIANT* v) { V_VT(v) = VT_R8; V_R8(v) = 1.0 / 3; }, CellKind::Number, L"0.3333333333333333"},
        {"r4 as float", [](VARIANT* v) { V_VT(v) = VT_R4; V_R4(v) = 0.1f; }, CellKind::Number, L"0.1"},
        {"nan", [](VARIANT* v) { V_VT(v) = VT_R8; V_R8(v) = std::numeric_limits<double>::quiet_NaN(); },
         CellKind::Text, L"NaN"},
        {"currency", [](VARIANT* v) { V_VT(v) = VT_CY; V_CY(v).int64 = 1290000; }, CellKind::Number, L"129"},
        {"currency cents", [](VARIANT* v) { V_VT(v) = VT_CY; V_CY(v).int64 = -12345; }, CellKind::Number,
         L"-1.2345"},
        {"currency min", [](VARIANT* v) { V_VT(v) = VT_CY; V_CY(v).int64 = INT64_MIN; }, CellKind::Number,
         L"-922337203685477.5808"},
        {"date", [](VARIANT* v) { V_VT(v) = VT_DATE; V_DATE(v) = 45355.375; }, CellKind::Text,
         L"2024-03-04T09:00:00"},
        // Before 1601, where the locale's date functions refuse.
        {"old date", [](VARIANT* v) { V_VT(v) = VT_DATE; V_DATE(v) = -100000.5; }, CellKind::Text,
         L"1626-03-16T12:00:00"},
        {"bool", [](VARIANT* v) { V_VT(v) = VT_BOOL; V_BOOL(v) = VARIANT_TRUE; }, CellKind::Boolean, L"true"},
        {"text", [](VARIANT* v) { V_VT(v) = VT_BSTR; V_BSTR(v) = SysAllocString(L"Caf\u00e9, \"x\""); },
         CellKind::Text, L"Caf\u00e9, \"x\""},
        {"null text", [](VARIANT* v) { V_VT(v) = VT_BSTR; V_BSTR(v) = nullptr; }, CellKind::Text, L""},
        {"bytes",
         [](VARIANT* v) {
             SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 3);
             static_cast<BYTE*>(a->pvData)[0] = 0x0a;
             static_cast<BYTE*>(a->pvData)[1] = 0xff;
             static_cast<BYTE*>(a->pvData)[2] = 0x00;
             V_VT(v) = VT_ARRAY | VT_UI1;
             V_ARRAY(v) = a;
         },
         CellKind::Text, L"0aff00"},
        {"decimal",
         [](VARIANT* v) {
             CY cy;
             cy.int64 = 12345;
             DECIMAL d;
             VarDecFromCy(cy, &d);
             V_DECIMAL(v) = d;
             V_VT(v) = VT_DECIMAL;
         },
         CellKind::Number, L"1.2345"},
        {"error", [](VARIANT* v) { V_VT(v) = VT_ERROR; V_ERROR(v) = DISP_E_PARAMNOTFOUND; }, CellKind::Other,
         L"(error 0x80020004)"},
        {"unknown", [](VARIANT* v) { V_VT(v) = VT_UNKNOWN; V_UNKNOWN(v) = nullptr; }, CellKind::Other,
         L"(null object)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Owned owned;
        row.make(&owned.value);
        const Cell cell = ValueCell(owned.value);
        EXPECT_EQ(static_cast<int>(row.kind), static_cast<int>(cell.kind));
        EXPECT_EQ(std::wstring(row.text), cell.text);
    }
}

TEST(ValueText, ReferencesAreReadThrough)
{
    LONG target = 42;
    VARIANT reference;
    VariantInit(&reference);
    V_VT(&reference) = VT_BYREF | VT_I4;
    V_I4REF(&reference) = &target;
    const Cell cell = ValueCell(reference);
    EXPECT_EQ(static_cast<int>(CellKind::Number), static_cast<int>(cell.kind));
    EXPECT_EQ(L"42", cell.text);
}

}  // namespace
