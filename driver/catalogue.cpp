// The table catalogue: a data object is one table, named by the text the
// connection was made with.
#include <cwchar>

#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "driver/recordblock.h"
#include "driver/trace.h"
#include "properties/propcoll.h"
#include "tracetext/valuetext.h"

namespace {

// A table description as the catalogue hands it out, in a block of its own or of
// its list (driver/recordblock.h): the record, its empty property collection and
// both names, planned and then placed in that order.
void PlanTable(RecordBlock& block, size_t nameLength)
{
    block.plan<TableInfo>();
    block.plan<PropColl>();
    block.planText(nameLength);
    block.planText(nameLength);
}

TableInfo* PlaceTable(RecordBlock& block, const wchar_t* name, size_t nameLength)
{
    TableInfo* const table = block.place<TableInfo>();
    table->properties = block.place<PropColl>();
    table->name = block.placeText(name, nameLength);
    table->secondName = block.placeText(name, nameLength);
    table->auxInt1 = 1;
    table->auxShort2 = 0;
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
            const KTLib500::SWCharView name = serverHandle->progID;
            if (name.isEmpty()) return DbSuccess;
            RecordBlock block;
            block.plan<TableInfo*>();
            PlanTable(block, name.getNChars());
            if (!block.make()) return DbErrOutOfMemory;
            TableInfo** const list = block.placeArray<TableInfo*>(1);
            list[0] = PlaceTable(block, name, name.getNChars());
            block.handOut();
            *tables = list;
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
            const size_t length = wcslen(tableName);
            RecordBlock block;
            PlanTable(block, length);
            if (!block.make()) return DbErrOutOfMemory;
            *tableInfo = PlaceTable(block, tableName, length);
            block.handOut();
            return DbSuccess;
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
            FreeRecordBlock(tableInfo);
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
            // Every list the driver hands out is one block, released whole: the count
            // is not read, so a host that lost its address, or gives a wrong one,
            // still gets its list released.
            FreeRecordBlock(tables);
            return DbSuccess;
        },
        NoOutputs());
}
