/*
 * Loads the driver by its full path beside the test executable and resolves each name in
 * ODO_EXPORTS, reporting problems as test failures, so a test must check loaded() before calling
 * through a pointer.
 */
#include "tests/host/driverdll.h"

#include <gtest/gtest.h>

#include <string>

DriverDll::DriverDll()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // Keeps the trailing backslash, so the file name can be appended directly.
    folder.resize(folder.find_last_of(L'\\') + 1);
    m_module = LoadLibraryW((folder + L"ovdb_odo.dll").c_str());
    if (!m_module) {
        ADD_FAILURE() << "ovdb_odo.dll did not load: " << GetLastError();
        return;
    }
    // One missing export clears this, while the remaining names are still tried and reported.
    m_complete = true;
#define ODO_RESOLVE_EXPORT(export_name, bytes, args)                                         \
    export_name = reinterpret_cast<decltype(export_name)>(reinterpret_cast<void*>(GetProcAddress(m_module, #export_name))); \
    if (!export_name) {                                                                  \
        ADD_FAILURE() << "no export named " #export_name;                                \
        m_complete = false;                                                              \
    }
    ODO_EXPORTS(ODO_RESOLVE_EXPORT)
#undef ODO_RESOLVE_EXPORT
}

DriverDll::~DriverDll()
{
    if (m_module) FreeLibrary(m_module);
}
