/*
 * Checks how a rowset cursor turns a data object's columns into a list of names, value types and
 * sizes. The test object offers one row interface, both or neither, logs the calls it gets and
 * fails on request; the cursor reads it and hands each mapped column to the list's receiver. The
 * type mapping is also tested by itself. Together the tests fix which columns are left out, what a
 * failure leaves in the list and when an error record is added.
 */
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/valuetypes.h"
#include "dataobject/columnschema.h"
#include "dataobject/rowsetcursor.h"
#include "tests/dataobject/columnlist.h"
#include "tests/support/errorchain.h"
#include "tests/support/allocations.h"
#include "tests/support/testrows.h"
#include "tests/testobject/testobject.h"

using testobject::ErrorText;
using testobject::Face;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

using Entry = ColumnEntry;

// Runs each test once per kind of object, because the cursor must behave alike over either
// interface. face() gives the interface name expected in the call log.
class DescribeOn : public ::testing::TestWithParam<Offer> {
protected:
    const char* face() const { return testrows::LoggedFace(GetParam()); }
};

// Offer::Neither is left out because describing such an object fails; it has a test of its own
// below.
INSTANTIATE_TEST_SUITE_P(Faces, DescribeOn, ::testing::Values(Offer::RowSource2, Offer::RowSource, Offer::Both),
                         testrows::OfferName);

}  // namespace

// The type is matched as a whole, never with its flags masked off: VT_UI1 and VT_ARRAY | VT_UI1
// map to different value types, and VT_BYREF | VT_I4 is refused although VT_I4 maps.
TEST(MapVariantType, MapsTheWholeTypeFlagsIncluded)
{
    struct Case {
        VARTYPE type;
        bool mapped;
        int32_t valueType;
        int32_t size;
    };
    const Case cases[] = {
        {VT_I2, true, int16sValue, 2},
        {VT_I4, true, int32sValue, 4},
        {VT_R4, true, numberValue, 8},
        {VT_R8, true, numberValue, 8},
        {VT_CY, true, currencyValue, 8},
        {VT_DATE, true, dateTimeValue, 12},
        {VT_BSTR, true, stringValue, 131070},
        {VT_BOOL, true, booleanValue, 2},
        {VT_UI1, true, int8uValue, 1},
        {VT_ARRAY | VT_UI1, true, blobValue, -1},
        {VT_EMPTY, false, unknownValue, 0},
        {VT_NULL, false, unknownValue, 0},
        {VT_DISPATCH, false, unknownValue, 0},
        {VT_ERROR, false, unknownValue, 0},
        {VT_VARIANT, false, unknownValue, 0},
        {VT_UNKNOWN, false, unknownValue, 0},
        {VT_DECIMAL, false, unknownValue, 0},
        {VT_I1, false, unknownValue, 0},
        {VT_UI2, false, unknownValue, 0},
        {VT_UI4, false, unknownValue, 0},
        {VT_I8, false, unknownValue, 0},
        {VT_UI8, false, unknownValue, 0},
        {VT_INT, false, unknownValue, 0},
        {VT_UINT, false, unknownValue, 0},
        {VT_BYREF | VT_I4, false, unknownValue, 0},
        {VT_BYREF | VT_BSTR, false, unknownValue, 0},
        {VT_ARRAY | VT_I1, false, unknownValue, 0},
        {VT_ARRAY | VT_I4, false, unknownValue, 0},
        {VT_BYREF | VT_ARRAY | VT_UI1, false, unknownValue, 0},
        {VT_VECTOR | VT_UI1, false, unknownValue, 0},
    };
    for (const Case& c : cases) {
        // No case expects -7, so a leftover value shows that an output was not written. Both must
        // be set even when the answer is false.
        int32_t valueType = -7;
        int32_t size = -7;
        EXPECT_EQ(c.mapped, MapVariantType(c.type, valueType, size)) << "VARTYPE " << c.type;
        EXPECT_EQ(c.valueType, valueType) << "VARTYPE " << c.type;
        EXPECT_EQ(c.size, size) << "VARTYPE " << c.type;
    }
}

// Owner and Data have types without a mapping and drop out, leaving four of the six columns. The
// second Id stays, since names need not be unique, and the null name arrives as empty text.
TEST_P(DescribeOn, ListsTheMappedColumnsInOrderWithTheirNamesAsGiven)
{
    TestDataObject object(GetParam());
    // When both interfaces are offered, IRowSource2 must be the one used; the other may not be
    // called at all.
    if (GetParam() == Offer::Both) object.forbid(Face::RowSource);
    object.addColumn(L"Id", VT_I4)
        .addColumn(L"Owner", VT_DISPATCH)
        .addColumn(nullptr, VT_BSTR)
        .addColumn(L"Id", VT_R4)
        .addColumn(L"Data", VT_ARRAY | VT_I1)
        .addColumn(L"Photo", VT_ARRAY | VT_UI1);
    {
        // The inner block ends the cursor's life before the object's. Clearing the log after
        // construction leaves only the calls that describeColumns makes.
        RowsetCursor cursor(object.unknown());
        object.clearLog();
        ColumnList list;
        ErrorChain chain;
        EXPECT_EQ(DbSuccess, cursor.describeColumns(list.receiver(), chain.out()));
        const std::vector<Entry> expected = {
            {L"Id", int32sValue, 4}, {L"", stringValue, 131070}, {L"Id", numberValue, 8}, {L"Photo", blobValue, -1}};
        EXPECT_EQ(expected, list.entries);
        EXPECT_EQ(nullptr, chain.head);

        // The count is asked for once, then each column's name before its type, for columns that
        // drop out as well: 13 calls for six columns.
        std::string log = std::string(face()) + ".GetColumnCount";
        for (int i = 0; i < 6; ++i) {
            log += " " + std::string(face()) + ".GetColumnName(" + std::to_string(i) + ")";
            log += " " + std::string(face()) + ".GetColumnType(" + std::to_string(i) + ")";
        }
        EXPECT_EQ(log, object.log());
    }
}

TEST_P(DescribeOn, NoColumnsOrANegativeCountGiveAnEmptyList)
{
    for (SHORT count : {SHORT{0}, SHORT{-2}}) {
        TestDataObject object(GetParam());
        // The object has a real column but reports 0 or -2. Forbidding GetColumnName proves that
        // no column is visited on the strength of such a count.
        object.addColumn(L"Id", VT_I4).reportColumnCount(count).forbid(Method::GetColumnName);
        RowsetCursor cursor(object.unknown());
        ColumnList list;
        ErrorChain chain;
        EXPECT_EQ(DbSuccess, cursor.describeColumns(list.receiver(), chain.out()));
        EXPECT_EQ(0u, list.entries.size());
    }
    // A count that cannot be had counts as none.
    TestDataObject object(GetParam());
    // Unlike a failure on a single column, this one is not passed on: the status is success and no
    // error record is added.
    object.addColumn(L"Id", VT_I4).failOn(Method::GetColumnCount, E_FAIL).forbid(Method::GetColumnName);
    RowsetCursor cursor(object.unknown());
    ColumnList list;
    ErrorChain chain;
    EXPECT_EQ(DbSuccess, cursor.describeColumns(list.receiver(), chain.out()));
    EXPECT_EQ(0u, list.entries.size());
    EXPECT_EQ(nullptr, chain.head);
}

TEST_P(DescribeOn, AFailureKeepsTheEntriesOfTheEarlierColumns)
{
    for (Method method : {Method::GetColumnType, Method::GetColumnName}) {
        SCOPED_TRACE(testobject::MethodName(method));
        TestDataObject object(GetParam());
        object.addColumn(L"A", VT_I4).addColumn(L"B", VT_BSTR).addColumn(L"C", VT_DATE).addColumn(L"D", VT_I2);
        // The third call fails, which is the one for column C. A and B were already delivered and
        // stay, and D is not listed. GetColumnValue is forbidden because describing columns must
        // not read row data.
        object.failOn(method, E_INVALIDARG, ErrorText{L"Rows", L"No such column"}, 3).forbid(Method::GetColumnValue);
        RowsetCursor cursor(object.unknown());
        ColumnList list;
        ErrorChain chain;
        EXPECT_EQ(DbErrInvalidArgument, cursor.describeColumns(list.receiver(), chain.out()));
        const std::vector<Entry> expected = {{L"A", int32sValue, 4}, {L"B", stringValue, 131070}};
        EXPECT_EQ(expected, list.entries);
        // The object's error text becomes exactly one record, which also carries the original
        // HRESULT, while the returned status is the driver's own code for it.
        ASSERT_EQ(1, chain.length());
        EXPECT_EQ(std::wstring(L"Error Code: 0x80070057\nSource: Rows\nDescription: No such column"),
                  chain.message());
    }
}

// The list is neither cleared nor extended, so the entry added beforehand survives. The failure
// shows only in the status, with no error record.
TEST(DescribeColumns, WithNeitherInterfaceTheListStaysAsItWas)
{
    TestDataObject object(Offer::Neither);
    RowsetCursor cursor(object.unknown());
    ColumnList list;
    ASSERT_TRUE(list.append(L"kept", int32sValue, 4));
    ErrorChain chain;
    EXPECT_EQ(DbErrFailed, cursor.describeColumns(list.receiver(), chain.out()));
    EXPECT_EQ(1u, list.entries.size());
    EXPECT_EQ(nullptr, chain.head);
}

TEST(DescribeColumns, OutOfMemoryEndsTheListWithTheEntriesMadeSoFar)
{
    // More columns than the list's first block holds, so that it must grow.
    TestDataObject object(Offer::RowSource2);
    // The expected entries are built before the failure runs start, so their allocations are not
    // among those made to fail.
    std::vector<Entry> all;
    for (int i = 0; i < 12; ++i) {
        const std::wstring name = L"Column" + std::to_wstring(i);
        object.addColumn(name.c_str(), VT_I4);
        all.push_back({name, int32sValue, 4});
    }
    RowsetCursor cursor(object.unknown());
    ErrorChain chain;
    int32_t status = 0;
    std::optional<ColumnList> list;
    // The first function is repeated with a different allocation failing; the second checks each
    // run, and a failed of 0 marks the run in which nothing failed.
    testsupport::ForEachAllocationFailure(
        [&] {
            // Each run needs a new list, because describeColumns appends and entries from an
            // earlier run would otherwise remain.
            list.emplace();
            status = cursor.describeColumns(list->receiver(), chain.out());
        },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            // The entries are copied out so that the list can be released before the checks, which
            // may leave the function early.
            const std::vector<Entry> got = list->entries;
            list.reset();
            EXPECT_EQ(failed ? DbErrOutOfMemory : DbSuccess, status);
            // Bounds the loop below, which uses the same index into both lists. What was delivered
            // must be an unbroken run from the first column.
            ASSERT_LE(got.size(), all.size());
            if (!failed) {
                EXPECT_EQ(all.size(), got.size());
            }
            for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(all[i], got[i]);
        });
    // The chain is shared by all the runs, so this one check shows that running out of memory
    // never adds an error record.
    EXPECT_EQ(nullptr, chain.head);
}
