// The driver as a host sees it: the module loaded with LoadLibrary from the
// host's own folder and every export resolved by its plain name.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "host/driverapi/hostrecords.h"

// Every export: its name, the bytes its arguments take on the stack (a VARIANT
// passed by value takes 16), and its argument list.
#define ODO_EXPORTS(X)                                                                                              \
    X(DbInitialize, 12, (void*, void*, void*))                                                                      \
    X(DbTerminate, 8, (void*, void*))                                                                               \
    X(DbGetInfo, 16, (void*, uint32_t, int32_t*, void*))                                                            \
    X(DbFetchDatabaseType, 12, (const wchar_t*, wchar_t**, void*))                                                  \
    X(IsThreadSafe, 0, ())                                                                                          \
    X(DbFreeString, 4, (wchar_t*))                                                                                  \
    X(DbFreeErrorInfo, 4, (host::ErrorInfo*))                                                                       \
    X(DbFetchLogonUIInfo, 24, (void*, const host::LogonInfo*, void*, const wchar_t*, host::LogonInfo**, void*))     \
    X(DbLogonServer, 28,                                                                                            \
      (const host::LogonInfo*, host::LogonInfo**, void*, void*, const wchar_t*, host::ServerHandle**,               \
       host::ErrorInfo**))                                                                                          \
    X(DbLogoffServer, 8, (host::ServerHandle*, void*))                                                              \
    X(DbMatchLogonInfo, 28,                                                                                         \
      (const host::LogonInfo*, const host::LogonInfo*, void*, void*, const wchar_t*, void*, int16_t*))              \
    X(DbFreeLogonInfo, 4, (host::LogonInfo*))                                                                       \
    X(DbFetchServerName, 12, (host::ServerHandle*, wchar_t**, void*))                                               \
    X(DbFetchTableList, 28, (host::ServerHandle*, void*, void*, void*, host::TableInfo***, uint32_t*, void*))      \
    X(DbFetchTableInfo, 16, (host::ServerHandle*, const wchar_t*, host::TableInfo**, void*))                        \
    X(DbFreeTableInfo, 4, (host::TableInfo*))                                                                       \
    X(DbFreeTableList, 8, (const uint32_t*, host::TableInfo**))                                                     \
    X(DbExecuteQuery, 36,                                                                                           \
      (host::ServerHandle*, void*, void*, void*, void*, void*, host::RowsetHandle**, void*, void*))                 \
    X(DbCanAttachToRowset, 28, (VARIANT, void*, int32_t*, void*))                                                   \
    X(DbAttachToRowset, 40,                                                                                         \
      (VARIANT, void*, host::RowsetHandle**, int32_t*, int32_t*, int32_t*, host::ErrorInfo**))                      \
    X(DbCloseRowset, 8, (host::RowsetHandle*, void*))                                                               \
    X(DbBindToField, 16,                                                                                            \
      (host::RowsetHandle*, const host::FieldReference*, host::FieldBinding**, host::ErrorInfo**))                  \
    X(DbFreeFieldBinding, 4, (host::FieldBinding*))                                                                 \
    X(DbGetNRecords, 16, (host::RowsetHandle*, void*, int32_t*, host::ErrorInfo**))                                 \
    X(DbReadRecord, 20, (host::RowsetHandle*, uint32_t, const VARIANT*, void*, host::ErrorInfo**))                  \
    X(DbGetBookmark, 12, (host::RowsetHandle*, VARIANT**, host::ErrorInfo**))                                       \
    X(DbFreeBookmark, 4, (VARIANT*))                                                                                \
    X(DbReadVariantColumnValue, 24,                                                                                 \
      (host::RowsetHandle*, const host::FieldBinding*, void*, void*, VARIANT*, host::ErrorInfo**))                  \
    X(DbFetchTableFields, 32,                                                                                       \
      (host::ServerHandle*, const wchar_t*, void*, void*, void*, uint32_t*, host::FieldInfo***, host::ErrorInfo**)) \
    X(DbFetchRowsetFields, 16, (host::RowsetHandle*, uint32_t*, host::FieldInfo***, host::ErrorInfo**))            \
    X(DbFreeFieldList, 8, (uint32_t, host::FieldInfo**))

namespace driverdll {

// The stack bytes of an stdcall argument list: each argument rounded up to 32 bits.
template <typename... Args>
constexpr unsigned StackBytes(int32_t(__stdcall*)(Args...))
{
    // The fold starts from 0u, so an empty list gives 0, as for IsThreadSafe. An int16_t would
    // count as (2 + 3) / 4 * 4 = 4. DbCanAttachToRowset takes a VARIANT and three pointers: 16 + 3
    // * 4 = 28.
    return (0u + ... + static_cast<unsigned>((sizeof(Args) + 3) / 4 * 4));
}

// The argument list keeps its own parentheses, so placing it after the pointer declarator forms
// the function type; the null pointer serves only to carry that type into StackBytes. An stdcall
// function removes its own arguments from the stack, so a list that differs in size from the
// export's would leave the caller's stack pointer wrong. The exports are looked up by name at run
// time and no linker compares the two sides.
#define ODO_CHECK_EXPORT(name, bytes, args)                                                    \
    static_assert(StackBytes(static_cast<int32_t(__stdcall*) args>(nullptr)) == (bytes), \
                  #name " takes " #bytes " bytes of arguments");
// Checks the whole list at compile time: a changed argument list must come with a changed byte
// count, or the build stops.
ODO_EXPORTS(ODO_CHECK_EXPORT)
#undef ODO_CHECK_EXPORT

}  // namespace driverdll

// Owns one load of the module and offers the exports as public members, called like methods:
// dll.DbInitialize(...). The pointers lead into the module, so neither they nor a handle or record
// from the driver may be used after this object is gone.
class DriverDll {
public:
    // Does not report failure by itself; check loaded() before the first call.
    DriverDll();
    // The driver at `path`, for hosts that are told where it is.
    explicit DriverDll(const wchar_t* path);
    // Unloads the module if it was loaded, also when an export was missing. Records taken from the
    // driver have to be given back before this.
    ~DriverDll();
    // One load is matched by one FreeLibrary. A copy would free the module a second time and could
    // unload it while the other object still uses it.
    DriverDll(const DriverDll&) = delete;
    DriverDll& operator=(const DriverDll&) = delete;

    // True when the module loaded and every export resolved; otherwise problem()
    // says what went wrong, naming the file (UTF-8).
    bool loaded() const { return m_complete; }
    // Empty when loading succeeded. The text lives inside this object and must not be kept longer
    // than it.
    const char* problem() const { return m_problem; }
    // Null when the module did not load. It can be set while loaded() is false, namely when an
    // export is missing. The handle stays owned here; the caller must not free it.
    HMODULE module() const { return m_module; }

// Declares a pointer per export, null until load() fills it. The declaration, the lookup and the
// size check all expand the same list, so a new export needs one new entry in ODO_EXPORTS and
// nothing else here.
#define ODO_DECLARE_EXPORT(name, bytes, args) int32_t(__stdcall* name) args = nullptr;
    ODO_EXPORTS(ODO_DECLARE_EXPORT)
#undef ODO_DECLARE_EXPORT

private:
    // Runs once per object, from a constructor. If the module does not load, all the export
    // pointers stay null.
    void load(const wchar_t* path);

    // Freed by the destructor when not null.
    HMODULE m_module = nullptr;
    // Set once the module is in, before the lookups, and cleared by the first export that is not
    // found.
    bool m_complete = false;
    // The path in UTF-8 and the system's words for the error.
    char m_problem[3 * MAX_PATH + 256] = "";
};
