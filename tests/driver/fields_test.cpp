/*
 * Tests how the driver lists the fields of a table and of an open rowset, using a registered test
 * data object in place of a real one. A test fills the object with columns, connects through its
 * ProgID, fetches a list and has Fields copy the records into plain values, which are compared
 * with the expected ones before the list is released. Columns without a value type are left out of
 * a list but still count in field numbers. The rest covers errors raised by the data object, empty
 * lists, releases with a wrong count, and allocations that fail in turn.
 */
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataobject/connection.h"
#include "dataobject/rowsetcursor.h"
#include "driver/dbapi.h"
#include "driver/resdllmgr.h"
#include "tests/support/allocations.h"
#include "tests/support/errorchain.h"
#include "tests/testobject/testobject.h"

using KTLib500::SWCharString;
using testobject::ClassRegistration;
using testobject::ErrorText;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// The part of a field record that varies from column to column. The name is a copy, so it stays
// valid once the driver's list is released.
struct Field {
    std::wstring name;
    int32_t valueType;
    int32_t valueSize;
    int32_t stringAttr;
    bool operator==(const Field& o) const
    {
        return name == o.name && valueType == o.valueType && valueSize == o.valueSize && stringAttr == o.stringAttr;
    }
};

// Lets GoogleTest print a mismatch. Each wide character is simply narrowed, which is enough for
// the ASCII names used here.
std::ostream& operator<<(std::ostream& out, const Field& f)
{
    return out << std::string(f.name.begin(), f.name.end()) << " " << f.valueType << "/" << f.valueSize << "/"
               << f.stringAttr;
}

// The fields as the host reads them; each record checked for what every field record holds.
std::vector<Field> Fields(uint32_t count, FieldInfo** fields)
{
    std::vector<Field> result;
    for (uint32_t i = 0; i < count; ++i) {
        const FieldInfo* f = fields[i];
        EXPECT_EQ(52, f->structSize);
        EXPECT_EQ(1, f->auxInt2);
        EXPECT_EQ(nullptr, f->auxText1);
        EXPECT_EQ(nullptr, f->auxText3);
        // A null name becomes "<null>" so that it can't pass for the empty name expected of a
        // column without one.
        result.push_back({f->name ? f->name : L"<null>", f->valueType, f->valueSize, f->stringAttr});
    }
    return result;
}

// Every mapped type, with columns of no value type in between.
void Columns(TestDataObject& object)
{
    // The order matters to the tests: Object has to come between Id and Name for the field number
    // check. Of the 14 columns, Object, Signed and the VT_DECIMAL one have no value type, which
    // leaves the 11 entries of kExpected.
    object.addColumn(L"Id", VT_I4)
        .addColumn(L"Object", VT_DISPATCH)
        .addColumn(L"Name", VT_BSTR)
        .addColumn(L"Small", VT_I2)
        .addColumn(L"Single", VT_R4)
        .addColumn(L"Double", VT_R8)
        .addColumn(L"Price", VT_CY)
        .addColumn(L"When", VT_DATE)
        .addColumn(L"Flag", VT_BOOL)
        .addColumn(L"Byte", VT_UI1)
        .addColumn(L"Picture", VT_ARRAY | VT_UI1)
        .addColumn(L"Signed", VT_ARRAY | VT_I1)
        .addColumn(nullptr, VT_DECIMAL)
        .addColumn(nullptr, VT_I4);
}

// In column order: name, valueType, valueSize, stringAttr. VT_R4 and VT_R8 are both reported as 6
// with size 8, and the nameless VT_I4 column has an empty name, not a null one.
const std::vector<Field> kExpected = {
    {L"Id", 4, 4, 0},         {L"Name", 11, 131070, 2}, {L"Small", 2, 2, 0}, {L"Single", 6, 8, 0},
    {L"Double", 6, 8, 0},     {L"Price", 7, 8, 0},      {L"When", 15, 12, 0}, {L"Flag", 8, 2, 0},
    {L"Byte", 1, 1, 0},       {L"Picture", 14, -1, 0},  {L"", 4, 4, 0},
};

class FieldLists : public ::testing::Test {
protected:
    FieldLists() : object(Offer::Both), registration(object.unknown()),
                   connection(L"", registration.progID().c_str())
    {
        Columns(object);
    }
    void SetUp() override
    {
        // A chain of its own, so that the fixture's chain starts empty for the tests that count
        // its records.
        ErrorChain logon;
        ASSERT_EQ(DbSuccess, connection.connect(GetString, logon.out()));
    }

    // Members are built in this order and destroyed in reverse. The registration needs the object
    // and the connection needs the registration's ProgID, so moving one of them would use a member
    // that isn't built yet.
    TestDataObject object;
    ClassRegistration registration;
    DataObjectConnection connection;
    ErrorChain chain;
};

}  // namespace

TEST_F(FieldLists, TableFieldsLeaveOutColumnsWithoutAValueType)
{
    uint32_t count = 99;
    FieldInfo** fields = reinterpret_cast<FieldInfo**>(0x1);
    ASSERT_EQ(DbSuccess, DbFetchTableFields(&connection, L"", nullptr, nullptr, nullptr, &count, &fields, chain.out()));
    EXPECT_EQ(kExpected, Fields(count, fields));
    EXPECT_EQ(DbSuccess, DbFreeFieldList(count, fields));
    EXPECT_EQ(nullptr, chain.head);

    count = 99;
    fields = reinterpret_cast<FieldInfo**>(0x1);
    // An empty table name was accepted above; a null one is refused, and both outputs are cleared.
    EXPECT_EQ(DbErrInvalidArgument,
              DbFetchTableFields(&connection, nullptr, nullptr, nullptr, nullptr, &count, &fields, chain.out()));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, fields);
    EXPECT_EQ(DbErrInvalidArgument,
              DbFetchTableFields(nullptr, L"x", nullptr, nullptr, nullptr, &count, &fields, chain.out()));
}

TEST_F(FieldLists, RowsetFieldsAreTheSameAndFieldNumbersCountEveryColumn)
{
    RowsetCursor* handle = nullptr;
    ASSERT_EQ(DbSuccess, DbExecuteQuery(&connection, nullptr, nullptr, nullptr, nullptr, nullptr, &handle, nullptr,
                                        nullptr));
    uint32_t count = 0;
    FieldInfo** fields = nullptr;
    ASSERT_EQ(DbSuccess, DbFetchRowsetFields(handle, &count, &fields, chain.out()));
    EXPECT_EQ(kExpected, Fields(count, fields));
    DbFreeFieldList(count, fields);

    // The field list's second entry is Name, but field number 2 is the Object column.
    const FieldReference second{0, 1, 2, nullptr, 0, 0};
    FieldBinding* binding = nullptr;
    ASSERT_EQ(DbSuccess, DbBindToField(handle, &second, &binding, chain.out()));
    // Field number 2 is column 1 counted from zero, which is Object. Had numbers followed the
    // field list, it would have been Name, at column 2.
    EXPECT_EQ(1, binding->index);
    DbFreeFieldBinding(binding);
    DbCloseRowset(handle, nullptr);

    count = 99;
    fields = reinterpret_cast<FieldInfo**>(0x1);
    // Unlike DbFetchTableFields, which clears both outputs on a bad argument, this call leaves
    // them as they were, so a caller must not use them after the error.
    EXPECT_EQ(DbErrInvalidArgument, DbFetchRowsetFields(nullptr, &count, &fields, chain.out()));
    EXPECT_EQ(99u, count);  // not cleared
    EXPECT_EQ(reinterpret_cast<FieldInfo**>(0x1), fields);
}

TEST_F(FieldLists, FailuresOfTheDataObject)
{
    // A column's type cannot be read: translated, no fields.
    object.failOn(Method::GetColumnType, E_INVALIDARG, ErrorText{L"Rows", L"bad column"}, 3);
    uint32_t count = 99;
    FieldInfo** fields = reinterpret_cast<FieldInfo**>(0x1);
    // The data object's E_INVALIDARG becomes the driver's own status, while the original code,
    // source and description go into the error chain.
    EXPECT_EQ(DbErrInvalidArgument,
              DbFetchTableFields(&connection, L"", nullptr, nullptr, nullptr, &count, &fields, chain.out()));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, fields);
    // Asserted first, because the message below needs a record to read.
    ASSERT_EQ(1, chain.length());
    EXPECT_EQ(L"Error Code: 0x80070057\nSource: Rows\nDescription: bad column", chain.message());

    // The temporary cursor cannot be built: the same translation.
    object.failOn(Method::QueryRowSource2, E_FAIL);
    // No error text was given this time, so the message has only its code line. The record joins
    // the one from the first failure, and message() now reads the newer of the two.
    EXPECT_EQ(DbErrFailed,
              DbFetchTableFields(&connection, L"", nullptr, nullptr, nullptr, &count, &fields, chain.out()));
    ASSERT_EQ(2, chain.length());
    EXPECT_EQ(L"Error Code: 0x80004005", chain.message());

    // A connection that holds no data object.
    DataObjectConnection unconnected(L"", L"Sales.Rows");
    EXPECT_EQ(DbErrFailed,
              DbFetchTableFields(&unconnected, L"", nullptr, nullptr, nullptr, &count, &fields, chain.out()));
    // Still two: the missing data object is reported by the status alone, with no record added.
    EXPECT_EQ(2, chain.length());
}

TEST(FieldList, NoColumnsAndReleases)
{
    TestDataObject object(Offer::RowSource);
    ClassRegistration registration(object.unknown());
    DataObjectConnection connection(L"", registration.progID().c_str());
    ErrorChain chain;
    ASSERT_EQ(DbSuccess, connection.connect(GetString, chain.out()));
    uint32_t count = 99;
    FieldInfo** fields = reinterpret_cast<FieldInfo**>(0x1);
    // A table without columns is a success with a null list, not an error.
    EXPECT_EQ(DbSuccess, DbFetchTableFields(&connection, L"", nullptr, nullptr, nullptr, &count, &fields, chain.out()));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, fields);

    RowsetCursor* handle = nullptr;
    ASSERT_EQ(DbSuccess, DbExecuteQuery(&connection, nullptr, nullptr, nullptr, nullptr, nullptr, &handle, nullptr,
                                        nullptr));
    count = 99;
    fields = reinterpret_cast<FieldInfo**>(0x1);
    // With no columns this call sets the count to 0 but doesn't write the pointer, so a caller has
    // to go by the count.
    EXPECT_EQ(DbSuccess, DbFetchRowsetFields(handle, &count, &fields, chain.out()));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(reinterpret_cast<FieldInfo**>(0x1), fields);  // left as it was
    DbCloseRowset(handle, nullptr);

    // The count alone must not make the release walk a list that isn't there.
    EXPECT_EQ(DbSuccess, DbFreeFieldList(5, nullptr));
    EXPECT_EQ(nullptr, chain.head);
}

// A list goes whole, whatever count the host gives back with it.
TEST_F(FieldLists, ReleasedWholeWhateverCountComesWithIt)
{
    // 11 is the true count. A release that trusted the others would leave records behind at 0 and
    // 1, and read past the end of the list at 1000.
    for (uint32_t given : {0u, 1u, 11u, 1000u}) {
        SCOPED_TRACE(given);
        uint32_t count = 0;
        FieldInfo** fields = nullptr;
        ASSERT_EQ(DbSuccess,
                  DbFetchTableFields(&connection, L"", nullptr, nullptr, nullptr, &count, &fields, chain.out()));
        ASSERT_EQ(11u, count);
        EXPECT_EQ(DbSuccess, DbFreeFieldList(given, fields));
    }
}

namespace {

// Both listings with the 1st, 2nd, ... allocation failing in turn: a 10 and no
// list, or the whole list.
void ExpectWholeOrNothing(DataObjectConnection& connection, const std::vector<Field>& expected)
{
    ErrorChain chain;
    RowsetCursor* handle = nullptr;
    // Opened before any allocation is made to fail, so the rowset is complete and only the
    // listings are put to the test.
    ASSERT_EQ(DbSuccess, DbExecuteQuery(&connection, nullptr, nullptr, nullptr, nullptr, nullptr, &handle, nullptr,
                                        nullptr));
    for (bool table : {true, false}) {
        SCOPED_TRACE(table ? "table fields" : "rowset fields");
        uint32_t count = 0;
        FieldInfo** fields = nullptr;
        int32_t status = -1;
        testsupport::ForEachAllocationFailure(
            [&] {
                // Both calls write the same variables, so one set of checks serves either listing.
                status = table ? DbFetchTableFields(&connection, L"", nullptr, nullptr, nullptr, &count, &fields,
                                                    chain.out())
                               : DbFetchRowsetFields(handle, &count, &fields, chain.out());
            },
            [&](unsigned failed) {
                SCOPED_TRACE(failed);
                EXPECT_EQ(failed ? DbErrOutOfMemory : DbSuccess, status);
                if (failed) {
                    EXPECT_EQ(0u, count);
                    EXPECT_EQ(nullptr, fields);
                } else {
                    EXPECT_EQ(expected, Fields(count, fields));
                }
                DbFreeFieldList(count, fields);
                // Reset by hand because the rowset call can return without touching its outputs.
                // Without this, a later failed run could show the pointer just released.
                count = 0;
                fields = nullptr;
            });
    }
    DbCloseRowset(handle, nullptr);
    // Running out of memory is told by the status alone; neither listing adds a record to the
    // chain.
    EXPECT_EQ(nullptr, chain.head);
}

}  // namespace

TEST_F(FieldLists, NothingHalfMadeWhenMemoryRunsOut)
{
    ExpectWholeOrNothing(connection, kExpected);
}

// More columns and longer names than the listing keeps on the stack.
TEST(FieldList, AWideTableIsListedWholeOrNotAtAll)
{
    TestDataObject object(Offer::Both);
    std::vector<Field> expected;
    // Names grow with the index: column 0 has no x at all, while column 149 has 149 of them after
    // "Column 149 ", 160 characters in total. Odd columns are strings and even ones integers, so
    // an entry that slipped by one place would show in its type too.
    for (int i = 0; i < 150; ++i) {
        const std::wstring name = L"Column " + std::to_wstring(i) + L" " + std::wstring(i, L'x');
        object.addColumn(name.c_str(), i % 2 ? VT_BSTR : VT_I4);
        expected.push_back(i % 2 ? Field{name, 11, 131070, 2} : Field{name, 4, 4, 0});
    }
    ClassRegistration registration(object.unknown());
    DataObjectConnection connection(L"", registration.progID().c_str());
    ErrorChain chain;
    ASSERT_EQ(DbSuccess, connection.connect(GetString, chain.out()));
    ExpectWholeOrNothing(connection, expected);
}
