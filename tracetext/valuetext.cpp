/*
 * Writes a VARIANT, or a COM error object, as text that is the same under any locale. AddValueText
 * follows references to the value, picks a formatter by type and answers the kind of text it
 * wrote; AddValueDescription uses that kind to decide on quotes and puts the type in front. Values
 * reached through a reference are borrowed and never cleared here, so they must outlive the call.
 * AddThreadErrorObject takes the thread's error object, has AddErrorObjectText write it, and puts
 * it back.
 */
#include "tracetext/valuetext.h"

#include <oleauto.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/scopedcom.h"
#include "tracetext/names.h"

namespace {

// The shortest decimal form that reads back to the same double (or float, when
// `single`); NaN and the infinities are words, no number.
CellKind AddReal(TextBuffer& text, double value, bool single)
{
    if (std::isnan(value)) {
        text.add(L"NaN");
        return CellKind::Text;
    }
    if (std::isinf(value)) {
        text.add(value < 0 ? L"-Infinity" : L"Infinity");
        return CellKind::Text;
    }
    char digits[64];
    // Tries one digit more each time until the text reads back equal. A float is compared as a
    // float: 0.1f widened to double is 0.10000000149, yet "0.1" already matches it. Printing and
    // reading use the same C locale, so a decimal comma does not upset the comparison.
    int precision = 1;
    for (; precision <= 17; ++precision) {
        std::snprintf(digits, sizeof digits, "%.*g", precision, value);
        const double back = std::strtod(digits, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(value) : back == value) break;
    }
    // The loop leaves 18 if no precision matched; the digits in hand were made with 17.
    if (precision > 17) precision = 17;
    // %g turns 30 into 3e+01 at one digit; plain notation reads better where it is short.
    if (std::strchr(digits, 'e')) {
        char scientific[64];
        // The exponent is taken from the rounded form, since rounding can carry into a new digit.
        std::snprintf(scientific, sizeof scientific, "%.*e", precision - 1, value);
        const char* e = std::strchr(scientific, 'e');
        const int exponent = e ? std::atoi(e + 1) : 0;
        // From 1e-6 to below 1e21 the number is rewritten in plain notation. For 30 the precision
        // is 1 and the exponent 1, so no decimals are needed: "30". For 1.5e-5 they are 2 and -5,
        // which gives six decimals: "0.000015".
        if (exponent > -7 && exponent < 21) {
            const int decimals = precision - 1 - exponent > 0 ? precision - 1 - exponent : 0;
            std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
        }
    }
    // The host may have set a locale whose decimal mark is a comma; the text's is a point.
    for (const char* c = digits; *c; ++c) {
        const bool plain = (*c >= '0' && *c <= '9') || *c == '-' || *c == '+' || *c == 'e';
        text.add(plain ? static_cast<wchar_t>(*c) : L'.');
    }
    return CellKind::Number;
}

void AddCurrency(TextBuffer& text, CY amount)
{
    const bool negative = amount.int64 < 0;
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart and
    // negating it signed would overflow.
    const unsigned long long units = negative ? 0ull - static_cast<unsigned long long>(amount.int64)
                                              : static_cast<unsigned long long>(amount.int64);
    if (negative) text.add(L'-');
    // CY counts ten-thousandths: -12500 is written as -1.25.
    text.addUnsigned(units / 10000);
    unsigned fraction = static_cast<unsigned>(units % 10000);
    if (!fraction) return;
    text.add(L'.');
    // Stops once the rest is zero, which drops trailing zeros but keeps leading ones: 2500 gives
    // "25", and 5 gives "0005".
    for (unsigned scale = 1000; fraction; scale /= 10) {
        text.add(static_cast<wchar_t>(L'0' + fraction / scale));
        fraction %= scale;
    }
}

CellKind AddDate(TextBuffer& text, DATE date)
{
    SYSTEMTIME time;
    // A date that cannot be converted is shown as its raw number, and as Other, so it is not taken
    // for a date.
    if (!VariantTimeToSystemTime(date, &time)) {
        text.add(L"(date out of range: ");
        AddReal(text, date, false);
        text.add(L')');
        return CellKind::Other;
    }
    // The time is written even at midnight, so dates share one form: 45352.0 gives
    // 2024-03-01T00:00:00.
    text.addUnsigned(time.wYear, 4);
    text.add(L'-');
    text.addUnsigned(time.wMonth, 2);
    text.add(L'-');
    text.addUnsigned(time.wDay, 2);
    text.add(L'T');
    text.addUnsigned(time.wHour, 2);
    text.add(L':');
    text.addUnsigned(time.wMinute, 2);
    text.add(L':');
    text.addUnsigned(time.wSecond, 2);
    return CellKind::Text;
}

CellKind AddBytes(TextBuffer& text, SAFEARRAY* array)
{
    // A null array reads as empty text, not as an error.
    if (!array) return CellKind::Text;
    ULONG count = 1;
    // Elements of all dimensions are multiplied together, so an array of several dimensions comes
    // out as one run of bytes in storage order.
    for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
    void* data = nullptr;
    // This locks the array; the unaccess call after the loop must match it, or the owner could not
    // destroy the array.
    if (FAILED(SafeArrayAccessData(array, &data))) {
        text.add(L"(unreadable byte array)");
        return CellKind::Other;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (ULONG i = 0; i < count; ++i) text.addHex(bytes[i], 2);
    SafeArrayUnaccessData(array);
    return CellKind::Text;
}

CellKind AddDecimal(TextBuffer& text, DECIMAL value)
{
    BSTR digits = nullptr;
    // The invariant locale writes a point and no grouping, whatever the user's settings.
    if (FAILED(VarBstrFromDec(&value, LOCALE_INVARIANT, 0, &digits))) {
        text.add(L"(decimal)");
        return CellKind::Other;
    }
    // A null BSTR stands for an empty string, and "0" keeps the text a number in that case.
    text.add(digits ? digits : L"0");
    SysFreeString(digits);
    return CellKind::Number;
}

CellKind AddOther(TextBuffer& text, VARTYPE type)
{
    text.add(L'(');
    AddVarType(text, type);
    text.add(L')');
    return CellKind::Other;
}

// The value a reference points to, as a VARIANT that borrows it: nothing is
// copied, so nothing is allocated. False for a reference to nothing or to a type
// that is read through no further.
bool Dereferenced(const VARIANT& value, VARIANT& direct)
{
    // Type and target are read before `direct` is touched, because from the second step on
    // AddValueText passes the same VARIANT as both arguments.
    const VARTYPE base = V_VT(&value) & ~VT_BYREF;
    void* target = V_BYREF(&value);
    if (!target) return false;
    VariantInit(&direct);
    if (base & VT_ARRAY) {
        V_ARRAY(&direct) = *static_cast<SAFEARRAY**>(target);
    } else {
        switch (base) {
        // The members of the union share one address, so a copy of the right width serves signed,
        // unsigned and real types alike.
        case VT_I1: case VT_UI1: std::memcpy(&V_UI1(&direct), target, 1); break;
        case VT_I2: case VT_UI2: case VT_BOOL: std::memcpy(&V_UI2(&direct), target, 2); break;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR:
            std::memcpy(&V_UI4(&direct), target, 4);
            break;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: std::memcpy(&V_UI8(&direct), target, 8); break;
        case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: std::memcpy(&V_BSTR(&direct), target, sizeof(void*)); break;
        case VT_DECIMAL: V_DECIMAL(&direct) = *static_cast<DECIMAL*>(target); break;
        // The inner VARIANT brings its own type, which may be another reference, so this returns
        // before the type is set below.
        case VT_VARIANT: direct = *static_cast<VARIANT*>(target); return true;
        default: return false;
        }
    }
    // Has to come after the copy: a DECIMAL fills the whole VARIANT, and its reserved first word
    // lies over the type.
    V_VT(&direct) = base;
    return true;
}

}  // namespace

CellKind AddValueText(TextBuffer& text, const VARIANT& value)
{
    VARTYPE type = V_VT(&value);
    const VARIANT* shown = &value;
    VARIANT direct;
    // A reference to a VARIANT may lead to another; a few steps are all any object takes.
    for (int depth = 0; (type & VT_BYREF) && depth < 8; ++depth) {
        // Names the type the caller passed, not the one reached part of the way along.
        if (!Dereferenced(*shown, direct)) return AddOther(text, V_VT(&value));
        shown = &direct;
        type = V_VT(shown);
    }
    // Still a reference after eight steps, as with a VARIANT that points to itself; the limit is
    // what ends that loop.
    if (type & VT_BYREF) return AddOther(text, V_VT(&value));
    switch (type) {
    case VT_EMPTY: return CellKind::Empty;
    case VT_NULL: text.add(L"NULL"); return CellKind::Null;
    case VT_I1: text.addDecimal(V_I1(shown)); return CellKind::Number;
    case VT_UI1: text.addDecimal(V_UI1(shown)); return CellKind::Number;
    case VT_I2: text.addDecimal(V_I2(shown)); return CellKind::Number;
    case VT_UI2: text.addDecimal(V_UI2(shown)); return CellKind::Number;
    case VT_I4: text.addDecimal(V_I4(shown)); return CellKind::Number;
    case VT_UI4: text.addUnsigned(V_UI4(shown)); return CellKind::Number;
    case VT_INT: text.addDecimal(V_INT(shown)); return CellKind::Number;
    case VT_UINT: text.addUnsigned(V_UINT(shown)); return CellKind::Number;
    case VT_I8: text.addDecimal(V_I8(shown)); return CellKind::Number;
    case VT_UI8: text.addUnsigned(V_UI8(shown)); return CellKind::Number;
    case VT_R4: return AddReal(text, V_R4(shown), true);
    case VT_R8: return AddReal(text, V_R8(shown), false);
    case VT_CY: AddCurrency(text, V_CY(shown)); return CellKind::Number;
    case VT_DECIMAL: return AddDecimal(text, V_DECIMAL(shown));
    case VT_DATE: return AddDate(text, V_DATE(shown));
    // Any value but 0 is true, so a 1 counts as well as the usual VARIANT_TRUE, -1.
    case VT_BOOL: text.add(V_BOOL(shown) ? L"true" : L"false"); return CellKind::Boolean;
    // The length comes from the BSTR, so embedded null characters do not end the text, and a null
    // BSTR has length 0.
    case VT_BSTR: text.add(V_BSTR(shown), SysStringLen(V_BSTR(shown))); return CellKind::Text;
    case VT_ERROR:
        text.add(L"(error ");
        AddHResult(text, V_ERROR(shown));
        text.add(L')');
        return CellKind::Other;
    case VT_UNKNOWN:
    // Both types hold an interface pointer in the same place; it is only tested, and no method of
    // the object is called.
    case VT_DISPATCH: text.add(V_UNKNOWN(shown) ? L"(object)" : L"(null object)"); return CellKind::Other;
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_I1: return AddBytes(text, V_ARRAY(shown));
    default: return AddOther(text, V_VT(&value));
    }
}

void AddValueDescription(TextBuffer& text, const VARIANT& value, bool withValue)
{
    if (!withValue) {
        // References are not followed here: one to a VARIANT holding VT_NULL gives
        // VT_BYREF|VT_VARIANT, but NULL when values are shown.
        switch (V_VT(&value)) {
        case VT_NULL: text.add(L"NULL"); return;
        case VT_EMPTY: text.add(L"EMPTY"); return;
        default: AddVarType(text, V_VT(&value)); return;
        }
    }
    wchar_t storage[512];
    // The value goes into a buffer of its own first, because its kind decides whether a type is
    // written before it at all.
    TextBuffer cell(storage);
    const CellKind kind = AddValueText(cell, value);
    switch (kind) {
    case CellKind::Null: text.add(L"NULL"); return;
    case CellKind::Empty: text.add(L"EMPTY"); return;
    default: break;
    }
    AddVarType(text, V_VT(&value));
    text.add(L' ');
    if (kind == CellKind::Text) {
        AddQuoted(text, cell.text(), cell.length());
    } else {
        text.add(cell.text(), cell.length());
    }
    // A text cut to the array's size says so.
    if (!cell.complete()) text.add(L"\u2026");
}

void AddQuoted(TextBuffer& text, const wchar_t* characters, size_t length)
{
    text.add(L'"');
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = characters[i];
        if (c >= 0x20 && c != 0x7f) {
            text.add(c);
            continue;
        }
        text.add(L'\\');
        switch (c) {
        case L'\n': text.add(L'n'); break;
        case L'\r': text.add(L'r'); break;
        case L'\t': text.add(L't'); break;
        default:
            text.add(L'x');
            text.addHex(static_cast<unsigned>(c), 2);
            break;
        }
    }
    text.add(L'"');
}

void AddQuoted(TextBuffer& text, const wchar_t* characters)
{
    // Written without quotes, so a null pointer can be told from an empty string, which gives "".
    if (!characters) {
        text.add(L"null");
        return;
    }
    size_t length = 0;
    while (characters[length]) ++length;
    AddQuoted(text, characters, length);
}

void AddErrorObjectText(TextBuffer& text, IErrorInfo* info)
{
    ScopedBstr source;
    ScopedBstr description;
    // The results are not checked; a text that did not arrive has length 0 and is left out.
    info->GetSource(source.receive());
    info->GetDescription(description.receive());
    const bool hasSource = source.length() > 0;
    if (hasSource) {
        text.add(L"source ");
        AddQuoted(text, source.get(), source.length());
    }
    if (description.length() > 0) {
        if (hasSource) text.add(L", ");
        text.add(L"description ");
        AddQuoted(text, description.get(), description.length());
    }
}

bool AddThreadErrorObject(TextBuffer& text)
{
    Microsoft::WRL::ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the object away from the thread, so from here on it has to be put back.
    if (GetErrorInfo(0, &info) != S_OK || !info) return false;
    const size_t before = text.wanted();
    AddErrorObjectText(text, info.Get());
    // An unchanged count means that neither text was written.
    if (text.wanted() == before) text.add(L"an error object without source or description");
    // The thread gets a reference of its own, so `info` can release its one on return.
    SetErrorInfo(0, info.Get());
    return true;
}
