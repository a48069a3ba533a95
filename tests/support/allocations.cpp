/*
 * Replaces the global operator new and delete so that each allocation made through them passes a
 * failure countdown and is counted while alive. Ordinary blocks get a hidden header in front,
 * which the matching delete steps back to and checks; over-aligned blocks go through the aligned
 * heap calls without one. Both paths share one live count and one countdown, held in atomics
 * because allocations may come from several threads. Arm the countdown just before the code under
 * test, since any allocation in the process uses it up.
 */
#include "tests/support/allocations.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace testsupport {
namespace {

std::atomic<long> g_live{0};
std::atomic<long> g_mismatched{0};
std::atomic<unsigned> g_countdown{0};  // 0: disarmed
std::atomic<bool> g_fired{false};

// Each block carries a header that tells how it was allocated, so that a release
// of the wrong form, or a second release, is caught.
constexpr uint32_t kScalar = 0x5ca1a500;
constexpr uint32_t kArray = 0xa22a7500;
constexpr uint32_t kFreed = 0xdeadf7ee;

// The fields take 8 bytes, but the alignment pads the header to 16, so the caller's block keeps
// the 16-byte alignment of the malloc result where malloc gives one.
struct alignas(16) Header {
    uint32_t tag;
    uint32_t size;
};

// Counts one allocation down and tells whether it is the one to fail. Armed with 3, successive
// calls move the countdown 3 to 2, 2 to 1 and 1 to 0; the third returns true, and 0 leaves it
// disarmed.
bool ShouldFail()
{
    unsigned current = g_countdown.load();
    while (current != 0) {
        // A failed exchange reloads current, so the loop retries with the fresh count and no two
        // threads consume the same step.
        if (g_countdown.compare_exchange_weak(current, current - 1)) {
            if (current == 1) {
                g_fired = true;
                return true;
            }
            return false;
        }
    }
    return false;
}

void* Allocate(std::size_t size, uint32_t tag)
{
    if (ShouldFail()) return nullptr;
    // A request for 0 bytes still gets one byte behind the header, so the pointer returned is
    // distinct and not null.
    void* raw = std::malloc(sizeof(Header) + (size ? size : 1));
    if (!raw) return nullptr;
    Header* header = static_cast<Header*>(raw);
    header->tag = tag;
    header->size = static_cast<uint32_t>(size);
    ++g_live;
    return header + 1;
}

void Release(void* p, uint32_t tag)
{
    if (!p) return;
    Header* header = static_cast<Header*>(p) - 1;
    if (header->tag != tag) {
        // A block released in the wrong form is counted but still freed below, so the live count
        // stays right.
        ++g_mismatched;
        if (header->tag == kFreed) return;  // a second release: leave the block alone
    }
    header->tag = kFreed;
    // A text or record still read after its release reads this, not what it held.
    std::memset(header + 1, 0xDD, header->size);
    --g_live;
    std::free(header);
}

void* AllocateOrThrow(std::size_t size, uint32_t tag)
{
    void* p = Allocate(size, tag);
    if (!p) throw std::bad_alloc();
    return p;
}

void* AllocateAligned(std::size_t size, std::size_t alignment)
{
    // Aligned requests use up the same countdown, so an armed failure can land on either kind.
    if (ShouldFail()) return nullptr;
    void* p = _aligned_malloc(size ? size : 1, alignment);
    if (p) ++g_live;
    return p;
}

void ReleaseAligned(void* p)
{
    if (!p) return;
    --g_live;
    _aligned_free(p);
}

}  // namespace

long LiveAllocations() { return g_live.load(); }
long MismatchedReleases() { return g_mismatched.load(); }

void FailAllocation(unsigned n)
{
    // Cleared before arming, so that a failure on another thread right after arming is not erased.
    g_fired = false;
    g_countdown = n;
}

// Leaves the fired flag as it is, so the outcome can still be read after disarming.
void DisarmAllocationFailure() { g_countdown = 0; }
bool AllocationFailureFired() { return g_fired.load(); }

}  // namespace testsupport

using testsupport::kArray;
using testsupport::kScalar;

void* operator new(std::size_t size) { return testsupport::AllocateOrThrow(size, kScalar); }
void* operator new[](std::size_t size) { return testsupport::AllocateOrThrow(size, kArray); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return testsupport::Allocate(size, kScalar); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return testsupport::Allocate(size, kArray); }

void operator delete(void* p) noexcept { testsupport::Release(p, kScalar); }
void operator delete[](void* p) noexcept { testsupport::Release(p, kArray); }
void operator delete(void* p, const std::nothrow_t&) noexcept { testsupport::Release(p, kScalar); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { testsupport::Release(p, kArray); }
// The size passed in is ignored; the header's own size decides how much is overwritten.
void operator delete(void* p, std::size_t) noexcept { testsupport::Release(p, kScalar); }
void operator delete[](void* p, std::size_t) noexcept { testsupport::Release(p, kArray); }

void* operator new(std::size_t size, std::align_val_t al)
{
    void* p = testsupport::AllocateAligned(size, static_cast<std::size_t>(al));
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t al)
{
    void* p = testsupport::AllocateAligned(size, static_cast<std::size_t>(al));
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return testsupport::AllocateAligned(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return testsupport::AllocateAligned(size, static_cast<std::size_t>(al));
}
// Aligned blocks must come back through these forms, because _aligned_malloc memory can't be
// passed to free and has no header to read.
void operator delete(void* p, std::align_val_t) noexcept { testsupport::ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { testsupport::ReleaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { testsupport::ReleaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { testsupport::ReleaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { testsupport::ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { testsupport::ReleaseAligned(p); }
