// The rowset interfaces are called through absolute table slots by data objects
// built elsewhere; these tests call each slot by its number, bypassing the
// declarations, and check which method of the test object it reached.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <wrl/client.h>

#include "dataobject/rowsource.h"
#include "tests/testobject/testobject.h"

using Microsoft::WRL::ComPtr;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// The interface pointer's first word is the address of its table, and slots count from 0 with the
// three of IUnknown, so slot 3 is the first an interface adds. The signature is deduced from the
// arguments: the caller must pass the slot's exact types, as in LONG{0}, because the casts keep
// the compiler from noticing a mismatch.
template <typename... Args>
HRESULT CallSlot(IUnknown* face, int slot, Args... args)
{
    using Entry = HRESULT(__stdcall*)(IUnknown*, Args...);
    void** table = *reinterpret_cast<void***>(face);
    return reinterpret_cast<Entry>(table[slot])(face, args...);
}

// A text that does not parse fails the test through EXPECT_EQ but still returns, so the caller's
// comparison runs as well.
IID ParseIid(const wchar_t* text)
{
    IID iid = {};
    EXPECT_EQ(S_OK, IIDFromString(text, &iid)) << text;
    return iid;
}

}  // namespace

// QueryInterface finds an interface by these 16 bytes alone, so one changed digit in a declaration
// would ask objects for something else. The literals are written out here to be independent of the
// header.
TEST(RowSourceInterfaces, IdentifiersAreTheRegisteredOnes)
{
    EXPECT_TRUE(ParseIid(L"{F4ED51D0-E0D5-11D1-92B3-00A0C92765B4}") == __uuidof(IRowSource2));
    EXPECT_TRUE(ParseIid(L"{7C5A4C13-A559-11D0-881A-00AA00BA30B7}") == __uuidof(IRowSource));
}

TEST(RowSourceInterfaces, EverySlotOfIRowSource2ReachesItsMethod)
{
    // One column and two rows of 1 and 2: enough for MoveNext to have somewhere to go and for the
    // value to tell the rows apart.
    TestDataObject object(Offer::RowSource2);
    object.addColumn(L"A", VT_I4).addRow({testobject::Int(1)}).addRow({testobject::Int(2)});
    {
        // The inner block makes the ComPtr release its reference before the object, a local of the
        // test, is destroyed.
        ComPtr<IRowSource2> rowset;
        ASSERT_EQ(S_OK, object.unknown()->QueryInterface(IID_PPV_ARGS(&rowset)));
        IUnknown* face = rowset.Get();
        // Cleared after QueryInterface, so that the log compared below holds only what the slot
        // calls add.
        object.clearLog();

        SHORT columns = 0;
        LONG records = 0;
        BSTR name = nullptr;
        VARTYPE type = VT_EMPTY;
        VARIANT value;
        VariantInit(&value);
        VARIANT bookmark;
        VariantInit(&bookmark);
        VARIANT_BOOL end = VARIANT_FALSE;

        EXPECT_EQ(S_OK, CallSlot(face, 3, &columns));
        EXPECT_EQ(S_OK, CallSlot(face, 4, &records));
        EXPECT_EQ(S_OK, CallSlot(face, 5, LONG{0}, &name));
        EXPECT_EQ(S_OK, CallSlot(face, 6, LONG{0}, &type));
        // Read before any move: the 1 expected of it is the first row's value.
        EXPECT_EQ(S_OK, CallSlot(face, 7, LONG{0}, &value));
        EXPECT_EQ(S_OK, CallSlot(face, 8));
        EXPECT_EQ(S_OK, CallSlot(face, 9));
        EXPECT_EQ(S_OK, CallSlot(face, 10, &bookmark));
        // Leaves the bookmarked row again. The bookmark was taken on row 1, counted from 0, and
        // this goes back to row 0; without it GotoBookmark could do nothing and the position would
        // still be 1.
        EXPECT_EQ(S_OK, CallSlot(face, 8));
        // The bookmark goes by value: all 16 bytes of it on the stack.
        EXPECT_EQ(S_OK, CallSlot(face, 11, bookmark));
        EXPECT_EQ(S_OK, CallSlot(face, 12, &end));

        EXPECT_EQ(
            "RS2.GetColumnCount RS2.GetRecordCount RS2.GetColumnName(0) RS2.GetColumnType(0) RS2.GetColumnValue(0) "
            "RS2.MoveFirst RS2.MoveNext RS2.GetBookmark RS2.MoveFirst RS2.GotoBookmark RS2.IsEOF",
            object.log());
        EXPECT_EQ(1, columns);
        EXPECT_EQ(2, records);
        EXPECT_STREQ(L"A", name);
        EXPECT_EQ(VT_I4, type);
        EXPECT_EQ(1, value.lVal);
        EXPECT_EQ(1, object.position()) << "GotoBookmark went back to the bookmarked row";
        EXPECT_EQ(VARIANT_FALSE, end);
        // The name and the bookmark may own memory that passed to the caller; the value is a VT_I4
        // and owns none.
        SysFreeString(name);
        VariantClear(&bookmark);
    }
}

TEST(RowSourceInterfaces, EveryUsedSlotOfIRowSourceReachesItsMethod)
{
    TestDataObject object(Offer::RowSource);
    object.addColumn(L"A", VT_BSTR).addColumn(L"B", VT_R8);
    object.addRow({testobject::Text(L"x"), testobject::Real(0.5)}).addRow({testobject::Text(L"y"), testobject::Real(1)});
    {
        ComPtr<IRowSource> rowset;
        ASSERT_EQ(S_OK, object.unknown()->QueryInterface(IID_PPV_ARGS(&rowset)));
        IUnknown* face = rowset.Get();
        object.clearLog();

        SHORT columns = 0;
        LONG records = 0;
        BSTR name = nullptr;
        VARTYPE type = VT_EMPTY;
        VARIANT value;
        VariantInit(&value);
        // The three flags start as the opposite of what is expected, so a slot that answered S_OK
        // without writing its flag would fail.
        VARIANT_BOOL moved = VARIANT_FALSE;
        VARIANT_BOOL movedNext = VARIANT_FALSE;
        VARIANT_BOOL end = VARIANT_TRUE;
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I2;
        index.iVal = 1;

        EXPECT_EQ(S_OK, CallSlot(face, 7, &records));
        // The numbers do not follow the order of use: MoveFirst is slot 13 and MoveNext slot 12.
        // After the two the object stands on the second row, which is why the end is not reached
        // and the value read is "y".
        EXPECT_EQ(S_OK, CallSlot(face, 13, &moved));
        EXPECT_EQ(S_OK, CallSlot(face, 12, &movedNext));
        EXPECT_EQ(S_OK, CallSlot(face, 11, &end));
        EXPECT_EQ(S_OK, CallSlot(face, 14, &columns));
        EXPECT_EQ(S_OK, CallSlot(face, 17, LONG{0}, &value));
        EXPECT_EQ(S_OK, CallSlot(face, 18, LONG{1}, &name));
        // The column index goes as a VT_I2 VARIANT by value.
        EXPECT_EQ(S_OK, CallSlot(face, 19, index, &type));

        EXPECT_EQ(
            "RS.GetRecordCount RS.MoveFirst RS.MoveNext RS.IsEOF RS.GetColumnCount RS.GetColumnValue(0) "
            "RS.GetColumnName(1) RS.GetColumnType(1)",
            object.log());
        EXPECT_EQ(2, records);
        EXPECT_EQ(VARIANT_TRUE, moved);
        EXPECT_EQ(VARIANT_TRUE, movedNext);
        EXPECT_EQ(VARIANT_FALSE, end);
        EXPECT_EQ(2, columns);
        EXPECT_EQ(VT_BSTR, value.vt);
        EXPECT_STREQ(L"y", value.bstrVal);
        EXPECT_STREQ(L"B", name);
        EXPECT_EQ(VT_R8, type);
        VariantClear(&value);
        SysFreeString(name);
    }
}
