// The trace odoquery prints is the driver's own (the README's "The driver's
// trace"): switched on for odoquery's process alone, with values, into a file of
// its own in the temp folder, and written to stderr after each export, beside
// odoquery's own notes. Its lines are shown without the time, process and thread
// at their head and without the handles' addresses, which are odoquery's own and
// differ from run to run.
#pragma once

#include <windows.h>

#include <string>

#include "host/odoquery/console.h"

namespace odoquery {

class Tracer {
public:
    explicit Tracer(Sink& sink) : m_sink(sink) {}
    // The file goes with the last handle on it.
    ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // Names a new file in this process's environment (OVDB_ODO_TRACE, with
    // OVDB_ODO_TRACE_VALUES=1), where it wins over the user's switch: before the
    // driver's first DbInitialize. False, with `problem` set, when no file can be had.
    bool start(std::wstring& problem);
    // Writes the lines the driver wrote since the last relay; false when it
    // wrote none.
    bool relay();
    // A line of odoquery's own, after the driver's so far.
    void note(const std::wstring& text);

private:
    Sink& m_sink;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::string m_partial;  // the bytes of a line not yet ended
};

// A line of the driver's trace as odoquery shows it:
// "2026-12-26 02:44:10.262 p40 t44 DbReadRecord(rowset@00e4b078, 2) -> 0 DbSuccess [0.004 ms]"
// is "DbReadRecord(rowset, 2) -> 0 DbSuccess [0.004 ms]".
std::wstring ShownLine(const std::wstring& line);

}  // namespace odoquery
