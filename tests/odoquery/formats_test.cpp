// The three forms of the rows, and the pieces they are made of.
#include <gtest/gtest.h>

#include "host/odoquery/formats.h"
#include "host/odoquery/progress.h"

namespace {

using namespace odoquery;

// Appends whatever it is given, so the tests compare the whole output however the writer splits
// its writes.
class Text : public Sink {
public:
    void write(const std::wstring& text) override { written += text; }
    std::wstring written;
};

Cell Number(const wchar_t* t) { return Cell{CellKind::Number, t}; }
Cell String(const wchar_t* t) { return Cell{CellKind::Text, t}; }
// The table prints this text, while CSV leaves the field empty and JSON writes a bare null.
Cell Null() { return Cell{CellKind::Null, L"NULL"}; }

// The first row brings wide characters, a comma, quotes and a line break, the second a null.
std::wstring Write(Format format)
{
    Text sink;
    auto writer = MakeRowWriter(format, sink);
    writer->begin({Column{L"Id", true}, Column{L"Name", false}, Column{L"Note", false}});
    writer->row({Number(L"7"), String(L"\u6771\u4eac"), String(L"a, \"b\"\nc")});
    writer->row({Number(L"12"), String(L"x"), Null()});
    writer->end();
    return sink.written;
}

TEST(Formats, TableAlignsByDisplayWidth)
{
    // Two wide characters fill the four columns of Name; Note is nine wide because its line break
    // is written as two characters.
    EXPECT_EQ(L"Id  Name  Note\n"
              L"--  ----  ---------\n"
              L" 7  \u6771\u4eac  a, \"b\"\\nc\n"
              L"12  x     NULL\n",
              Write(Format::Table));
}

TEST(Formats, CsvQuotesAsRfc4180Says)
{
    // Only the record ends are CR LF; the line break inside the quoted field stays a bare LF.
    EXPECT_EQ(L"Id,Name,Note\r\n"
              L"7,\u6771\u4eac,\"a, \"\"b\"\"\nc\"\r\n"
              L"12,x,\r\n",
              Write(Format::Csv));
}

TEST(Formats, JsonLinesHaveNumbersStringsAndNull)
{
    EXPECT_EQ(L"{\"Id\": 7, \"Name\": \"\u6771\u4eac\", \"Note\": \"a, \\\"b\\\"\\nc\"}\n"
              L"{\"Id\": 12, \"Name\": \"x\", \"Note\": null}\n",
              Write(Format::Json));
}

TEST(Formats, Pieces)
{
    EXPECT_EQ(4u, DisplayWidth(L"\u6771\u4eac"));
    // The combining accent adds no width to its letter.
    EXPECT_EQ(1u, DisplayWidth(L"e\u0301"));
    EXPECT_EQ(2u, DisplayWidth(L"\xD840\xDC0B"));  // a wide character beyond the BMP
    EXPECT_EQ(L"plain", CsvField(L"plain"));
    EXPECT_EQ(L"\"a\rb\"", CsvField(L"a\rb"));
    // A surrogate without its partner is escaped rather than written raw.
    EXPECT_EQ(L"\"\\\\ \\t \\u0001 \\ud800\"", JsonString(L"\\ \t \x01 \xD800"));
    // The rate is rounded, 51999.6 to 52,000; a total of -1 below drops the "of" part.
    EXPECT_EQ(L"12,345 rows of 1,000,000, 52,000 rows/s", Progress::Line(12345, 1000000, 51999.6));
    EXPECT_EQ(L"7 rows, 0 rows/s", Progress::Line(7, -1, 0));
}

}  // namespace
