// The demo host: it loads ovdb_odo.dll as the query engine does and walks the
// whole road of a report. It describes the connection dialog, logs on to a data
// object by its CLSID, lists the table and its fields, reads every record, and
// goes back to a bookmark. It then shows a failed logon and attaches to an object
// it made itself. The data object is the samples' product list, served from this
// process, so nothing is registered on the machine.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cstdarg>
#include <cwchar>
#include <initializer_list>

#include "host/kit/driverdll.h"
#include "host/kit/hostrecords.h"
#include "object/sample/samplerows.h"

namespace {

// Console output in UTF-8, whatever the console's code page.
void Print(const wchar_t* format, ...)
{
    wchar_t text[1024];
    va_list arguments;
    va_start(arguments, format);
    // The limit is a count of characters, not bytes: 1024 here, terminator included.
    vswprintf(text, sizeof text / sizeof text[0], format, arguments);
    va_end(arguments);
    char bytes[4096];
    // A length of -1 makes n count the terminator too, so n - 1 bytes are written and an empty
    // text writes nothing. One UTF-16 unit takes at most 3 bytes in UTF-8, so 1023 units and the
    // terminator need at most 3070 of the 4096 bytes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    if (n > 1) fwrite(bytes, 1, static_cast<size_t>(n - 1), stdout);
}

// Stands in for a null text, since %ls must not be given a null pointer.
const wchar_t* Text(const wchar_t* text)
{
    return text ? text : L"(none)";
}

// Maps codes of HOST_VALUE_TYPES to short names for the listing. Codes without a case here, such
// as 0 or 16, come out as "other".
const wchar_t* TypeName(int32_t valueType)
{
    switch (valueType) {
    case 1: return L"int8u";
    case 2: return L"int16s";
    case 4: return L"int32s";
    case 5: return L"int32u";
    case 6: return L"number";
    case 7: return L"currency";
    case 8: return L"boolean";
    case 11: return L"string";
    case 14: return L"blob";
    case 15: return L"dateTime";
    case 255: return L"none";
    default: return L"other";
    }
}

void PrintValue(const host::DbValue* value)
{
    // Only a single value (kind 1) with data behind it is printed. The type then decides how the
    // pointer is read: for 11 it is the text itself, for 5 it leads to a 32-bit number; other
    // types add nothing to the line.
    if (!value || value->kind != 1 || !value->value) return;
    if (value->valueType == 11) Print(L" = \"%ls\"", static_cast<const wchar_t*>(value->value));
    if (value->valueType == 5) Print(L" = %lu", static_cast<unsigned long>(*static_cast<const uint32_t*>(value->value)));
}

// Goes depth first: a property's line is followed by its attributes one level deeper. The
// recursion ends at a null collection or at one that counts no entries.
void PrintTree(const host::PropColl* collection, int depth)
{
    if (!collection) return;
    for (uint32_t i = 0; i < collection->propertyCount; ++i) {
        const host::DbProperty* p = collection->properties[i];
        // An empty text padded to depth * 2 + 2 makes the indent: 2 blanks at depth 0, 4 at depth
        // 1.
        Print(L"%*ls%ls", depth * 2 + 2, L"", Text(p->name));
        if (p->displayName) Print(L" [%ls]", p->displayName);
        if (p->description) Print(L" \"%ls\"", p->description);
        Print(L" (%ls)", TypeName(p->valueType));
        PrintValue(p->value);
        Print(L"\n");
        PrintTree(p->attributes, depth + 1);
    }
}

void PrintErrors(const host::ErrorInfo* error)
{
    // Walks the chain from its head; null prints nothing, so callers pass the pointer unchecked.
    for (; error; error = error->next) Print(L"    error %ld: %ls\n", static_cast<long>(error->code), Text(error->message));
}

// A value as text in the user's locale; the host owns and clears the VARIANT.
void PrintColumn(VARIANT& value, int width)
{
    // The text goes to a VARIANT of its own, initialised first so that VariantClear can run on it
    // in all three branches, a failed conversion included.
    VARIANT text;
    VariantInit(&text);
    if (V_VT(&value) == VT_EMPTY)
        Print(L"%-*ls", width, L"");
    else if (SUCCEEDED(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR)))
        Print(L"%-*ls", width, V_BSTR(&text));
    else
        Print(L"%-*ls", width, L"?");
    // Frees the converted text, then leaves the caller's VARIANT empty and ready for the next
    // read.
    VariantClear(&text);
    VariantClear(&value);
}

// The logon record as the host keeps it: one property, the ProgID, in its own memory.
struct HostLogon {
    // The records lead from `record` to `properties`, `entries`, `property`, `value` and at last
    // `progID`, all inside this one object. It must stay where it was built and outlive the call
    // it is passed to: the pointers in a copy would still lead into the first object.
    wchar_t name[32] = L"Data Object ProgID";
    wchar_t progID[64] = L"";
    // In order: 16 bytes of record, kind 1 for a single value, type 11 for a string, and the text.
    host::DbValue value = {16, 1, 11, progID};
    host::DbProperty property = {32, name, nullptr, nullptr, 11, &value, 0, nullptr};
    host::DbProperty* entries[1] = {&property};
    host::PropColl properties = {12, 1, entries};
    host::LogonInfo record = {24, &properties, nullptr, 0, 0, 0, nullptr};

    // The member initialisers have run by now and `value` already points at progID, so the text is
    // filled in place. At most 63 characters are kept, with the terminator after them.
    explicit HostLogon(const wchar_t* text) { lstrcpynW(progID, text, 64); }
};

int Run(const DriverDll& dll)
{
    Print(L"DbInitialize -> %ld\n", static_cast<long>(dll.DbInitialize(nullptr, nullptr, nullptr)));
    for (const wchar_t* language : {L"en-US", L"de-DE"}) {
        // Set to null in each round, so that a fetch that stores nothing does not pass the last
        // round's freed name to DbFreeString.
        wchar_t* name = nullptr;
        if (dll.DbFetchDatabaseType(language, &name, nullptr) == 0) Print(L"database type in %ls: %ls\n", language, name);
        dll.DbFreeString(name);
    }

    // The connection dialog the host shows, in English.
    host::PropColl none = {12, 0, nullptr};
    // Nothing is filled in yet: the collection itself is there but counts no entries, which is why
    // its array can be null.
    host::LogonInfo current = {24, &none, nullptr, 0, 0, 0, nullptr};
    host::LogonInfo* dialog = nullptr;
    Print(L"\nDbFetchLogonUIInfo -> %ld\n",
          static_cast<long>(dll.DbFetchLogonUIInfo(nullptr, &current, nullptr, L"en-US", &dialog, nullptr)));
    if (dialog) PrintTree(dialog->logonProperties, 0);
    dll.DbFreeLogonInfo(dialog);

    // The user typed the data object's CLSID into the dialog.
    HostLogon logon(samples::kSampleRowsClassId);
    host::LogonInfo* plain = nullptr;
    host::ServerHandle* server = nullptr;
    host::ErrorInfo* error = nullptr;
    const int32_t logged = dll.DbLogonServer(&logon.record, &plain, nullptr, nullptr, L"en-US", &server, &error);
    Print(L"\nDbLogonServer(%ls) -> %ld\n", logon.progID, static_cast<long>(logged));
    PrintErrors(error);
    dll.DbFreeErrorInfo(error);
    // The same variable goes into later calls and is printed and freed again further down, so it
    // must not keep the freed chain.
    error = nullptr;
    dll.DbFreeLogonInfo(plain);
    // Everything down to the logoff needs the server handle.
    if (logged != 0) return 1;

    host::TableInfo** tables = nullptr;
    uint32_t tableCount = 0;
    dll.DbFetchTableList(server, nullptr, nullptr, nullptr, &tables, &tableCount, nullptr);
    for (uint32_t i = 0; i < tableCount; ++i) Print(L"table: %ls\n", tables[i]->name);
    dll.DbFreeTableList(&tableCount, tables);

    host::FieldInfo** fields = nullptr;
    uint32_t fieldCount = 0;
    dll.DbFetchTableFields(server, samples::kSampleRowsClassId, nullptr, nullptr, nullptr, &fieldCount, &fields, &error);
    Print(L"fields (the Supplier column has no value type and is left out):\n");
    for (uint32_t i = 0; i < fieldCount; ++i)
        Print(L"  %-10ls %-9ls %ld bytes\n", fields[i]->name, TypeName(fields[i]->valueType),
              static_cast<long>(fields[i]->valueSize));

    // The report's query: every field bound by name, every record read.
    host::RowsetHandle* rowset = nullptr;
    dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr);
    // Starts out all null because the loop that frees the bindings visits all 16 entries, however
    // many were bound.
    host::FieldBinding* bindings[16] = {};
    const uint32_t bound = fieldCount < 16 ? fieldCount : 16;
    for (uint32_t i = 0; i < bound; ++i) {
        // Kind 2 selects the field by name, so the field number stays 0. The name is borrowed from
        // the field list, which is therefore freed only after the rowset is closed.
        const host::FieldReference reference = {0, 2, 0, fields[i]->name, 0, 0};
        dll.DbBindToField(rowset, &reference, &bindings[i], &error);
    }
    int32_t records = 0;
    dll.DbGetNRecords(rowset, nullptr, &records, &error);
    Print(L"\n%ld records:\n", static_cast<long>(records));
    // Widths for the first six columns; a further column gets 10. The heading and the rows use the
    // same rule, which keeps them aligned.
    const int widths[] = {11, 14, 9, 12, 9, 7};
    for (uint32_t i = 0; i < bound; ++i) Print(L"%-*ls", i < 6 ? widths[i] : 10, fields[i]->name);
    Print(L"\n");
    int required = 0;
    VARIANT* bookmark = nullptr;
    int row = 0;
    VARIANT value;
    VariantInit(&value);
    // The first read passes 1 and each further read passes 2 to move on. Any status other than 0
    // ends the loop, so the body runs only with a current record.
    for (int32_t status = dll.DbReadRecord(rowset, 1, nullptr, &required, &error); status == 0;
         status = dll.DbReadRecord(rowset, 2, nullptr, &required, &error)) {
        // The row number is raised before the test, so the bookmark is taken while record 2 is the
        // current one.
        if (++row == 2) dll.DbGetBookmark(rowset, &bookmark, &error);
        for (uint32_t i = 0; i < bound; ++i) {
            dll.DbReadVariantColumnValue(rowset, bindings[i], nullptr, nullptr, &value, &error);
            PrintColumn(value, i < 6 ? widths[i] : 10);
        }
        Print(L"\n");
    }
    Print(L"(the last DbReadRecord answers 500: past the end)\n");
    // Position 5 takes the bookmark as its argument. It is tried only if a second record was
    // reached; the value read afterwards, through the second field's binding, is then that of
    // record 2.
    if (bookmark && dll.DbReadRecord(rowset, 5, bookmark, &required, &error) == 0) {
        dll.DbReadVariantColumnValue(rowset, bindings[1], nullptr, nullptr, &value, &error);
        Print(L"back at the bookmark of record 2: ");
        PrintColumn(value, 0);
        Print(L"\n");
    }
    PrintErrors(error);
    dll.DbFreeErrorInfo(error);
    error = nullptr;
    // Things are given back before what they came from: the bookmark and the bindings before their
    // rowset, the rowset before the server handle.
    dll.DbFreeBookmark(bookmark);
    for (host::FieldBinding* binding : bindings) dll.DbFreeFieldBinding(binding);
    dll.DbCloseRowset(rowset, nullptr);
    dll.DbFreeFieldList(fieldCount, fields);
    dll.DbLogoffServer(server, nullptr);

    // A logon that cannot succeed, in German.
    HostLogon wrong(L"No.Such.Object");
    const int32_t failed = dll.DbLogonServer(&wrong.record, &plain, nullptr, nullptr, L"de-DE", &server, &error);
    Print(L"\nDbLogonServer(%ls) -> %ld\n", wrong.progID, static_cast<long>(failed));
    PrintErrors(error);
    dll.DbFreeErrorInfo(error);
    error = nullptr;
    dll.DbFreeLogonInfo(plain);

    // The host hands over an object it made itself.
    IRowSource2* own = samples::NewSampleRows(3);
    if (!own) return 1;
    VARIANT object;
    VariantInit(&object);
    // The VARIANT borrows the pointer: no reference is added for it, and so it is not cleared at
    // the end. The one reference held here is given up by the Release below; a VariantClear as
    // well would release it twice.
    V_VT(&object) = VT_UNKNOWN;
    V_UNKNOWN(&object) = own;
    int32_t canAttach = 0;
    dll.DbCanAttachToRowset(object, nullptr, &canAttach, nullptr);
    int32_t words[3];
    const int32_t attached = dll.DbAttachToRowset(object, nullptr, &rowset, &words[0], &words[1], &words[2], &error);
    Print(L"\nDbCanAttachToRowset -> %ld, DbAttachToRowset -> %ld\n", static_cast<long>(canAttach),
          static_cast<long>(attached));
    // Kind 1 selects the field by number, here field 2, so the name is null.
    const host::FieldReference first = {0, 1, 2, nullptr, 0, 0};
    host::FieldBinding* name = nullptr;
    // The tests run from left to right: nothing is bound unless the attach succeeded, and nothing
    // is read unless the bind did.
    if (attached == 0 && dll.DbBindToField(rowset, &first, &name, &error) == 0) {
        dll.DbReadVariantColumnValue(rowset, name, nullptr, nullptr, &value, &error);
        Print(L"its first record's field 2: ");
        PrintColumn(value, 0);
        Print(L"\n");
    }
    dll.DbFreeFieldBinding(name);
    dll.DbCloseRowset(rowset, nullptr);
    dll.DbFreeErrorInfo(error);
    // Our reference is kept until the rowset made from the object has been closed.
    own->Release();

    Print(L"\nDbTerminate -> %ld\n", static_cast<long>(dll.DbTerminate(nullptr, nullptr)));
    return 0;
}

}  // namespace

int main()
{
    // The host initialises COM; the driver never does.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    // Stays 1 unless Run is reached and replaces it.
    int result = 1;
    {
        // The inner block ends the lives of both objects before CoUninitialize. They go in reverse
        // order, so the driver is unloaded first and the registration ends after it.
        samples::SampleRowsRegistration registration(5);
        DriverDll dll;
        if (FAILED(registration.result())) {
            std::printf("the sample data object could not be registered\n");
        } else if (!dll.loaded()) {
            std::printf("%s\n", dll.problem());
        } else {
            result = Run(dll);
        }
    }
    CoUninitialize();
    return result;
}
