// The path of a walk through a tree of records that the host built. The host's
// trees are walked without recursion, so that no depth can exhaust a thread's
// stack (a host's worker threads may have small ones), and no deeper than
// kMaxTreeDepth levels: far beyond any real dialog, and what a tree that comes
// back on itself becomes after a thousand steps, so that such a tree is refused
// before it costs more than that.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "foundation/newarray.h"

inline constexpr uint32_t kMaxTreeDepth = 1000;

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
