// The driver's own heap, as the DLL tests see it through the test build's
// DbProbeHeap. Every test of dll_tests is watched: one that leaves a block alive
// in the driver's heap, or releases one with the wrong form, fails.
#pragma once

namespace dllheap {

// Blocks alive in the driver's heap, and releases that did not match.
long LiveBlocks();
long BadReleases();
// The driver's use: its count of users, and whether its localised-string manager exists.
long Users();
bool HasStrings();

// The nth allocation of the driver from now (1 = the next one) fails; every later one succeeds.
void FailAllocation(unsigned n);
void Disarm();
bool FailureFired();

// Runs `operation` with the driver's 1st, 2nd, ... allocation failing in turn,
// until a run completes without reaching the failure; `check` runs after each
// run with the number of the failing allocation (0 for the final, complete run).
// Returns the number of allocations a complete run makes.
template <typename Operation, typename Check>
unsigned ForEachAllocationFailure(Operation operation, Check check)
{
    for (unsigned n = 1;; ++n) {
        FailAllocation(n);
        operation();
        const bool fired = FailureFired();
        Disarm();
        check(fired ? n : 0u);
        if (!fired) return n - 1;
    }
}

}  // namespace dllheap
