// Where the driver's trace is switched on, read as the driver reads it when its
// first user starts, and shown by odoquery's `trace status`:
//
// - for one process, the environment: OVDB_ODO_TRACE names the trace file, and
//   OVDB_ODO_TRACE_VALUES=1 writes values too; when OVDB_ODO_TRACE names a file,
//   it decides for its process, values included, and the registry is not read;
// - for the current user, HKEY_CURRENT_USER\Software\ovdb_odo: TraceFile
//   (REG_SZ, or REG_EXPAND_SZ, expanded) names the file, and TraceValues
//   (REG_DWORD, not 0) writes values too.
#pragma once

#include <windows.h>

#include <cstddef>

inline constexpr wchar_t kTraceVariable[] = L"OVDB_ODO_TRACE";
inline constexpr wchar_t kTraceValuesVariable[] = L"OVDB_ODO_TRACE_VALUES";
inline constexpr wchar_t kTraceKey[] = L"Software\\ovdb_odo";
inline constexpr wchar_t kTraceFileValue[] = L"TraceFile";
inline constexpr wchar_t kTraceValuesValue[] = L"TraceValues";

struct TraceSwitch {
    // A path no longer than this is read; a longer one switches nothing on.
    static constexpr size_t kPathLength = 1024;
    wchar_t file[kPathLength];  // empty when the trace is off
    bool values;
    bool fromEnvironment;  // else from the user's key
};

// The switch as a process reads it now: true, with the file, when the trace is
// on. Allocates nothing.
bool ReadTraceSwitch(TraceSwitch& traceSwitch) noexcept;
// The current user's part of it alone.
bool ReadUserTraceSwitch(TraceSwitch& traceSwitch) noexcept;
