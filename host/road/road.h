// The host's road through the driver, written once: DbInitialize, the connection
// dialog, the logon, the table list and the field lists, the query (or the attach
// to a host's own object), the bindings, the reads with their values, the bookmark
// and the count, the frees and the close in the host's order, DbLogoffServer and
// DbTerminate. odoquery, the DLL tests and the benchmarks walk it; a host that
// watches its calls (odoquery's trace) hears of each through Exports::answered.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/driverapi/driverdll.h"
#include "host/driverapi/hostrecords.h"

namespace road {

// The exports of the road in the shapes a host calls them: the arguments that no
// host uses go as null, here once.
class Exports {
public:
    explicit Exports(const DriverDll& dll) : m_dll(dll) {}
    virtual ~Exports() = default;
    Exports(const Exports&) = delete;
    Exports& operator=(const Exports&) = delete;

    const DriverDll& dll() const { return m_dll; }

    int32_t initialize();
    int32_t terminate();
    int32_t fetchLogonUIInfo(const host::LogonInfo* current, const wchar_t* language,
                             host::LogonInfo** dialog);
    int32_t logonServer(const host::LogonInfo* logon, host::LogonInfo** plain, const wchar_t* language,
                        host::ServerHandle** server, host::ErrorInfo** error);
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
    // `words` are the three words DbAttachToRowset writes besides the rowset.
    int32_t attachToRowset(const VARIANT& object, host::RowsetHandle** rowset, int32_t (&words)[3],
                           host::ErrorInfo** error);
    int32_t closeRowset(host::RowsetHandle* rowset);
    int32_t bindToField(host::RowsetHandle* rowset, const host::FieldReference& reference,
                        host::FieldBinding** binding, host::ErrorInfo** error);
    int32_t freeFieldBinding(host::FieldBinding* binding);
    int32_t getNRecords(host::RowsetHandle* rowset, int32_t* count, host::ErrorInfo** error);
    int32_t readRecord(host::RowsetHandle* rowset, uint32_t kind, const VARIANT* bookmark,
                       host::ErrorInfo** error);
    int32_t getBookmark(host::RowsetHandle* rowset, VARIANT** bookmark, host::ErrorInfo** error);
    int32_t freeBookmark(VARIANT* bookmark);
    int32_t readVariantColumnValue(host::RowsetHandle* rowset, const host::FieldBinding* binding,
                                   VARIANT* value, host::ErrorInfo** error);
    int32_t freeErrorInfo(host::ErrorInfo* error);

protected:
    // Every export's status passes through here as the export returns, with the
    // export's name ("DbInitialize"): a host that watches its calls hears of each.
    virtual int32_t answered(const char* /*exportName*/, int32_t status) { return status; }

private:
    const DriverDll& m_dll;
};

// A field reference by name (the occurrence counts earlier fields of the same
// name in any letter case) and one by number (1 = the first column).
host::FieldReference ByName(const wchar_t* name, uint32_t occurrence = 0);
host::FieldReference ByNumber(int32_t number);

// One walk of the road. Each step calls its export and keeps what the export
// hands out, until its release (or close()) gives it back; its status is the
// export's. The records of the error chain that the steps fill stay until
// freeErrors(). Out-parameters start as a host sets them: counts 0, pointers null.
class Road {
public:
    explicit Road(Exports& exports) : m_exports(exports) {}
    ~Road() { close(); }
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    Exports& exports() const { return m_exports; }

    // DbInitialize; close() ends it with DbTerminate.
    int32_t initialize();
    // The connection dialog that a logon record leads to.
    int32_t fetchDialog(const host::LogonInfo* current, const wchar_t* language);
    int32_t logOn(const host::LogonInfo* logon, const wchar_t* language);
    int32_t fetchTables();
    // The field list, of the table or of the rowset, in place of the one kept.
    int32_t fetchTableFields(const wchar_t* table);
    int32_t fetchRowsetFields();
    int32_t query();
    // The rowset of the host's own object; `words` as the export leaves them.
    int32_t attach(const VARIANT& object, int32_t (&words)[3]);
    int32_t canAttach(const VARIANT& object, int32_t* answer);
    // The binding is kept in the next place, null when the export hands out none.
    int32_t bind(const host::FieldReference& reference);
    int32_t read(uint32_t kind, const VARIANT* bookmark = nullptr);
    int32_t value(size_t binding, VARIANT* value);
    // The bookmark of the current record, in place of the one kept.
    int32_t takeBookmark();
    int32_t count(int32_t* records);

    host::LogonInfo* dialog() const { return m_dialog; }
    host::LogonInfo* plain() const { return m_plain; }
    host::ServerHandle* server() const { return m_server; }
    host::TableInfo** tables() const { return m_tables; }
    uint32_t tableCount() const { return m_tableCount; }
    host::FieldInfo** fields() const { return m_fields; }
    uint32_t fieldCount() const { return m_fieldCount; }
    host::RowsetHandle* rowset() const { return m_rowset; }
    host::FieldBinding* const* bindings() const { return m_bindings.data(); }
    size_t bindingCount() const { return m_bindings.size(); }
    VARIANT* bookmark() const { return m_bookmark; }
    const host::ErrorInfo* errors() const { return m_errors; }
    // The chain the steps fill, for calls a host makes beside them.
    host::ErrorInfo** errorChain() { return &m_errors; }
    void freeErrors();

    // The releases, each of what its step handed out; they answer the export's
    // status (0 when there was nothing to release).
    int32_t freeDialog();
    int32_t freeBindings();
    int32_t freeBookmark();
    int32_t freeFields();
    int32_t freeTables();
    int32_t freePlain();
    int32_t closeRowset();
    int32_t logOff();
    // Everything the road still holds, in the host's order: the bindings, the
    // bookmark, the field list, the table list, the logon records, the rowset,
    // the server, the error chain; then DbTerminate for initialize().
    void close();

private:
    Exports& m_exports;
    bool m_initialized = false;
    host::LogonInfo* m_dialog = nullptr;
    host::LogonInfo* m_plain = nullptr;
    host::ServerHandle* m_server = nullptr;
    host::TableInfo** m_tables = nullptr;
    uint32_t m_tableCount = 0;
    host::FieldInfo** m_fields = nullptr;
    uint32_t m_fieldCount = 0;
    host::RowsetHandle* m_rowset = nullptr;
    std::vector<host::FieldBinding*> m_bindings;
    VARIANT* m_bookmark = nullptr;
    host::ErrorInfo* m_errors = nullptr;
};

}  // namespace road
