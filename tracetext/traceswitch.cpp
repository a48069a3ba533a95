/*
 * Finds out whether tracing is on, to which file, and whether values are written too.
 * ReadTraceSwitch asks the environment first and turns to the user's registry key only when the
 * variable gives no usable path. Both readers set every field, whatever the outcome, and a result
 * of false leaves an empty file name and no values.
 */
#include "tracetext/traceswitch.h"

namespace {

// A variable's value into `value`; false when it is not set, is empty or is too long.
bool ReadVariable(const wchar_t* name, wchar_t* value, DWORD length)
{
    const DWORD read = GetEnvironmentVariableW(name, value, length);
    // On success the count leaves out the terminator; when the array is too small it is the size
    // needed, so a count of `length` or more means nothing usable was stored.
    if (read == 0 || read >= length) {
        value[0] = L'\0';
        return false;
    }
    return true;
}

}  // namespace

bool ReadUserTraceSwitch(TraceSwitch& traceSwitch) noexcept
{
    traceSwitch.file[0] = L'\0';
    traceSwitch.values = false;
    traceSwitch.fromEnvironment = false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kTraceKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    wchar_t stored[TraceSwitch::kPathLength];
    DWORD type = REG_NONE;
    // One character is held back, so the terminator written below stays inside the array even when
    // the value fills the rest.
    DWORD size = sizeof stored - sizeof stored[0];
    bool named = RegQueryValueExW(key, kTraceFileValue, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) ==
                     ERROR_SUCCESS &&
                 (type == REG_SZ || type == REG_EXPAND_SZ);
    if (named) {
        stored[size / sizeof stored[0]] = L'\0';  // a value written without its terminator
        if (type == REG_EXPAND_SZ) {
            const DWORD length = ExpandEnvironmentStringsW(stored, traceSwitch.file, TraceSwitch::kPathLength);
            // This count includes the terminator, so a result equal to kPathLength still fits; a
            // larger one means the path was cut.
            named = length > 0 && length <= TraceSwitch::kPathLength;
        } else {
            lstrcpynW(traceSwitch.file, stored, TraceSwitch::kPathLength);
        }
        named = named && traceSwitch.file[0] != L'\0';
    }
    DWORD values = 0;
    size = sizeof values;
    traceSwitch.values = RegQueryValueExW(key, kTraceValuesValue, nullptr, &type, reinterpret_cast<BYTE*>(&values),
                                          &size) == ERROR_SUCCESS &&
                         type == REG_DWORD && values != 0;
    RegCloseKey(key);
    // Values are never on without a file, even if TraceValues is set.
    if (!named) {
        traceSwitch.file[0] = L'\0';
        traceSwitch.values = false;
    }
    return named;
}

bool ReadTraceSwitch(TraceSwitch& traceSwitch) noexcept
{
    traceSwitch.file[0] = L'\0';
    traceSwitch.values = false;
    traceSwitch.fromEnvironment = ReadVariable(kTraceVariable, traceSwitch.file, TraceSwitch::kPathLength);
    if (traceSwitch.fromEnvironment) {
        wchar_t values[4];
        // Just the text 1 counts; a longer one such as "true" does not fit the four characters and
        // reads as not set.
        traceSwitch.values = ReadVariable(kTraceValuesVariable, values, 4) && lstrcmpW(values, L"1") == 0;
        return true;
    }
    return ReadUserTraceSwitch(traceSwitch);
}
