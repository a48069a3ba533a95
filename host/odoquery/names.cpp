/*
 * Gets its names from tracetext, either directly or through a TextBuffer that Written turns into a
 * string; SystemErrorText asks Windows instead.
 */
#include "host/odoquery/names.h"

#include "tracetext/names.h"

namespace odoquery {

const wchar_t* StatusName(int32_t status)
{
    // Without the leading :: the call would find this function itself and recurse.
    return ::StatusName(status);
}

std::wstring StatusText(int32_t status)
{
    return Written([&](TextBuffer& text) { AddStatus(text, status); });
}

std::wstring ValueTypeName(int32_t valueType)
{
    const wchar_t* name = ::ValueTypeName(valueType);
    return name ? name : L"value type " + std::to_wstring(valueType);
}

std::wstring VarTypeName(VARTYPE type)
{
    return Written([&](TextBuffer& text) { AddVarType(text, type); });
}

std::wstring HResultText(HRESULT result)
{
    return Written([&](TextBuffer& text) { AddHResult(text, result); });
}

std::wstring InterfaceName(REFIID iid)
{
    return Written([&](TextBuffer& text) { AddInterface(text, iid); });
}

std::wstring SystemErrorText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    // After a failed call the pointer is still null, which LocalFree accepts.
    LocalFree(text);
    // System messages usually end in a full stop and a line break: "Access is denied." with CR LF
    // becomes "Access is denied".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return message;
}

}  // namespace odoquery
