#include "common/dbdllcommon.h"

#include <cstdlib>
#include <cwchar>

#include "foundation/newarray.h"

using KTLib500::SWCharString;
using KTLib500::SWCharView;
using KTLib500::SWCharStringConv;

wchar_t* DuplicateString(const wchar_t* text)
{
    if (!text) return nullptr;
    const size_t length = wcslen(text);
    wchar_t* copy = NewArray<wchar_t>(length, 1);
    if (copy) wmemcpy(copy, text, length + 1);
    return copy;
}

void SubstituteParams(SWCharString& message, const SWCharView* params, uint32_t count)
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

void SubstituteParam(SWCharString& message, SWCharView param)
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
