// The trace's texts that are not values: the bounded buffer every line is built
// in, the names of codes and types, and the forms of the lines.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>

#include "common/textbuffer.h"
#include "common/status.h"
#include "common/valuetypes.h"
#include "dataobject/rowsource.h"
#include "host/driverapi/hostrecords.h"
#include "tracetext/calltext.h"
#include "tracetext/names.h"

namespace {

// odoquery names the codes a host declares from the driver's lists: the two
// declarations agree code for code.
#define SAME_CODE(name, code) static_assert(host::name == ::name, #name " is the same code for a host");
// The lists apply the macro to their entries, so a code whose two values differ stops the build
// and needs no test run to show it.
HOST_STATUSES(SAME_CODE)
HOST_VALUE_TYPES(SAME_CODE)
DB_STATUSES(SAME_CODE)
DB_VALUE_TYPES(SAME_CODE)
#undef SAME_CODE

TEST(TextBuffer, KeepsWhatFitsAndCountsWhatDidNot)
{
    // Six units hold five characters and the closing NUL. The two adds ask for 3 + 3 = 6
    // characters, so the last digit of -12 is dropped: length() counts the 5 kept, wanted() the 6
    // asked for, and complete() turns false.
    wchar_t storage[6];
    TextBuffer text(storage);
    text.add(L"abc");
    text.addDecimal(-12);
    EXPECT_STREQ(L"abc-1", text.text());
    EXPECT_EQ(5u, text.length());
    EXPECT_EQ(6u, text.wanted());
    EXPECT_FALSE(text.complete());
    // A cut text stays a beginning: nothing shorter is written after the cut.
    text.add(L'x');
    // Only the count moves: the x is wanted as a seventh character but not stored.
    EXPECT_STREQ(L"abc-1", text.text());
    EXPECT_EQ(7u, text.wanted());

    wchar_t moreStorage[32];
    TextBuffer more(moreStorage);
    more.add(L'[');
    more.add(text);
    EXPECT_STREQ(L"[abc-1", more.text());
    EXPECT_EQ(8u, more.wanted()) << "what the other could not hold is wanted here too";
    // Cutting back to "[" must also forget the earlier loss, or complete() below would stay false.
    // The text then grows to 1 + 4 + 20 = 25 characters, the 20 being the digits of the largest
    // unsigned 64-bit value.
    more.cut(1);
    more.addHex(0x2a, 4);
    more.addUnsigned(18446744073709551615ull);
    EXPECT_STREQ(L"[002a18446744073709551615", more.text());
    EXPECT_TRUE(more.complete());
}

TEST(Names, EachCodeAndTypeHasItsName)
{
    // S_OK and S_FALSE stand by name alone. The other codes here start with eight lower-case hex
    // digits, and the name follows if the table of names has one. A code of the form 0x8007xxxx
    // carries a Win32 error in its low half and is named after that, as 0x7e is
    // ERROR_MOD_NOT_FOUND.
    struct Row {
        HRESULT result;
        const wchar_t* text;
    } results[] = {
        {S_OK, L"S_OK"},
        {S_FALSE, L"S_FALSE"},
        {0x00040000, L"0x00040000"},
        {E_FAIL, L"0x80004005 E_FAIL"},
        {REGDB_E_CLASSNOTREG, L"0x80040154 REGDB_E_CLASSNOTREG"},
        {REGDB_E_KEYMISSING, L"0x80040152 REGDB_E_KEYMISSING"},
        {CO_E_SERVER_EXEC_FAILURE, L"0x80080005 CO_E_SERVER_EXEC_FAILURE"},
        {static_cast<HRESULT>(0x800706BA), L"0x800706ba RPC_S_SERVER_UNAVAILABLE"},
        {static_cast<HRESULT>(0x800706BE), L"0x800706be RPC_S_CALL_FAILED"},
        {static_cast<HRESULT>(0x8007007E), L"0x8007007e ERROR_MOD_NOT_FOUND"},
        {static_cast<HRESULT>(0x8004e002), L"0x8004e002"},
    };
    for (const Row& row : results) {
        wchar_t storage[64];
        TextBuffer text(storage);
        AddHResult(text, row.result);
        EXPECT_STREQ(row.text, text.text());
    }
    // Flag bits come before the base type, joined by a bar. A number without a name, such as 77,
    // is written in decimal after "VT".
    struct Type {
        VARTYPE type;
        const wchar_t* text;
    } types[] = {
        {VT_I4, L"VT_I4"},
        {VT_ARRAY | VT_UI1, L"VT_ARRAY|VT_UI1"},
        {VT_BYREF | VT_BSTR, L"VT_BYREF|VT_BSTR"},
        {VT_RECORD, L"VT_RECORD"},
        {77, L"VT 77"},
        {VT_RESERVED | VT_I2, L"VT_RESERVED|VT_I2"},
    };
    for (const Type& row : types) {
        wchar_t storage[64];
        TextBuffer text(storage);
        AddVarType(text, row.type);
        EXPECT_STREQ(row.text, text.text());
    }
    // One buffer takes all four texts in turn, so these functions must append and leave the
    // separators to their caller. An interface without a name falls back to its IID in braces.
    wchar_t storage[128];
    TextBuffer text(storage);
    AddStatus(text, 500);
    text.add(L' ');
    AddStatus(text, 7);
    text.add(L' ');
    AddInterface(text, __uuidof(IRowSource2));
    text.add(L' ');
    AddInterface(text, {0x96aa9791, 0xd289, 0x450b, {0x83, 0x4e, 0xca, 0x50, 0xf2, 0x07, 0xfc, 0x99}});
    EXPECT_STREQ(L"500 DbErrEndOfRowset 7 unknown status IRowSource2 {96AA9791-D289-450B-834E-CA50F207FC99}",
                 text.text());
    EXPECT_STREQ(L"stringValue", ValueTypeName(11));
    // A code without a name gives a null pointer, not an empty text, so a caller has to test the
    // result before using it.
    EXPECT_EQ(nullptr, ValueTypeName(12));
}

TEST(CallText, TheFormsOfTheLines)
{
    wchar_t storage[256];
    TextBuffer line(storage);
    // The head opens the parenthesis and the end closes it, so arguments have to be added between
    // the two calls. Durations are rounded to three decimals: 0.0214 gives 0.021.
    AddExportHead(line, L"DbReadRecord");
    line.add(L"rowset@00a4e8f0, 2");
    AddExportEnd(line, 11);
    AddDuration(line, 0.0214);
    EXPECT_STREQ(L"DbReadRecord(rowset@00a4e8f0, 2) -> 11 DbErrFailed [0.021 ms]", line.text());

    line.clear();
    AddCallHead(line, L"IRowSource2", L"GetColumnName");
    line.add(L"1");
    AddCallEnd(line, S_OK);
    // What a call hands back is added after its result, outside the parentheses.
    line.add(L", \"Amount\"");
    AddDuration(line, 1234.5675);
    EXPECT_STREQ(L"IRowSource2::GetColumnName(1) -> S_OK, \"Amount\" [1234.568 ms]", line.text());

    line.clear();
    // Without an interface name the "::" is left out as well.
    AddCallHead(line, nullptr, L"OleRun");
    AddCallEnd(line, E_FAIL);
    AddErrorObjectNote(line);
    line.add(L"source \"X\"");
    AddDuration(line, 0.0004);
    EXPECT_STREQ(L"OleRun() -> 0x80004005 E_FAIL; error object: source \"X\" [0.000 ms]", line.text());

    line.clear();
    AddErrorRecordHead(line, 202);
    EXPECT_STREQ(L"  error 202: ", line.text());
}

TEST(CallText, EveryLineStartsWithItsTimeProcessAndThread)
{
    // The third field of SYSTEMTIME is the day of the week, here 6 for Saturday. It does not reach
    // the text.
    const SYSTEMTIME time = {2026, 12, 6, 26, 2, 3, 51, 77};
    wchar_t storage[128];
    TextBuffer line(storage);
    AddLinePrefix(line, time, 32, 4096);
    EXPECT_STREQ(L"2026-12-26 02:03:51.077 p32 t4096 ", line.text());
    line.add(L"DbTerminate() -> 0 DbSuccess [0.246 ms]");
    // The prefix is 24 units of date and time, 4 of "p32 " and 6 of "t4096 ", each part with its
    // trailing space.
    EXPECT_EQ(34u, LinePrefixLength(line.text(), line.length()));

    // Anything else has no prefix.
    for (const wchar_t* other : {L"DbTerminate() -> 0", L"2026-12-26 02:03:51.077 p32 DbTerminate()",
                                 L"2026-12-26 02:03:51.077 p t1 x", L"2026-12-26 02:03:51.07 p32 t1 x",
                                 L"2026-12-26 02:03:51.077 p32 t1"}) {
        // The refused texts lack, in turn, the whole prefix, the thread, the digits of the
        // process, the third digit of the milliseconds, and the space after the thread number.
        EXPECT_EQ(0u, LinePrefixLength(other, wcslen(other))) << testing::PrintToString(std::wstring(other));
    }
}

}  // namespace
