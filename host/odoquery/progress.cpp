#include "host/odoquery/progress.h"

#include "host/odoquery/clock.h"

namespace odoquery {
namespace {

// A short read shows no line at all; a long one is redrawn a few times a second.
const double kFirstDrawMs = 300;
const double kRedrawMs = 200;

}  // namespace

std::wstring Grouped(int64_t n)
{
    std::wstring digits = std::to_wstring(n < 0 ? -n : n);
    std::wstring text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += L',';
        text += digits[i];
    }
    return n < 0 ? L"-" + text : text;
}

std::wstring Progress::Line(int64_t rows, int64_t total, double perSecond)
{
    std::wstring line = Grouped(rows) + L" rows";
    if (total > 0) line += L" of " + Grouped(total);
    line += L", " + Grouped(static_cast<int64_t>(perSecond + 0.5)) + L" rows/s";
    return line;
}

void Progress::tick(int64_t rows)
{
    if (!m_enabled) return;
    // The clock is read once in 64 rows: the read loop stays the driver's.
    if ((rows & 63) != 0 && m_start >= 0) return;
    const double now = NowMs();
    if (m_start < 0) {
        m_start = now;
        return;
    }
    const double elapsed = now - m_start;
    if (elapsed < kFirstDrawMs || now - m_lastDraw < kRedrawMs) return;
    m_lastDraw = now;
    const std::wstring line = Line(rows, m_total, rows * 1000.0 / elapsed);
    std::wstring text = L"\r" + line;
    if (m_drawn > line.size()) text.append(m_drawn - line.size(), L' ');
    m_drawn = line.size();
    m_console.write(text);
}

void Progress::clear()
{
    if (!m_enabled || m_drawn == 0) return;
    m_console.write(L"\r" + std::wstring(m_drawn, L' ') + L"\r");
    m_drawn = 0;
}

}  // namespace odoquery
