#include "common/dbdllcommon.h"

#include <unknwn.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

using KTLib500::SWCharString;
using KTLib500::SWCharStringConv;

wchar_t* DuplicateString(const wchar_t* text)
{
    if (!text) return nullptr;
    const size_t length = wcslen(text);
    wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
    if (copy) wmemcpy(copy, text, length + 1);
    return copy;
}

void SubstituteParams(SWCharString& message, const SWCharString* params, uint32_t count)
{
    // The last parameter goes first, so that the marker %12 is replaced before %1
    // is searched for; text inserted for a parameter is searched by the lower ones.
    for (uint32_t k = count; k >= 1; --k) {
        SWCharString marker(L"%");
        marker += SWCharStringConv::ToString(static_cast<unsigned int>(k), 10);
        SWCharString::Iterator at;
        if (message.find(marker, at)) {
            message.deleteChars(at, marker.getNChars());
            message.insertChars(at, params[k - 1]);
        }
    }
}

void SubstituteParam(SWCharString& message, const SWCharString& param)
{
    SubstituteParams(message, &param, 1);
}

HRESULT GetModuleDirectory(HMODULE module, SWCharString& directory)
{
    directory.empty();
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_UNEXPECTED;
    wchar_t drive[_MAX_DRIVE];
    wchar_t folder[_MAX_DIR];
    _wsplitpath(path, drive, folder, nullptr, nullptr);
    directory = drive;
    directory += folder;
    const uint32_t n = directory.getNChars();
    if (n > 0 && directory[n - 1] != L'\\' && directory[n - 1] != L'/') directory += L"\\";
    if (directory.failed()) {
        // Part of a path is no directory at all.
        directory.empty();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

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

bool IsFixedSizeValue(int32_t valueType)
{
    return valueType != blobValue && FixedValueSize(valueType) != 0;
}

void* CopyValueData(const void* data, int32_t valueType)
{
    if (!data) return nullptr;
    if (valueType == stringValue || valueType == altStringValue)
        return DuplicateString(static_cast<const wchar_t*>(data));
    if (valueType == blobValue) {
        HGLOBAL* slot = new (std::nothrow) HGLOBAL;
        if (slot) *slot = CopyGlobalMemory(*static_cast<HGLOBAL const*>(data));
        return slot;
    }
    if (valueType == interfaceValue) {
        IUnknown** slot = new (std::nothrow) IUnknown*;
        if (!slot) return nullptr;
        *slot = *static_cast<IUnknown* const*>(data);
        if (*slot) (*slot)->AddRef();
        return slot;
    }
    const uint32_t size = FixedValueSize(valueType);
    if (size == 0) return nullptr;
    unsigned char* block = new (std::nothrow) unsigned char[size];
    if (block) std::memcpy(block, data, size);
    return block;
}

void ReleaseValueData(void* data, int32_t valueType)
{
    if (!data) return;
    if (valueType == stringValue || valueType == altStringValue) {
        delete[] static_cast<wchar_t*>(data);
    } else if (valueType == blobValue) {
        HGLOBAL* slot = static_cast<HGLOBAL*>(data);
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
