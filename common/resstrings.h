// Localised strings by id and language. The lookup is served by the driver's
// localised-string manager, which exists while the driver is in use.
#pragma once

#include <cstdint>

#include "common/resids.h"
#include "foundation/swcharstring.h"

// The string with that id in the language named by `language` (an RFC 1766 name;
// empty means 1033). Empty when there is none, or when no manager exists.
KTLib500::SWCharString GetString(uint32_t id, const KTLib500::SWCharString& language);
