#include "host/odoquery/names.h"

#include "tracetext/names.h"

namespace odoquery {

const wchar_t* StatusName(int32_t status)
{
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

}  // namespace odoquery
