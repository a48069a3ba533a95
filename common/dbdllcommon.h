// Helpers shared by several subsystems: strings handed to the host, message
// parameters and the module directory.
#pragma once

#include <windows.h>

#include <cstdint>

#include "foundation/swcharstring.h"

// A new array holding a copy of `text`, terminator included; null for null or
// when memory runs out. Released with delete[] (DbFreeString for the host).
wchar_t* DuplicateString(const wchar_t* text);

// Replaces the marker %k of each parameter k (1-based), the highest first; only
// the first occurrence of a marker is replaced, and nothing else is interpreted.
void SubstituteParams(KTLib500::SWCharString& message, const KTLib500::SWCharView* params, uint32_t count);
void SubstituteParam(KTLib500::SWCharString& message, KTLib500::SWCharView param);

// Drive and directory of the module's file, ending in a separator.
// E_UNEXPECTED, with an empty directory, when the path cannot be read.
HRESULT GetModuleDirectory(HMODULE module, KTLib500::SWCharString& directory);
