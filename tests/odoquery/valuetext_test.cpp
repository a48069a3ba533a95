// odoquery's value texts and names are the driver trace's own (tests/tracetext
// holds their forms, one row per VARIANT form): here, what odoquery's strings add
// to them, a text of any length whole and its kind.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "host/odoquery/names.h"
#include "host/odoquery/valuetext.h"

namespace {

using odoquery::Cell;
using odoquery::CellKind;
using odoquery::DescribeValue;
using odoquery::ValueCell;

struct Owned {
    VARIANT value;
    Owned() { VariantInit(&value); }
    ~Owned() { VariantClear(&value); }
};

TEST(ValueText, ACellIsWholeAtAnyLength)
{
    for (const size_t length : {0u, 1u, 255u, 256u, 257u, 100000u}) {
        SCOPED_TRACE(length);
        const std::wstring text(length, L'\u00e9');
        Owned owned;
        V_VT(&owned.value) = VT_BSTR;
        V_BSTR(&owned.value) = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
        const Cell cell = ValueCell(owned.value);
        EXPECT_EQ(static_cast<int>(CellKind::Text), static_cast<int>(cell.kind));
        EXPECT_EQ(text, cell.text);
    }
    // A byte array of 1,000 bytes is 2,000 digits.
    Owned bytes;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 1000);
    V_VT(&bytes.value) = VT_ARRAY | VT_UI1;
    V_ARRAY(&bytes.value) = array;
    EXPECT_EQ(std::wstring(2000, L'0'), ValueCell(bytes.value).text);
}

TEST(ValueText, MessagesDescribeAValueWithItsType)
{
    Owned number;
    V_VT(&number.value) = VT_I4;
    V_I4(&number.value) = -7;
    EXPECT_EQ(L"VT_I4 -7", DescribeValue(number.value));
    Owned nothing;
    V_VT(&nothing.value) = VT_NULL;
    EXPECT_EQ(L"NULL", DescribeValue(nothing.value));
    EXPECT_EQ(static_cast<int>(CellKind::Null), static_cast<int>(ValueCell(nothing.value).kind));
}

TEST(Names, OdoqueryNamesACodeThatIsNoValueType)
{
    EXPECT_EQ(L"stringValue", odoquery::ValueTypeName(11));
    EXPECT_EQ(L"value type 12", odoquery::ValueTypeName(12));
    EXPECT_EQ(L"500 DbErrEndOfRowset", odoquery::StatusText(500));
    EXPECT_EQ(L"0x80004005 E_FAIL", odoquery::HResultText(E_FAIL));
}

}  // namespace
