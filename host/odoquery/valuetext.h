// A column value as text that does not depend on the user's locale, so that
// output can be compared from machine to machine.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace odoquery {

enum class CellKind {
    Null,     // VT_NULL
    Empty,    // VT_EMPTY
    Number,   // integers, reals, currency, decimals: text is a JSON number
    Boolean,  // "true" or "false"
    Text,     // strings, dates (ISO 8601), byte arrays (lower-case hex)
    Other,    // anything else, described in words: "(object)", "error 0x80020004"
};

struct Cell {
    CellKind kind = CellKind::Empty;
    std::wstring text;
};

// Integers in decimal; reals with the fewest digits that read back to the same
// value, with a point; currency with up to four decimals; dates
// 2024-03-01T09:30:00; byte arrays as hex; references read through.
Cell ValueCell(const VARIANT& value);

// The same text, with a few words for NULL and EMPTY, for messages and the trace.
std::wstring DescribeValue(const VARIANT& value);

}  // namespace odoquery
