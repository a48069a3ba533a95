/*
 * Writes rows as a table, CSV or JSON lines through one interface, with MakeRowWriter choosing the
 * class. The order of calls is begin, then row for each row, then end: begin stores the names or
 * widths that the rows rely on, and a short table is printed only by end. CSV and JSON send each
 * row to the sink at once, while the table holds back its first rows to measure them.
 * DisplayWidth, CsvField and JsonString do the text work for the writers.
 */
#include "host/odoquery/formats.h"

#include <algorithm>
#include <cwchar>

namespace odoquery {
namespace {

// Expects a whole code point, not half of a surrogate pair; the ranges above 0xFFFF match only
// after DisplayWidth has joined a pair. U+303F lies inside a wide block but takes one cell.
bool IsWide(unsigned code)
{
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
           (code >= 0x20000 && code <= 0x3FFFD);
}

// Also covers U+200B to U+200F, the zero-width space, joiners and direction marks, which take no
// cell either.
bool IsCombining(unsigned code)
{
    return (code >= 0x0300 && code <= 0x036F) || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0xFE20 && code <= 0xFE2F);
}

// Control characters would break the table's lines; they show as escapes.
std::wstring TableText(const Cell& cell)
{
    std::wstring text;
    for (wchar_t c : cell.text) {
        if (c == L'\n') {
            text += L"\\n";
        } else if (c == L'\r') {
            text += L"\\r";
        } else if (c == L'\t') {
            text += L"\\t";
        } else if (c < 0x20) {
            // The longest escape, such as \x1f, is four characters and a terminator, so eight are
            // enough.
            wchar_t escape[8];
            std::swprintf(escape, 8, L"\\x%02x", static_cast<unsigned>(c));
            text += escape;
        } else {
            text += c;
        }
    }
    return text;
}

// Works in two phases: rows are held in m_pending until the widths are settled, then start prints
// the heading and the held rows, and later rows go straight out.
class TableWriter : public RowWriter {
public:
    explicit TableWriter(Sink& sink) : m_sink(sink) {}

    void begin(const std::vector<Column>& columns) override
    {
        m_columns = columns;
        m_widths.clear();
        // A column is never narrower than its heading.
        for (const Column& column : columns) m_widths.push_back(DisplayWidth(column.name));
    }

    void row(const std::vector<Cell>& cells) override
    {
        std::vector<std::wstring> texts;
        for (const Cell& cell : cells) texts.push_back(TableText(cell));
        // Once the heading is out the widths are fixed. A longer cell in a later row pushes the
        // rest of its own line to the right and is not cut.
        if (m_started) {
            writeLine(texts);
            return;
        }
        // Measures the escaped text, since that is what gets printed. Cells beyond the known
        // columns are ignored here and in writeLine.
        for (size_t i = 0; i < texts.size() && i < m_widths.size(); ++i)
            m_widths[i] = std::max(m_widths[i], DisplayWidth(texts[i]));
        m_pending.push_back(std::move(texts));
        // The widths come from the first rows; a long rowset is not held in memory.
        if (m_pending.size() >= kMeasuredRows) start();
    }

    void end() override
    {
        // Fewer than kMeasuredRows rows have not been printed yet. With no rows at all, the
        // heading and its rule still appear.
        if (!m_started) start();
    }

private:
    static const size_t kMeasuredRows = 1000;

    void start()
    {
        m_started = true;
        std::vector<std::wstring> names, rules;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            names.push_back(m_columns[i].name);
            rules.push_back(std::wstring(m_widths[i], L'-'));
        }
        writeLine(names, true);
        writeLine(rules, true);
        for (const auto& texts : m_pending) writeLine(texts);
        m_pending.clear();
    }

    void writeLine(const std::vector<std::wstring>& texts, bool heading = false)
    {
        std::wstring line;
        for (size_t i = 0; i < texts.size() && i < m_columns.size(); ++i) {
            const size_t width = DisplayWidth(texts[i]);
            // Clamped at zero because the widths are unsigned and a late row may be wider than its
            // column. In a column five wide, the number 42 gets a pad of 3 and is printed after
            // three spaces.
            const size_t pad = m_widths[i] > width ? m_widths[i] - width : 0;
            const bool last = i + 1 == m_columns.size();
            if (i > 0) line += L"  ";
            // Headings and rules stay left-aligned even over numeric columns.
            if (m_columns[i].numeric && !heading) {
                line.append(pad, L' ');
                line += texts[i];
            } else {
                line += texts[i];
                // The last column needs no padding. The loop below also drops the spaces that
                // empty cells leave at the end of a line.
                if (!last) line.append(pad, L' ');
            }
        }
        while (!line.empty() && line.back() == L' ') line.pop_back();
        m_sink.write(line + L"\n");
    }

    Sink& m_sink;
    std::vector<Column> m_columns;
    std::vector<size_t> m_widths;
    std::vector<std::vector<std::wstring>> m_pending;
    // Set by start and never cleared.
    bool m_started = false;
};

// Keeps no state between rows; each record ends in CR LF, whatever line breaks its fields hold.
class CsvWriter : public RowWriter {
public:
    explicit CsvWriter(Sink& sink) : m_sink(sink) {}

    void begin(const std::vector<Column>& columns) override
    {
        std::wstring line;
        for (size_t i = 0; i < columns.size(); ++i) line += (i ? L"," : L"") + CsvField(columns[i].name);
        m_sink.write(line + L"\r\n");
    }

    void row(const std::vector<Cell>& cells) override
    {
        std::wstring line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) line += L',';
            // NULL and EMPTY are both an empty field: CSV has no null.
            if (cells[i].kind != CellKind::Null && cells[i].kind != CellKind::Empty) line += CsvField(cells[i].text);
        }
        m_sink.write(line + L"\r\n");
    }

    void end() override {}

private:
    Sink& m_sink;
};

// Writes one object per row. The names are escaped once in begin and reused as keys, so columns
// with equal names give repeated keys.
class JsonWriter : public RowWriter {
public:
    explicit JsonWriter(Sink& sink) : m_sink(sink) {}

    void begin(const std::vector<Column>& columns) override
    {
        m_names.clear();
        for (const Column& column : columns) m_names.push_back(JsonString(column.name));
    }

    void row(const std::vector<Cell>& cells) override
    {
        std::wstring line = L"{";
        for (size_t i = 0; i < cells.size() && i < m_names.size(); ++i) {
            if (i) line += L", ";
            line += m_names[i] + L": ";
            switch (cells[i].kind) {
            case CellKind::Null:
            case CellKind::Empty: line += L"null"; break;
            case CellKind::Number:
            // Written without quotes, so the cell's text must already be a valid JSON number, true
            // or false.
            case CellKind::Boolean: line += cells[i].text; break;
            default: line += JsonString(cells[i].text); break;
            }
        }
        m_sink.write(line + L"}\n");
    }

    void end() override {}

private:
    Sink& m_sink;
    std::vector<std::wstring> m_names;
};

}  // namespace

// Any format other than Csv and Json gives the table. The writer keeps a reference to the sink,
// which must outlive it.
std::unique_ptr<RowWriter> MakeRowWriter(Format format, Sink& sink)
{
    switch (format) {
    case Format::Csv: return std::unique_ptr<RowWriter>(new CsvWriter(sink));
    case Format::Json: return std::unique_ptr<RowWriter>(new JsonWriter(sink));
    default: return std::unique_ptr<RowWriter>(new TableWriter(sink));
    }
}

size_t DisplayWidth(const std::wstring& text)
{
    size_t width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into its code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600, which is wide. A lone surrogate is left as it is and counts as one cell.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        width += IsWide(code) ? 2 : IsCombining(code) ? 0 : 1;
    }
    return width;
}

std::wstring CsvField(const std::wstring& text)
{
    // Most text is returned unchanged, and so is empty text.
    if (text.find_first_of(L",\"\r\n") == std::wstring::npos) return text;
    std::wstring quoted = L"\"";
    for (wchar_t c : text) {
        // Doubles a quote by adding one before it, so a"b becomes "a""b".
        if (c == L'"') quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

std::wstring JsonString(const std::wstring& text)
{
    std::wstring json = L"\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        // Looks ahead for the low half, so that a valid pair is copied whole and only a lone half
        // is escaped.
        const bool paired = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        switch (c) {
        // Here continue moves on to the next character of the for loop and skips the code after
        // the switch.
        case L'"': json += L"\\\""; continue;
        case L'\\': json += L"\\\\"; continue;
        case L'\n': json += L"\\n"; continue;
        case L'\r': json += L"\\r"; continue;
        case L'\t': json += L"\\t"; continue;
        case L'\b': json += L"\\b"; continue;
        case L'\f': json += L"\\f"; continue;
        default: break;
        }
        if (paired) {
            json += c;
            // Steps over the low half, so it is not met again and taken for a lone one.
            json += text[++i];
        } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
            // A lone surrogate has no UTF-8 form; the escape keeps it exact.
            wchar_t escape[8];
            std::swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(c));
            json += escape;
        } else {
            json += c;
        }
    }
    return json + L"\"";
}

}  // namespace odoquery
