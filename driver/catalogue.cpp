// The table catalogue: a data object is one table, named by the text the
// connection was made with.
#include <new>

#include "common/dbdllcommon.h"
#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "driver/guard.h"
#include "driver/trace.h"
#include "tracetext/valuetext.h"

namespace {

// A table description named `name`, or null when memory ran out for any of it:
// a record is not handed out half-made.
TableInfo* MakeTableInfo(const wchar_t* name)
{
    TableInfo* table = new (std::nothrow) TableInfo;
    if (!table) return nullptr;
    table->name = DuplicateString(name);
    table->secondName = DuplicateString(name);
    table->auxInt1 = 1;
    table->auxShort2 = 0;
    if (!table->name || !table->secondName || !table->properties) {
        delete table;
        return nullptr;
    }
    return table;
}

}  // namespace

DBAPI DbFetchTableList(DataObjectConnection* serverHandle, void*, void*, void*, TableInfo*** tables,
                       uint32_t* tableCount, void*)
{
    return Exported(
        L"DbFetchTableList", nullptr,
        [&](TextBuffer& text, bool) { AddHandle(text, L"server", serverHandle); },
        [&](const auto&) -> int32_t {
            if (!tables || !tableCount) return DbErrInvalidArgument;
            *tableCount = 0;
            *tables = nullptr;
            if (!serverHandle) return DbErrInvalidArgument;
            if (serverHandle->progID.isEmpty()) return DbSuccess;
            *tables = new (std::nothrow) TableInfo*[1];
            if (!*tables) return DbErrOutOfMemory;
            (*tables)[0] = MakeTableInfo(serverHandle->progID);
            if (!(*tables)[0]) return DbErrOutOfMemory;  // the array stays for DbFreeTableList
            *tableCount = 1;
            return DbSuccess;
        },
        [&](TextBuffer& text, int32_t status, bool) {
            if (status != DbSuccess || !tableCount) return;
            text.add(L", ");
            text.addUnsigned(*tableCount);
            text.add(L" table(s)");
            if (*tableCount > 0 && tables && *tables && (*tables)[0]) {
                text.add(L": ");
                AddQuoted(text, (*tables)[0]->name);
            }
        });
}

DBAPI DbFetchTableInfo(DataObjectConnection* serverHandle, const wchar_t* tableName, TableInfo** tableInfo, void*)
{
    return Exported(
        L"DbFetchTableInfo", nullptr,
        [&](TextBuffer& text, bool) {
            AddHandle(text, L"server", serverHandle);
            text.add(L", ");
            AddQuoted(text, tableName);
        },
        [&](const auto&) -> int32_t {
            if (!tableInfo) return DbErrInvalidArgument;
            *tableInfo = nullptr;
            if (!serverHandle || !tableName) return DbErrInvalidArgument;
            if (serverHandle->progID.compareNoCase(tableName) != 0) return DbErrTableNotFound;
            // The name as the host spelled it.
            *tableInfo = MakeTableInfo(tableName);
            return *tableInfo ? DbSuccess : DbErrOutOfMemory;
        },
        [&](TextBuffer& text, int32_t, bool) {
            if (!tableInfo) return;
            text.add(L", ");
            AddHandle(text, L"table", *tableInfo);
        });
}

DBAPI DbFreeTableInfo(TableInfo* tableInfo)
{
    return Exported(
        L"DbFreeTableInfo", nullptr,
        [&](TextBuffer& text, bool) { AddHandle(text, L"table", tableInfo); },
        [&](const auto&) -> int32_t {
            delete tableInfo;
            return DbSuccess;
        },
        NoOutputs());
}

DBAPI DbFreeTableList(const uint32_t* tableCount, TableInfo** tables)
{
    return Exported(
        L"DbFreeTableList", nullptr,
        [&](TextBuffer& text, bool) {
            if (tableCount) {
                text.addUnsigned(*tableCount);
            } else {
                text.add(L"no count");
            }
            text.add(L", ");
            AddHandle(text, L"tables", tables);
        },
        [&](const auto&) -> int32_t {
            if (!tables) return DbSuccess;
            // Every list the driver makes has one slot, whose entry is null when the
            // fetch could not make it; a host that lost the count's address still
            // gets its list released, rather than a read through null.
            const uint32_t count = tableCount ? *tableCount : 1;
            for (uint32_t i = 0; i < count; ++i) delete tables[i];
            delete[] tables;
            return DbSuccess;
        },
        NoOutputs());
}
