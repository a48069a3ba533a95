// Names for the numbers odoquery prints: the driver's status codes and value
// types, VARIANT types, HRESULTs and interface IDs, as the driver's trace writes
// them (tracetext), in odoquery's strings.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

#include "common/textbuffer.h"

namespace odoquery {

// What `write` writes into a TextBuffer, whole however long it is.
template <typename Write>
std::wstring Written(Write write)
{
    wchar_t storage[256];
    TextBuffer text(storage);
    write(text);
    if (text.complete()) return std::wstring(text.text(), text.length());
    // Too long for the first array: the second is sized from what the first wanted.
    std::wstring whole(text.wanted() + 1, L'\0');
    TextBuffer again(&whole[0], whole.size());
    write(again);
    whole.resize(again.length());
    return whole;
}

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
// The system's words for a Win32 error ("There is not enough space on the
// disk"), without the full stop; "error N" where it has none.
std::wstring SystemErrorText(DWORD error);

}  // namespace odoquery
