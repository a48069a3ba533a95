/*
 * Takes the driver from DbInitialize to the last cell through m_road and turns its answers into
 * fields, cells and a Failure. open() comes first: it gets the field list by logging on or by
 * attaching an object made here, then runs the query where one is needed and binds the fields in
 * list order. After that read() moves to a record and values() or cells() fetch its columns, so
 * binding i and m_fields[i] must stay the same column. Error messages are taken from the driver's
 * chain into a Failure or dropped, lest old ones turn up with a later failure.
 */
#include "host/odoquery/session.h"

#include <objbase.h>
#include <oleauto.h>

#include "host/odoquery/clock.h"
#include "host/odoquery/dialog.h"
#include "host/odoquery/names.h"
#include "tracetext/calltext.h"
#include "tracetext/valuetext.h"

namespace odoquery {
namespace {

const wchar_t* Language(const Options& options)
{
    return options.language.empty() ? nullptr : options.language.c_str();
}

}  // namespace

// Copies the texts, since takeMessages frees the chain right afterwards. A node without a message
// still gives an entry, made from its code, so no node is lost.
std::vector<std::wstring> ChainMessages(const host::ErrorInfo* head)
{
    std::vector<std::wstring> messages;
    for (const host::ErrorInfo* e = head; e; e = e->next)
        messages.push_back(e->message ? std::wstring(e->message) : L"(status " + std::to_wstring(e->code) + L", no message)");
    return messages;
}

// The first character decides: an opening brace means a CLSID, anything else a ProgID. A text that
// fits neither comes back as the failure code of the COM call.
HRESULT ClassFromProgID(const std::wstring& progID, CLSID& classId)
{
    return !progID.empty() && progID[0] == L'{' ? CLSIDFromString(progID.c_str(), &classId)
                                                : CLSIDFromProgID(progID.c_str(), &classId);
}

Session::Session(DriverCalls& calls, const Options& options) : m_calls(calls), m_options(options), m_road(calls)
{
}

Session::~Session()
{
    close();
}

std::vector<std::wstring> Session::takeMessages()
{
    std::vector<std::wstring> messages = ChainMessages(m_road.errors());
    m_road.freeErrors();
    return messages;
}

// Always answers false, so that a caller can fill the failure and leave in one return statement.
// The driver's messages move into the failure and its chain is freed.
bool Session::fail(Failure& failure, ExitCode exit, const std::wstring& what, int32_t status)
{
    failure.exit = exit;
    failure.what = what;
    failure.hasStatus = true;
    failure.status = status;
    failure.messages = takeMessages();
    return false;
}

// A null entry becomes a default Field instead of being skipped, so positions still match the
// driver's list. A null list leaves m_fields empty.
void Session::takeFields()
{
    host::FieldInfo** fields = m_road.fields();
    m_fields.clear();
    for (uint32_t i = 0; i < m_road.fieldCount() && fields; ++i) {
        Field field;
        if (fields[i]) {
            field.name = fields[i]->name ? fields[i]->name : L"";
            field.valueType = fields[i]->valueType;
            field.size = fields[i]->valueSize;
        }
        m_fields.push_back(field);
    }
}

// With query false it stops once the field list is there; nothing is bound, so there are no values
// to read.
bool Session::open(bool query, Failure& failure)
{
    const int32_t initialized = m_road.initialize();
    if (initialized != host::DbSuccess) return fail(failure, ExitDriverMissing, L"DbInitialize", initialized);

    if (!(m_options.attach ? attach(failure) : logOn(failure))) return false;
    if (!query) return true;

    // A successful attach() has already left a rowset, so no query is run after it.
    if (!m_road.rowset()) {
        const int32_t executed = m_road.query();
        if (executed != host::DbSuccess) return fail(failure, ExitQueryFailed, L"DbExecuteQuery", executed);
    }
    for (const Field& field : m_fields) {
        const int32_t bound = m_road.bind(road::ByName(field.name.c_str()));
        if (bound != host::DbSuccess)
            return fail(failure, ExitQueryFailed, L"DbBindToField \"" + field.name + L"\"", bound);
        takeMessages();
    }
    return true;
}

// Goes through the driver's own dialog: fetched, filled with the ProgID, freed, and the filled
// record handed to the logon. The first table of the list then gives the fields; further tables
// are not looked at.
bool Session::logOn(Failure& failure)
{
    const wchar_t* language = Language(m_options);
    host::PropColl none = {12, 0, nullptr};
    host::LogonInfo current = {24, &none, nullptr, 0, 0, 0, nullptr};
    const int32_t fetched = m_road.fetchDialog(&current, language);
    if (fetched != host::DbSuccess || !m_road.dialog()) {
        m_road.freeDialog();
        return fail(failure, ExitLogonFailed, L"DbFetchLogonUIInfo", fetched);
    }
    FilledDialog filled;
    const bool hasControl = filled.fill(*m_road.dialog(), m_options.progID);
    m_road.freeDialog();
    if (!hasControl) {
        failure.exit = ExitLogonFailed;
        failure.what = L"the driver's connection dialog has no control for the ProgID";
        return false;
    }

    const int32_t logged = m_road.logOn(filled.record(), language);
    if (logged != host::DbSuccess || !m_road.server()) {
        // Asks the caller to add an explanation for this one status; a logon that succeeds without
        // giving a server gets none.
        failure.explain = logged == host::DbErrLogonFailed;
        return fail(failure, ExitLogonFailed, L"DbLogonServer", logged);
    }

    const int32_t listed = m_road.fetchTables();
    if (listed != host::DbSuccess) return fail(failure, ExitQueryFailed, L"DbFetchTableList", listed);
    if (m_road.tableCount() == 0 || !m_road.tables() || !m_road.tables()[0]) {
        failure.exit = ExitQueryFailed;
        failure.what = L"DbFetchTableList gave no table";
        return false;
    }
    const wchar_t* table = m_road.tables()[0]->name ? m_road.tables()[0]->name : L"";
    const int32_t described = m_road.fetchTableFields(table);
    takeFields();
    if (described != host::DbSuccess) return fail(failure, ExitQueryFailed, L"DbFetchTableFields", described);
    takeMessages();
    return true;
}

// Creates the object before the driver sees it, so a failure up to that point is told by its
// HRESULT and carries no driver status or messages.
bool Session::attach(Failure& failure)
{
    CLSID classId;
    HRESULT result = ClassFromProgID(m_options.progID, classId);
    Tracer* tracer = m_calls.tracer();
    if (SUCCEEDED(result)) {
        const double start = NowMs();
        result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(m_object.ReleaseAndGetAddressOf()));
        // odoquery's own call, in the form of the driver's lines.
        if (tracer) {
            const double ms = ElapsedMs(start);
            tracer->note(L"odoquery: " + Written([&](TextBuffer& text) {
                             AddCallHead(text, nullptr, L"CoCreateInstance");
                             AddQuoted(text, m_options.progID.c_str());
                             AddCallEnd(text, result);
                             AddDuration(text, ms);
                         }));
        }
    }
    if (FAILED(result)) {
        failure.exit = ExitLogonFailed;
        failure.what = L"the object '" + m_options.progID + L"' could not be created (" + HResultText(result) + L")";
        failure.explain = true;
        return false;
    }
    // No VariantClear may follow for this VARIANT: it would release a reference that the VARIANT
    // does not own.
    VARIANT object;
    VariantInit(&object);
    V_VT(&object) = VT_UNKNOWN;
    V_UNKNOWN(&object) = m_object.Get();  // the host keeps its reference; the VARIANT borrows it
    int32_t canAttach = 0;
    // The answer is not tested; DbAttachToRowset decides whether the object will do.
    m_road.canAttach(object, &canAttach);
    int32_t words[3] = {};
    const int32_t attached = m_road.attach(object, words);
    if (attached != host::DbSuccess || !m_road.rowset()) {
        failure.explain = attached != host::DbErrOutOfMemory;
        return fail(failure, ExitLogonFailed, L"DbAttachToRowset", attached);
    }
    takeMessages();
    const int32_t described = m_road.fetchRowsetFields();
    takeFields();
    if (described != host::DbSuccess) return fail(failure, ExitQueryFailed, L"DbFetchRowsetFields", described);
    takeMessages();
    return true;
}

// The end of the rowset is a normal answer: the failure stays as it was and the status alone tells
// the caller to stop.
int32_t Session::read(uint32_t kind, Failure& failure, const VARIANT* bookmark)
{
    const int32_t status = m_road.read(kind, bookmark);
    if (status != host::DbSuccess && status != host::DbErrEndOfRowset)
        fail(failure, ExitQueryFailed, L"DbReadRecord (kind " + std::to_wstring(kind) + L")", status);
    else
        takeMessages();
    return status;
}

// On failure the vector keeps its full length: with three bindings and a failure at the second,
// the third is VT_EMPTY, so the caller can still clear all three. The caller owns the values.
bool Session::values(std::vector<VARIANT>& values, Failure& failure)
{
    // Old contents are cleared before the resize: a VARIANT has no destructor, so a dropped
    // element would leak its string or array.
    for (VARIANT& v : values) VariantClear(&v);
    values.resize(m_road.bindingCount());
    for (size_t i = 0; i < m_road.bindingCount(); ++i) {
        VariantInit(&values[i]);
        const int32_t status = m_road.value(i, &values[i]);
        if (status != host::DbSuccess) {
            fail(failure, ExitQueryFailed, L"DbReadVariantColumnValue \"" + m_fields[i].name + L"\"", status);
            failure.note = L"a failed value reaches a host as its code alone: the driver reads no error object "
                           L"after a failed GetColumnValue; the driver's trace (odoquery --trace) shows the data "
                           L"object's texts";
            return false;
        }
    }
    takeMessages();
    return true;
}

// Makes cells even after a failure, so that every VARIANT gets cleared; the false answer tells
// that the row is not whole, and PrintRows does not write it.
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

// A count that fails fills no Failure: its messages are dropped and the caller goes on without a
// total.
bool Session::recordCount(int32_t& count)
{
    count = 0;
    const int32_t status = m_road.count(&count);
    takeMessages();
    return status == host::DbSuccess;
}

// Runs again from the destructor after Run has called it, so it must stay repeatable. The road is
// closed before the session gives up its own reference to the object.
void Session::close()
{
    m_road.close();
    m_object.Reset();
}

}  // namespace odoquery
