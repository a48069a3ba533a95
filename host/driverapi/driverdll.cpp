#include "host/driverapi/driverdll.h"

#include <cstdio>

DriverDll::DriverDll()
{
    // The driver is taken from the host's own folder, never from the search path.
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        std::snprintf(m_problem, sizeof m_problem, "the host's own path cannot be read");
        return;
    }
    while (n > 0 && path[n - 1] != L'\\') --n;
    if (n + 13 > MAX_PATH) {
        std::snprintf(m_problem, sizeof m_problem, "the host's folder name is too long");
        return;
    }
    lstrcpyW(path + n, L"ovdb_odo.dll");
    load(path);
}

DriverDll::DriverDll(const wchar_t* path)
{
    load(path);
}

void DriverDll::load(const wchar_t* path)
{
    m_module = LoadLibraryW(path);
    if (!m_module) {
        std::snprintf(m_problem, sizeof m_problem, "ovdb_odo.dll did not load (error %lu)", GetLastError());
        return;
    }
    m_complete = true;
#define ODO_RESOLVE_EXPORT(export_name, bytes, args)                                                  \
    export_name = reinterpret_cast<decltype(export_name)>(                                            \
        reinterpret_cast<void*>(GetProcAddress(m_module, #export_name)));                             \
    if (!export_name && m_complete) {                                                                 \
        std::snprintf(m_problem, sizeof m_problem, "ovdb_odo.dll has no export named " #export_name); \
        m_complete = false;                                                                           \
    }
    ODO_EXPORTS(ODO_RESOLVE_EXPORT)
#undef ODO_RESOLVE_EXPORT
}

DriverDll::~DriverDll()
{
    if (m_module) FreeLibrary(m_module);
}
