// The three forms of the rows: an aligned table, RFC 4180 CSV, and JSON lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/odoquery/console.h"
#include "host/odoquery/options.h"
#include "host/odoquery/valuetext.h"

namespace odoquery {

struct Column {
    std::wstring name;
    bool numeric = false;  // right-aligned in the table
};

class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void begin(const std::vector<Column>& columns) = 0;
    virtual void row(const std::vector<Cell>& cells) = 0;
    virtual void end() = 0;
};

std::unique_ptr<RowWriter> MakeRowWriter(Format format, Sink& sink);

// The pieces, for their tests.
// Terminal cells the text takes: East Asian wide characters take two,
// combining marks none.
size_t DisplayWidth(const std::wstring& text);
// A CSV field: quoted (quotes doubled) when it holds a comma, quote, CR or LF.
std::wstring CsvField(const std::wstring& text);
// A JSON string literal, quotes included.
std::wstring JsonString(const std::wstring& text);

}  // namespace odoquery
