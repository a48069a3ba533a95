// The one export that only the test build of the driver has. The driver links
// its own runtime and allocator, so a host cannot see its heap; in this build
// the tests' counting allocator stands in for the driver's, and this export
// lets the DLL tests read it. It also shows the driver's count of users, which
// no export tells a host.
#include <cstdint>

#include "driver/module.h"
#include "tests/dll/heapprobe.h"
#include "tests/support/allocations.h"

extern "C" int32_t __stdcall DbProbeHeap(HeapProbe* probe)
{
    if (probe) {
        probe->liveBlocks = testsupport::LiveAllocations();
        probe->badReleases = testsupport::MismatchedReleases();
        DriverModule& module = TheDriverModule();
        const ScopedLock lock(module.driverLock);
        probe->userCount = module.userCount;
        probe->hasStrings = module.resDllMgr ? 1 : 0;
    }
    return 0;
}
