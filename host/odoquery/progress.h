// The progress line of a long read: rows so far, rows per second and the total
// where the object knows it, redrawn in place on a console and cleared at the end.
#pragma once

#include <cstdint>
#include <string>

#include "host/odoquery/console.h"

namespace odoquery {

// "1,000,000": digits in groups of three, as the progress line and the check
// write counts of rows.
std::wstring Grouped(int64_t n);

class Progress {
public:
    // Draws on `console` only when `enabled` (stderr is a console).
    Progress(Sink& console, bool enabled) : m_console(console), m_enabled(enabled) {}
    ~Progress() { clear(); }

    bool enabled() const { return m_enabled; }
    // The total; 0 or less when it is not known.
    void total(int64_t count) { m_total = count; }
    void tick(int64_t rows);
    void clear();

    // "12,345 rows of 1,000,000, 52,000 rows/s"
    static std::wstring Line(int64_t rows, int64_t total, double perSecond);

private:
    Sink& m_console;
    bool m_enabled;
    int64_t m_total = 0;
    double m_start = -1;
    double m_lastDraw = 0;
    size_t m_drawn = 0;
};

}  // namespace odoquery
