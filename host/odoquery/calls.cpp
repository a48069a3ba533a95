#include "host/odoquery/calls.h"

#include <algorithm>

#include "host/odoquery/clock.h"
#include "host/odoquery/names.h"
#include "host/odoquery/valuetext.h"

namespace odoquery {
namespace {

std::wstring Quoted(const wchar_t* text)
{
    return text ? L"\"" + std::wstring(text) + L"\"" : L"null";
}

}  // namespace

template <typename Line, typename Call, typename Outputs>
int32_t DriverCalls::traced(Line line, host::ErrorInfo** error, Call call, Outputs outputs)
{
    if (!m_tracer) return call();
    const std::wstring text = line();
    const host::ErrorInfo* before = error ? *error : nullptr;
    m_tracer->begin();
    const double start = NowMs();
    const int32_t status = call();
    const double ms = ElapsedMs(start);
    std::wstring result = StatusText(status);
    const std::wstring more = outputs(status);
    if (!more.empty()) result += L", " + more;
    m_tracer->end(text, result, ms, error ? *error : nullptr, before);
    return status;
}

int32_t DriverCalls::initialize()
{
    return traced([] { return L"DbInitialize()"; }, nullptr,
                  [&] { return road::Exports::initialize(); });
}

int32_t DriverCalls::terminate()
{
    return traced([] { return L"DbTerminate()"; }, nullptr, [&] { return road::Exports::terminate(); });
}

int32_t DriverCalls::fetchLogonUIInfo(const host::LogonInfo* current, const wchar_t* language,
                                      host::LogonInfo** dialog)
{
    return traced([&] { return L"DbFetchLogonUIInfo(current: no properties, language: " + Quoted(language) + L")"; },
                  nullptr,
                  [&] { return road::Exports::fetchLogonUIInfo(current, language, dialog); },
                  [&](int32_t) { return *dialog ? L"the connection dialog" : L"no dialog"; });
}

int32_t DriverCalls::logonServer(const host::LogonInfo* logon, host::LogonInfo** plain, const wchar_t* language,
                                 host::ServerHandle** server, host::ErrorInfo** error)
{
    return traced(
        [&] {
            return L"DbLogonServer(the dialog with ProgID \"" + m_progID + L"\", language: " + Quoted(language) +
                   L")";
        },
        error, [&] { return road::Exports::logonServer(logon, plain, language, server, error); },
        [&](int32_t) { return *server ? L"server" : L"no server"; });
}

int32_t DriverCalls::logoffServer(host::ServerHandle* server)
{
    return traced([] { return L"DbLogoffServer(server)"; }, nullptr,
                  [&] { return road::Exports::logoffServer(server); });
}

int32_t DriverCalls::freeLogonInfo(host::LogonInfo* logon)
{
    return traced([] { return L"DbFreeLogonInfo(logon record)"; }, nullptr,
                  [&] { return road::Exports::freeLogonInfo(logon); });
}

int32_t DriverCalls::fetchTableList(host::ServerHandle* server, host::TableInfo*** tables, uint32_t* count)
{
    return traced([] { return L"DbFetchTableList(server)"; }, nullptr,
                  [&] { return road::Exports::fetchTableList(server, tables, count); },
                  [&](int32_t) {
                      std::wstring text = std::to_wstring(*count) + L" table(s)";
                      if (*count > 0 && *tables && (*tables)[0]) text += L": " + Quoted((*tables)[0]->name);
                      return text;
                  });
}

int32_t DriverCalls::freeTableList(const uint32_t* count, host::TableInfo** tables)
{
    return traced([] { return L"DbFreeTableList(tables)"; }, nullptr,
                  [&] { return road::Exports::freeTableList(count, tables); });
}

int32_t DriverCalls::fetchTableFields(host::ServerHandle* server, const wchar_t* table, uint32_t* count,
                                      host::FieldInfo*** fields, host::ErrorInfo** error)
{
    return traced([&] { return L"DbFetchTableFields(server, " + Quoted(table) + L")"; }, error,
                  [&] { return road::Exports::fetchTableFields(server, table, count, fields, error); },
                  [&](int32_t) { return std::to_wstring(*count) + L" field(s)"; });
}

int32_t DriverCalls::fetchRowsetFields(host::RowsetHandle* rowset, uint32_t* count, host::FieldInfo*** fields,
                                       host::ErrorInfo** error)
{
    return traced([] { return L"DbFetchRowsetFields(rowset)"; }, error,
                  [&] { return road::Exports::fetchRowsetFields(rowset, count, fields, error); },
                  [&](int32_t) { return std::to_wstring(*count) + L" field(s)"; });
}

int32_t DriverCalls::freeFieldList(uint32_t count, host::FieldInfo** fields)
{
    return traced([&] { return L"DbFreeFieldList(" + std::to_wstring(count) + L", fields)"; }, nullptr,
                  [&] { return road::Exports::freeFieldList(count, fields); });
}

int32_t DriverCalls::executeQuery(host::ServerHandle* server, host::RowsetHandle** rowset)
{
    return traced([] { return L"DbExecuteQuery(server)"; }, nullptr,
                  [&] { return road::Exports::executeQuery(server, rowset); },
                  [&](int32_t) { return *rowset ? L"rowset" : L"no rowset"; });
}

int32_t DriverCalls::canAttachToRowset(const VARIANT& object, int32_t* canAttach)
{
    return traced([&] { return L"DbCanAttachToRowset(" + VarTypeName(V_VT(&object)) + L" object)"; }, nullptr,
                  [&] { return road::Exports::canAttachToRowset(object, canAttach); },
                  [&](int32_t) { return L"can attach: " + std::to_wstring(*canAttach); });
}

int32_t DriverCalls::attachToRowset(const VARIANT& object, host::RowsetHandle** rowset, int32_t (&words)[3],
                                    host::ErrorInfo** error)
{
    return traced([&] { return L"DbAttachToRowset(" + VarTypeName(V_VT(&object)) + L" object)"; }, error,
                  [&] { return road::Exports::attachToRowset(object, rowset, words, error); },
                  [&](int32_t) { return *rowset ? L"rowset" : L"no rowset"; });
}

int32_t DriverCalls::closeRowset(host::RowsetHandle* rowset)
{
    return traced([] { return L"DbCloseRowset(rowset)"; }, nullptr,
                  [&] { return road::Exports::closeRowset(rowset); });
}

int32_t DriverCalls::bindToField(host::RowsetHandle* rowset, const host::FieldReference& reference,
                                 host::FieldBinding** binding, host::ErrorInfo** error)
{
    const int32_t status = traced(
        [&] {
            return reference.kind == 2 ? L"DbBindToField(rowset, by name " + Quoted(reference.fieldName) + L")"
                                       : L"DbBindToField(rowset, by number " + std::to_wstring(reference.fieldNumber) +
                                             L")";
        },
        error, [&] { return road::Exports::bindToField(rowset, reference, binding, error); },
        [&](int32_t) { return *binding ? L"binding" : L"no binding"; });
    if (m_tracer && *binding && reference.kind == 2 && reference.fieldName)
        m_bound.emplace_back(*binding, reference.fieldName);
    return status;
}

std::wstring DriverCalls::boundName(const host::FieldBinding* binding) const
{
    for (const auto& bound : m_bound)
        if (bound.first == binding) return Quoted(bound.second.c_str());
    return L"a field";
}

int32_t DriverCalls::freeFieldBinding(host::FieldBinding* binding)
{
    const int32_t status = traced([&] { return L"DbFreeFieldBinding(binding of " + boundName(binding) + L")"; },
                                  nullptr, [&] { return road::Exports::freeFieldBinding(binding); });
    m_bound.erase(std::remove_if(m_bound.begin(), m_bound.end(), [&](const auto& bound) { return bound.first == binding; }),
                  m_bound.end());
    return status;
}

int32_t DriverCalls::getNRecords(host::RowsetHandle* rowset, int32_t* count, host::ErrorInfo** error)
{
    return traced([] { return L"DbGetNRecords(rowset)"; }, error,
                  [&] { return road::Exports::getNRecords(rowset, count, error); },
                  [&](int32_t) { return std::to_wstring(*count) + L" record(s)"; });
}

int32_t DriverCalls::readRecord(host::RowsetHandle* rowset, uint32_t kind, const VARIANT* bookmark,
                                host::ErrorInfo** error)
{
    return traced(
        [&] {
            std::wstring line = L"DbReadRecord(rowset, " + std::to_wstring(kind);
            if (bookmark) line += L", bookmark " + DescribeValue(*bookmark);
            return line + L")";
        },
        error, [&] { return road::Exports::readRecord(rowset, kind, bookmark, error); });
}

int32_t DriverCalls::getBookmark(host::RowsetHandle* rowset, VARIANT** bookmark, host::ErrorInfo** error)
{
    return traced([] { return L"DbGetBookmark(rowset)"; }, error,
                  [&] { return road::Exports::getBookmark(rowset, bookmark, error); },
                  [&](int32_t) { return *bookmark ? DescribeValue(**bookmark) : std::wstring(L"no bookmark"); });
}

int32_t DriverCalls::freeBookmark(VARIANT* bookmark)
{
    return traced([] { return L"DbFreeBookmark(bookmark)"; }, nullptr,
                  [&] { return road::Exports::freeBookmark(bookmark); });
}

int32_t DriverCalls::readVariantColumnValue(host::RowsetHandle* rowset, const host::FieldBinding* binding,
                                            VARIANT* value, host::ErrorInfo** error)
{
    return traced([&] { return L"DbReadVariantColumnValue(rowset, binding of " + boundName(binding) + L")"; }, error,
                  [&] { return road::Exports::readVariantColumnValue(rowset, binding, value, error); },
                  [&](int32_t status) { return status == 0 ? DescribeValue(*value) : std::wstring(); });
}

}  // namespace odoquery
