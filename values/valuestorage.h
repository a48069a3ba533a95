// The storage of one value by its type: sizes, copies and releases.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/valuetypes.h"

// Size of a value's storage slot; 0 for the text types and for codes that are no value type.
uint32_t FixedValueSize(int32_t valueType);

// New storage holding a copy of `data` in the storage form of `valueType`; null
// for null data, a code that is no value type, or when memory runs out.
void* CopyValueData(const void* data, int32_t valueType);
// The same copy, telling whether it is whole: false when memory ran out for the
// storage, for a text or for a blob's block. `*copy` is then null.
bool CopyValueStorage(const void* data, int32_t valueType, void** copy);
// Whether CopyValueStorage of `data` would be whole, memory running out aside:
// false only for a blob whose block has bytes and cannot be read. Nothing is copied.
bool CanCopyValueStorage(const void* data, int32_t valueType);
// Releases storage made by CopyValueData; null is allowed.
void ReleaseValueData(void* data, int32_t valueType);
// A new movable block holding a copy of the bytes of `handle`; null for a null or
// empty block, or when the copy cannot be made.
HGLOBAL CopyGlobalMemory(HGLOBAL handle);
