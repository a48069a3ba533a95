// Value text that does not depend on the user's locale: one row per VARIANT form,
// as a cell, as the trace describes it with and without values, and quoted.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include "tracetext/valuetext.h"

namespace {

// Starts as VT_EMPTY, so a maker that does nothing still leaves a valid value, and frees the BSTR
// or array that a maker put in. Fill it in place through its address: a copy would clear the same
// contents a second time.
struct Owned {
    VARIANT value;
    Owned() { VariantInit(&value); }
    ~Owned() { VariantClear(&value); }
};

struct Text {
    CellKind kind;
    std::wstring text;
};

// Copies the text out, because the buffer lives on this function's stack. A value whose text needs
// more than 255 units fails the test here, so long texts have to use a buffer of their own.
Text TextOf(const VARIANT& value)
{
    wchar_t storage[256];
    TextBuffer text(storage);
    const CellKind kind = AddValueText(text, value);
    EXPECT_TRUE(text.complete());
    return {kind, text.text()};
}

TEST(ValueText, EveryFormHasOneStableText)
{
    // VT_CY counts ten-thousandths, so 1290000 is 129 and -12345 is -1.2345; the smallest value
    // has no positive counterpart in 64 bits, so dropping its sign by negation would overflow. A
    // VT_DATE before day 0 keeps its fraction as a forward time of day: -100000.5 is noon on day
    // -100000, 16 March 1626, where flooring would give the day before. The VT_R4 row needs the
    // float's own shortest text, since 0.1f widened to double is no longer 0.1.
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
             // The three bytes give two lower-case digits apiece, zero bytes included, so a NUL
             // byte does not end the text. The VARIANT owns the array from here on, and Owned
             // destroys it.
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
             // A DECIMAL covers the whole VARIANT, the type field included, so this assignment
             // overwrites the type. VT_DECIMAL has to be set after it; in the other order the
             // value would lose its type.
             V_DECIMAL(v) = d;
             V_VT(v) = VT_DECIMAL;
         },
         CellKind::Number, L"1.2345"},
        {"error", [](VARIANT* v) { V_VT(v) = VT_ERROR; V_ERROR(v) = DISP_E_PARAMNOTFOUND; }, CellKind::Other,
         L"(error 0x80020004)"},
        {"unknown", [](VARIANT* v) { V_VT(v) = VT_UNKNOWN; V_UNKNOWN(v) = nullptr; }, CellKind::Other,
         L"(null object)"},
        {"a type without a text", [](VARIANT* v) { V_VT(v) = VT_I2 | VT_VECTOR; }, CellKind::Other,
         L"(VT_VECTOR|VT_I2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Owned owned;
        row.make(&owned.value);
        const Text text = TextOf(owned.value);
        // The kind tells apart values with the same text: VT_EMPTY and a null BSTR both give an
        // empty text, but the one is Empty and the other Text.
        EXPECT_EQ(static_cast<int>(row.kind), static_cast<int>(text.kind));
        EXPECT_EQ(std::wstring(row.text), text.text);
    }
}

TEST(ValueText, ReferencesAreReadThroughWithoutACopy)
{
    // The test owns these targets and they have to outlive the references to them. A VARIANT with
    // VT_BYREF does not own what it points to, so none of them is cleared and the BSTR is freed
    // once, at the end.
    LONG number = 42;
    BSTR name = SysAllocString(L"Ann");
    DECIMAL decimal;
    VarDecFromI4(-7, &decimal);
    VARIANT inner;
    VariantInit(&inner);
    V_VT(&inner) = VT_BYREF | VT_I4;
    V_I4REF(&inner) = &number;
    // Targets are the addresses of the variables, so the BSTR row holds a BSTR*. A null target
    // must not be followed; the type in parentheses stands in for the value.
    struct Row {
        VARTYPE type;
        void* target;
        const wchar_t* text;
    } rows[] = {
        {VT_BYREF | VT_I4, &number, L"42"},
        {VT_BYREF | VT_BSTR, &name, L"Ann"},
        {VT_BYREF | VT_DECIMAL, &decimal, L"-7"},
        {VT_BYREF | VT_VARIANT, &inner, L"42"},  // a reference to a reference
        {VT_BYREF | VT_I4, nullptr, L"(VT_BYREF|VT_I4)"},
    };
    for (const Row& row : rows) {
        VARIANT reference;
        VariantInit(&reference);
        V_VT(&reference) = row.type;
        V_BYREF(&reference) = row.target;
        EXPECT_EQ(row.text, TextOf(reference).text);
    }
    // A reference that leads back to itself ends.
    VARIANT loop;
    // Following this reference leads to the same VARIANT again, so a reader without a limit on its
    // steps would not return. Once it gives up, it writes the type as it does for a null target.
    VariantInit(&loop);
    V_VT(&loop) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&loop) = &loop;
    EXPECT_EQ(L"(VT_BYREF|VT_VARIANT)", TextOf(loop).text);
    SysFreeString(name);
}

TEST(ValueText, AHostsLocaleDoesNotChangeTheDecimalMark)
{
    // Copied into a string because the pointer that setlocale returns may be overwritten by the
    // next call.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // If the locale is not installed, setlocale returns null and changes nothing, so leaving the
    // test here needs no restore.
    ASSERT_NE(nullptr, std::setlocale(LC_NUMERIC, "German_Germany.1252"));
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_R8;
    V_R8(&value) = -2.5;
    const std::wstring text = TextOf(value).text;
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    // Under the German one, the C library's own formatting would write -2,5.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(L"-2.5", text);
}

TEST(ValueText, ALongTextIsCutAndSaysHowLongItIs)
{
    const std::wstring long_(600, L'x');
    Owned owned;
    V_VT(&owned.value) = VT_BSTR;
    V_BSTR(&owned.value) = SysAllocString(long_.c_str());
    // Sixteen units keep 15 characters and the NUL, while wanted() still reports the full 600.
    wchar_t storage[16];
    TextBuffer text(storage);
    EXPECT_EQ(static_cast<int>(CellKind::Text), static_cast<int>(AddValueText(text, owned.value)));
    EXPECT_EQ(15u, text.length());
    EXPECT_EQ(600u, text.wanted()) << "enough to size a second attempt";

    // This line has room for the whole text, so the cut at 511 characters is the description's own
    // limit and not the buffer's. The ellipsis stands outside the closing quote, which keeps it
    // apart from the text itself.
    wchar_t lineStorage[1024];
    TextBuffer line(lineStorage);
    AddValueDescription(line, owned.value, true);
    EXPECT_EQ(L"VT_BSTR \"" + std::wstring(511, L'x') + L"\"\u2026", std::wstring(line.text()));
}

TEST(ValueText, TheTraceShowsAValueOnlyWithValues)
{
    // Text and dates are quoted, numbers are not. Control characters are escaped, as 0x1f becomes
    // \x1f, but inner quotes stay as they are, so a quote does not mark the end of the text. NULL
    // and EMPTY hold no value to hide and read the same both ways.
    struct Row {
        const char* what;
        void (*make)(VARIANT*);
        const wchar_t* withValue;
        const wchar_t* typeAlone;
    } rows[] = {
        {"number", [](VARIANT* v) { V_VT(v) = VT_I4; V_I4(v) = 10001; }, L"VT_I4 10001", L"VT_I4"},
        {"text", [](VARIANT* v) { V_VT(v) = VT_BSTR; V_BSTR(v) = SysAllocString(L"Ann\n\"B\"\t\x1f"); },
         L"VT_BSTR \"Ann\\n\"B\"\\t\\x1f\"", L"VT_BSTR"},
        {"date", [](VARIANT* v) { V_VT(v) = VT_DATE; V_DATE(v) = 45355.375; }, L"VT_DATE \"2024-03-04T09:00:00\"",
         L"VT_DATE"},
        {"null", [](VARIANT* v) { V_VT(v) = VT_NULL; }, L"NULL", L"NULL"},
        {"empty", [](VARIANT*) {}, L"EMPTY", L"EMPTY"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Owned owned;
        row.make(&owned.value);
        for (const bool values : {true, false}) {
            wchar_t storage[128];
            TextBuffer text(storage);
            AddValueDescription(text, owned.value, values);
            EXPECT_STREQ(values ? row.withValue : row.typeAlone, text.text());
        }
    }
}

TEST(ValueText, TheThreadsErrorObjectIsReadAndPutBack)
{
    wchar_t storage[128];
    TextBuffer text(storage);
    // Clears whatever an earlier call left for this thread, so that the first read finds nothing.
    // In that case the function returns false and leaves the buffer untouched.
    SetErrorInfo(0, nullptr);
    EXPECT_FALSE(AddThreadErrorObject(text));
    EXPECT_EQ(0u, text.wanted());

    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(S_OK, CreateErrorInfo(&create));
    create->SetSource(const_cast<LPOLESTR>(L"Ledger"));
    create->SetDescription(const_cast<LPOLESTR>(L"Gone.\r\n"));
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    create->Release();
    // The thread takes a reference of its own, and the test keeps info to compare with later.
    SetErrorInfo(0, info);
    EXPECT_TRUE(AddThreadErrorObject(text));
    EXPECT_STREQ(L"source \"Ledger\", description \"Gone.\\r\\n\"", text.text());
    IErrorInfo* after = nullptr;
    // GetErrorInfo takes the object away from the thread, so a function that reads it has to set
    // it again. Getting the same pointer here shows that it did. This call empties the thread's
    // slot once more, and both references are then released.
    EXPECT_EQ(S_OK, GetErrorInfo(0, &after));
    EXPECT_EQ(info, after);
    if (after) after->Release();
    info->Release();
}

}  // namespace
