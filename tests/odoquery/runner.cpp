/*
 * Runs odoquery.exe from the folder of the test program, catches its output in temporary files and
 * hands back the exit code and the bytes. Further functions take out what changes between runs,
 * such as times, the program's folder and carriage returns, and compare the rest with golden
 * files. Nothing is normalised on the actual side of a comparison, so a test passes its output
 * through the functions it needs first. A comparison answers with an empty string for a match and
 * otherwise with text for the failure message.
 */
#include "tests/odoquery/runner.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace querytest {
namespace {

// Cuts the path of the running program after its last backslash. The backslash stays, so a file
// name can be appended directly; if the path cannot be had, the result is empty.
std::wstring Folder()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    return std::wstring(path, n);
}

// Leaves an argument alone unless it is empty or holds a blank, tab or quote. An empty one becomes
// "" so that it still counts as an argument, and say "hi" becomes "say \"hi\"".
std::wstring Quote(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') quoted += L'\\';
        quoted += c;
    }
    return quoted + L"\"";
}

// GetTempFileNameW with 0 picks a unique name and already creates the file, which is then opened
// again with an inheritable handle. The caller closes the handle and deletes the file by the name
// given back.
HANDLE TemporaryFile(std::wstring& name)
{
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"odq", 0, file);
    name = file;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // Shared for deletion too: under Wine the inherited handle can still be open
    // somewhere when the child has ended, and without it DeleteFileW failed and
    // the files stayed in the prefix's Temp; with it the file goes with the last
    // handle.
    return CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string ReadAll(HANDLE file)
{
    std::string bytes;
    // The child writes through an inherited handle, which shares its file position with this one,
    // so after the run the position stands behind the output.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    return bytes;
}

}  // namespace

// Waits for the child to end before reading anything. Given an outFile, which must already exist,
// standard output goes there and run.out stays empty; standard error is caught in either case.
Run Odoquery(const std::vector<std::wstring>& arguments, const wchar_t* outFile)
{
    Run run;
    const std::wstring program = Folder() + L"odoquery.exe";
    std::wstring line = Quote(program);
    for (const std::wstring& argument : arguments) line += L" " + Quote(argument);

    std::wstring outName, errName;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = outFile ? CreateFileW(outFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       OPEN_EXISTING, 0, nullptr)
                         : TemporaryFile(outName);
    HANDLE err = TemporaryFile(errName);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets a terminated, writable copy.
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(L'\0');
    // Handle inheritance must be on here, or the child could not use the handles in startup.
    if (CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &process)) {
        // After two minutes the child is ended and run.exit keeps its initial value; what was
        // written until then is still read below.
        if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            run.exit = static_cast<int>(code);
        } else {
            TerminateProcess(process.hProcess, 99);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (!outFile) run.out = ReadAll(out);
    run.err = ReadAll(err);
    CloseHandle(out);
    CloseHandle(err);
    if (!outFile) DeleteFileW(outName.c_str());
    DeleteFileW(errName.c_str());
    return run;
}

std::string FileBytes(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    const std::string bytes = ReadAll(file);
    CloseHandle(file);
    return bytes;
}

std::string WithoutCarriageReturns(const std::string& text)
{
    std::string lines;
    for (char c : text)
        if (c != '\r') lines += c;
    return lines;
}

// Turns " [12.5 ms]" into " [t]". In "open [12.5 ms] ok" the bracket is found at 4, the digits and
// dots end at 10, " ms]" follows, and the search goes on at 14.
std::string WithoutTimes(const std::string& text)
{
    std::string result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(" [", at);
        if (open == std::string::npos) break;
        size_t close = open + 2;
        while (close < text.size() && (isdigit(static_cast<unsigned char>(text[close])) || text[close] == '.')) ++close;
        if (close > open + 2 && text.compare(close, 4, " ms]") == 0) {
            result.append(text, at, open - at);
            result += " [t]";
            at = close + 4;
        } else {
            // Not a time: only the blank and bracket are copied, so a time later in the same text
            // is still found.
            result.append(text, at, open + 2 - at);
            at = open + 2;
        }
    }
    result.append(text, at, std::string::npos);
    return result;
}

std::string WithoutBinFolder(const std::string& text)
{
    const std::wstring folder = Folder();
    // With -1 as the length the size includes the terminating null, which pop_back removes again.
    std::string from(static_cast<size_t>(
                         WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, &from[0], static_cast<int>(from.size()), nullptr, nullptr);
    from.pop_back();
    std::string result = text;
    // An empty string is found at every position, so the loop below would never end.
    if (from.empty()) return result;
    // The replacement is 6 characters long, and the search resumes behind it.
    for (size_t at = result.find(from); at != std::string::npos; at = result.find(from, at + 6))
        result.replace(at, from.size(), "<bin>\\");
    return result;
}

// A missing file gives a message in place of the contents, which then shows up as the expected
// text of a failed comparison.
std::string Golden(const std::string& name)
{
    std::ifstream file(std::string(ODOQUERY_GOLDEN_DIR) + "/" + name, std::ios::binary);
    if (!file) return "no golden file " + name;
    std::stringstream text;
    text << file.rdbuf();
    return WithoutCarriageReturns(text.str());
}

std::string CompareText(const std::string& name, const std::string& wanted, const std::string& actual)
{
    if (wanted == actual) return std::string();
    // The first line that differs, with its number.
    std::istringstream a(actual), e(wanted);
    std::string la, le;
    for (int n = 1;; ++n) {
        // Both sides are read on every turn, before any test, to keep them on the same line
        // number.
        const bool ga = static_cast<bool>(std::getline(a, la));
        const bool ge = static_cast<bool>(std::getline(e, le));
        // getline drops the line feed, so "a" and "a\n" reach this point without a differing line.
        if (!ga && !ge) return "the files differ in their line ends";
        if (!ga || !ge || la != le) {
            return name + ", line " + std::to_string(n) + ":\n  expected: " + (ge ? le : "(end)") +
                   "\n  actual:   " + (ga ? la : "(end)");
        }
    }
}

// With ODOQUERY_UPDATE_GOLDEN set, the actual text replaces the golden file and nothing is
// compared, so such a run passes whenever the file can be written.
std::string CompareGolden(const std::string& name, const std::string& actual)
{
    const std::string path = std::string(ODOQUERY_GOLDEN_DIR) + "/" + name;
    if (GetEnvironmentVariableA("ODOQUERY_UPDATE_GOLDEN", nullptr, 0) > 0) {
        std::ofstream file(path, std::ios::binary);
        file << actual;
        return file ? std::string() : "cannot write " + path;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return "no golden file " + path + " (run with ODOQUERY_UPDATE_GOLDEN=1 to make it)";
    return CompareText(name, Golden(name), actual);
}

}  // namespace querytest
