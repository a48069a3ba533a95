#include "host/odoquery/calls.h"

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
                  [&] { return m_dll.DbInitialize(nullptr, nullptr, nullptr); });
}

int32_t DriverCalls::terminate()
{
    return traced([] { return L"DbTerminate()"; }, nullptr, [&] { return m_dll.DbTerminate(nullptr, nullptr); });
}

int32_t DriverCalls::fetchLogonUIInfo(const host::LogonInfo* current, const wchar_t* language,
                                      host::LogonInfo** dialog)
{
    return traced([&] { return L"DbFetchLogonUIInfo(current: no properties, language: " + Quoted(language) + L")"; },
                  nullptr,
                  [&] { return m_dll.DbFetchLogonUIInfo(nullptr, current, nullptr, language, dialog, nullptr); },
                  [&](int32_t) { return *dialog ? L"the connection dialog" : L"no dialog"; });
}

int32_t DriverCalls::logonServer(const host::LogonInfo* logon, const std::wstring& progID, host::LogonInfo** plain,
                                 const wchar_t* language, host::ServerHandle** server, host::ErrorInfo** error)
{
    return traced(
        [&] {
            return L"DbLogonServer(the dialog with ProgID \"" + progID + L"\", language: " + Quoted(language) + L")";
        },
        error, [&] { return m_dll.DbLogonServer(logon, plain, nullptr, nullptr, language, server, error); },
        [&](int32_t) { return *server ? L"server" : L"no server"; });
}

int32_t DriverCalls::logoffServer(host::ServerHandle* server)
{
    return traced([] { return L"DbLogoffServer(server)"; }, nullptr,
                  [&] { return m_dll.DbLogoffServer(server, nullptr); });
}

int32_t DriverCalls::freeLogonInfo(host::LogonInfo* logon)
{
    return traced([] { return L"DbFreeLogonInfo(logon record)"; }, nullptr,
                  [&] { return m_dll.DbFreeLogonInfo(logon); });
}

int32_t DriverCalls::fetchTableList(host::ServerHandle* server, host::TableInfo*** tables, uint32_t* count)
{
    return traced([] { return L"DbFetchTableList(server)"; }, nullptr,
                  [&] { return m_dll.DbFetchTableList(server, nullptr, nullptr, nullptr, tables, count, nullptr); },
                  [&](int32_t) {
                      std::wstring text = std::to_wstring(*count) + L" table(s)";
                      if (*count > 0 && *tables && (*tables)[0]) text += L": " + Quoted((*tables)[0]->name);
                      return text;
                  });
}

int32_t DriverCalls::freeTableList(const uint32_t* count, host::TableInfo** tables)
{
    return traced([] { return L"DbFreeTableList(tables)"; }, nullptr,
                  [&] { return m_dll.DbFreeTableList(count, tables); });
}

int32_t DriverCalls::fetchTableFields(host::ServerHandle* server, const wchar_t* table, uint32_t* count,
                                      host::FieldInfo*** fields, host::ErrorInfo** error)
{
    return traced([&] { return L"DbFetchTableFields(server, " + Quoted(table) + L")"; }, error,
                  [&] {
                      return m_dll.DbFetchTableFields(server, table, nullptr, nullptr, nullptr, count, fields, error);
                  },
                  [&](int32_t) { return std::to_wstring(*count) + L" field(s)"; });
}

int32_t DriverCalls::fetchRowsetFields(host::RowsetHandle* rowset, uint32_t* count, host::FieldInfo*** fields,
                                       host::ErrorInfo** error)
{
    return traced([] { return L"DbFetchRowsetFields(rowset)"; }, error,
                  [&] { return m_dll.DbFetchRowsetFields(rowset, count, fields, error); },
                  [&](int32_t) { return std::to_wstring(*count) + L" field(s)"; });
}

int32_t DriverCalls::freeFieldList(uint32_t count, host::FieldInfo** fields)
{
    return traced([&] { return L"DbFreeFieldList(" + std::to_wstring(count) + L", fields)"; }, nullptr,
                  [&] { return m_dll.DbFreeFieldList(count, fields); });
}

int32_t DriverCalls::executeQuery(host::ServerHandle* server, host::RowsetHandle** rowset)
{
    return traced([] { return L"DbExecuteQuery(server)"; }, nullptr,
                  [&] {
                      return m_dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, rowset,
                                                  nullptr, nullptr);
                  },
                  [&](int32_t) { return *rowset ? L"rowset" : L"no rowset"; });
}

int32_t DriverCalls::canAttachToRowset(const VARIANT& object, int32_t* canAttach)
{
    return traced([&] { return L"DbCanAttachToRowset(" + VarTypeName(V_VT(&object)) + L" object)"; }, nullptr,
                  [&] { return m_dll.DbCanAttachToRowset(object, nullptr, canAttach, nullptr); },
                  [&](int32_t) { return L"can attach: " + std::to_wstring(*canAttach); });
}

int32_t DriverCalls::attachToRowset(const VARIANT& object, host::RowsetHandle** rowset, host::ErrorInfo** error)
{
    int32_t words[3] = {};
    return traced([&] { return L"DbAttachToRowset(" + VarTypeName(V_VT(&object)) + L" object)"; }, error,
                  [&] {
                      return m_dll.DbAttachToRowset(object, nullptr, rowset, &words[0], &words[1], &words[2], error);
                  },
                  [&](int32_t) { return *rowset ? L"rowset" : L"no rowset"; });
}

int32_t DriverCalls::closeRowset(host::RowsetHandle* rowset)
{
    return traced([] { return L"DbCloseRowset(rowset)"; }, nullptr,
                  [&] { return m_dll.DbCloseRowset(rowset, nullptr); });
}

int32_t DriverCalls::bindToField(host::RowsetHandle* rowset, const wchar_t* name, host::FieldBinding** binding,
                                 host::ErrorInfo** error)
{
    const host::FieldReference reference = {0, 2, 0, name, 0, 0};
    return traced([&] { return L"DbBindToField(rowset, by name " + Quoted(name) + L")"; }, error,
                  [&] { return m_dll.DbBindToField(rowset, &reference, binding, error); },
                  [&](int32_t) { return *binding ? L"binding" : L"no binding"; });
}

int32_t DriverCalls::freeFieldBinding(host::FieldBinding* binding, const wchar_t* name)
{
    return traced([&] { return L"DbFreeFieldBinding(binding of " + Quoted(name) + L")"; }, nullptr,
                  [&] { return m_dll.DbFreeFieldBinding(binding); });
}

int32_t DriverCalls::getNRecords(host::RowsetHandle* rowset, int32_t* count, host::ErrorInfo** error)
{
    return traced([] { return L"DbGetNRecords(rowset)"; }, error,
                  [&] { return m_dll.DbGetNRecords(rowset, nullptr, count, error); },
                  [&](int32_t) { return std::to_wstring(*count) + L" record(s)"; });
}

int32_t DriverCalls::readRecord(host::RowsetHandle* rowset, uint32_t kind, const VARIANT* bookmark,
                                host::ErrorInfo** error)
{
    int32_t required = 0;
    return traced(
        [&] {
            std::wstring line = L"DbReadRecord(rowset, " + std::to_wstring(kind);
            if (bookmark) line += L", bookmark " + DescribeValue(*bookmark);
            return line + L")";
        },
        error, [&] { return m_dll.DbReadRecord(rowset, kind, bookmark, &required, error); });
}

int32_t DriverCalls::getBookmark(host::RowsetHandle* rowset, VARIANT** bookmark, host::ErrorInfo** error)
{
    return traced([] { return L"DbGetBookmark(rowset)"; }, error,
                  [&] { return m_dll.DbGetBookmark(rowset, bookmark, error); },
                  [&](int32_t) { return *bookmark ? DescribeValue(**bookmark) : std::wstring(L"no bookmark"); });
}

int32_t DriverCalls::freeBookmark(VARIANT* bookmark)
{
    return traced([] { return L"DbFreeBookmark(bookmark)"; }, nullptr, [&] { return m_dll.DbFreeBookmark(bookmark); });
}

int32_t DriverCalls::readVariantColumnValue(host::RowsetHandle* rowset, const host::FieldBinding* binding,
                                            const wchar_t* name, VARIANT* value, host::ErrorInfo** error)
{
    return traced([&] { return L"DbReadVariantColumnValue(rowset, binding of " + Quoted(name) + L")"; }, error,
                  [&] { return m_dll.DbReadVariantColumnValue(rowset, binding, nullptr, nullptr, value, error); },
                  [&](int32_t status) { return status == 0 ? DescribeValue(*value) : std::wstring(); });
}

int32_t DriverCalls::freeErrorInfo(host::ErrorInfo* error)
{
    // Releasing what the driver handed out is not worth a trace line of its own.
    return m_dll.DbFreeErrorInfo(error);
}

}  // namespace odoquery
