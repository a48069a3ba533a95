// How the host's trees are walked: the path of a walk through a tree of records
// that the host built, and what a walk answers for an array of the host's before
// it reads it.
//
// The host's trees are walked without recursion, so that no depth can exhaust a thread's
// stack (a host's worker threads may have small ones), and no deeper than
// kMaxTreeDepth levels: far beyond any real dialog, and what a tree that comes
// back on itself becomes after a thousand steps, so that such a tree is refused
// before it costs more than that.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "foundation/newarray.h"

inline constexpr uint32_t kMaxTreeDepth = 1000;

// True when no array of `count` entries of T can exist in the process: no object
// is PTRDIFF_MAX bytes or more, since the difference of two of its addresses could
// not be represented. For 4-byte pointers that is a count of 0x20000000 or more.
// Such a count is malformed on its face, whatever its array holds.
template <typename T>
constexpr bool NoArrayCanHold(size_t count)
{
    return count > static_cast<size_t>(PTRDIFF_MAX) / sizeof(T);
}

// Whether a walk copies the host's array (into one of its own, of the same count)
// or only reads it.
enum class HostWalk { reads, copies };

// What a walk answers for the host's array of `count` entries at `entries`, asked
// before it reads an entry, so that no walk reads past the array: DbSuccess when
// the entries may be read. A count above 0 without an array is malformed (12). So
// is a count that no array can hold: a walk that only reads answers 12 for it. A
// copy answers 10 for it, as for every count whose array no allocation can hold
// (NewArray's refusal), without an allocation; its array can then fail only for
// lack of memory.
template <typename T>
int32_t CheckHostArray(const T* entries, size_t count, HostWalk walk)
{
    if (count == 0) return DbSuccess;
    if (!entries) return DbErrInvalidArgument;
    if (NoArrayCanHold<T>(count)) return walk == HostWalk::copies ? DbErrOutOfMemory : DbErrInvalidArgument;
    if (walk == HostWalk::copies && ArrayTooLarge<T>(count)) return DbErrOutOfMemory;
    return DbSuccess;
}

// The frames from the root down to the node being walked. `Frame` is a plain
// record; the first levels live in the path itself, deeper ones on the heap.
template <typename Frame>
class TreePath {
public:
    TreePath() = default;
    ~TreePath()
    {
        if (m_frames != m_inline) delete[] m_frames;
    }
    TreePath(const TreePath&) = delete;
    TreePath& operator=(const TreePath&) = delete;

    bool empty() const { return m_count == 0; }
    // Valid until the next push.
    Frame& top() { return m_frames[m_count - 1]; }
    void pop() { --m_count; }

    // DbErrInvalidArgument when the path would grow beyond kMaxTreeDepth levels,
    // DbErrOutOfMemory when it cannot grow; the path is then unchanged.
    int32_t push(const Frame& frame)
    {
        if (m_count == kMaxTreeDepth) return DbErrInvalidArgument;
        if (m_count == m_capacity) {
            const uint32_t capacity = m_capacity * 2 < kMaxTreeDepth ? m_capacity * 2 : kMaxTreeDepth;
            Frame* frames = NewArray<Frame>(capacity);
            if (!frames) return DbErrOutOfMemory;
            for (uint32_t i = 0; i < m_count; ++i) frames[i] = m_frames[i];
            if (m_frames != m_inline) delete[] m_frames;
            m_frames = frames;
            m_capacity = capacity;
        }
        m_frames[m_count++] = frame;
        return DbSuccess;
    }

private:
    static constexpr uint32_t kInline = 16;

    Frame m_inline[kInline];
    Frame* m_frames = m_inline;
    uint32_t m_count = 0;
    uint32_t m_capacity = kInline;
};
