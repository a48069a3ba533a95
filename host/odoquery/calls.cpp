#include "host/odoquery/calls.h"

namespace odoquery {

int32_t DriverCalls::relayed(int32_t status)
{
    if (m_tracer) m_tracer->relay();
    return status;
}

int32_t DriverCalls::initialize()
{
    const int32_t status = road::Exports::initialize();
    // A driver whose first DbInitialize writes no line keeps no trace of its own.
    if (m_tracer && !m_tracer->relay())
        m_tracer->note(L"odoquery: the driver wrote no trace; it may be older than its trace");
    return status;
}

int32_t DriverCalls::terminate()
{
    return relayed(road::Exports::terminate());
}

int32_t DriverCalls::fetchLogonUIInfo(const host::LogonInfo* current, const wchar_t* language,
                                      host::LogonInfo** dialog)
{
    return relayed(road::Exports::fetchLogonUIInfo(current, language, dialog));
}

int32_t DriverCalls::logonServer(const host::LogonInfo* logon, host::LogonInfo** plain, const wchar_t* language,
                                 host::ServerHandle** server, host::ErrorInfo** error)
{
    return relayed(road::Exports::logonServer(logon, plain, language, server, error));
}

int32_t DriverCalls::logoffServer(host::ServerHandle* server)
{
    return relayed(road::Exports::logoffServer(server));
}

int32_t DriverCalls::freeLogonInfo(host::LogonInfo* logon)
{
    return relayed(road::Exports::freeLogonInfo(logon));
}

int32_t DriverCalls::fetchTableList(host::ServerHandle* server, host::TableInfo*** tables, uint32_t* count)
{
    return relayed(road::Exports::fetchTableList(server, tables, count));
}

int32_t DriverCalls::freeTableList(const uint32_t* count, host::TableInfo** tables)
{
    return relayed(road::Exports::freeTableList(count, tables));
}

int32_t DriverCalls::fetchTableFields(host::ServerHandle* server, const wchar_t* table, uint32_t* count,
                                      host::FieldInfo*** fields, host::ErrorInfo** error)
{
    return relayed(road::Exports::fetchTableFields(server, table, count, fields, error));
}

int32_t DriverCalls::fetchRowsetFields(host::RowsetHandle* rowset, uint32_t* count, host::FieldInfo*** fields,
                                       host::ErrorInfo** error)
{
    return relayed(road::Exports::fetchRowsetFields(rowset, count, fields, error));
}

int32_t DriverCalls::freeFieldList(uint32_t count, host::FieldInfo** fields)
{
    return relayed(road::Exports::freeFieldList(count, fields));
}

int32_t DriverCalls::executeQuery(host::ServerHandle* server, host::RowsetHandle** rowset)
{
    return relayed(road::Exports::executeQuery(server, rowset));
}

int32_t DriverCalls::canAttachToRowset(const VARIANT& object, int32_t* canAttach)
{
    return relayed(road::Exports::canAttachToRowset(object, canAttach));
}

int32_t DriverCalls::attachToRowset(const VARIANT& object, host::RowsetHandle** rowset, int32_t (&words)[3],
                                    host::ErrorInfo** error)
{
    return relayed(road::Exports::attachToRowset(object, rowset, words, error));
}

int32_t DriverCalls::closeRowset(host::RowsetHandle* rowset)
{
    return relayed(road::Exports::closeRowset(rowset));
}

int32_t DriverCalls::bindToField(host::RowsetHandle* rowset, const host::FieldReference& reference,
                                 host::FieldBinding** binding, host::ErrorInfo** error)
{
    return relayed(road::Exports::bindToField(rowset, reference, binding, error));
}

int32_t DriverCalls::freeFieldBinding(host::FieldBinding* binding)
{
    return relayed(road::Exports::freeFieldBinding(binding));
}

int32_t DriverCalls::getNRecords(host::RowsetHandle* rowset, int32_t* count, host::ErrorInfo** error)
{
    return relayed(road::Exports::getNRecords(rowset, count, error));
}

int32_t DriverCalls::readRecord(host::RowsetHandle* rowset, uint32_t kind, const VARIANT* bookmark,
                                host::ErrorInfo** error)
{
    return relayed(road::Exports::readRecord(rowset, kind, bookmark, error));
}

int32_t DriverCalls::getBookmark(host::RowsetHandle* rowset, VARIANT** bookmark, host::ErrorInfo** error)
{
    return relayed(road::Exports::getBookmark(rowset, bookmark, error));
}

int32_t DriverCalls::freeBookmark(VARIANT* bookmark)
{
    return relayed(road::Exports::freeBookmark(bookmark));
}

int32_t DriverCalls::readVariantColumnValue(host::RowsetHandle* rowset, const host::FieldBinding* binding,
                                            VARIANT* value, host::ErrorInfo** error)
{
    return relayed(road::Exports::readVariantColumnValue(rowset, binding, value, error));
}

int32_t DriverCalls::freeErrorInfo(host::ErrorInfo* error)
{
    return relayed(road::Exports::freeErrorInfo(error));
}

}  // namespace odoquery
