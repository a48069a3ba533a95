// A small host of the driver: it loads ovdb_odo.dll as the query engine does,
// starts it, asks what it is, and stops it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace {

using DbInitializeFn = int32_t(__stdcall*)(void*, void*, void*);
using DbTerminateFn = int32_t(__stdcall*)(void*, void*);
using DbGetInfoFn = int32_t(__stdcall*)(void*, uint32_t, int32_t*, void*);
using DbFetchDatabaseTypeFn = int32_t(__stdcall*)(const wchar_t*, wchar_t**, void*);
using IsThreadSafeFn = int32_t(__stdcall*)();
using DbFreeStringFn = int32_t(__stdcall*)(wchar_t*);

// Console output in UTF-8, whatever the console's code page.
void Print(const wchar_t* text)
{
    char buffer[1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    // The count includes the terminator: empty text gives 1 and a failed conversion 0, and neither
    // writes anything. Writing through stdout keeps this text in order with what printf writes.
    if (n > 1) fwrite(buffer, 1, static_cast<size_t>(n - 1), stdout);
}

// T must match the export exactly, __stdcall and argument list included, since the cast lets any
// mismatch through. A missing export is reported and returned as null for main to act on.
template <typename T>
T Resolve(HMODULE module, const char* name)
{
    T function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!function) std::printf("missing export %s\n", name);
    return function;
}

}  // namespace

int main()
{
    wchar_t path[MAX_PATH];
    // n becomes the number of characters to keep, last backslash included: for C:\bin\demo.exe it
    // stops at 7, and the library's name overwrites the rest.
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    // The limit counts the terminator, so it is the room left after the n characters kept.
    lstrcpynW(path + n, L"ovdb_odo.dll", MAX_PATH - static_cast<int>(n));
    HMODULE driver = LoadLibraryW(path);
    if (!driver) {
        std::printf("ovdb_odo.dll did not load (error %lu)\n", GetLastError());
        return 1;
    }
    auto dbInitialize = Resolve<DbInitializeFn>(driver, "DbInitialize");
    auto dbTerminate = Resolve<DbTerminateFn>(driver, "DbTerminate");
    auto dbGetInfo = Resolve<DbGetInfoFn>(driver, "DbGetInfo");
    auto dbFetchDatabaseType = Resolve<DbFetchDatabaseTypeFn>(driver, "DbFetchDatabaseType");
    auto isThreadSafe = Resolve<IsThreadSafeFn>(driver, "IsThreadSafe");
    auto dbFreeString = Resolve<DbFreeStringFn>(driver, "DbFreeString");
    // Tested only after all six lookups, so that one run names every missing export.
    if (!dbInitialize || !dbTerminate || !dbGetInfo || !dbFetchDatabaseType || !isThreadSafe || !dbFreeString) return 1;

    std::printf("DbInitialize -> %d\n", static_cast<int>(dbInitialize(nullptr, nullptr, nullptr)));
    std::printf("IsThreadSafe -> %d\n", static_cast<int>(isThreadSafe()));
    for (uint32_t item : {1u, 21u, 24u, 25u, 26u}) {
        int32_t value = 0;
        const int32_t status = dbGetInfo(nullptr, item, &value, nullptr);
        if (status == 0)
            std::printf("DbGetInfo(%u) -> 0, value %ld\n", item, static_cast<long>(value));
        else
            std::printf("DbGetInfo(%u) -> %ld\n", item, static_cast<long>(status));
    }
    for (const wchar_t* language : {L"", L"en-US", L"de-DE"}) {
        // Starts as null because dbFreeString below runs whatever the status, so the pointer must
        // hold a definite value even if the call sets none.
        wchar_t* name = nullptr;
        const int32_t status = dbFetchDatabaseType(language, &name, nullptr);
        Print(L"DbFetchDatabaseType(\"");
        Print(language);
        std::printf("\") -> %ld", static_cast<long>(status));
        if (status == 0 && name) {
            Print(L", \"");
            Print(name);
            Print(L"\"");
        }
        std::printf("\n");
        // The string goes back to the driver that supplied it; this program does not assume which
        // allocator made it.
        dbFreeString(name);
    }
    std::printf("DbTerminate -> %d\n", static_cast<int>(dbTerminate(nullptr, nullptr)));
    // Unloading comes last: the resolved pointers lead into the driver's code and are invalid from
    // here on.
    FreeLibrary(driver);
    return 0;
}
