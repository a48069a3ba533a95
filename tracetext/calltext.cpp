#include "tracetext/calltext.h"

#include <initializer_list>

#include "tracetext/names.h"

namespace {

void AddDigits(TextBuffer& text, unsigned n, int digits)
{
    wchar_t reversed[10];
    for (int i = 0; i < digits; ++i, n /= 10) reversed[i] = static_cast<wchar_t>(L'0' + n % 10);
    while (digits) text.add(reversed[--digits]);
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

}  // namespace

void AddExportHead(TextBuffer& text, const wchar_t* name)
{
    text.add(name);
    text.add(L'(');
}

void AddExportEnd(TextBuffer& text, int32_t status)
{
    text.add(L") -> ");
    AddStatus(text, status);
}

void AddCallHead(TextBuffer& text, const wchar_t* face, const wchar_t* method)
{
    if (face) {
        text.add(face);
        text.add(L"::");
    }
    text.add(method);
    text.add(L'(');
}

void AddCallEnd(TextBuffer& text, HRESULT result)
{
    text.add(L") -> ");
    AddHResult(text, result);
}

void AddErrorObjectNote(TextBuffer& text)
{
    text.add(L"; error object: ");
}

void AddDuration(TextBuffer& text, double ms)
{
    // Microseconds, rounded, shown as milliseconds with three decimals.
    const unsigned long long us = ms > 0 ? static_cast<unsigned long long>(ms * 1000.0 + 0.5) : 0;
    text.add(L" [");
    text.addUnsigned(us / 1000);
    text.add(L'.');
    AddDigits(text, static_cast<unsigned>(us % 1000), 3);
    text.add(L" ms]");
}

void AddErrorRecordHead(TextBuffer& text, int32_t code)
{
    text.add(L"  error ");
    text.addDecimal(code);
    text.add(L": ");
}

void AddLinePrefix(TextBuffer& text, const SYSTEMTIME& time, DWORD process, DWORD thread)
{
    AddDigits(text, time.wYear, 4);
    text.add(L'-');
    AddDigits(text, time.wMonth, 2);
    text.add(L'-');
    AddDigits(text, time.wDay, 2);
    text.add(L' ');
    AddDigits(text, time.wHour, 2);
    text.add(L':');
    AddDigits(text, time.wMinute, 2);
    text.add(L':');
    AddDigits(text, time.wSecond, 2);
    text.add(L'.');
    AddDigits(text, time.wMilliseconds, 3);
    text.add(L" p");
    text.addUnsigned(process);
    text.add(L" t");
    text.addUnsigned(thread);
    text.add(L' ');
}

size_t LinePrefixLength(const wchar_t* line, size_t length)
{
    // The time has a fixed form; digits stand where its pattern has '9'.
    static const wchar_t kTime[] = L"9999-99-99 99:99:99.999 ";
    const size_t timeLength = sizeof kTime / sizeof kTime[0] - 1;
    if (length < timeLength) return 0;
    for (size_t i = 0; i < timeLength; ++i) {
        if (kTime[i] == L'9' ? !IsDigit(line[i]) : line[i] != kTime[i]) return 0;
    }
    size_t at = timeLength;
    for (const wchar_t tag : {L'p', L't'}) {
        if (at >= length || line[at] != tag) return 0;
        const size_t first = ++at;
        while (at < length && IsDigit(line[at])) ++at;
        if (at == first || at >= length || line[at] != L' ') return 0;
        ++at;
    }
    return at;
}
