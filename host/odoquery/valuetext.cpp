#include "host/odoquery/valuetext.h"

#include <oleauto.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "host/odoquery/names.h"

namespace odoquery {
namespace {

Cell Make(CellKind kind, std::wstring text)
{
    Cell cell;
    cell.kind = kind;
    cell.text = std::move(text);
    return cell;
}

Cell Integer(long long n) { return Make(CellKind::Number, std::to_wstring(n)); }
Cell Unsigned(unsigned long long n) { return Make(CellKind::Number, std::to_wstring(n)); }

// The shortest decimal form that reads back to the same double (or float, when
// `single`). The C locale's point is used: nothing here calls setlocale.
Cell Real(double value, bool single)
{
    if (std::isnan(value)) return Make(CellKind::Text, L"NaN");
    if (std::isinf(value)) return Make(CellKind::Text, value < 0 ? L"-Infinity" : L"Infinity");
    char text[64];
    int precision = 1;
    for (; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        const double back = std::strtod(text, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(value) : back == value) break;
    }
    if (precision > 17) precision = 17;
    // %g turns 30 into 3e+01 at one digit; plain notation reads better where it is short.
    if (std::strchr(text, 'e')) {
        char scientific[64];
        std::snprintf(scientific, sizeof scientific, "%.*e", precision - 1, value);
        const char* e = std::strchr(scientific, 'e');
        const int exponent = e ? std::atoi(e + 1) : 0;
        if (exponent > -7 && exponent < 21) {
            const int decimals = precision - 1 - exponent > 0 ? precision - 1 - exponent : 0;
            std::snprintf(text, sizeof text, "%.*f", decimals, value);
        }
    }
    std::wstring result;
    for (const char* c = text; *c; ++c) result += static_cast<wchar_t>(*c);
    return Make(CellKind::Number, result);
}

Cell Currency(CY amount)
{
    const bool negative = amount.int64 < 0;
    unsigned long long units = negative ? 0ull - static_cast<unsigned long long>(amount.int64)
                                        : static_cast<unsigned long long>(amount.int64);
    std::wstring text = std::to_wstring(units / 10000);
    unsigned fraction = static_cast<unsigned>(units % 10000);
    if (fraction) {
        wchar_t digits[8];
        std::swprintf(digits, 8, L"%04u", fraction);
        std::wstring part = digits;
        while (part.back() == L'0') part.pop_back();
        text += L"." + part;
    }
    return Make(CellKind::Number, negative ? L"-" + text : text);
}

Cell Date(DATE date)
{
    SYSTEMTIME time;
    if (!VariantTimeToSystemTime(date, &time)) {
        Cell real = Real(date, false);
        return Make(CellKind::Other, L"(date out of range: " + real.text + L")");
    }
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u-%02u-%02uT%02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute, time.wSecond);
    return Make(CellKind::Text, text);
}

Cell Bytes(SAFEARRAY* array)
{
    if (!array) return Make(CellKind::Text, L"");
    ULONG count = 1;
    for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return Make(CellKind::Other, L"(unreadable byte array)");
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(count * 2);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (ULONG i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    SafeArrayUnaccessData(array);
    return Make(CellKind::Text, text);
}

Cell Decimal(DECIMAL value)
{
    BSTR text = nullptr;
    // The invariant locale writes a point and no grouping, whatever the user's settings.
    if (FAILED(VarBstrFromDec(&value, LOCALE_INVARIANT, 0, &text))) return Make(CellKind::Other, L"(decimal)");
    Cell cell = Make(CellKind::Number, text ? text : L"0");
    SysFreeString(text);
    return cell;
}

Cell Error(SCODE code)
{
    return Make(CellKind::Other, L"(error " + HResultText(code) + L")");
}

}  // namespace

Cell ValueCell(const VARIANT& value)
{
    const VARTYPE type = V_VT(&value);
    if (type & VT_BYREF) {
        VARIANT direct;
        VariantInit(&direct);
        if (FAILED(VariantCopyInd(&direct, const_cast<VARIANT*>(&value)))) return Make(CellKind::Other, L"(" + VarTypeName(type) + L")");
        Cell cell = ValueCell(direct);
        VariantClear(&direct);
        return cell;
    }
    switch (type) {
    case VT_EMPTY: return Make(CellKind::Empty, L"");
    case VT_NULL: return Make(CellKind::Null, L"NULL");
    case VT_I1: return Integer(V_I1(&value));
    case VT_UI1: return Integer(V_UI1(&value));
    case VT_I2: return Integer(V_I2(&value));
    case VT_UI2: return Integer(V_UI2(&value));
    case VT_I4: return Integer(V_I4(&value));
    case VT_UI4: return Unsigned(V_UI4(&value));
    case VT_INT: return Integer(V_INT(&value));
    case VT_UINT: return Unsigned(V_UINT(&value));
    case VT_I8: return Integer(V_I8(&value));
    case VT_UI8: return Unsigned(V_UI8(&value));
    case VT_R4: return Real(V_R4(&value), true);
    case VT_R8: return Real(V_R8(&value), false);
    case VT_CY: return Currency(V_CY(&value));
    case VT_DECIMAL: return Decimal(V_DECIMAL(&value));
    case VT_DATE: return Date(V_DATE(&value));
    case VT_BOOL: return Make(CellKind::Boolean, V_BOOL(&value) ? L"true" : L"false");
    case VT_BSTR: return Make(CellKind::Text, V_BSTR(&value) ? std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value)))
                                                             : std::wstring());
    case VT_ERROR: return Error(V_ERROR(&value));
    case VT_UNKNOWN:
    case VT_DISPATCH: return Make(CellKind::Other, V_UNKNOWN(&value) ? L"(object)" : L"(null object)");
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_I1: return Bytes(V_ARRAY(&value));
    default: return Make(CellKind::Other, L"(" + VarTypeName(type) + L")");
    }
}

std::wstring DescribeValue(const VARIANT& value)
{
    const Cell cell = ValueCell(value);
    switch (cell.kind) {
    case CellKind::Null: return L"NULL";
    case CellKind::Empty: return L"EMPTY";
    case CellKind::Text: return VarTypeName(V_VT(&value)) + L" \"" + cell.text + L"\"";
    default: return VarTypeName(V_VT(&value)) + L" " + cell.text;
    }
}

}  // namespace odoquery
