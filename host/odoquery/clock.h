// Milliseconds from the performance counter, for the trace and the progress line.
#pragma once

#include <windows.h>

namespace odoquery {

inline double NowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The time since `start`. The counter may step back by a tick when the thread
// moves to another processor, and a duration is never negative.
inline double ElapsedMs(double start)
{
    const double elapsed = NowMs() - start;
    return elapsed > 0 ? elapsed : 0;
}

}  // namespace odoquery
