// Programs run as a user runs them, each in a process of its own: regsvr32 on a
// server, and a local server's own switches.
#pragma once

#include <windows.h>

#include <string>

namespace kittest {

// The folder of the test executable, with its final backslash: the build's bin.
std::wstring BinFolder();
std::wstring Quoted(const std::wstring& path);

struct Ran {
    DWORD code = 0xFFFFFFFF;  // the exit code; 0xFFFFFFFF when it did not start
    std::string out;          // its output and error output, without CRs
    std::string err;
};

// Runs the command line and reads back what the program wrote once it has
// ended, not to the end of its output: a service that the program might start
// would hold the output open. ODOKIT_FAIL_STEP=failAtStep is in its environment
// when that is not 0.
Ran Run(const std::wstring& commandLine, unsigned failAtStep = 0);

// regsvr32 /s with the arguments; its exit code, and in `errors` what the server
// wrote to its error output.
DWORD Regsvr32(const std::wstring& arguments, unsigned failAtStep = 0, std::string* errors = nullptr);

}  // namespace kittest
