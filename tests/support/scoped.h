// What a test changes around its process for a scope, and gives back after: a
// file of its own in the temp folder, an environment variable.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace testsupport {

// A path of the test's own in the temp folder, `stem` followed by the process
// and a count (tests of other processes run beside it), removed before and after.
class TemporaryPath {
public:
    explicit TemporaryPath(const wchar_t* stem)
    {
        static int count = 0;
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        m_path = std::wstring(folder) + stem + std::to_wstring(GetCurrentProcessId()) + L"_" +
                 std::to_wstring(++count) + L".log";
        DeleteFileW(m_path.c_str());
    }
    ~TemporaryPath() { DeleteFileW(m_path.c_str()); }
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;

    const std::wstring& path() const { return m_path; }
    bool exists() const { return GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    std::wstring m_path;
};

// An environment variable for the scope; unset when `value` is null. What it
// was before comes back after.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name)
    {
        wchar_t before[1024];
        const DWORD length = GetEnvironmentVariableW(name, before, 1024);
        if (length > 0 && length < 1024) m_before = before;
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, m_before ? m_before->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
    std::optional<std::wstring> m_before;
};

}  // namespace testsupport
