#include "tracetext/names.h"

#include <objbase.h>
#include <ocidl.h>
#include <oleidl.h>

#include "common/status.h"
#include "common/valuetypes.h"
#include "dataobject/rowsource.h"

#define NAME_CASE(name, code) \
    case name:                \
        return L"" #name;

const wchar_t* StatusName(int32_t status)
{
    switch (status) {
        DB_STATUSES(NAME_CASE)
    default:
        return L"unknown status";
    }
}

const wchar_t* ValueTypeName(int32_t valueType)
{
    switch (valueType) {
        DB_VALUE_TYPES(NAME_CASE)
    default:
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

const wchar_t* HResultName(HRESULT result)
{
    switch (static_cast<uint32_t>(result)) {
    case 0x00000000u: return L"S_OK";
    case 0x00000001u: return L"S_FALSE";
    case 0x80004001u: return L"E_NOTIMPL";
    case 0x80004002u: return L"E_NOINTERFACE";
    case 0x80004003u: return L"E_POINTER";
    case 0x80004004u: return L"E_ABORT";
    case 0x80004005u: return L"E_FAIL";
    case 0x8000FFFFu: return L"E_UNEXPECTED";
    case 0x80070005u: return L"E_ACCESSDENIED";
    case 0x80070006u: return L"E_HANDLE";
    case 0x8007000Eu: return L"E_OUTOFMEMORY";
    case 0x80070057u: return L"E_INVALIDARG";
    case 0x80020001u: return L"DISP_E_UNKNOWNINTERFACE";
    case 0x80020005u: return L"DISP_E_TYPEMISMATCH";
    case 0x80020009u: return L"DISP_E_EXCEPTION";
    case 0x8002000Bu: return L"DISP_E_BADINDEX";
    case 0x80040154u: return L"REGDB_E_CLASSNOTREG";
    case 0x800401F3u: return L"CO_E_CLASSSTRING";
    case 0x80040111u: return L"CLASS_E_CLASSNOTAVAILABLE";
    case 0x80040110u: return L"CLASS_E_NOAGGREGATION";
    default: return nullptr;
    }
}

void AddHResult(TextBuffer& text, HRESULT result)
{
    const wchar_t* name = HResultName(result);
    // The success codes read best by name alone; a failure keeps its number, which
    // is what a user looks up.
    if (name && SUCCEEDED(result)) {
        text.add(name);
        return;
    }
    text.add(L"0x");
    text.addHex(static_cast<uint32_t>(result), 8);
    if (name) {
        text.add(L' ');
        text.add(name);
    }
}

void AddVarType(TextBuffer& text, VARTYPE type)
{
    static const wchar_t* const kBase[] = {
        L"VT_EMPTY",   L"VT_NULL",  L"VT_I2",      L"VT_I4",        L"VT_R4",       L"VT_R8",      L"VT_CY",
        L"VT_DATE",    L"VT_BSTR",  L"VT_DISPATCH", L"VT_ERROR",    L"VT_BOOL",     L"VT_VARIANT", L"VT_UNKNOWN",
        L"VT_DECIMAL", nullptr,     L"VT_I1",      L"VT_UI1",       L"VT_UI2",      L"VT_UI4",     L"VT_I8",
        L"VT_UI8",     L"VT_INT",   L"VT_UINT",    L"VT_VOID",      L"VT_HRESULT",  L"VT_PTR",     L"VT_SAFEARRAY",
        L"VT_CARRAY",  L"VT_USERDEFINED", L"VT_LPSTR", L"VT_LPWSTR",
    };
    if (type & VT_RESERVED) text.add(L"VT_RESERVED|");
    if (type & VT_ARRAY) text.add(L"VT_ARRAY|");
    if (type & VT_BYREF) text.add(L"VT_BYREF|");
    if (type & VT_VECTOR) text.add(L"VT_VECTOR|");
    const VARTYPE base = type & VT_TYPEMASK;
    if (base < sizeof kBase / sizeof kBase[0] && kBase[base]) {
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
    AddGuid(text, iid);
}

void AddGuid(TextBuffer& text, REFGUID guid)
{
    wchar_t braced[40] = L"";
    StringFromGUID2(guid, braced, 40);
    text.add(braced);
}
