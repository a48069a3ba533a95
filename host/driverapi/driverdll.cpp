/*
 * Loads the driver module and fills a table of function pointers from its exports. Both
 * constructors end in load(), which records either success or one sentence about the failure.
 * Nothing is thrown, so a caller has to ask loaded() before it calls through a pointer.
 */
#include "host/driverapi/driverdll.h"

#include <cstdio>

namespace {

// The text as UTF-8, cut to fit `size` bytes.
void Utf8(const wchar_t* text, char* out, int size)
{
    const int written = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, nullptr, nullptr);
    // A result of 0 means the text did not fit or could not be converted; the output then may lack
    // a terminator.
    if (written == 0) out[size - 1] = '\0';
}

}  // namespace

DriverDll::DriverDll()
{
    // The driver is taken from the host's own folder, never from the search path.
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result equal to the buffer size means the path was cut.
    if (n == 0 || n >= MAX_PATH) {
        std::snprintf(m_problem, sizeof m_problem, "the host's own path cannot be read");
        return;
    }
    while (n > 0 && path[n - 1] != L'\\') --n;
    // The file name has 12 characters and a terminator: a folder of 247 characters, backslash
    // included, just fits in 260.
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
    char file[3 * MAX_PATH];
    Utf8(path, file, sizeof file);
    m_module = LoadLibraryW(path);
    if (!m_module) {
        // Read at once, before another system call can replace it.
        const DWORD error = GetLastError();
        wchar_t words[128] = L"";
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                            0, words, sizeof words / sizeof words[0], nullptr);
        // The system's sentence without its line end or full stop.
        for (DWORD n = length; n > 0 && (words[n - 1] == L'\r' || words[n - 1] == L'\n' || words[n - 1] == L'.'); --n)
            words[n - 1] = L'\0';
        char reason[3 * 128];
        Utf8(words, reason, sizeof reason);
        std::snprintf(m_problem, sizeof m_problem, "%s did not load (error %lu%s%s)", file, error, *reason ? ": " : "",
                      reason);
        return;
    }
    m_complete = true;
// Only the first missing export is reported, because m_complete is false from then on; the rest
// are still looked up.
#define ODO_RESOLVE_EXPORT(export_name, bytes, args)                                                  \
    export_name = reinterpret_cast<decltype(export_name)>(                                            \
        reinterpret_cast<void*>(GetProcAddress(m_module, #export_name)));                             \
    if (!export_name && m_complete) {                                                                 \
        std::snprintf(m_problem, sizeof m_problem, "%s has no export named " #export_name, file);    \
        m_complete = false;                                                                           \
    }
    ODO_EXPORTS(ODO_RESOLVE_EXPORT)
#undef ODO_RESOLVE_EXPORT
}

DriverDll::~DriverDll()
{
    if (m_module) FreeLibrary(m_module);
}
