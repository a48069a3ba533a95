// Names for the numbers that the driver's trace and odoquery print: the
// driver's status codes and value types, HRESULTs, VARIANT types and interfaces.
// Each writes into a TextBuffer, so that the driver uses them without allocating.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "common/textbuffer.h"

// "DbErrLogonFailed"; "unknown status" for a code the driver does not define.
const wchar_t* StatusName(int32_t status);
// "202 DbErrLogonFailed"
void AddStatus(TextBuffer& text, int32_t status);
// "stringValue"; null for a code that is no value type.
const wchar_t* ValueTypeName(int32_t valueType);
// "E_FAIL"; null for an HRESULT without a name here.
const wchar_t* HResultName(HRESULT result);
// "S_OK", "0x80004005 E_FAIL", "0x8004e002" when it has no name.
void AddHResult(TextBuffer& text, HRESULT result);
// "VT_I4", "VT_ARRAY|VT_UI1", "VT_BYREF|VT_BSTR", "VT 77" for a type without a name.
void AddVarType(TextBuffer& text, VARTYPE type);
// "IRowSource2", or the IID in braces.
void AddInterface(TextBuffer& text, REFIID iid);
// "{5A42A43C-8F30-4C36-AEAA-27D7E1563E73}"
void AddGuid(TextBuffer& text, REFGUID guid);
