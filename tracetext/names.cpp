/*
 * Turns status codes, value types, HRESULTs, VARIANT types and interface IDs into the names of
 * their constants, with fixed words, null, the number or the GUID standing in where there is no
 * name. The lookup functions answer pointers to string literals, which nobody frees and which hold
 * as long as the module stays loaded. The Add functions put such names, or ones from their own
 * constant tables, into the caller's TextBuffer. In the switches, label and text come from the
 * same macro argument, so they cannot drift apart.
 */
#include "tracetext/names.h"

#include <objbase.h>
#include <ocidl.h>
#include <oleidl.h>
#include <olectl.h>

#include "common/status.h"
#include "common/valuetypes.h"
#include "dataobject/rowsource.h"

// The empty wide literal joins with the stringized name to make one wide string; without it the
// text would be narrow and would not convert to const wchar_t*.
#define NAME_CASE(name, code) \
    case name:                \
        return L"" #name;

const wchar_t* StatusName(int32_t status)
{
    switch (status) {
        DB_STATUSES(NAME_CASE)
    default:
        // Words rather than null, so AddStatus can append the result without a test.
        return L"unknown status";
    }
}

const wchar_t* ValueTypeName(int32_t valueType)
{
    switch (valueType) {
        DB_VALUE_TYPES(NAME_CASE)
    default:
        // Unlike StatusName, this can answer null, so a caller has to test the result before using
        // it as text.
        return nullptr;
    }
}

#undef NAME_CASE

void AddStatus(TextBuffer& text, int32_t status)
{
    text.addDecimal(status);
    text.add(L' ');
    text.add(StatusName(status));
}

// An HRESULT's name is its constant's; a Win32 error that COM hands on as
// HRESULT_FROM_WIN32 keeps its ERROR_ or RPC_S_ name. These are the codes the
// data objects and COM's activation, registry and remoting give a host.
#define HRESULT_CASE(name)              \
    case static_cast<uint32_t>(name): \
        return L"" #name;
// Sets the failure bit and facility 7 above the Win32 code, as HRESULT_FROM_WIN32 does for these
// codes, in a form that is a constant expression and so can be a case label: ERROR_FILE_NOT_FOUND,
// 2, becomes 0x80070002.
#define WIN32_CASE(name)                           \
    case 0x80070000u | static_cast<uint32_t>(name): \
        return L"" #name;

const wchar_t* HResultName(HRESULT result)
{
    // Unsigned, because a label such as 0x80070002 does not fit a signed 32-bit HRESULT.
    switch (static_cast<uint32_t>(result)) {
        // Equal labels do not compile, so a code can stand here under one name only.
        // E_ACCESSDENIED, for one, is already 0x80070005, which WIN32_CASE(ERROR_ACCESS_DENIED)
        // would repeat.
        HRESULT_CASE(S_OK)
        HRESULT_CASE(S_FALSE)
        HRESULT_CASE(E_NOTIMPL)
        HRESULT_CASE(E_NOINTERFACE)
        HRESULT_CASE(E_POINTER)
        HRESULT_CASE(E_ABORT)
        HRESULT_CASE(E_FAIL)
        HRESULT_CASE(E_UNEXPECTED)
        HRESULT_CASE(E_ACCESSDENIED)
        HRESULT_CASE(E_HANDLE)
        HRESULT_CASE(E_OUTOFMEMORY)
        HRESULT_CASE(E_INVALIDARG)
        WIN32_CASE(ERROR_FILE_NOT_FOUND)
        WIN32_CASE(ERROR_PATH_NOT_FOUND)
        WIN32_CASE(ERROR_MOD_NOT_FOUND)
        WIN32_CASE(ERROR_PROC_NOT_FOUND)
        WIN32_CASE(ERROR_BAD_EXE_FORMAT)
        WIN32_CASE(ERROR_DLL_INIT_FAILED)
        WIN32_CASE(RPC_S_SERVER_UNAVAILABLE)
        WIN32_CASE(RPC_S_CALL_FAILED)
        WIN32_CASE(RPC_S_CALL_FAILED_DNE)
        HRESULT_CASE(RPC_E_CALL_REJECTED)
        HRESULT_CASE(RPC_E_SERVERFAULT)
        HRESULT_CASE(RPC_E_CHANGED_MODE)
        HRESULT_CASE(RPC_E_DISCONNECTED)
        HRESULT_CASE(RPC_E_SERVERCALL_RETRYLATER)
        HRESULT_CASE(RPC_E_WRONG_THREAD)
        HRESULT_CASE(DISP_E_UNKNOWNINTERFACE)
        HRESULT_CASE(DISP_E_MEMBERNOTFOUND)
        HRESULT_CASE(DISP_E_TYPEMISMATCH)
        HRESULT_CASE(DISP_E_EXCEPTION)
        HRESULT_CASE(DISP_E_OVERFLOW)
        HRESULT_CASE(DISP_E_BADINDEX)
        HRESULT_CASE(TYPE_E_LIBNOTREGISTERED)
        HRESULT_CASE(TYPE_E_ELEMENTNOTFOUND)
        HRESULT_CASE(TYPE_E_CANTLOADLIBRARY)
        HRESULT_CASE(CLASS_E_NOAGGREGATION)
        HRESULT_CASE(CLASS_E_CLASSNOTAVAILABLE)
        HRESULT_CASE(CLASS_E_NOTLICENSED)
        HRESULT_CASE(REGDB_E_READREGDB)
        HRESULT_CASE(REGDB_E_WRITEREGDB)
        HRESULT_CASE(REGDB_E_KEYMISSING)
        HRESULT_CASE(REGDB_E_INVALIDVALUE)
        HRESULT_CASE(REGDB_E_CLASSNOTREG)
        HRESULT_CASE(REGDB_E_IIDNOTREG)
        HRESULT_CASE(SELFREG_E_TYPELIB)
        HRESULT_CASE(SELFREG_E_CLASS)
        HRESULT_CASE(CO_E_NOTINITIALIZED)
        HRESULT_CASE(CO_E_ALREADYINITIALIZED)
        HRESULT_CASE(CO_E_CLASSSTRING)
        HRESULT_CASE(CO_E_IIDSTRING)
        HRESULT_CASE(CO_E_APPNOTFOUND)
        HRESULT_CASE(CO_E_DLLNOTFOUND)
        HRESULT_CASE(CO_E_ERRORINDLL)
        HRESULT_CASE(CO_E_OBJNOTCONNECTED)
        HRESULT_CASE(CO_E_APPDIDNTREG)
        HRESULT_CASE(CO_E_BAD_PATH)
        HRESULT_CASE(CO_E_SERVER_EXEC_FAILURE)
        HRESULT_CASE(CO_E_SERVER_STOPPING)
    default: return nullptr;
    }
}

#undef HRESULT_CASE
#undef WIN32_CASE

void AddHResult(TextBuffer& text, HRESULT result)
{
    const wchar_t* name = HResultName(result);
    // The success codes read best by name alone; a failure keeps its number, which
    // is what a user looks up.
    if (name && SUCCEEDED(result)) {
        text.add(name);
        return;
    }
    // Failures come here with or without a name, and so do success codes that have none.
    text.add(L"0x");
    text.addHex(static_cast<uint32_t>(result), 8);
    if (name) {
        text.add(L' ');
        text.add(name);
    }
}

void AddVarType(TextBuffer& text, VARTYPE type)
{
    // Indexed by the VARTYPE number itself, from VT_EMPTY at 0 to VT_LPWSTR at 31, so the order
    // must not change. No type has the number 15; its null entry keeps the later names in place.
    static const wchar_t* const kBase[] = {
        L"VT_EMPTY",   L"VT_NULL",  L"VT_I2",      L"VT_I4",        L"VT_R4",       L"VT_R8",      L"VT_CY",
        L"VT_DATE",    L"VT_BSTR",  L"VT_DISPATCH", L"VT_ERROR",    L"VT_BOOL",     L"VT_VARIANT", L"VT_UNKNOWN",
        L"VT_DECIMAL", nullptr,     L"VT_I1",      L"VT_UI1",       L"VT_UI2",      L"VT_UI4",     L"VT_I8",
        L"VT_UI8",     L"VT_INT",   L"VT_UINT",    L"VT_VOID",      L"VT_HRESULT",  L"VT_PTR",     L"VT_SAFEARRAY",
        L"VT_CARRAY",  L"VT_USERDEFINED", L"VT_LPSTR", L"VT_LPWSTR",
    };
    // The flag bits lie above the type mask and can be combined, so each is tested by itself:
    // 0x6011 gives VT_ARRAY|VT_BYREF|VT_UI1.
    if (type & VT_RESERVED) text.add(L"VT_RESERVED|");
    if (type & VT_ARRAY) text.add(L"VT_ARRAY|");
    if (type & VT_BYREF) text.add(L"VT_BYREF|");
    if (type & VT_VECTOR) text.add(L"VT_VECTOR|");
    const VARTYPE base = type & VT_TYPEMASK;
    if (base < sizeof kBase / sizeof kBase[0] && kBase[base]) {
        // VT_RECORD is 36, past the end of the table, and is therefore handled apart.
        text.add(kBase[base]);
    } else if (base == VT_RECORD) {
        text.add(L"VT_RECORD");
    } else {
        text.add(L"VT ");
        text.addUnsigned(base);
    }
}

void AddInterface(TextBuffer& text, REFIID iid)
{
    struct Named {
        const IID* iid;
        const wchar_t* name;
    };
    static const Named kNames[] = {
        {&IID_IUnknown, L"IUnknown"},
        {&__uuidof(IRowSource2), L"IRowSource2"},
        {&__uuidof(IRowSource), L"IRowSource"},
        {&IID_ISupportErrorInfo, L"ISupportErrorInfo"},
        {&IID_IRunnableObject, L"IRunnableObject"},
        {&IID_IMarshal, L"IMarshal"},
        {&IID_IClassFactory, L"IClassFactory"},
        {&IID_IDispatch, L"IDispatch"},
        {&IID_IProvideClassInfo, L"IProvideClassInfo"},
    };
    for (const Named& named : kNames) {
        if (*named.iid == iid) {
            text.add(named.name);
            return;
        }
    }
    // An interface outside the table is still identifiable by its IID.
    AddGuid(text, iid);
}

void AddGuid(TextBuffer& text, REFGUID guid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t braced[40] = L"";
    StringFromGUID2(guid, braced, 40);
    text.add(braced);
}
