// Every export with each of its handles, records and input pointers null: the
// status, and each out-parameter as the export's first step leaves it. Every
// export with each of its out-parameters null: 12, and nothing written through
// the others. Every export that takes an error chain, with a null one, on a call
// that succeeds and on one that fails: its usual status and no record. An
// out-parameter reads "kept" when it still holds what the host put there, the
// host's error chain "kept" when it still heads with the host's own record.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/dll/dllheap.h"
#include "tests/support/hostside.h"
#include "tests/dll/ledger.h"
#include "tests/testobject/testobject.h"

using hostside::DriverErrors;
using hostside::HostMemory;
using testobject::ClassRegistration;
using testobject::Method;
using testobject::TestDataObject;

namespace {

// Live handles and host records for the arguments that are not null.
struct Live {
    // The test fills this struct by position, so a field added or moved here must be added or
    // moved in that initialiser too. The rows of all three tables share the one instance.
    const DriverDll& dll;
    // The driver's handles in this struct belong to the test, which releases them after the last
    // table. A row may use them but must not close them.
    host::ServerHandle* server;
    host::RowsetHandle* rowset;
    host::FieldBinding* binding;
    const host::LogonInfo* logon;  // the host's plain form naming the object
    const host::LogonInfo* bare;   // a host record without logonProperties
    // A row copies this pointer into a local and passes the local's address. A record the driver
    // puts in front then changes the row's copy only, and later rows still start from the host's
    // chain.
    host::ErrorInfo* hostError;    // the host's chain
    // Passed where an export insists on an address. No row looks at the value.
    int required;
    int sentinel;                  // its address marks an out-parameter as the host's
    IUnknown* object;              // the object, as a host hands it to DbAttachToRowset
    // The same over an object whose every call on its data fails with E_FAIL.
    host::ServerHandle* failingServer;
    // Opened and bound while the object still answered normally. Its calls are made to fail
    // afterwards, so the handles are sound and only the data behind them is not.
    host::RowsetHandle* failingRowset;
    host::FieldBinding* failingBinding;
    IUnknown* failingObject;
    const host::LogonInfo* unregistered;  // a plain form naming no class

    // Gives an address that is neither null nor anything the driver could hand out, so an
    // untouched out-parameter can be told from a cleared one and from a filled one. It is there to
    // be compared, not to be read as a T.
    template <typename T>
    T* mark()
    {
        return reinterpret_cast<T*>(&sentinel);
    }
    // Adds one out-parameter to a row's text, with a space in front so that the pieces can be
    // joined. A refused logon that cleared both of its outputs reads "12 result=null server=null
    // error=kept".
    template <typename T>
    std::string state(const char* name, T* value)
    {
        const char* s = !value ? "null" : reinterpret_cast<const void*>(value) == &sentinel ? "kept" : "set";
        return std::string(" ") + name + '=' + s;
    }
    std::string chain(host::ErrorInfo* head) { return head == hostError ? " error=kept" : " error=changed"; }
};

// One call and the text it must produce. The text joins the status and the outputs, so a single
// comparison covers them all, and a failure shows the whole answer beside the label in call.
struct NullCase {
    const char* call;
    std::function<std::string(Live&)> run;
    const char* outcome;
};

std::string Status(int32_t status)
{
    return std::to_string(status);
}

// A logon record of the live ones, or null.
using Record = const host::LogonInfo* Live::*;
// The record is chosen through a pointer to a member because the tables are static and exist
// before any Live does. A null member pointer stands for passing a null record.
const host::LogonInfo* Pick(const Live& l, Record record)
{
    return record ? l.*record : nullptr;
}

// The cases that differ only in the records or handles they pass.
NullCase FetchLogonUIInfo(const char* call, Record current, const char* outcome)
{
    // The lambda copies the member pointer, since it outlives this function. Both rows built here
    // are refused, so there is no record to release. The call that succeeds has a row of its own,
    // which frees its result.
    return {call,
            [current](Live& l) {
                host::LogonInfo* result = l.mark<host::LogonInfo>();
                const int32_t s =
                    l.dll.DbFetchLogonUIInfo(nullptr, Pick(l, current), nullptr, nullptr, &result, nullptr);
                return Status(s) + l.state("result", result);
            },
            outcome};
}

// Both rows built here end in 12 with result and server cleared, so neither leaves anything to
// free or log off. The logon that succeeds is written out separately in the table.
NullCase LogonServer(const char* call, Record logon, const char* outcome)
{
    return {call,
            [logon](Live& l) {
                // Both outputs start as the sentinel, so "null" in the outcome proves that the
                // export cleared them before it refused the logon.
                host::LogonInfo* result = l.mark<host::LogonInfo>();
                host::ServerHandle* server = l.mark<host::ServerHandle>();
                host::ErrorInfo* error = l.hostError;
                const int32_t s =
                    l.dll.DbLogonServer(Pick(l, logon), &result, nullptr, nullptr, nullptr, &server, &error);
                return Status(s) + l.state("result", result) + l.state("server", server) + l.chain(error);
            },
            outcome};
}

// The flag decides whether the sixth argument gets an address or null. The records are chosen
// separately, so a row can pass the same one twice and leave the missing address as the only
// reason for a refusal.
NullCase MatchLogonInfo(const char* call, Record first, Record second, bool required, const char* outcome)
{
    return {call,
            [first, second, required](Live& l) {
                // 7 is neither yes nor no. "matched=0" beside status 12 therefore means that the
                // export wrote the answer before it gave up.
                int16_t matched = 7;
                const int32_t s = l.dll.DbMatchLogonInfo(Pick(l, first), Pick(l, second), nullptr, nullptr, nullptr,
                                                         required ? &l.required : nullptr, &matched);
                return Status(s) + " matched=" + std::to_string(matched);
            },
            outcome};
}

// The bookmark is null in each row, so the kind alone decides whether that matters: kind 5 is
// refused with 12, kind 1 succeeds with 0. The other two flags take away the rowset and the fourth
// argument.
NullCase ReadRecord(const char* call, bool handle, uint32_t kind, bool required, const char* outcome)
{
    return {call,
            [handle, kind, required](Live& l) {
                host::ErrorInfo* error = l.hostError;
                const int32_t s = l.dll.DbReadRecord(handle ? l.rowset : nullptr, kind, nullptr,
                                                     required ? &l.required : nullptr, &error);
                return Status(s) + l.chain(error);
            },
            outcome};
}

// Both rows pass a valid place for the value and lack either the rowset or the binding.
NullCase ReadVariantColumnValue(const char* call, bool handle, bool binding, const char* outcome)
{
    return {call,
            [handle, binding](Live& l) {
                VARIANT value;
                VariantInit(&value);
                // The host's variant already holds a number. "value=I4 77" after the refusal shows
                // that the driver neither cleared nor overwrote it. A VT_I4 owns no memory, so no
                // VariantClear is needed.
                value.vt = VT_I4;
                value.lVal = 77;
                host::ErrorInfo* error = l.hostError;
                const int32_t s = l.dll.DbReadVariantColumnValue(handle ? l.rowset : nullptr,
                                                                 binding ? l.binding : nullptr, nullptr, nullptr,
                                                                 &value, &error);
                return Status(s) + " value=" + hostside::VariantText(value) + l.chain(error);
            },
            outcome};
}

// An empty table name is passed with the null handle and a null name with the live one, so each
// row has one thing wrong.
NullCase FetchTableFields(const char* call, bool handle, const wchar_t* table, const char* outcome)
{
    return {call,
            [handle, table](Live& l) {
                // Both outputs start with marks of the host's, and both must come back cleared
                // although the call is refused. DbFetchRowsetFields behaves differently: with a
                // null handle it leaves them alone.
                uint32_t count = 7;
                host::FieldInfo** fields = l.mark<host::FieldInfo*>();
                host::ErrorInfo* error = l.hostError;
                const int32_t s = l.dll.DbFetchTableFields(handle ? l.server : nullptr, table, nullptr, nullptr,
                                                           nullptr, &count, &fields, &error);
                return Status(s) + " count=" + std::to_string(count) + l.state("fields", fields) + l.chain(error);
            },
            outcome};
}

// The rows run in this order on the same Live. What a row obtains from the driver it must also
// release, because the driver's live blocks are counted before and after each one.
const NullCase kCases[] = {
    // Driver core.
    {"DbFetchDatabaseType(null language)",
     [](Live& l) {
         wchar_t* name = nullptr;
         const int32_t s = l.dll.DbFetchDatabaseType(nullptr, &name, nullptr);
         // The text is copied before the string goes back to the driver, after which name may no
         // longer be read.
         const std::string text = " typeName=" + hostside::Quoted(name);
         l.dll.DbFreeString(name);
         return Status(s) + text;
     },
     "0 typeName=\"Orvane Data Object\""},
    {"DbFreeString(null)", [](Live& l) { return Status(l.dll.DbFreeString(nullptr)); }, "0"},
    {"DbFreeErrorInfo(null)", [](Live& l) { return Status(l.dll.DbFreeErrorInfo(nullptr)); }, "0"},

    // Logon.
    FetchLogonUIInfo("DbFetchLogonUIInfo(null current)", nullptr, "12 result=null"),
    FetchLogonUIInfo("DbFetchLogonUIInfo(current without logonProperties)", &Live::bare, "12 result=null"),
    {"DbFetchLogonUIInfo(null language)",
     [](Live& l) {
         host::LogonInfo* result = l.mark<host::LogonInfo>();
         const int32_t s = l.dll.DbFetchLogonUIInfo(nullptr, l.logon, nullptr, nullptr, &result, nullptr);
         const std::string state = l.state("result", result);
         // The sentinel is the address of an int in Live and must not reach the driver's free
         // function. A null result could be passed on, as DbFreeLogonInfo accepts it.
         if (result != l.mark<host::LogonInfo>()) l.dll.DbFreeLogonInfo(result);
         return Status(s) + state;
     },
     "0 result=set"},
    LogonServer("DbLogonServer(null logon)", nullptr, "12 result=null server=null error=kept"),
    LogonServer("DbLogonServer(logon without logonProperties)", &Live::bare, "12 result=null server=null error=kept"),
    {"DbLogonServer(null language, null unused record)",
     [](Live& l) {
         // These outputs start as null and not as the sentinel because both are released below
         // without a check. Both release calls accept null, and "set" can still be told from it.
         host::LogonInfo* result = nullptr;
         host::ServerHandle* server = nullptr;
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbLogonServer(l.logon, &result, nullptr, nullptr, nullptr, &server, &error);
         const std::string state = l.state("result", result) + l.state("server", server) + l.chain(error);
         l.dll.DbFreeLogonInfo(result);
         // The logon made in this row needs its own logoff. Otherwise the block count after the
         // row and the object's reference count at the end would both be off.
         l.dll.DbLogoffServer(server, nullptr);
         return Status(s) + state;
     },
     "0 result=set server=set error=kept"},
    {"DbLogoffServer(null)", [](Live& l) { return Status(l.dll.DbLogoffServer(nullptr, nullptr)); }, "0"},
    MatchLogonInfo("DbMatchLogonInfo(null first)", nullptr, &Live::logon, true, "12 matched=0"),
    MatchLogonInfo("DbMatchLogonInfo(null second)", &Live::logon, nullptr, true, "12 matched=0"),
    MatchLogonInfo("DbMatchLogonInfo(null sixth)", &Live::logon, &Live::logon, false, "12 matched=0"),
    MatchLogonInfo("DbMatchLogonInfo(records without logonProperties)", &Live::bare, &Live::bare, true,
                   "0 matched=1"),
    MatchLogonInfo("DbMatchLogonInfo(one without logonProperties, null language)", &Live::logon, &Live::bare, true,
                   "0 matched=0"),
    {"DbFreeLogonInfo(null)", [](Live& l) { return Status(l.dll.DbFreeLogonInfo(nullptr)); }, "0"},
    {"DbFetchServerName(null handle)",
     [](Live& l) {
         // Here the output is kept, while the table calls below clear theirs for the same null
         // handle. The exports differ in whether they check the handle before they touch the
         // output, and the rows pin that down.
         wchar_t* name = l.mark<wchar_t>();
         const int32_t s = l.dll.DbFetchServerName(nullptr, &name, nullptr);
         return Status(s) + l.state("serverName", name);
     },
     "12 serverName=kept"},

    // Table catalogue.
    {"DbFetchTableList(null handle)",
     [](Live& l) {
         // Both outputs are cleared, the list to null and the count from 7 to 0, so a host that
         // ignores the status sees an empty list.
         host::TableInfo** tables = l.mark<host::TableInfo*>();
         uint32_t count = 7;
         const int32_t s = l.dll.DbFetchTableList(nullptr, nullptr, nullptr, nullptr, &tables, &count, nullptr);
         return Status(s) + l.state("tables", tables) + " count=" + std::to_string(count);
     },
     "12 tables=null count=0"},
    {"DbFetchTableInfo(null handle)",
     [](Live& l) {
         host::TableInfo* table = l.mark<host::TableInfo>();
         const int32_t s = l.dll.DbFetchTableInfo(nullptr, L"Ledger", &table, nullptr);
         return Status(s) + l.state("tableInfo", table);
     },
     "12 tableInfo=null"},
    {"DbFetchTableInfo(null table name)",
     [](Live& l) {
         // The handle is live here, so the 12 can only come from the missing name. The output is
         // cleared just as it is for a missing handle.
         host::TableInfo* table = l.mark<host::TableInfo>();
         const int32_t s = l.dll.DbFetchTableInfo(l.server, nullptr, &table, nullptr);
         return Status(s) + l.state("tableInfo", table);
     },
     "12 tableInfo=null"},
    {"DbFreeTableInfo(null)", [](Live& l) { return Status(l.dll.DbFreeTableInfo(nullptr)); }, "0"},
    // A null list is not counted, so the count's address is not read.
    {"DbFreeTableList(null count, null tables)",
     [](Live& l) { return Status(l.dll.DbFreeTableList(nullptr, nullptr)); }, "0"},
    // A list of the driver's holds one slot; without its count it is released as
    // such, and the driver's heap check sees that nothing of it stays.
    {"DbFreeTableList(null count, the driver's list)",
     [](Live& l) {
         host::TableInfo** tables = nullptr;
         uint32_t count = 0;
         // The status and the count of the fetch are part of the outcome, so a fetch that failed
         // could not pass as a release that worked.
         const int32_t fetched = l.dll.DbFetchTableList(l.server, nullptr, nullptr, nullptr, &tables, &count, nullptr);
         return Status(fetched) + " count=" + std::to_string(count) + " free=" +
                Status(l.dll.DbFreeTableList(nullptr, tables));
     },
     "0 count=1 free=0"},

    // Rowsets.
    {"DbExecuteQuery(null handle)",
     [](Live& l) {
         // The rowset stays the host's: a null server handle is refused before the output is
         // cleared.
         host::RowsetHandle* rowset = l.mark<host::RowsetHandle>();
         const int32_t s = l.dll.DbExecuteQuery(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr,
                                            nullptr);
         return Status(s) + l.state("rowset", rowset);
     },
     "12 rowset=kept"},
    {"DbCanAttachToRowset(VT_UNKNOWN holding null)",
     [](Live& l) {
         // A variant of the right type with nothing in it is a valid question whose answer is no:
         // the status is 0, and canAttach goes from 7 to 0.
         const VARIANT handed = hostside::Holding(nullptr);
         int32_t canAttach = 7;
         const int32_t s = l.dll.DbCanAttachToRowset(handed, nullptr, &canAttach, nullptr);
         return Status(s) + " canAttach=" + std::to_string(canAttach);
     },
     "0 canAttach=0"},
    {"DbAttachToRowset(VT_UNKNOWN holding null)",
     [](Live& l) {
         // The same variant is an error when it comes to attaching. The status is 301, and the
         // rowset and the three words are cleared, yet no record is added to the host's chain.
         const VARIANT handed = hostside::Holding(nullptr);
         host::RowsetHandle* rowset = l.mark<host::RowsetHandle>();
         int32_t w[3] = {7, 7, 7};
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbAttachToRowset(handed, nullptr, &rowset, &w[0], &w[1], &w[2], &error);
         return Status(s) +
                l.state("rowset", rowset) + " words=" + std::to_string(w[0]) + ',' + std::to_string(w[1]) + ',' +
                std::to_string(w[2]) + l.chain(error);
     },
     "301 rowset=null words=0,0,0 error=kept"},
    {"DbCloseRowset(null)", [](Live& l) { return Status(l.dll.DbCloseRowset(nullptr, nullptr)); }, "0"},
    {"DbBindToField(null handle)",
     [](Live& l) {
         // The same reference binds without trouble on the live rowset in the last table, so the
         // refusal here is due to the handle alone.
         const host::FieldReference reference{0, 1, 1, nullptr, 0, 0};
         host::FieldBinding* binding = l.mark<host::FieldBinding>();
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbBindToField(nullptr, &reference, &binding, &error);
         return Status(s) + l.state("binding", binding) +
                l.chain(error);
     },
     "12 binding=null error=kept"},
    {"DbBindToField(null fieldReference)",
     [](Live& l) {
         // The mirror of the row above: a live rowset and no reference. The answer is the same,
         // with the binding cleared.
         host::FieldBinding* binding = l.mark<host::FieldBinding>();
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbBindToField(l.rowset, nullptr, &binding, &error);
         return Status(s) + l.state("binding", binding) +
                l.chain(error);
     },
     "12 binding=null error=kept"},
    {"DbFreeFieldBinding(null)", [](Live& l) { return Status(l.dll.DbFreeFieldBinding(nullptr)); }, "0"},
    {"DbGetNRecords(null handle)",
     [](Live& l) {
         // The count must come back as 0 and not as the 7 put there, so the host cannot take an
         // old number for an answer.
         int32_t count = 7;
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbGetNRecords(nullptr, nullptr, &count, &error);
         return Status(s) + " count=" + std::to_string(count) +
                l.chain(error);
     },
     "12 count=0 error=kept"},
    ReadRecord("DbReadRecord(null handle)", false, 1, true, "12 error=kept"),
    ReadRecord("DbReadRecord(null fourth)", true, 1, false, "12 error=kept"),
    ReadRecord("DbReadRecord(kind 5, null bookmark)", true, 5, true, "12 error=kept"),
    // Only kind 5 reads the bookmark.
    ReadRecord("DbReadRecord(kind 1, null bookmark)", true, 1, true, "0 error=kept"),
    {"DbGetBookmark(null handle)",
     [](Live& l) {
         // The sentinel is replaced by null on the refusal, which leaves the host nothing that it
         // might try to free.
         VARIANT* bookmark = l.mark<VARIANT>();
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbGetBookmark(nullptr, &bookmark, &error);
         return Status(s) + l.state("bookmark", bookmark) +
                l.chain(error);
     },
     "12 bookmark=null error=kept"},
    {"DbFreeBookmark(null)", [](Live& l) { return Status(l.dll.DbFreeBookmark(nullptr)); }, "0"},
    ReadVariantColumnValue("DbReadVariantColumnValue(null handle)", false, true, "12 value=I4 77 error=kept"),
    ReadVariantColumnValue("DbReadVariantColumnValue(null binding)", true, false, "12 value=I4 77 error=kept"),

    // Field lists.
    FetchTableFields("DbFetchTableFields(null handle)", false, L"", "12 count=0 fields=null error=kept"),
    FetchTableFields("DbFetchTableFields(null table name)", true, nullptr, "12 count=0 fields=null error=kept"),
    {"DbFetchRowsetFields(null handle)",
     [](Live& l) {
         // Unlike DbFetchTableFields, this export leaves count and list as they were when the
         // handle is null. A host cannot rely on them after a 12.
         uint32_t count = 7;
         host::FieldInfo** fields = l.mark<host::FieldInfo*>();
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbFetchRowsetFields(nullptr, &count, &fields, &error);
         return Status(s) + " count=" +
                std::to_string(count) + l.state("fields", fields) + l.chain(error);
     },
     "12 count=7 fields=kept error=kept"},
    {"DbFreeFieldList(count 3, null)", [](Live& l) { return Status(l.dll.DbFreeFieldList(3, nullptr)); }, "0"},
};

// Each out-parameter null in turn; the others hold what the host put there.
const NullCase kNullOutputs[] = {
    {"DbGetInfo(item 21, null value)", [](Live& l) { return Status(l.dll.DbGetInfo(nullptr, 21, nullptr, nullptr)); },
     "12"},
    {"DbGetInfo(item 25, null value)", [](Live& l) { return Status(l.dll.DbGetInfo(nullptr, 25, nullptr, nullptr)); },
     "12"},
    {"DbFetchDatabaseType(null typeName)",
     [](Live& l) { return Status(l.dll.DbFetchDatabaseType(nullptr, nullptr, nullptr)); }, "12"},
    {"DbFetchLogonUIInfo(null result)",
     [](Live& l) { return Status(l.dll.DbFetchLogonUIInfo(nullptr, l.logon, nullptr, nullptr, nullptr, nullptr)); },
     "12"},
    {"DbLogonServer(null result)",
     [](Live& l) {
         // The logon record is a good one, but with no place for the result the call is refused at
         // once. The server output is kept here, whereas a null logon clears it: missing outputs
         // are checked before any output is written.
         host::ServerHandle* server = l.mark<host::ServerHandle>();
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbLogonServer(l.logon, nullptr, nullptr, nullptr, nullptr, &server, &error);
         return Status(s) + l.state("server", server) + l.chain(error);
     },
     "12 server=kept error=kept"},
    {"DbLogonServer(null serverHandle)",
     [](Live& l) {
         // The counterpart with the server's address missing. The result is kept, so no plain form
         // was handed out that the host would have to free.
         host::LogonInfo* result = l.mark<host::LogonInfo>();
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbLogonServer(l.logon, &result, nullptr, nullptr, nullptr, nullptr, &error);
         return Status(s) + l.state("result", result) + l.chain(error);
     },
     "12 result=kept error=kept"},
    {"DbMatchLogonInfo(null matched)",
     [](Live& l) {
         return Status(l.dll.DbMatchLogonInfo(l.logon, l.logon, nullptr, nullptr, nullptr, &l.required, nullptr));
     },
     "12"},
    {"DbFetchServerName(null serverName)",
     [](Live& l) { return Status(l.dll.DbFetchServerName(l.server, nullptr, nullptr)); }, "12"},
    {"DbFetchTableList(null tables)",
     [](Live& l) {
         // The count keeps its 7, though the server is live and has a table to list. Nothing is
         // written unless both outputs are there.
         uint32_t count = 7;
         const int32_t s = l.dll.DbFetchTableList(l.server, nullptr, nullptr, nullptr, nullptr, &count, nullptr);
         return Status(s) + " count=" + std::to_string(count);
     },
     "12 count=7"},
    {"DbFetchTableList(null tableCount)",
     [](Live& l) {
         host::TableInfo** tables = l.mark<host::TableInfo*>();
         const int32_t s = l.dll.DbFetchTableList(l.server, nullptr, nullptr, nullptr, &tables, nullptr, nullptr);
         return Status(s) + l.state("tables", tables);
     },
     "12 tables=kept"},
    {"DbFetchTableInfo(null tableInfo)",
     [](Live& l) { return Status(l.dll.DbFetchTableInfo(l.server, L"Ledger", nullptr, nullptr)); }, "12"},
    {"DbExecuteQuery(null rowsetHandle)",
     [](Live& l) {
         return Status(
             l.dll.DbExecuteQuery(l.server, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
     },
     "12"},
    {"DbCanAttachToRowset(null canAttach)",
     [](Live& l) {
         return Status(l.dll.DbCanAttachToRowset(hostside::Holding(l.object), nullptr, nullptr, nullptr));
     },
     "12"},
    {"DbAttachToRowset(null rowsetHandle)",
     [](Live& l) {
         // The object is one that could be attached. With no place for the rowset, the three words
         // keep their 7s, while a null object, which is refused later, sets them to 0.
         int32_t w[3] = {7, 7, 7};
         host::ErrorInfo* error = l.hostError;
         const int32_t s =
             l.dll.DbAttachToRowset(hostside::Holding(l.object), nullptr, nullptr, &w[0], &w[1], &w[2], &error);
         return Status(s) + " words=" + std::to_string(w[0]) + ',' + std::to_string(w[1]) + ',' +
                std::to_string(w[2]) + l.chain(error);
     },
     "12 words=7,7,7 error=kept"},
    {"DbAttachToRowset(null word 4, 5 or 6)",
     [](Live& l) {
         // Three calls in one row, each with another of the three word pointers missing. Their
         // answers are joined, which is why the outcome holds the same piece three times.
         std::string out;
         for (int missing = 0; missing < 3; ++missing) {
             int32_t w[3] = {7, 7, 7};
             // Only the pointer is taken away, not the variable, so all three words can be
             // printed. A write through either of the remaining pointers would show as something
             // other than 7.
             int32_t* words[3] = {&w[0], &w[1], &w[2]};
             words[missing] = nullptr;
             host::RowsetHandle* rowset = l.mark<host::RowsetHandle>();
             host::ErrorInfo* error = l.hostError;
             const int32_t s = l.dll.DbAttachToRowset(hostside::Holding(l.object), nullptr, &rowset, words[0], words[1],
                                                      words[2], &error);
             out += Status(s) + l.state("rowset", rowset) + " words=" + std::to_string(w[0]) + ',' +
                    std::to_string(w[1]) + ',' + std::to_string(w[2]) + l.chain(error) + ";";
         }
         return out;
     },
     "12 rowset=kept words=7,7,7 error=kept;12 rowset=kept words=7,7,7 error=kept;"
     "12 rowset=kept words=7,7,7 error=kept;"},
    {"DbBindToField(null binding)",
     [](Live& l) {
         // Rowset and reference are both usable, which leaves the missing output as the only
         // ground for the 12.
         const host::FieldReference reference{0, 1, 1, nullptr, 0, 0};
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbBindToField(l.rowset, &reference, nullptr, &error);
         return Status(s) + l.chain(error);
     },
     "12 error=kept"},
    {"DbGetNRecords(null recordCount)",
     [](Live& l) {
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbGetNRecords(l.rowset, nullptr, nullptr, &error);
         return Status(s) + l.chain(error);
     },
     "12 error=kept"},
    {"DbGetBookmark(null bookmark)",
     [](Live& l) {
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbGetBookmark(l.rowset, nullptr, &error);
         return Status(s) + l.chain(error);
     },
     "12 error=kept"},
    {"DbReadVariantColumnValue(null columnValue)",
     [](Live& l) {
         // The rowset and its own binding are passed, so the call would have a column to read. It
         // must stop at the missing value and add nothing to the chain.
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbReadVariantColumnValue(l.rowset, l.binding, nullptr, nullptr, nullptr, &error);
         return Status(s) + l.chain(error);
     },
     "12 error=kept"},
    {"DbFetchTableFields(null fieldCount)",
     [](Live& l) {
         // Without a place for the count the list is not touched either. With both outputs present
         // but a null handle, the same export clears them.
         host::FieldInfo** fields = l.mark<host::FieldInfo*>();
         host::ErrorInfo* error = l.hostError;
         const int32_t s =
             l.dll.DbFetchTableFields(l.server, L"", nullptr, nullptr, nullptr, nullptr, &fields, &error);
         return Status(s) + l.state("fields", fields) + l.chain(error);
     },
     "12 fields=kept error=kept"},
    {"DbFetchTableFields(null fields)",
     [](Live& l) {
         uint32_t count = 7;
         host::ErrorInfo* error = l.hostError;
         const int32_t s =
             l.dll.DbFetchTableFields(l.server, L"", nullptr, nullptr, nullptr, &count, nullptr, &error);
         return Status(s) + " count=" + std::to_string(count) + l.chain(error);
     },
     "12 count=7 error=kept"},
    {"DbFetchRowsetFields(null fieldCount)",
     [](Live& l) {
         // The rowset's list follows the same rule as the table's here. The two exports differ
         // only once both outputs are given.
         host::FieldInfo** fields = l.mark<host::FieldInfo*>();
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbFetchRowsetFields(l.rowset, nullptr, &fields, &error);
         return Status(s) + l.state("fields", fields) + l.chain(error);
     },
     "12 fields=kept error=kept"},
    {"DbFetchRowsetFields(null fields)",
     [](Live& l) {
         uint32_t count = 7;
         host::ErrorInfo* error = l.hostError;
         const int32_t s = l.dll.DbFetchRowsetFields(l.rowset, &count, nullptr, &error);
         return Status(s) + " count=" + std::to_string(count) + l.chain(error);
     },
     "12 count=7 error=kept"},
};

// A field list of the table or of the rowset without an error chain, from the
// sound object and from the failing one.
NullCase FieldListWithoutChain(const char* call, bool table, const char* outcome)
{
    // Each row makes two calls, first on the sound object and then on the failing one, and the
    // outcome holds one piece for each in that order.
    return {call,
            [table](Live& l) {
                std::string out;
                for (bool sound : {true, false}) {
                    // 99 and not the 7 used elsewhere, because a successful call answers 7 here:
                    // eight columns less the one without a value type. Starting at 7 would hide a
                    // count that was never written. In the failing call the table's export turns
                    // 99 into 0, and the rowset's leaves it at 99.
                    uint32_t count = 99;
                    host::FieldInfo** fields = l.mark<host::FieldInfo*>();
                    const int32_t s =
                        table ? l.dll.DbFetchTableFields(sound ? l.server : l.failingServer, L"", nullptr, nullptr,
                                                         nullptr, &count, &fields, nullptr)
                              : l.dll.DbFetchRowsetFields(sound ? l.rowset : l.failingRowset, &count, &fields, nullptr);
                    out += Status(s) + " count=" + std::to_string(count) + l.state("fields", fields) + ";";
                    // The list is released with the count the driver gave. The comparison keeps
                    // the sentinel out of the driver's hands when a failing call leaves the output
                    // alone. A null list may be passed.
                    if (fields != l.mark<host::FieldInfo*>()) l.dll.DbFreeFieldList(count, fields);
                }
                return out;
            },
            outcome};
}

// A null error chain, on the sound object and on the failing one. What the call
// hands out is released inside the case.
const NullCase kNoChain[] = {
    {"DbLogonServer, succeeding",
     [](Live& l) {
         // Null to begin with, since both are released below whatever the call answers.
         host::LogonInfo* result = nullptr;
         host::ServerHandle* server = nullptr;
         const int32_t s = l.dll.DbLogonServer(l.logon, &result, nullptr, nullptr, nullptr, &server, nullptr);
         const std::string state = l.state("result", result) + l.state("server", server);
         l.dll.DbFreeLogonInfo(result);
         l.dll.DbLogoffServer(server, nullptr);
         return Status(s) + state;
     },
     "0 result=set server=set"},
    {"DbLogonServer, failing",
     [](Live& l) {
         // A refused logon still hands out its plain form, so result is set even with status 202
         // and has to be freed. The server starts as the sentinel to show that it is cleared, and
         // being null it needs no logoff.
         host::LogonInfo* result = nullptr;
         host::ServerHandle* server = l.mark<host::ServerHandle>();
         const int32_t s = l.dll.DbLogonServer(l.unregistered, &result, nullptr, nullptr, nullptr, &server, nullptr);
         const std::string state = l.state("result", result) + l.state("server", server);
         l.dll.DbFreeLogonInfo(result);
         return Status(s) + state;
     },
     "202 result=set server=null"},
    {"DbAttachToRowset, succeeding and failing in its first read",
     [](Live& l) {
         std::string out;
         // Attaching succeeds for both objects with status 0. The failing one does not show in the
         // status, and with a null chain there is nowhere else for the driver to report it.
         for (IUnknown* object : {l.object, l.failingObject}) {
             host::RowsetHandle* rowset = nullptr;
             int32_t w[3] = {7, 7, 7};
             const int32_t s =
                 l.dll.DbAttachToRowset(hostside::Holding(object), nullptr, &rowset, &w[0], &w[1], &w[2], nullptr);
             out += Status(s) + l.state("rowset", rowset) + ";";
             // Closed inside the loop because the next round has its own variable, and a rowset
             // left open would keep blocks in the driver's heap and a hold on the object.
             l.dll.DbCloseRowset(rowset, nullptr);
         }
         return out;
     },
     "0 rowset=set;0 rowset=set;"},
    {"DbBindToField",
     [](Live& l) {
         // One reference goes by number and the other by name. The sound rowset gets the first,
         // and the failing one gets the second, which ends in 11.
         const host::FieldReference byNumber{0, 1, 1, nullptr, 0, 0};
         const host::FieldReference byName{0, 2, 0, L"Amount", 0, 0};
         host::FieldBinding* binding = nullptr;
         std::string out = Status(l.dll.DbBindToField(l.rowset, &byNumber, &binding, nullptr));
         out += l.state("binding", binding) + ";";
         l.dll.DbFreeFieldBinding(binding);
         // The variable still holds the address of the binding just freed. The null in the outcome
         // shows that the failing call cleared it, so the host is not left with a stale pointer
         // and there is nothing more to free.
         out += Status(l.dll.DbBindToField(l.failingRowset, &byName, &binding, nullptr));
         return out + l.state("binding", binding);
     },
     "0 binding=set;11 binding=null"},
    {"DbGetNRecords",
     [](Live& l) {
         int32_t count = 7;
         std::string out = Status(l.dll.DbGetNRecords(l.rowset, nullptr, &count, nullptr));
         out += " count=" + std::to_string(count) + ";";
         // The same variable is used again without a reset. It holds 3 from the sound object, the
         // number of its records, so the 0 expected here can only have been written by the failing
         // call.
         out += Status(l.dll.DbGetNRecords(l.failingRowset, nullptr, &count, nullptr));
         return out + " count=" + std::to_string(count);
     },
     "0 count=3;11 count=0"},
    {"DbReadRecord and DbReadVariantColumnValue",
     [](Live& l) {
         std::string out;
         for (host::RowsetHandle* rowset : {l.rowset, l.failingRowset}) {
             // A binding goes with the rowset it was made on, so the two are switched together.
             host::FieldBinding* binding = rowset == l.rowset ? l.binding : l.failingBinding;
             // The order matters: the record is read before its column. Kind 1 comes first, then
             // kind 2, and the value is then taken from the rowset as those reads left it. The
             // outcome lists the three statuses in that order, 0 0 0 for the sound object and 11
             // 11 11 for the failing one.
             out += Status(l.dll.DbReadRecord(rowset, 1, nullptr, &l.required, nullptr)) + ' ';
             out += Status(l.dll.DbReadRecord(rowset, 2, nullptr, &l.required, nullptr)) + ' ';
             VARIANT value;
             // The variant is examined and cleared even when the read fails, so it has to be valid
             // beforehand. Left at VT_EMPTY, it also shows that a failing read put nothing into
             // it.
             VariantInit(&value);
             out += Status(l.dll.DbReadVariantColumnValue(rowset, binding, nullptr, nullptr, &value, nullptr));
             out += std::string(value.vt == VT_EMPTY ? " value=empty;" : " value=set;");
             // A successful read may hand over a string or an object, which the caller owns from
             // then on.
             VariantClear(&value);
         }
         return out;
     },
     "0 0 0 value=set;11 11 11 value=empty;"},
    {"DbGetBookmark",
     [](Live& l) {
         std::string out;
         for (host::RowsetHandle* rowset : {l.rowset, l.failingRowset}) {
             // The rowsets stand where the row before left them, since all rows share them. The
             // failing call must replace the sentinel with null, and the release below accepts
             // that.
             VARIANT* bookmark = l.mark<VARIANT>();
             out += Status(l.dll.DbGetBookmark(rowset, &bookmark, nullptr));
             out += l.state("bookmark", bookmark) + ";";
             l.dll.DbFreeBookmark(bookmark);
         }
         return out;
     },
     "0 bookmark=set;11 bookmark=null;"},
    FieldListWithoutChain("DbFetchTableFields", true, "0 count=7 fields=set;11 count=0 fields=null;"),
    FieldListWithoutChain("DbFetchRowsetFields", false, "0 count=7 fields=set;11 count=99 fields=kept;"),
};

class NullArguments : public hostside::HostTest {
protected:
    // Each case, with nothing left in the driver's heap once it has released what it got.
    void runEach(const NullCase* cases, size_t count, Live& live)
    {
        // The blocks are counted afresh for each row, so a leak is charged to the row that caused
        // it and does not make the following rows fail as well.
        for (size_t i = 0; i < count; ++i) {
            const long blocks = dllheap::LiveBlocks();
            EXPECT_EQ(cases[i].outcome, cases[i].run(live)) << cases[i].call;
            EXPECT_EQ(blocks, dllheap::LiveBlocks()) << cases[i].call << " left blocks in the driver's heap";
        }
    }
};

// The setup has a strict order: log on, open and bind on both objects, only then let one of them
// fail, then build the host's records and seal them. After that the tables run, and the handles
// are released last.
TEST_F(NullArguments, AreAnsweredAsEachExportSays)
{
    TestDataObject object;
    ledger::Fill(object);
    ClassRegistration registration(object.unknown());
    // The second object is filled exactly like the first, so a difference between their answers
    // comes from the failures switched on below and not from the data.
    TestDataObject failing;
    ledger::Fill(failing);
    ClassRegistration failingRegistration(failing.unknown());
    HostMemory memory;
    // Filled by position. The nulls are places for handles and records that can be made only
    // later, and the two zeros are required and sentinel.
    Live live{dll, logOn(registration.progID()), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, object.unknown(),
              logOn(failingRegistration.progID()), nullptr, nullptr, failing.unknown(), nullptr};
    // Fatal on purpose: the rows pass these handles on without looking at them, and a null one
    // would turn the cases for live handles into cases for null ones.
    ASSERT_NE(nullptr, live.server);
    ASSERT_NE(nullptr, live.failingServer);
    ASSERT_EQ(0, dll.DbExecuteQuery(live.server, nullptr, nullptr, nullptr, nullptr, nullptr, &live.rowset, nullptr,
                                    nullptr));
    ASSERT_EQ(0, dll.DbExecuteQuery(live.failingServer, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    &live.failingRowset, nullptr, nullptr));
    // The first column by its number, used for both bindings so that they ask for the same thing.
    const host::FieldReference first{0, 1, 1, nullptr, 0, 0};
    DriverErrors errors(dll);
    ASSERT_EQ(0, dll.DbBindToField(live.rowset, &first, &live.binding, errors.out()));
    ASSERT_EQ(0, dll.DbBindToField(live.failingRowset, &first, &live.failingBinding, errors.out()));
    // Must stay below the queries and the bindings. Made to fail earlier, the object could spoil
    // the setup and the failing handles might not exist at all.
    for (Method method : {Method::GetRecordCount, Method::GetColumnName, Method::GetColumnType, Method::GetColumnValue,
                          Method::MoveFirst, Method::MoveNext, Method::GetBookmark})
        failing.failOn(method, E_FAIL);
    live.logon = memory.plainLogon(registration.progID());
    live.bare = memory.logon(nullptr);
    // Differs from live.logon only in its ProgID, for which no class is registered. That gives the
    // failing logon of the last table.
    live.unregistered = memory.plainLogon(testobject::UnregisteredProgID());
    // A record the driver did not make. The rows compare the head of their chain with its address,
    // so the number and the text do not matter to them.
    live.hostError = memory.error(999, L"the host's own");
    // The last host record is finished here. From now on the driver may read them but not change
    // them, which changes() checks after the tables.
    memory.seal();

    {
        // The trace lives as long as its block, so each table's failures carry its own title and
        // not those of the others.
        SCOPED_TRACE("null handles, records and inputs");
        runEach(kCases, sizeof kCases / sizeof kCases[0], live);
    }
    {
        SCOPED_TRACE("null out-parameters");
        runEach(kNullOutputs, sizeof kNullOutputs / sizeof kNullOutputs[0], live);
    }
    {
        SCOPED_TRACE("no error chain");
        runEach(kNoChain, sizeof kNoChain / sizeof kNoChain[0], live);
    }

    // One check covers all rows, and it includes the host's error record, which a driver that
    // extended the chain in place would have altered.
    EXPECT_EQ("", memory.changes());
    // The two bindings of the setup share this chain, and neither may have left a record in it.
    EXPECT_EQ("no error\n", errors.dump());
    // Released from the inside out: bindings, then rowsets, then servers. The failing object still
    // answers E_FAIL for the methods named above, and closing and logging off must succeed all the
    // same.
    dll.DbFreeFieldBinding(live.binding);
    dll.DbFreeFieldBinding(live.failingBinding);
    EXPECT_EQ(0, dll.DbCloseRowset(live.rowset, nullptr));
    EXPECT_EQ(0, dll.DbCloseRowset(live.failingRowset, nullptr));
    EXPECT_EQ(0, dll.DbLogoffServer(live.server, nullptr));
    EXPECT_EQ(0, dll.DbLogoffServer(live.failingServer, nullptr));
    // Checked only after all handles are gone. Both counts must be 0, the failing object's
    // included, so a call that failed along the way may not have kept a reference.
    EXPECT_EQ(0, object.references());
    EXPECT_EQ(0, failing.references());
}

}  // namespace
