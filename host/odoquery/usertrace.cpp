/*
 * Writes, removes and reports the trace switch in the current user's registry key. A command first
 * changes the key if it is on or off, and then the status text is built by reading everything
 * back, so what is printed comes from the registry and environment and not from the options.
 * Helpers report failure through a problem text, which goes to the error sink in place of the
 * status.
 */
#include "host/odoquery/usertrace.h"

#include <windows.h>

#include "host/odoquery/names.h"
#include "tracetext/traceswitch.h"

namespace odoquery {
namespace {

// Owns one open handle on the trace's key for the length of a scope. Callers check result() or
// get() before using the handle, since opening can fail.
class Key {
public:
    Key(bool create, REGSAM access)
    {
        // Creating also opens a key that already exists and keeps its values; opening alone never
        // makes one, so asking for the status leaves no key behind.
        m_result = create ? RegCreateKeyExW(HKEY_CURRENT_USER, kTraceKey, 0, nullptr, 0, access, nullptr, &m_key,
                                            nullptr)
                          : RegOpenKeyExW(HKEY_CURRENT_USER, kTraceKey, 0, access, &m_key);
        if (m_result != ERROR_SUCCESS) m_key = nullptr;
    }
    ~Key()
    {
        if (m_key) RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY get() const { return m_key; }
    LONG result() const { return m_result; }

private:
    HKEY m_key = nullptr;
    LONG m_result;
};

bool SwitchOn(const Options& options, std::wstring& problem)
{
    // The default holds %TEMP% and so needs the expanding string type. A file the user names is
    // stored as a plain string, and a percent sign in it stays as typed.
    std::wstring file = kDefaultTraceFile;
    DWORD type = REG_EXPAND_SZ;
    if (!options.traceFile.empty()) {
        // A host runs in a folder of its own: the file is named from odoquery's.
        wchar_t full[TraceSwitch::kPathLength];
        const DWORD length = GetFullPathNameW(options.traceFile.c_str(), TraceSwitch::kPathLength, full, nullptr);
        // A result of the buffer's length or more is the size that would be needed, and full then
        // holds no usable path.
        if (length == 0 || length >= TraceSwitch::kPathLength) {
            problem = L"the trace file's path is too long";
            return false;
        }
        file = full;
        type = REG_SZ;
    }
    const Key key(true, KEY_SET_VALUE);
    const DWORD values = options.traceValues ? 1 : 0;
    // Each step runs only if the one before succeeded, so the message below tells of the first
    // failure.
    LONG result = key.result();
    // The registry wants the size in bytes with the terminating null: a path of 10 characters is
    // written as 22 bytes.
    if (result == ERROR_SUCCESS)
        result = RegSetValueExW(key.get(), kTraceFileValue, 0, type, reinterpret_cast<const BYTE*>(file.c_str()),
                                static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
    if (result == ERROR_SUCCESS)
        result = RegSetValueExW(key.get(), kTraceValuesValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values),
                                sizeof values);
    if (result != ERROR_SUCCESS) problem = L"the switch could not be written: " + SystemErrorText(result);
    return result == ERROR_SUCCESS;
}

bool SwitchOff(std::wstring& problem)
{
    // Counts what remains in the key; it is declared outside the block because it is used after
    // the key is closed.
    DWORD left = 0;
    {
        const Key key(false, KEY_SET_VALUE | KEY_QUERY_VALUE);
        // No key means the switch is already off, which counts as success, as does a value that is
        // missing below.
        if (key.result() == ERROR_FILE_NOT_FOUND) return true;
        if (key.result() != ERROR_SUCCESS) {
            problem = L"the switch could not be opened: " + SystemErrorText(key.result());
            return false;
        }
        for (const wchar_t* value : {kTraceFileValue, kTraceValuesValue}) {
            const LONG result = RegDeleteValueW(key.get(), value);
            if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
                problem = L"the switch could not be removed: " + SystemErrorText(result);
                return false;
            }
        }
        DWORD subkeys = 0;
        RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &left, nullptr, nullptr,
                         nullptr, nullptr);
        // Values and subkeys are added up, so a key in which something else is kept survives.
        left += subkeys;
    }
    // The key is the trace's; one that holds nothing else goes too.
    if (left == 0) RegDeleteKeyW(HKEY_CURRENT_USER, kTraceKey);
    return true;
}

// What the user's key holds, as stored.
std::wstring StoredFile()
{
    // Gives the text unexpanded, and an empty string when the key or value is missing, is no
    // string or does not fit.
    const Key key(false, KEY_QUERY_VALUE);
    if (!key.get()) return std::wstring();
    wchar_t stored[TraceSwitch::kPathLength] = L"";
    // One character is held back, because a registry string may be stored without its null and the
    // terminator set below needs room. "C:\t.log" stored with its null takes 18 bytes, so the
    // extra null goes to index 9.
    DWORD size = sizeof stored - sizeof stored[0];
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key.get(), kTraceFileValue, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::wstring();
    stored[size / sizeof stored[0]] = L'\0';
    return stored;
}

// Whether the driver could append to `file`, found without making it.
std::wstring FileState(const std::wstring& file)
{
    // Opening only an existing file keeps the check from creating one, and the wide sharing lets
    // it succeed beside other users of the file that share it likewise.
    const HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size{};
        GetFileSizeEx(handle, &size);
        CloseHandle(handle);
        return L"the file can be written, and holds " + std::to_wstring(size.QuadPart) + L" bytes";
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return L"the file cannot be written (" + SystemErrorText(error) + L"): the trace stays off";
    const size_t slash = file.find_last_of(L"\\/");
    // The slash stays on the folder: "C:\x.log" gives "C:\", whereas "C:" would mean the current
    // folder of that drive. A bare name is looked up in the current folder.
    const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : file.substr(0, slash + 1);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return L"the file does not exist yet; the driver makes it in " + folder;
    return L"the folder " + folder + L" does not exist: the trace stays off";
}

std::wstring Status()
{
    std::wstring text;
    // The process's own environment is what a host started from here inherits.
    TraceSwitch fromHere;
    // Two readings are compared: the switch as this process would get it, and the user's own,
    // which the environment can override.
    const bool on = ReadTraceSwitch(fromHere);
    const std::wstring stored = StoredFile();
    if (fromHere.fromEnvironment) {
        text += L"In this environment OVDB_ODO_TRACE names " + std::wstring(fromHere.file) +
                (fromHere.values ? L", with values" : L", without values") +
                L": it decides for the hosts started from here, whatever the user's switch.\n";
    }
    TraceSwitch user;
    const bool userOn = ReadUserTraceSwitch(user);
    if (userOn) {
        text += L"The driver's trace is on for the current user, " +
                std::wstring(user.values ? L"with values" : L"without values (values show their type alone)") +
                L":\n  HKEY_CURRENT_USER\\Software\\ovdb_odo, TraceFile " + stored + L"\n";
        // The path is repeated only where the switch as read differs from the stored text, as it
        // does once %TEMP% is expanded.
        if (stored != user.file) text += L"  which is " + std::wstring(user.file) + L"\n";
        text += L"  " + FileState(user.file) + L"\n";
    } else {
        text += L"The driver's trace is off for the current user.\n";
    }
    if (on && fromHere.fromEnvironment) text += L"  " + FileState(fromHere.file) + L" (OVDB_ODO_TRACE)\n";
    text += L"A host reads the switch when the driver's first user starts (its first DbInitialize); one that runs\n"
            L"now keeps what it read until then.\n";
    return text;
}

}  // namespace

// A command that is neither on nor off changes nothing and goes straight to the status. After a
// failed change no status is printed.
ExitCode RunTraceCommand(const Options& options, Sink& out, Sink& err)
{
    std::wstring problem;
    bool done = true;
    if (options.traceCommand == TraceCommand::On) done = SwitchOn(options, problem);
    if (options.traceCommand == TraceCommand::Off) done = SwitchOff(problem);
    if (!done) {
        err.write(L"odoquery: " + problem + L"\n");
        return ExitInternal;
    }
    out.write(Status());
    return ExitSuccess;
}

}  // namespace odoquery
