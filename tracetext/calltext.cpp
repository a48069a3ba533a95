/*
 * Puts the lines of a trace together piece by piece in a TextBuffer and finds where a written
 * line's prefix ends. The caller adds a head, its arguments and an end, then any note and the
 * duration; no function here checks that order. Writing and recognising the prefix share one time
 * pattern, so a change to it reaches both.
 */
#include "tracetext/calltext.h"

#include <initializer_list>

#include "tracetext/names.h"

namespace {

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// The time at the head of a line, written and recognised by this one pattern:
// each run of '9' is a part of the time with that many digits.
const wchar_t kTimePattern[] = L"9999-99-99 99:99:99.999 ";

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

// Zero, negative and NaN times fail the test ms > 0 and show as 0.000. For 0.0214 ms the sum is
// 21.9, cut to 21 and shown as 0.021.
void AddDuration(TextBuffer& text, double ms)
{
    // Microseconds, rounded, shown as milliseconds with three decimals.
    const unsigned long long us = ms > 0 ? static_cast<unsigned long long>(ms * 1000.0 + 0.5) : 0;
    text.add(L" [");
    text.addUnsigned(us / 1000);
    text.add(L'.');
    // Padded to three digits: 1005 microseconds must read 1.005, not 1.5.
    text.addUnsigned(us % 1000, 3);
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
    // One entry for each run of '9' in kTimePattern, in the same order, as part moves on by one
    // per run.
    const unsigned parts[] = {time.wYear,   time.wMonth,  time.wDay,         time.wHour,
                              time.wMinute, time.wSecond, time.wMilliseconds};
    size_t part = 0;
    for (const wchar_t* at = kTimePattern; *at;) {
        if (*at != L'9') {
            text.add(*at++);
            continue;
        }
        int digits = 0;
        while (at[digits] == L'9') ++digits;
        text.addUnsigned(parts[part++], digits);
        at += digits;
    }
    text.add(L'p');
    text.addUnsigned(process);
    text.add(L" t");
    text.addUnsigned(thread);
    text.add(L' ');
}

size_t LinePrefixLength(const wchar_t* line, size_t length)
{
    const size_t timeLength = sizeof kTimePattern / sizeof kTimePattern[0] - 1;
    if (length < timeLength) return 0;
    for (size_t i = 0; i < timeLength; ++i) {
        // Only the shape is compared, so a month of 99 passes too.
        if (kTimePattern[i] == L'9' ? !IsDigit(line[i]) : line[i] != kTimePattern[i]) return 0;
    }
    size_t at = timeLength;
    for (const wchar_t tag : {L'p', L't'}) {
        if (at >= length || line[at] != tag) return 0;
        const size_t first = ++at;
        while (at < length && IsDigit(line[at])) ++at;
        // Each number needs at least one digit and a space after it. With "p1234 t5678 " the
        // result is 24 + 12 = 36, the index where the line's own text starts.
        if (at == first || at >= length || line[at] != L' ') return 0;
        ++at;
    }
    return at;
}
