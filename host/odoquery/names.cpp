#include "host/odoquery/names.h"

#include <objbase.h>
#include <ocidl.h>
#include <oleidl.h>

#include <cwchar>

#include "dataobject/rowsource.h"
#include "host/driverapi/hostrecords.h"

namespace odoquery {

// A code's name is the host's name of its constant.
#define ODOQUERY_NAME(name, code) \
    case host::name: return L"" #name;

const wchar_t* StatusName(int32_t status)
{
    switch (status) {
        HOST_STATUSES(ODOQUERY_NAME)
    default: return L"unknown status";
    }
}

std::wstring StatusText(int32_t status)
{
    return std::to_wstring(status) + L" " + StatusName(status);
}

std::wstring ValueTypeName(int32_t valueType)
{
    switch (valueType) {
        HOST_VALUE_TYPES(ODOQUERY_NAME)
    default: return L"value type " + std::to_wstring(valueType);
    }
}

#undef ODOQUERY_NAME

std::wstring VarTypeName(VARTYPE type)
{
    static const wchar_t* const kBase[] = {
        L"VT_EMPTY", L"VT_NULL",     L"VT_I2",      L"VT_I4",      L"VT_R4",       L"VT_R8",    L"VT_CY",
        L"VT_DATE",  L"VT_BSTR",     L"VT_DISPATCH", L"VT_ERROR",  L"VT_BOOL",     L"VT_VARIANT", L"VT_UNKNOWN",
        L"VT_DECIMAL", nullptr,      L"VT_I1",      L"VT_UI1",     L"VT_UI2",      L"VT_UI4",   L"VT_I8",
        L"VT_UI8",   L"VT_INT",      L"VT_UINT",    L"VT_VOID",    L"VT_HRESULT",  L"VT_PTR",   L"VT_SAFEARRAY",
        L"VT_CARRAY", L"VT_USERDEFINED", L"VT_LPSTR", L"VT_LPWSTR",
    };
    std::wstring name;
    if (type & VT_ARRAY) name += L"VT_ARRAY|";
    if (type & VT_BYREF) name += L"VT_BYREF|";
    if (type & VT_VECTOR) name += L"VT_VECTOR|";
    const VARTYPE base = type & VT_TYPEMASK;
    if (base < sizeof kBase / sizeof kBase[0] && kBase[base])
        name += kBase[base];
    else if (base == VT_RECORD)
        name += L"VT_RECORD";
    else
        name += L"VT " + std::to_wstring(base);
    if (type & VT_RESERVED) name = L"VT_RESERVED|" + name;
    return name;
}

std::wstring HResultText(HRESULT result)
{
    const wchar_t* name = nullptr;
    switch (static_cast<uint32_t>(result)) {
    case 0x00000000u: return L"S_OK";
    case 0x00000001u: return L"S_FALSE";
    case 0x80004001u: name = L"E_NOTIMPL"; break;
    case 0x80004002u: name = L"E_NOINTERFACE"; break;
    case 0x80004003u: name = L"E_POINTER"; break;
    case 0x80004004u: name = L"E_ABORT"; break;
    case 0x80004005u: name = L"E_FAIL"; break;
    case 0x8000FFFFu: name = L"E_UNEXPECTED"; break;
    case 0x80070005u: name = L"E_ACCESSDENIED"; break;
    case 0x80070006u: name = L"E_HANDLE"; break;
    case 0x8007000Eu: name = L"E_OUTOFMEMORY"; break;
    case 0x80070057u: name = L"E_INVALIDARG"; break;
    case 0x80020001u: name = L"DISP_E_UNKNOWNINTERFACE"; break;
    case 0x80020005u: name = L"DISP_E_TYPEMISMATCH"; break;
    case 0x80020009u: name = L"DISP_E_EXCEPTION"; break;
    case 0x8002000Bu: name = L"DISP_E_BADINDEX"; break;
    case 0x80040154u: name = L"REGDB_E_CLASSNOTREG"; break;
    case 0x800401F3u: name = L"CO_E_CLASSSTRING"; break;
    case 0x80040111u: name = L"CLASS_E_CLASSNOTAVAILABLE"; break;
    case 0x80040110u: name = L"CLASS_E_NOAGGREGATION"; break;
    default: break;
    }
    wchar_t number[16];
    std::swprintf(number, 16, L"0x%08lx", static_cast<unsigned long>(result));
    return name ? std::wstring(number) + L" " + name : std::wstring(number);
}

std::wstring InterfaceName(REFIID iid)
{
    if (iid == IID_IUnknown) return L"IUnknown";
    if (iid == __uuidof(IRowSource2)) return L"IRowSource2";
    if (iid == __uuidof(IRowSource)) return L"IRowSource";
    if (iid == IID_ISupportErrorInfo) return L"ISupportErrorInfo";
    if (iid == IID_IRunnableObject) return L"IRunnableObject";
    if (iid == IID_IMarshal) return L"IMarshal";
    if (iid == IID_IClassFactory) return L"IClassFactory";
    if (iid == IID_IDispatch) return L"IDispatch";
    if (iid == IID_IProvideClassInfo) return L"IProvideClassInfo";
    wchar_t text[40] = L"";
    StringFromGUID2(iid, text, 40);
    return text;
}

}  // namespace odoquery
