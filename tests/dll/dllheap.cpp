#include "tests/dll/dllheap.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/dll/heapprobe.h"

namespace dllheap {
namespace {

// The driver stays loaded for the whole run, so that its heap outlives each
// test's own LoadLibrary and FreeLibrary and can be compared across a test.
DbProbeHeapFunction Probe()
{
    static const DbProbeHeapFunction probe = [] {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        while (n > 0 && path[n - 1] != L'\\') --n;
        lstrcpyW(path + n, L"ovdb_odo.dll");
        const HMODULE module = LoadLibraryW(path);
        return module ? reinterpret_cast<DbProbeHeapFunction>(
                            reinterpret_cast<void*>(GetProcAddress(module, "DbProbeHeap")))
                      : nullptr;
    }();
    if (!probe) {
        // Without the test build there is nothing to watch, and every leak check would pass unseen.
        std::fprintf(stderr, "dll_tests: the driver beside the tests is not its test build (no DbProbeHeap)\n");
        std::abort();
    }
    return probe;
}

HeapProbe Read()
{
    HeapProbe probe{};
    Probe()(&probe);
    return probe;
}

class DriverHeapListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const HeapProbe probe = Read();
        m_live = probe.liveBlocks;
        m_bad = probe.badReleases;
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const HeapProbe probe = Read();
        if (probe.liveBlocks != m_live)
            ADD_FAILURE() << "the test left " << probe.liveBlocks - m_live << " block(s) alive in the driver's heap";
        if (probe.badReleases != m_bad)
            ADD_FAILURE() << probe.badReleases - m_bad << " release(s) in the driver did not match their allocation";
    }

private:
    long m_live = 0;
    long m_bad = 0;
};

// Appended before main appends the host's own leak listener; both see the end of
// a test before the printer does.
[[maybe_unused]] const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DriverHeapListener);
    return true;
}();

}  // namespace

long LiveBlocks() { return Read().liveBlocks; }
long Users() { return Read().userCount; }
bool HasStrings() { return Read().hasStrings != 0; }

}  // namespace dllheap
