// The driver interface: the exports and the records shared with the host.
// Every export is stdcall with a fixed count of 32-bit arguments, unused ones
// included; a VARIANT passed by value takes four of them. Every pointer through
// which an export hands out a result is tested before it is first written: a null
// one answers 12 and nothing is written. A null `error` is a host that keeps no
// chain: the export answers as it would and makes no record.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>

#include "common/errorinfo.h"
#include "common/status.h"
#include "values/fieldinfo.h"

class DataObjectConnection;
class DbValue;
class PropColl;
class RowsetCursor;
struct FieldBinding;

// Logon information, in both directions. Of a record the host passes in, the
// driver reads logonProperties only. A record the driver hands out begins a block
// of its own (driver/logon.cpp), released by DbFreeLogonInfo.
struct LogonInfo {
    int32_t structSize;          // 24
    PropColl* logonProperties;   // always set in a record returned with status 0
    void* auxData;               // null in every record the driver makes; never filled
    int32_t auxInt;
    int16_t ownsAuxData;
    int16_t alignment;
    DbValue* auxValue;           // null in every record the driver makes

    LogonInfo();  // the initial values, without a collection yet
    LogonInfo(const LogonInfo&) = delete;
    LogonInfo& operator=(const LogonInfo&) = delete;
};

static_assert(sizeof(LogonInfo) == 24, "LogonInfo is 24 bytes");
static_assert(offsetof(LogonInfo, structSize) == 0, "LogonInfo::structSize");
static_assert(offsetof(LogonInfo, logonProperties) == 4, "LogonInfo::logonProperties");
static_assert(offsetof(LogonInfo, auxData) == 8, "LogonInfo::auxData");
static_assert(offsetof(LogonInfo, auxInt) == 12, "LogonInfo::auxInt");
static_assert(offsetof(LogonInfo, ownsAuxData) == 16, "LogonInfo::ownsAuxData");
static_assert(offsetof(LogonInfo, auxValue) == 20, "LogonInfo::auxValue");

// The description of the connection's one table. The aux fields keep their
// initial values; the driver never interprets them. A record the driver hands out
// lies in one block with its parts (driver/recordblock.h), released whole.
struct TableInfo {
    int32_t structSize;  // 76
    wchar_t* name;
    wchar_t* auxText1;
    wchar_t* secondName;
    uint32_t auxCount;   // entries of auxList1 and auxList2
    wchar_t** auxList1;
    int32_t auxInt1;
    wchar_t* auxText2;
    int16_t auxShort1;
    int16_t auxShort2;
    wchar_t* auxText3;
    int16_t auxShort3;
    int16_t alignment1;
    wchar_t* auxText4;
    void* auxData;       // null in every record the driver makes
    int32_t auxInt2;
    int16_t ownsAuxData;
    int16_t alignment2;
    wchar_t** auxList2;
    int16_t auxShort4;
    int16_t auxShort5;
    int32_t unused;
    PropColl* properties;

    TableInfo();  // the initial values, without a collection yet
    TableInfo(const TableInfo&) = delete;
    TableInfo& operator=(const TableInfo&) = delete;
};

static_assert(sizeof(TableInfo) == 76, "TableInfo is 76 bytes");
static_assert(offsetof(TableInfo, name) == 4, "TableInfo::name");
static_assert(offsetof(TableInfo, auxText1) == 8, "TableInfo::auxText1");
static_assert(offsetof(TableInfo, secondName) == 12, "TableInfo::secondName");
static_assert(offsetof(TableInfo, auxCount) == 16, "TableInfo::auxCount");
static_assert(offsetof(TableInfo, auxList1) == 20, "TableInfo::auxList1");
static_assert(offsetof(TableInfo, auxInt1) == 24, "TableInfo::auxInt1");
static_assert(offsetof(TableInfo, auxText2) == 28, "TableInfo::auxText2");
static_assert(offsetof(TableInfo, auxShort1) == 32, "TableInfo::auxShort1");
static_assert(offsetof(TableInfo, auxShort2) == 34, "TableInfo::auxShort2");
static_assert(offsetof(TableInfo, auxText3) == 36, "TableInfo::auxText3");
static_assert(offsetof(TableInfo, auxShort3) == 40, "TableInfo::auxShort3");
static_assert(offsetof(TableInfo, auxText4) == 44, "TableInfo::auxText4");
static_assert(offsetof(TableInfo, auxData) == 48, "TableInfo::auxData");
static_assert(offsetof(TableInfo, auxInt2) == 52, "TableInfo::auxInt2");
static_assert(offsetof(TableInfo, ownsAuxData) == 56, "TableInfo::ownsAuxData");
static_assert(offsetof(TableInfo, auxList2) == 60, "TableInfo::auxList2");
static_assert(offsetof(TableInfo, auxShort4) == 64, "TableInfo::auxShort4");
static_assert(offsetof(TableInfo, auxShort5) == 66, "TableInfo::auxShort5");
static_assert(offsetof(TableInfo, properties) == 72, "TableInfo::properties");

// The host's name of a field for DbBindToField; the words at 0 and 16 are not read.
struct FieldReference {
    int32_t reserved0;
    int32_t kind;                // 1: by number, 2: by name
    int32_t fieldNumber;         // 1-based
    const wchar_t* fieldName;
    int32_t reserved16;
    uint32_t occurrence;         // which of several columns of that name; 0 for the first
};

static_assert(sizeof(FieldReference) == 24, "FieldReference is 24 bytes");
static_assert(offsetof(FieldReference, kind) == 4, "FieldReference::kind");
static_assert(offsetof(FieldReference, fieldNumber) == 8, "FieldReference::fieldNumber");
static_assert(offsetof(FieldReference, fieldName) == 12, "FieldReference::fieldName");
static_assert(offsetof(FieldReference, occurrence) == 20, "FieldReference::occurrence");

#define DBAPI extern "C" int32_t __stdcall

// Driver lifecycle and description.
DBAPI DbInitialize(void*, void*, void*);
DBAPI DbTerminate(void*, void*);
DBAPI DbGetInfo(void*, uint32_t item, int32_t* value, void*);
DBAPI DbFetchDatabaseType(const wchar_t* language, wchar_t** typeName, void*);
DBAPI IsThreadSafe();
DBAPI DbFreeString(wchar_t* text);
DBAPI DbFreeErrorInfo(ErrorInfo* errorInfo);

// Logon.
DBAPI DbFetchLogonUIInfo(void*, const LogonInfo* current, void*, const wchar_t* language, LogonInfo** result, void*);
DBAPI DbLogonServer(const LogonInfo* logon, LogonInfo** result, void*, void*, const wchar_t* language,
                    DataObjectConnection** serverHandle, ErrorInfo** error);
DBAPI DbLogoffServer(DataObjectConnection* serverHandle, void*);
DBAPI DbMatchLogonInfo(const LogonInfo* first, const LogonInfo* second, void*, void*, const wchar_t* language,
                       void* required, int16_t* matched);
DBAPI DbFreeLogonInfo(LogonInfo* logonInfo);
DBAPI DbFetchServerName(DataObjectConnection* serverHandle, wchar_t** serverName, void*);

// Table catalogue.
DBAPI DbFetchTableList(DataObjectConnection* serverHandle, void*, void*, void*, TableInfo*** tables,
                       uint32_t* tableCount, void*);
DBAPI DbFetchTableInfo(DataObjectConnection* serverHandle, const wchar_t* tableName, TableInfo** tableInfo, void*);
DBAPI DbFreeTableInfo(TableInfo* tableInfo);
DBAPI DbFreeTableList(const uint32_t* tableCount, TableInfo** tables);

// Rowsets.
DBAPI DbExecuteQuery(DataObjectConnection* serverHandle, void*, void*, void*, void*, void*,
                     RowsetCursor** rowsetHandle, void*, void*);
DBAPI DbCanAttachToRowset(VARIANT rowsetVariant, void*, int32_t* canAttach, void*);
DBAPI DbAttachToRowset(VARIANT rowsetVariant, void*, RowsetCursor** rowsetHandle, int32_t* word4, int32_t* word5,
                       int32_t* word6, ErrorInfo** error);
DBAPI DbCloseRowset(RowsetCursor* rowsetHandle, void*);
DBAPI DbBindToField(RowsetCursor* rowsetHandle, const FieldReference* fieldReference, FieldBinding** binding,
                    ErrorInfo** error);
DBAPI DbFreeFieldBinding(FieldBinding* binding);
DBAPI DbGetNRecords(RowsetCursor* rowsetHandle, void*, int32_t* recordCount, ErrorInfo** error);
DBAPI DbReadRecord(RowsetCursor* rowsetHandle, uint32_t readKind, const VARIANT* bookmark, void* required,
                   ErrorInfo** error);
DBAPI DbGetBookmark(RowsetCursor* rowsetHandle, VARIANT** bookmark, ErrorInfo** error);
DBAPI DbFreeBookmark(VARIANT* bookmark);
DBAPI DbReadVariantColumnValue(RowsetCursor* rowsetHandle, const FieldBinding* binding, void*, void*,
                               VARIANT* columnValue, ErrorInfo** error);

// Field lists.
DBAPI DbFetchTableFields(DataObjectConnection* serverHandle, const wchar_t* tableName, void*, void*, void*,
                         uint32_t* fieldCount, FieldInfo*** fields, ErrorInfo** error);
DBAPI DbFetchRowsetFields(RowsetCursor* rowsetHandle, uint32_t* fieldCount, FieldInfo*** fields, ErrorInfo** error);
DBAPI DbFreeFieldList(uint32_t fieldCount, FieldInfo** fields);
