// The driver as a host sees it: the module loaded with LoadLibrary from the
// folder of the test executable and every export resolved by its plain name.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>

struct ErrorInfo;

// Every export: its name and its argument list.
#define ODO_EXPORTS(X)                                          \
    X(DbInitialize, (void*, void*, void*))                      \
    X(DbTerminate, (void*, void*))                              \
    X(DbGetInfo, (void*, uint32_t, int32_t*, void*))            \
    X(DbFetchDatabaseType, (const wchar_t*, wchar_t**, void*))  \
    X(IsThreadSafe, ())                                         \
    X(DbFreeString, (wchar_t*))                                 \
    X(DbFreeErrorInfo, (ErrorInfo*))

class DriverDll {
public:
    DriverDll();
    ~DriverDll();
    DriverDll(const DriverDll&) = delete;
    DriverDll& operator=(const DriverDll&) = delete;

    // True when the module loaded and every export resolved.
    bool loaded() const { return m_complete; }
    HMODULE module() const { return m_module; }

#define ODO_DECLARE_EXPORT(name, args) int32_t(__stdcall* name) args = nullptr;
    ODO_EXPORTS(ODO_DECLARE_EXPORT)
#undef ODO_DECLARE_EXPORT

private:
    HMODULE m_module = nullptr;
    bool m_complete = false;
};
