/*
 * Wraps the trace's value-text writers so that their output comes back as wide strings, with the
 * value's kind kept for cells.
 */
#include "host/odoquery/valuetext.h"

#include "host/odoquery/names.h"

namespace odoquery {

Cell ValueCell(const VARIANT& value)
{
    Cell cell;
    cell.text = Written([&](TextBuffer& text) { cell.kind = AddValueText(text, value); });
    return cell;
}

std::wstring DescribeValue(const VARIANT& value)
{
    return Written([&](TextBuffer& text) { AddValueDescription(text, value, true); });
}

}  // namespace odoquery
