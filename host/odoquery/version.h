// odoquery --version: its own version, and that of the driver it would load.
#pragma once

#include "host/odoquery/console.h"
#include "host/odoquery/exitcodes.h"
#include "host/odoquery/options.h"

namespace odoquery {

// "odoquery 1.0.0" and "driver 1.0.0, <path>" from the driver's version
// resource; ExitDriverMissing, with the driver's line saying why, when the
// driver does not load.
ExitCode PrintVersions(const Options& options, Sink& out);

}  // namespace odoquery
