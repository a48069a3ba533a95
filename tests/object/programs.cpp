/*
 * Starts a program with its output and error output sent into two pipes, waits for it to end, and
 * returns the exit code with the text left in the pipes. Run does the work, Drain empties one
 * pipe, and Regsvr32 is Run with a regsvr32 command line. The step that is to fail travels through
 * this process's own environment, set before the start and removed after it, so calls of Run must
 * not overlap.
 */
#include "tests/object/programs.h"

#include <algorithm>

#include "tests/object/failstep.h"

namespace kittest {

namespace {

// PeekNamedPipe does not wait, so this ends when the pipe is empty, even if another process still
// holds the writing end.
std::string Drain(HANDLE reader)
{
    std::string text;
    DWORD waiting = 0;
    while (PeekNamedPipe(reader, nullptr, 0, nullptr, &waiting, nullptr) && waiting) {
        std::string part(waiting, '\0');
        DWORD read = 0;
        if (!ReadFile(reader, &part[0], waiting, &read, nullptr) || !read) break;
        text.append(part, 0, read);
    }
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

}  // namespace

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // The + 1 keeps the backslash.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring Quoted(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

Ran Run(const std::wstring& commandLine, unsigned failAtStep)
{
    Ran ran;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readers[2] = {};
    HANDLE writers[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (!CreatePipe(&readers[i], &writers[i], &inherited, 1 << 16)) return ran;
        // The child inherits only the writing ends.
        SetHandleInformation(readers[i], HANDLE_FLAG_INHERIT, 0);
    }
    if (failAtStep) SetEnvironmentVariableW(kFailStepVariable, std::to_wstring(failAtStep).c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writers[0];
    startup.hStdError = writers[1];
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets a copy.
    std::wstring line = commandLine;
    const BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process);
    SetEnvironmentVariableW(kFailStepVariable, nullptr);
    for (HANDLE writer : writers) CloseHandle(writer);
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &ran.code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    ran.out = Drain(readers[0]);
    ran.err = Drain(readers[1]);
    for (HANDLE reader : readers) CloseHandle(reader);
    return ran;
}

DWORD Regsvr32(const std::wstring& arguments, unsigned failAtStep, std::string* errors)
{
    const Ran ran = Run(L"regsvr32.exe /s " + arguments, failAtStep);
    if (errors) *errors = ran.err;
    return ran.code;
}

}  // namespace kittest
