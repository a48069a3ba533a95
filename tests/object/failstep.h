// The switch that makes a test server's kth registration step fail: a test puts
// ODOKIT_FAIL_STEP=k in the environment of the program it runs, and the server
// reads it.
#pragma once

#include <windows.h>

#include <cwchar>

namespace kittest {

inline constexpr wchar_t kFailStepVariable[] = L"ODOKIT_FAIL_STEP";

// The step to fail; 0 for none.
inline unsigned FailingStep()
{
    wchar_t text[16] = L"";
    if (!GetEnvironmentVariableW(kFailStepVariable, text, 16)) return 0;
    return static_cast<unsigned>(std::wcstoul(text, nullptr, 10));
}

}  // namespace kittest
