// `odoquery trace on [FILE] [--values] | off | status`: the driver's trace
// switched on and off for the current user (HKEY_CURRENT_USER\Software\ovdb_odo,
// tracetext/traceswitch.h), and what a host would read.
#pragma once

#include <string>

#include "host/odoquery/console.h"
#include "host/odoquery/exitcodes.h"
#include "host/odoquery/options.h"

namespace odoquery {

// The trace file a `trace on` without FILE names, expanded by the driver.
inline constexpr wchar_t kDefaultTraceFile[] = L"%TEMP%\\ovdb_odo_trace.log";

// Carries out `options.traceCommand` and prints the switch as it then stands.
ExitCode RunTraceCommand(const Options& options, Sink& out, Sink& err);

}  // namespace odoquery
