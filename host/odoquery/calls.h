// The driver's exports as odoquery calls them: each call is timed and, with a
// tracer, written to the trace with its arguments and status.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

#include "host/driverapi/driverdll.h"
#include "host/driverapi/hostrecords.h"
#include "host/odoquery/trace.h"

namespace odoquery {

class DriverCalls {
public:
    DriverCalls(const DriverDll& dll, Tracer* tracer) : m_dll(dll), m_tracer(tracer) {}

    Tracer* tracer() const { return m_tracer; }

    int32_t initialize();
    int32_t terminate();
    int32_t fetchLogonUIInfo(const host::LogonInfo* current, const wchar_t* language, host::LogonInfo** dialog);
    int32_t logonServer(const host::LogonInfo* logon, const std::wstring& progID, host::LogonInfo** plain,
                        const wchar_t* language, host::ServerHandle** server, host::ErrorInfo** error);
    int32_t logoffServer(host::ServerHandle* server);
    int32_t freeLogonInfo(host::LogonInfo* logon);
    int32_t fetchTableList(host::ServerHandle* server, host::TableInfo*** tables, uint32_t* count);
    int32_t freeTableList(const uint32_t* count, host::TableInfo** tables);
    int32_t fetchTableFields(host::ServerHandle* server, const wchar_t* table, uint32_t* count,
                             host::FieldInfo*** fields, host::ErrorInfo** error);
    int32_t fetchRowsetFields(host::RowsetHandle* rowset, uint32_t* count, host::FieldInfo*** fields,
                              host::ErrorInfo** error);
    int32_t freeFieldList(uint32_t count, host::FieldInfo** fields);
    int32_t executeQuery(host::ServerHandle* server, host::RowsetHandle** rowset);
    int32_t canAttachToRowset(const VARIANT& object, int32_t* canAttach);
    int32_t attachToRowset(const VARIANT& object, host::RowsetHandle** rowset, host::ErrorInfo** error);
    int32_t closeRowset(host::RowsetHandle* rowset);
    int32_t bindToField(host::RowsetHandle* rowset, const wchar_t* name, host::FieldBinding** binding,
                        host::ErrorInfo** error);
    int32_t freeFieldBinding(host::FieldBinding* binding, const wchar_t* name);
    int32_t getNRecords(host::RowsetHandle* rowset, int32_t* count, host::ErrorInfo** error);
    int32_t readRecord(host::RowsetHandle* rowset, uint32_t kind, const VARIANT* bookmark, host::ErrorInfo** error);
    int32_t getBookmark(host::RowsetHandle* rowset, VARIANT** bookmark, host::ErrorInfo** error);
    int32_t freeBookmark(VARIANT* bookmark);
    int32_t readVariantColumnValue(host::RowsetHandle* rowset, const host::FieldBinding* binding,
                                   const wchar_t* name, VARIANT* value, host::ErrorInfo** error);
    int32_t freeErrorInfo(host::ErrorInfo* error);

private:
    // `line` makes the step's trace line, only when there is a tracer: the read
    // loop calls these once a value.
    template <typename Line, typename Call, typename Outputs>
    int32_t traced(Line line, host::ErrorInfo** error, Call call, Outputs outputs);
    template <typename Line, typename Call>
    int32_t traced(Line line, host::ErrorInfo** error, Call call)
    {
        return traced(line, error, call, [](int32_t) { return std::wstring(); });
    }

    const DriverDll& m_dll;
    Tracer* m_tracer;
};

}  // namespace odoquery
