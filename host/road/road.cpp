/*
 * Calls the driver's exports and keeps what they hand out until it is given back. Exports fills
 * the arguments no caller needs with null and passes each status, with the export's name, through
 * answered. Road sits on top and holds the current server, rowset, lists, bindings, bookmark and
 * error chain, so its callers deal in steps and not in pointers. A logon or an attach comes first,
 * then a rowset, then bindings and reads; close undoes them in a fixed order.
 */
#include "host/road/road.h"

namespace road {

namespace {

// Gives back what a step handed out, once: the export's status, 0 when the step
// handed out nothing.
template <typename T, typename Free>
int32_t Release(T*& held, Free free)
{
    // A null pointer never reaches the export, so a release may be called whether or not its step
    // ran.
    const int32_t status = held ? free(held) : host::DbSuccess;
    // Cleared whatever the status, so that a release that failed is not tried a second time on the
    // same pointer.
    held = nullptr;
    return status;
}

}  // namespace

int32_t Exports::initialize()
{
    return answered("DbInitialize", m_dll.DbInitialize(nullptr, nullptr, nullptr));
}

int32_t Exports::terminate()
{
    return answered("DbTerminate", m_dll.DbTerminate(nullptr, nullptr));
}

// The record put in dialog is given back with freeLogonInfo, as is the plain one from logonServer.
int32_t Exports::fetchLogonUIInfo(const host::LogonInfo* current, const wchar_t* language, host::LogonInfo** dialog)
{
    return answered("DbFetchLogonUIInfo", m_dll.DbFetchLogonUIInfo(nullptr, current, nullptr, language, dialog, nullptr));
}

int32_t Exports::logonServer(const host::LogonInfo* logon, host::LogonInfo** plain, const wchar_t* language,
                             host::ServerHandle** server, host::ErrorInfo** error)
{
    return answered("DbLogonServer", m_dll.DbLogonServer(logon, plain, nullptr, nullptr, language, server, error));
}

int32_t Exports::logoffServer(host::ServerHandle* server)
{
    return answered("DbLogoffServer", m_dll.DbLogoffServer(server, nullptr));
}

int32_t Exports::freeLogonInfo(host::LogonInfo* logon)
{
    return answered("DbFreeLogonInfo", m_dll.DbFreeLogonInfo(logon));
}

int32_t Exports::fetchTableList(host::ServerHandle* server, host::TableInfo*** tables, uint32_t* count)
{
    return answered("DbFetchTableList", m_dll.DbFetchTableList(server, nullptr, nullptr, nullptr, tables, count, nullptr));
}

// This export takes the count by address, while the one for field lists takes it by value.
int32_t Exports::freeTableList(const uint32_t* count, host::TableInfo** tables)
{
    return answered("DbFreeTableList", m_dll.DbFreeTableList(count, tables));
}

int32_t Exports::fetchTableFields(host::ServerHandle* server, const wchar_t* table, uint32_t* count,
                                  host::FieldInfo*** fields, host::ErrorInfo** error)
{
    return answered("DbFetchTableFields", m_dll.DbFetchTableFields(server, table, nullptr, nullptr, nullptr, count, fields, error));
}

int32_t Exports::fetchRowsetFields(host::RowsetHandle* rowset, uint32_t* count, host::FieldInfo*** fields,
                                   host::ErrorInfo** error)
{
    return answered("DbFetchRowsetFields", m_dll.DbFetchRowsetFields(rowset, count, fields, error));
}

int32_t Exports::freeFieldList(uint32_t count, host::FieldInfo** fields)
{
    return answered("DbFreeFieldList", m_dll.DbFreeFieldList(count, fields));
}

// No error chain is asked for here, so a failed query leaves only its status and m_errors is
// unchanged.
int32_t Exports::executeQuery(host::ServerHandle* server, host::RowsetHandle** rowset)
{
    return answered("DbExecuteQuery", m_dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, rowset, nullptr, nullptr));
}

int32_t Exports::canAttachToRowset(const VARIANT& object, int32_t* canAttach)
{
    return answered("DbCanAttachToRowset", m_dll.DbCanAttachToRowset(object, nullptr, canAttach, nullptr));
}

// The array reference fixes the length at three, which the three addresses passed on rely on.
int32_t Exports::attachToRowset(const VARIANT& object, host::RowsetHandle** rowset, int32_t (&words)[3],
                                host::ErrorInfo** error)
{
    return answered("DbAttachToRowset", m_dll.DbAttachToRowset(object, nullptr, rowset, &words[0], &words[1], &words[2], error));
}

int32_t Exports::closeRowset(host::RowsetHandle* rowset)
{
    return answered("DbCloseRowset", m_dll.DbCloseRowset(rowset, nullptr));
}

int32_t Exports::bindToField(host::RowsetHandle* rowset, const host::FieldReference& reference,
                             host::FieldBinding** binding, host::ErrorInfo** error)
{
    return answered("DbBindToField", m_dll.DbBindToField(rowset, &reference, binding, error));
}

int32_t Exports::freeFieldBinding(host::FieldBinding* binding)
{
    return answered("DbFreeFieldBinding", m_dll.DbFreeFieldBinding(binding));
}

int32_t Exports::getNRecords(host::RowsetHandle* rowset, int32_t* count, host::ErrorInfo** error)
{
    return answered("DbGetNRecords", m_dll.DbGetNRecords(rowset, nullptr, count, error));
}

int32_t Exports::readRecord(host::RowsetHandle* rowset, uint32_t kind, const VARIANT* bookmark,
                            host::ErrorInfo** error)
{
    // The word the export may write is no host's business.
    int32_t required = 0;
    return answered("DbReadRecord", m_dll.DbReadRecord(rowset, kind, bookmark, &required, error));
}

int32_t Exports::getBookmark(host::RowsetHandle* rowset, VARIANT** bookmark, host::ErrorInfo** error)
{
    return answered("DbGetBookmark", m_dll.DbGetBookmark(rowset, bookmark, error));
}

int32_t Exports::freeBookmark(VARIANT* bookmark)
{
    return answered("DbFreeBookmark", m_dll.DbFreeBookmark(bookmark));
}

int32_t Exports::readVariantColumnValue(host::RowsetHandle* rowset, const host::FieldBinding* binding,
                                        VARIANT* value, host::ErrorInfo** error)
{
    return answered("DbReadVariantColumnValue", m_dll.DbReadVariantColumnValue(rowset, binding, nullptr, nullptr, value, error));
}

int32_t Exports::freeErrorInfo(host::ErrorInfo* error)
{
    return answered("DbFreeErrorInfo", m_dll.DbFreeErrorInfo(error));
}

// The second member tells which key is in use: 2 here for a name, with its occurrence, and 1 in
// ByNumber for a number.
host::FieldReference ByName(const wchar_t* name, uint32_t occurrence)
{
    return host::FieldReference{0, 2, 0, name, 0, occurrence};
}

host::FieldReference ByNumber(int32_t number)
{
    return host::FieldReference{0, 1, number, nullptr, 0, 0};
}

int32_t Road::initialize()
{
    const int32_t status = m_exports.initialize();
    // Remembered only on success, so close calls terminate only for an initialize that worked.
    m_initialized = status == host::DbSuccess;
    return status;
}

int32_t Road::fetchDialog(const host::LogonInfo* current, const wchar_t* language)
{
    // The earlier record goes first, since the export writes over the one pointer to it. The other
    // fetches below begin the same way.
    freeDialog();
    return m_exports.fetchLogonUIInfo(current, language, &m_dialog);
}

// Only the plain record of an earlier logon is released here. The server handle is overwritten, so
// logOff has to come before a second logon.
int32_t Road::logOn(const host::LogonInfo* logon, const wchar_t* language)
{
    freePlain();
    return m_exports.logonServer(logon, &m_plain, language, &m_server, &m_errors);
}

int32_t Road::fetchTables()
{
    freeTables();
    return m_exports.fetchTableList(m_server, &m_tables, &m_tableCount);
}

int32_t Road::fetchTableFields(const wchar_t* table)
{
    // Table fields and rowset fields share one list and one count: fetching either drops the
    // other, and pointers into the old list end with it.
    freeFields();
    return m_exports.fetchTableFields(m_server, table, &m_fieldCount, &m_fields, &m_errors);
}

int32_t Road::fetchRowsetFields()
{
    freeFields();
    return m_exports.fetchRowsetFields(m_rowset, &m_fieldCount, &m_fields, &m_errors);
}

// Needs a server from logOn. The rowset pointer is shared with attach, so closeRowset comes before
// another query or attach.
int32_t Road::query()
{
    return m_exports.executeQuery(m_server, &m_rowset);
}

int32_t Road::attach(const VARIANT& object, int32_t (&words)[3])
{
    return m_exports.attachToRowset(object, &m_rowset, words, &m_errors);
}

int32_t Road::canAttach(const VARIANT& object, int32_t* answer)
{
    return m_exports.canAttachToRowset(object, answer);
}

int32_t Road::bind(const host::FieldReference& reference)
{
    host::FieldBinding* binding = nullptr;
    const int32_t status = m_exports.bindToField(m_rowset, reference, &binding, &m_errors);
    // Stored even when binding failed, so that indexes follow the order of the bind calls: if the
    // second of three fails, the third is still reached as index 2.
    m_bindings.push_back(binding);
    return status;
}

int32_t Road::read(uint32_t kind, const VARIANT* bookmark)
{
    return m_exports.readRecord(m_rowset, kind, bookmark, &m_errors);
}

int32_t Road::value(size_t binding, VARIANT* value)
{
    // An index out of range, or one whose bind left nothing, goes to the export as a null binding,
    // and the driver's status is the answer.
    return m_exports.readVariantColumnValue(m_rowset, binding < m_bindings.size() ? m_bindings[binding] : nullptr,
                                            value, &m_errors);
}

int32_t Road::takeBookmark()
{
    // One bookmark is held at a time, so a pointer to the previous one is no longer valid after
    // this call.
    freeBookmark();
    return m_exports.getBookmark(m_rowset, &m_bookmark, &m_errors);
}

int32_t Road::count(int32_t* records)
{
    return m_exports.getNRecords(m_rowset, records, &m_errors);
}

// The status is dropped; clearing m_errors lets the next call start a chain of its own.
void Road::freeErrors()
{
    Release(m_errors, [&](host::ErrorInfo* errors) { return m_exports.freeErrorInfo(errors); });
}

int32_t Road::freeDialog()
{
    return Release(m_dialog, [&](host::LogonInfo* dialog) { return m_exports.freeLogonInfo(dialog); });
}

int32_t Road::freeBindings()
{
    // The statuses are combined bit by bit so that one failure does not stop the remaining
    // releases. The result is 0 only if each was 0, and with several failures it may match none of
    // them: 1 and 2 give 3.
    int32_t status = host::DbSuccess;
    for (host::FieldBinding*& binding : m_bindings)
        status |= Release(binding, [&](host::FieldBinding* held) { return m_exports.freeFieldBinding(held); });
    // Numbering starts again at 0 for the next bind.
    m_bindings.clear();
    return status;
}

int32_t Road::freeBookmark()
{
    return Release(m_bookmark, [&](VARIANT* bookmark) { return m_exports.freeBookmark(bookmark); });
}

int32_t Road::freeFields()
{
    // The export needs the length of the list, so the count is set to 0 only after the release.
    const int32_t status = Release(m_fields, [&](host::FieldInfo** fields) {
        return m_exports.freeFieldList(m_fieldCount, fields);
    });
    m_fieldCount = 0;
    return status;
}

int32_t Road::freeTables()
{
    const int32_t status = Release(m_tables, [&](host::TableInfo** tables) {
        return m_exports.freeTableList(&m_tableCount, tables);
    });
    m_tableCount = 0;
    return status;
}

int32_t Road::freePlain()
{
    return Release(m_plain, [&](host::LogonInfo* plain) { return m_exports.freeLogonInfo(plain); });
}

int32_t Road::closeRowset()
{
    return Release(m_rowset, [&](host::RowsetHandle* rowset) { return m_exports.closeRowset(rowset); });
}

int32_t Road::logOff()
{
    return Release(m_server, [&](host::ServerHandle* server) { return m_exports.logoffServer(server); });
}

// What was made from a rowset or server goes before it: bindings, bookmark and lists first, then
// the rowset, then the server. The error chain is freed by an export too, so it goes before
// terminate. A second call finds null pointers and a cleared flag and calls no export.
void Road::close()
{
    freeBindings();
    freeBookmark();
    freeFields();
    freeTables();
    freePlain();
    freeDialog();
    closeRowset();
    logOff();
    freeErrors();
    if (m_initialized) m_exports.terminate();
    m_initialized = false;
}

}  // namespace road
