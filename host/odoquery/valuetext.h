// A column value as text that does not depend on the user's locale, so that
// output can be compared from machine to machine: the driver trace's own value
// text (tracetext/valuetext.h), in odoquery's strings.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "tracetext/valuetext.h"

namespace odoquery {

using ::CellKind;

struct Cell {
    CellKind kind = CellKind::Empty;
    std::wstring text;
};

// Integers in decimal; reals with the fewest digits that read back to the same
// value, with a point; currency with up to four decimals; dates
// 2024-03-01T09:30:00; byte arrays as hex; references read through.
Cell ValueCell(const VARIANT& value);

// The same text, with a few words for NULL and EMPTY, for messages: "VT_I4 7".
std::wstring DescribeValue(const VARIANT& value);

}  // namespace odoquery
