// Names for the numbers odoquery prints: the driver's status codes and value
// types, VARIANT types, HRESULTs and interface IDs.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

namespace odoquery {

// "DbErrLogonFailed"; "unknown status" for a code the driver does not define.
const wchar_t* StatusName(int32_t status);
// "202 DbErrLogonFailed"
std::wstring StatusText(int32_t status);
// "stringValue"; "unknownValue" for 255, "value type N" for a code that is none.
std::wstring ValueTypeName(int32_t valueType);
// "VT_I4", "VT_ARRAY|VT_UI1", "VT_BYREF|VT_BSTR", "VT 77" for a type without a name.
std::wstring VarTypeName(VARTYPE type);
// "0x80004005 E_FAIL", "S_OK", "0x8004e002" when it has no name here.
std::wstring HResultText(HRESULT result);
// "IRowSource2", or the IID in braces.
std::wstring InterfaceName(REFIID iid);

}  // namespace odoquery
