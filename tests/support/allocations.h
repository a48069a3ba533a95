// The allocation seam of the tests: every form of the global operator new and
// delete is replaced, so that tests can count what is alive and make the Nth
// allocation from now fail.
#pragma once

#include <cstddef>

namespace testsupport {

// Blocks allocated through operator new and not yet released.
long LiveAllocations();
// Releases that did not match their allocation (delete of a new[] block, or the
// reverse) or that released a block twice; each is a fault of the code under test.
long MismatchedReleases();

// The nth allocation from now (1 = the next one) fails: the nothrow forms return
// null, the throwing forms throw std::bad_alloc. Every later allocation succeeds.
void FailAllocation(unsigned n);
void DisarmAllocationFailure();
// True once the armed failure has happened.
bool AllocationFailureFired();

// Runs `operation` with the 1st, 2nd, ... allocation failing in turn, until a run
// completes without reaching the failure; `check` runs after each run with the
// number of the failing allocation (0 for the final, complete run).
template <typename Operation, typename Check>
unsigned ForEachAllocationFailure(Operation operation, Check check)
{
    for (unsigned n = 1;; ++n) {
        FailAllocation(n);
        operation();
        const bool fired = AllocationFailureFired();
        DisarmAllocationFailure();
        check(fired ? n : 0u);
        if (!fired) return n - 1;  // the number of allocations the operation makes
    }
}

}  // namespace testsupport
