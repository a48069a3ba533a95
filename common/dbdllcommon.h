// Helpers shared by several subsystems: strings handed to the host, message
// parameters, the module directory, and value storage by type.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/valuetypes.h"
#include "foundation/swcharstring.h"

// A new array holding a copy of `text`, terminator included; null for null or
// when memory runs out. Released with delete[] (DbFreeString for the host).
wchar_t* DuplicateString(const wchar_t* text);

// Replaces the marker %k of each parameter k (1-based), the highest first; only
// the first occurrence of a marker is replaced, and nothing else is interpreted.
void SubstituteParams(KTLib500::SWCharString& message, const KTLib500::SWCharString* params, uint32_t count);
void SubstituteParam(KTLib500::SWCharString& message, const KTLib500::SWCharString& param);

// Drive and directory of the module's file, ending in a separator.
// E_UNEXPECTED, with an empty directory, when the path cannot be read.
HRESULT GetModuleDirectory(HMODULE module, KTLib500::SWCharString& directory);

// New storage holding a copy of `data` in the storage form of `valueType`; null
// for null data, a code that is no value type, or when memory runs out.
void* CopyValueData(const void* data, int32_t valueType);
// Releases storage made by CopyValueData; null is allowed.
void ReleaseValueData(void* data, int32_t valueType);
// A new movable block holding a copy of the bytes of `handle`; null for a null or
// empty block, or when the copy cannot be made.
HGLOBAL CopyGlobalMemory(HGLOBAL handle);
