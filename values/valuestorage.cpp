/*
 * Copies and frees the storage of one value, picking by type code between a text array, a slot
 * with a global memory handle, a slot with a counted interface pointer, and a plain block of
 * FixedValueSize bytes. Copying and releasing branch the same way, so storage must be released
 * under the type code it was copied with. CanCopyValueStorage predicts the outcome of
 * CopyValueStorage without allocating.
 */
#include "values/valuestorage.h"

#include <unknwn.h>

#include <cstring>
#include <new>

#include "common/dbdllcommon.h"

uint32_t FixedValueSize(int32_t valueType)
{
    switch (valueType) {
    case int8sValue:
    case int8uValue:
        return 1;
    case int16sValue:
    case int16uValue:
    case booleanValue:
        return 2;
    case int32sValue:
    case int32uValue:
    // For a blob or an interface this is the slot's handle or pointer, not the content behind it.
    case blobValue:
    case opaque32Value:
    case interfaceValue:
        return 4;
    case numberValue:
    case currencyValue:
    case int64sValue:
    case int64uValue:
        return 8;
    case dateValue:
    case timeValue:
    case dateTimeValue:
        return sizeof(DbDateTime);
    case decimalValue:
        return 16;
    default:
        return 0;
    }
}

void* CopyValueData(const void* data, int32_t valueType)
{
    void* copy = nullptr;
    CopyValueStorage(data, valueType, &copy);
    return copy;
}

bool CopyValueStorage(const void* data, int32_t valueType, void** copy)
{
    *copy = nullptr;
    if (!data) return true;
    // Texts must be caught before the size lookup below, where their size of 0 would pass for an
    // unknown code and yield null with true.
    if (valueType == stringValue || valueType == altStringValue) {
        *copy = DuplicateString(static_cast<const wchar_t*>(data));
        return *copy != nullptr;
    }
    if (valueType == blobValue) {
        HGLOBAL* slot = new (std::nothrow) HGLOBAL;
        if (!slot) return false;
        // A null handle or an empty block still gets a slot, which holds a null handle, and counts
        // as a whole copy.
        const HGLOBAL source = *static_cast<HGLOBAL const*>(data);
        *slot = CopyGlobalMemory(source);
        // A block that has bytes and still gave no copy was lost to memory.
        if (!*slot && source && GlobalSize(source) != 0) {
            delete slot;
            return false;
        }
        *copy = slot;
        return true;
    }
    if (valueType == interfaceValue) {
        IUnknown** slot = new (std::nothrow) IUnknown*;
        if (!slot) return false;
        *slot = *static_cast<IUnknown* const*>(data);
        // The copy shares the object, so it takes a reference of its own, which ReleaseValueData
        // gives back.
        if (*slot) (*slot)->AddRef();
        *copy = slot;
        return true;
    }
    const uint32_t size = FixedValueSize(valueType);
    if (size == 0) return true;  // no value type: nothing to copy
    unsigned char* block = new (std::nothrow) unsigned char[size];
    if (!block) return false;
    std::memcpy(block, data, size);
    *copy = block;
    return true;
}

bool CanCopyValueStorage(const void* data, int32_t valueType)
{
    // Texts, fixed-size values and interfaces fail to copy only for memory; a
    // blob's copy also fails when its block has bytes that cannot be locked.
    if (!data || valueType != blobValue) return true;
    const HGLOBAL source = *static_cast<HGLOBAL const*>(data);
    if (!source || GlobalSize(source) == 0) return true;
    // This is the lock CopyGlobalMemory needs before it can read the block; it is undone at once
    // to keep the lock count balanced.
    if (!GlobalLock(source)) return false;
    GlobalUnlock(source);
    return true;
}

void ReleaseValueData(void* data, int32_t valueType)
{
    if (!data) return;
    if (valueType == stringValue || valueType == altStringValue) {
        delete[] static_cast<wchar_t*>(data);
    } else if (valueType == blobValue) {
        HGLOBAL* slot = static_cast<HGLOBAL*>(data);
        // The block goes before the slot, since the slot has its only handle.
        if (*slot) GlobalFree(*slot);
        delete slot;
    } else if (valueType == interfaceValue) {
        IUnknown** slot = static_cast<IUnknown**>(data);
        if (*slot) (*slot)->Release();
        delete slot;
    } else if (FixedValueSize(valueType) != 0) {
        delete[] static_cast<unsigned char*>(data);
    }
}

HGLOBAL CopyGlobalMemory(HGLOBAL handle)
{
    if (!handle) return nullptr;
    const void* source = GlobalLock(handle);
    if (!source) return nullptr;
    // GlobalSize may report more than was first requested; the copy takes that full size.
    const SIZE_T size = GlobalSize(handle);
    if (size == 0) {
        GlobalUnlock(handle);
        return nullptr;
    }
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
    if (!copy) {
        GlobalUnlock(handle);
        return nullptr;
    }
    if (void* target = GlobalLock(copy)) {
        std::memcpy(target, source, size);
        GlobalUnlock(copy);
    }
    GlobalUnlock(handle);
    return copy;
}
