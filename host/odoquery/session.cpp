#include "host/odoquery/session.h"

#include <objbase.h>
#include <oleauto.h>

#include "host/odoquery/clock.h"
#include "host/odoquery/dialog.h"
#include "host/odoquery/names.h"

namespace odoquery {
namespace {

const wchar_t* Language(const Options& options)
{
    return options.language.empty() ? nullptr : options.language.c_str();
}

}  // namespace

std::vector<std::wstring> ChainMessages(const host::ErrorInfo* head)
{
    std::vector<std::wstring> messages;
    for (const host::ErrorInfo* e = head; e; e = e->next)
        messages.push_back(e->message ? std::wstring(e->message) : L"(status " + std::to_wstring(e->code) + L", no message)");
    return messages;
}

HRESULT ClassFromProgID(const std::wstring& progID, CLSID& classId)
{
    return !progID.empty() && progID[0] == L'{' ? CLSIDFromString(progID.c_str(), &classId)
                                                : CLSIDFromProgID(progID.c_str(), &classId);
}

Session::Session(DriverCalls& calls, const Options& options) : m_calls(calls), m_options(options) {}

Session::~Session()
{
    close();
}

std::vector<std::wstring> Session::takeMessages()
{
    std::vector<std::wstring> messages = ChainMessages(m_errors);
    m_calls.freeErrorInfo(m_errors);
    m_errors = nullptr;
    return messages;
}

bool Session::fail(Failure& failure, ExitCode exit, const std::wstring& what, int32_t status)
{
    failure.exit = exit;
    failure.what = what;
    failure.hasStatus = true;
    failure.status = status;
    failure.messages = takeMessages();
    return false;
}

void Session::takeFields(uint32_t count, host::FieldInfo** fields)
{
    m_fieldList = fields;
    m_fieldCount = count;
    m_fields.clear();
    for (uint32_t i = 0; i < count && fields; ++i) {
        Field field;
        if (fields[i]) {
            field.name = fields[i]->name ? fields[i]->name : L"";
            field.valueType = fields[i]->valueType;
            field.size = fields[i]->valueSize;
        }
        m_fields.push_back(field);
    }
}

bool Session::open(bool query, Failure& failure)
{
    const int32_t initialized = m_calls.initialize();
    if (initialized != 0) return fail(failure, ExitDriverMissing, L"DbInitialize", initialized);
    m_initialized = true;

    if (!(m_options.attach ? attach(failure) : logOn(failure))) return false;
    if (!query) return true;

    if (!m_rowset) {
        const int32_t executed = m_calls.executeQuery(m_server, &m_rowset);
        if (executed != 0) return fail(failure, ExitQueryFailed, L"DbExecuteQuery", executed);
    }
    for (const Field& field : m_fields) {
        host::FieldBinding* binding = nullptr;
        const int32_t bound = m_calls.bindToField(m_rowset, field.name.c_str(), &binding, &m_errors);
        if (bound != 0) return fail(failure, ExitQueryFailed, L"DbBindToField \"" + field.name + L"\"", bound);
        m_bindings.push_back(binding);
        takeMessages();
    }
    return true;
}

bool Session::logOn(Failure& failure)
{
    const wchar_t* language = Language(m_options);
    host::PropColl none = {12, 0, nullptr};
    host::LogonInfo current = {24, &none, nullptr, 0, 0, 0, nullptr};
    host::LogonInfo* dialog = nullptr;
    const int32_t fetched = m_calls.fetchLogonUIInfo(&current, language, &dialog);
    if (fetched != 0 || !dialog) {
        m_calls.freeLogonInfo(dialog);
        return fail(failure, ExitLogonFailed, L"DbFetchLogonUIInfo", fetched);
    }
    FilledDialog filled;
    const bool hasControl = filled.fill(*dialog, m_options.progID);
    m_calls.freeLogonInfo(dialog);
    if (!hasControl) {
        failure.exit = ExitLogonFailed;
        failure.what = L"the driver's connection dialog has no control for the ProgID";
        return false;
    }

    const int32_t logged =
        m_calls.logonServer(filled.record(), m_options.progID, &m_plain, language, &m_server, &m_errors);
    if (logged != 0 || !m_server) return fail(failure, ExitLogonFailed, L"DbLogonServer", logged);

    const int32_t listed = m_calls.fetchTableList(m_server, &m_tables, &m_tableCount);
    if (listed != 0) return fail(failure, ExitQueryFailed, L"DbFetchTableList", listed);
    if (m_tableCount == 0 || !m_tables || !m_tables[0]) {
        failure.exit = ExitQueryFailed;
        failure.what = L"DbFetchTableList gave no table";
        return false;
    }
    const wchar_t* table = m_tables[0]->name ? m_tables[0]->name : L"";
    uint32_t count = 0;
    host::FieldInfo** fields = nullptr;
    const int32_t described = m_calls.fetchTableFields(m_server, table, &count, &fields, &m_errors);
    takeFields(count, fields);
    if (described != 0) return fail(failure, ExitQueryFailed, L"DbFetchTableFields", described);
    takeMessages();
    return true;
}

bool Session::attach(Failure& failure)
{
    CLSID classId;
    HRESULT result = ClassFromProgID(m_options.progID, classId);
    Tracer* tracer = m_calls.tracer();
    if (SUCCEEDED(result)) {
        if (tracer) tracer->begin();
        const double start = NowMs();
        result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(m_object.ReleaseAndGetAddressOf()));
        if (tracer)
            tracer->end(L"odoquery: CoCreateInstance(\"" + m_options.progID + L"\")", HResultText(result),
                        ElapsedMs(start));
    }
    if (FAILED(result)) {
        failure.exit = ExitLogonFailed;
        failure.what = L"the object '" + m_options.progID + L"' could not be created (" + HResultText(result) + L")";
        return false;
    }
    VARIANT object;
    VariantInit(&object);
    V_VT(&object) = VT_UNKNOWN;
    V_UNKNOWN(&object) = m_object.Get();  // the host keeps its reference; the VARIANT borrows it
    int32_t canAttach = 0;
    m_calls.canAttachToRowset(object, &canAttach);
    const int32_t attached = m_calls.attachToRowset(object, &m_rowset, &m_errors);
    if (attached != 0 || !m_rowset) return fail(failure, ExitLogonFailed, L"DbAttachToRowset", attached);
    takeMessages();
    uint32_t count = 0;
    host::FieldInfo** fields = nullptr;
    const int32_t described = m_calls.fetchRowsetFields(m_rowset, &count, &fields, &m_errors);
    takeFields(count, fields);
    if (described != 0) return fail(failure, ExitQueryFailed, L"DbFetchRowsetFields", described);
    takeMessages();
    return true;
}

int32_t Session::read(uint32_t kind, Failure& failure, const VARIANT* bookmark)
{
    const int32_t status = m_calls.readRecord(m_rowset, kind, bookmark, &m_errors);
    if (status != host::DbSuccess && status != host::DbErrEndOfRowset)
        fail(failure, ExitQueryFailed, L"DbReadRecord (kind " + std::to_wstring(kind) + L")", status);
    else
        takeMessages();
    return status;
}

bool Session::values(std::vector<VARIANT>& values, Failure& failure)
{
    for (VARIANT& v : values) VariantClear(&v);
    values.resize(m_bindings.size());
    for (size_t i = 0; i < m_bindings.size(); ++i) {
        VariantInit(&values[i]);
        const int32_t status =
            m_calls.readVariantColumnValue(m_rowset, m_bindings[i], m_fields[i].name.c_str(), &values[i], &m_errors);
        if (status != 0)
            return fail(failure, ExitQueryFailed, L"DbReadVariantColumnValue \"" + m_fields[i].name + L"\"", status);
    }
    takeMessages();
    return true;
}

bool Session::cells(std::vector<Cell>& cells, Failure& failure)
{
    std::vector<VARIANT> read;
    const bool complete = values(read, failure);
    cells.clear();
    for (VARIANT& v : read) {
        cells.push_back(ValueCell(v));
        VariantClear(&v);
    }
    return complete;
}

bool Session::recordCount(int32_t& count)
{
    count = 0;
    const int32_t status = m_calls.getNRecords(m_rowset, &count, &m_errors);
    takeMessages();
    return status == 0;
}

void Session::close()
{
    for (size_t i = 0; i < m_bindings.size(); ++i)
        m_calls.freeFieldBinding(m_bindings[i], i < m_fields.size() ? m_fields[i].name.c_str() : L"");
    m_bindings.clear();
    if (m_fieldList) m_calls.freeFieldList(m_fieldCount, m_fieldList);
    m_fieldList = nullptr;
    m_fieldCount = 0;
    if (m_tables) m_calls.freeTableList(&m_tableCount, m_tables);
    m_tables = nullptr;
    m_tableCount = 0;
    if (m_plain) m_calls.freeLogonInfo(m_plain);
    m_plain = nullptr;
    if (m_rowset) m_calls.closeRowset(m_rowset);
    m_rowset = nullptr;
    if (m_server) m_calls.logoffServer(m_server);
    m_server = nullptr;
    takeMessages();
    if (m_initialized) m_calls.terminate();
    m_initialized = false;
    m_object.Reset();
}

}  // namespace odoquery
