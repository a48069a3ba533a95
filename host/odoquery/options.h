// The command line of odoquery.
#pragma once

#include <string>
#include <vector>

namespace odoquery {

enum class Format { Table, Csv, Json };

// `odoquery trace on|off|status`, the driver's trace for the current user.
enum class TraceCommand { None, On, Off, Status };

struct Options {
    std::wstring progID;
    Format format = Format::Table;
    bool fields = false;
    bool attach = false;
    bool check = false;
    bool trace = false;
    bool mta = false;      // the host thread in the multithreaded apartment
    bool help = false;     // --help, -h or /?
    bool version = false;  // --version
    // -1: every row.
    long long limit = -1;
    std::wstring language;
    std::wstring driver;  // empty: the ovdb_odo.dll beside odoquery.exe
    TraceCommand traceCommand = TraceCommand::None;
    std::wstring traceFile;  // of `trace on`; empty: %TEMP%\ovdb_odo_trace.log
    bool traceValues = false;
};

// Parses the arguments after the program name. False with `problem` set when
// the line is wrong; --help and --version need no ProgID, nor does the trace
// command.
bool ParseOptions(const std::vector<std::wstring>& arguments, Options& options, std::wstring& problem);

// The text of --help: usage, options, formats and exit statuses.
const wchar_t* HelpText();

}  // namespace odoquery
