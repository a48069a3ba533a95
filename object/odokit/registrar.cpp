// Registration of the kit's classes under HKEY_CLASSES_ROOT: the place where
// CLSIDFromProgID finds ProgIDs (under Wine it does not look in
// HKEY_CURRENT_USER\Software\Classes).
#include "object/odokit/odokit.h"

#include <objbase.h>

#include <string>
#include <vector>

namespace odokit {

namespace {

// One value that registration writes: the key below HKEY_CLASSES_ROOT, the value
// name (empty for the key's default value) and the text.
struct Entry {
    std::wstring key;
    std::wstring name;
    std::wstring text;
};

// The module the kit is linked into, found from an address inside it.
HRESULT ModulePath(std::wstring& path)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModulePath), &module))
        return HRESULT_FROM_WIN32(GetLastError());
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
        if (length < buffer.size()) {
            path.assign(buffer.data(), length);
            return S_OK;
        }
        if (buffer.size() >= 32768) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        buffer.resize(buffer.size() * 2);
    }
}

// Every value of every class, in the order registration writes them; keys come
// before the keys below them.
HRESULT Entries(const Class* classes, size_t count, std::vector<Entry>& entries)
{
    std::wstring module;
    const HRESULT found = ModulePath(module);
    if (FAILED(found)) return found;
    for (size_t i = 0; i < count; ++i) {
        const Class& c = classes[i];
        if (!c.progID || !*c.progID) return E_INVALIDARG;
        wchar_t braced[40];
        if (!StringFromGUID2(c.clsid, braced, 40)) return E_INVALIDARG;
        const std::wstring title = c.title ? c.title : c.progID;
        const std::wstring independent = c.progID;
        const std::wstring versioned = independent + L"." + std::to_wstring(c.version);
        const std::wstring clsidKey = std::wstring(L"CLSID\\") + braced;
        const std::wstring threading = c.threadingModel ? c.threadingModel : L"Both";
        const Entry those[] = {
            {clsidKey, L"", title},
            {clsidKey + L"\\ProgID", L"", versioned},
            {clsidKey + L"\\VersionIndependentProgID", L"", independent},
            {clsidKey + L"\\InprocServer32", L"", module},
            {clsidKey + L"\\InprocServer32", L"ThreadingModel", threading},
            {versioned, L"", title},
            {versioned + L"\\CLSID", L"", braced},
            {independent, L"", title},
            {independent + L"\\CLSID", L"", braced},
            {independent + L"\\CurVer", L"", versioned},
        };
        entries.insert(entries.end(), std::begin(those), std::end(those));
    }
    return S_OK;
}

HRESULT Write(const Entry& entry)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr);
    if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
    const DWORD bytes = static_cast<DWORD>((entry.text.size() + 1) * sizeof(wchar_t));
    result = RegSetValueExW(key, entry.name.empty() ? nullptr : entry.name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(entry.text.c_str()), bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

// Removes the entry's value, then its key if nothing else is left in it.
HRESULT Remove(const Entry& entry)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
    if (result == ERROR_FILE_NOT_FOUND) return S_OK;
    if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
    result = RegDeleteValueW(key, entry.name.empty() ? nullptr : entry.name.c_str());
    DWORD subkeys = 0;
    DWORD values = 0;
    const LONG queried =
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(result);
    if (queried != ERROR_SUCCESS) return HRESULT_FROM_WIN32(queried);
    if (subkeys != 0 || values != 0) return S_OK;
    result = RegDeleteKeyW(HKEY_CLASSES_ROOT, entry.key.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(result);
}

// Deepest keys first, so that a key is empty by the time its own entries go.
HRESULT RemoveAll(const std::vector<Entry>& entries)
{
    HRESULT first = S_OK;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const HRESULT removed = Remove(*entry);
        if (FAILED(removed) && SUCCEEDED(first)) first = removed;
    }
    return first;
}

}  // namespace

HRESULT RegisterServer(const Class* classes, size_t count, unsigned failAtStep)
{
    try {
        std::vector<Entry> entries;
        const HRESULT listed = Entries(classes, count, entries);
        if (FAILED(listed)) return listed;
        for (size_t step = 0; step < entries.size(); ++step) {
            const HRESULT written = step + 1 == failAtStep ? E_ACCESSDENIED : Write(entries[step]);
            if (FAILED(written)) {
                RemoveAll(entries);
                return written;
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT UnregisterServer(const Class* classes, size_t count)
{
    try {
        std::vector<Entry> entries;
        const HRESULT listed = Entries(classes, count, entries);
        if (FAILED(listed)) return listed;
        return RemoveAll(entries);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace odokit
