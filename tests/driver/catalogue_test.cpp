/*
 * Tests how the driver lists tables, looks up one by name and releases the results. The connection
 * is built from its text alone and never connected, so the one table expected is named by that
 * text. ExpectTable holds the shape a record must have, and each record fetched with success goes
 * through it before the matching release, except in the release test, which checks only statuses.
 * The last test repeats both fetches with allocations failing in turn and accepts either a
 * complete result or cleared outputs.
 */
#include <gtest/gtest.h>

#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "properties/propcoll.h"
#include "tests/support/allocations.h"

using KTLib500::SWCharString;

namespace {

// The catalogue reads only the text a connection was made with.
DataObjectConnection Connection(const wchar_t* progID)
{
    return DataObjectConnection(L"", progID);
}

// The ASSERT lines return from this helper only, so a null table is reported without being
// dereferenced and the calling test still goes on to its release.
void ExpectTable(const TableInfo* table, const wchar_t* name)
{
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(76, table->structSize);
    EXPECT_STREQ(name, table->name);
    EXPECT_STREQ(name, table->secondName);
    EXPECT_EQ(1, table->auxInt1);
    EXPECT_EQ(0, table->auxShort2);
    EXPECT_EQ(1, table->ownsAuxData);
    EXPECT_EQ(0u, table->auxCount);
    EXPECT_EQ(nullptr, table->auxList1);
    EXPECT_EQ(nullptr, table->auxText1);
    ASSERT_NE(nullptr, table->properties);
    EXPECT_EQ(0u, table->properties->propertyCount);
    EXPECT_EQ(nullptr, table->properties->properties);
}

}  // namespace

TEST(Catalogue, OneTableNamedByTheProgID)
{
    DataObjectConnection connection = Connection(L"{6F1E4A2B-0000-4000-8000-000000000001}");
    // 0x1 and 7 can't pass for a result, so the checks below prove that the fetch wrote both
    // outputs.
    TableInfo** tables = reinterpret_cast<TableInfo**>(0x1);
    uint32_t count = 7;
    ASSERT_EQ(DbSuccess, DbFetchTableList(&connection, nullptr, nullptr, nullptr, &tables, &count, nullptr));
    ASSERT_EQ(1u, count);
    ExpectTable(tables[0], L"{6F1E4A2B-0000-4000-8000-000000000001}");
    EXPECT_EQ(DbSuccess, DbFreeTableList(&count, tables));

    // An empty ProgID is no error: the fetch succeeds with no tables. The count still holds 1 from
    // the first fetch, so a 0 here was written by this one.
    DataObjectConnection unnamed = Connection(L"");
    tables = reinterpret_cast<TableInfo**>(0x1);
    EXPECT_EQ(DbSuccess, DbFetchTableList(&unnamed, nullptr, nullptr, nullptr, &tables, &count, nullptr));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, tables);

    tables = reinterpret_cast<TableInfo**>(0x1);
    count = 7;
    // Even when the connection is null, both outputs are cleared before the error is returned.
    EXPECT_EQ(DbErrInvalidArgument, DbFetchTableList(nullptr, nullptr, nullptr, nullptr, &tables, &count, nullptr));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, tables);
}

TEST(Catalogue, TableInfoByNameInAnyCase)
{
    DataObjectConnection connection = Connection(L"Sales.Rows");
    // Case is ignored, but the whole name must match: "Sales.Row", one letter short, is not found.
    // An empty name is a name that isn't found, while a null one is a bad argument.
    struct Case {
        DataObjectConnection* server;
        const wchar_t* name;
        int32_t status;
    } cases[] = {
        {&connection, L"Sales.Rows", DbSuccess},
        {&connection, L"SALES.rows", DbSuccess},
        {&connection, L"Sales.Row", DbErrTableNotFound},
        {&connection, L"", DbErrTableNotFound},
        {&connection, nullptr, DbErrInvalidArgument},
        {nullptr, L"Sales.Rows", DbErrInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : L"(null)");
        TableInfo* table = reinterpret_cast<TableInfo*>(0x1);
        EXPECT_EQ(c.status, DbFetchTableInfo(c.server, c.name, &table, nullptr));
        if (c.status == DbSuccess) {
            ExpectTable(table, c.name);  // as the host spelled it
        } else {
            EXPECT_EQ(nullptr, table);
        }
        DbFreeTableInfo(table);
    }
}

// A list goes whole, whatever count the host gives back with it, or none.
TEST(Catalogue, ReleasesAcceptNullAndTakeTheListWhole)
{
    EXPECT_EQ(DbSuccess, DbFreeTableList(nullptr, nullptr));
    EXPECT_EQ(DbSuccess, DbFreeTableInfo(nullptr));
    DataObjectConnection connection = Connection(L"Sales.Rows");
    const uint32_t counts[] = {0, 1, 5};
    // The cast gives the braced list one element type; a bare nullptr beside the pointers would
    // not let it be deduced.
    for (const uint32_t* given : {static_cast<const uint32_t*>(nullptr), &counts[0], &counts[1], &counts[2]}) {
        SCOPED_TRACE(given ? static_cast<int>(*given) : -1);
        TableInfo** tables = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(DbSuccess, DbFetchTableList(&connection, nullptr, nullptr, nullptr, &tables, &count, nullptr));
        EXPECT_EQ(DbSuccess, DbFreeTableList(given, tables));
    }
}

TEST(Catalogue, NothingHalfMadeWhenMemoryRunsOut)
{
    DataObjectConnection connection = Connection(L"Sales.Rows");
    TableInfo** tables = nullptr;
    uint32_t count = 0;
    int32_t status = -1;
    testsupport::ForEachAllocationFailure(
        [&] { status = DbFetchTableList(&connection, nullptr, nullptr, nullptr, &tables, &count, nullptr); },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            EXPECT_EQ(failed ? DbErrOutOfMemory : DbSuccess, status);
            if (failed) {
                EXPECT_EQ(0u, count);
                EXPECT_EQ(nullptr, tables);
            } else {
                ExpectTable(tables[0], L"Sales.Rows");
            }
            // After a failed run this passes a zero count and a null list. The variables aren't
            // reset here, so the next run relies on the fetch to overwrite the released pointer.
            DbFreeTableList(&count, tables);
        });

    TableInfo* table = nullptr;
    // The name asked for differs in case from the connection's, so the finished record must carry
    // the caller's spelling.
    testsupport::ForEachAllocationFailure(
        [&] { status = DbFetchTableInfo(&connection, L"sales.rows", &table, nullptr); },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            EXPECT_EQ(failed ? DbErrOutOfMemory : DbSuccess, status);
            if (failed) {
                EXPECT_EQ(nullptr, table);
            } else {
                ExpectTable(table, L"sales.rows");
            }
            DbFreeTableInfo(table);
        });
}
