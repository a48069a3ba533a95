// The driver's exports as odoquery calls them: the road's exports, and with a
// tracer, the driver's own trace lines written after each.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "host/driverapi/driverdll.h"
#include "host/driverapi/hostrecords.h"
#include "host/odoquery/trace.h"
#include "host/road/road.h"

namespace odoquery {

class DriverCalls : public road::Exports {
public:
    DriverCalls(const DriverDll& dll, Tracer* tracer) : road::Exports(dll), m_tracer(tracer) {}

    Tracer* tracer() const { return m_tracer; }

    int32_t initialize() override;
    int32_t terminate() override;
    int32_t fetchLogonUIInfo(const host::LogonInfo* current, const wchar_t* language,
                             host::LogonInfo** dialog) override;
    int32_t logonServer(const host::LogonInfo* logon, host::LogonInfo** plain, const wchar_t* language,
                        host::ServerHandle** server, host::ErrorInfo** error) override;
    int32_t logoffServer(host::ServerHandle* server) override;
    int32_t freeLogonInfo(host::LogonInfo* logon) override;
    int32_t fetchTableList(host::ServerHandle* server, host::TableInfo*** tables, uint32_t* count) override;
    int32_t freeTableList(const uint32_t* count, host::TableInfo** tables) override;
    int32_t fetchTableFields(host::ServerHandle* server, const wchar_t* table, uint32_t* count,
                             host::FieldInfo*** fields, host::ErrorInfo** error) override;
    int32_t fetchRowsetFields(host::RowsetHandle* rowset, uint32_t* count, host::FieldInfo*** fields,
                              host::ErrorInfo** error) override;
    int32_t freeFieldList(uint32_t count, host::FieldInfo** fields) override;
    int32_t executeQuery(host::ServerHandle* server, host::RowsetHandle** rowset) override;
    int32_t canAttachToRowset(const VARIANT& object, int32_t* canAttach) override;
    int32_t attachToRowset(const VARIANT& object, host::RowsetHandle** rowset, int32_t (&words)[3],
                           host::ErrorInfo** error) override;
    int32_t closeRowset(host::RowsetHandle* rowset) override;
    int32_t bindToField(host::RowsetHandle* rowset, const host::FieldReference& reference,
                        host::FieldBinding** binding, host::ErrorInfo** error) override;
    int32_t freeFieldBinding(host::FieldBinding* binding) override;
    int32_t getNRecords(host::RowsetHandle* rowset, int32_t* count, host::ErrorInfo** error) override;
    int32_t readRecord(host::RowsetHandle* rowset, uint32_t kind, const VARIANT* bookmark,
                       host::ErrorInfo** error) override;
    int32_t getBookmark(host::RowsetHandle* rowset, VARIANT** bookmark, host::ErrorInfo** error) override;
    int32_t freeBookmark(VARIANT* bookmark) override;
    int32_t readVariantColumnValue(host::RowsetHandle* rowset, const host::FieldBinding* binding, VARIANT* value,
                                   host::ErrorInfo** error) override;
    int32_t freeErrorInfo(host::ErrorInfo* error) override;

private:
    // The export's status, after the lines the driver wrote for it.
    int32_t relayed(int32_t status);

    Tracer* m_tracer;
};

}  // namespace odoquery
