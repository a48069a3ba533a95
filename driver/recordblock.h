// One allocation for a record the driver hands to the host and every part below
// it. The host reads such records in place and gives them back to the release
// export of their kind, never freeing a part itself; so a list or a record can
// be a single block, made and freed with one call each, where a record of parts
// made one by one costs an allocation and a release for every part (under Wine
// about 135 ns a pair, more than the rest of the work of a field list).
//
// A block is laid out in two passes over the same sequence of parts: plan() and
// planText() add each part's size, make() allocates the whole once, and place()
// and placeText() then hand out the parts in the order they were planned. Parts
// are constructed in place and never destroyed one by one: the block's kind of
// record owns nothing outside the block, and FreeRecordBlock releases it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/newarray.h"

class RecordBlock {
public:
    RecordBlock() = default;
    // A block that was never handed out goes with its builder.
    ~RecordBlock() { delete[] m_block; }
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;

    template <typename T>
    void plan(size_t count = 1)
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                      "parts aligned as the allocator aligns a block");
        reserve(alignof(T), sizeof(T), count);
    }
    // A text of `length` characters and its terminator.
    void planText(size_t length)
    {
        reserve(alignof(wchar_t), sizeof(wchar_t), length < SIZE_MAX ? length + 1 : SIZE_MAX);
    }

    // The one allocation; false when memory ran out or the plan is larger than
    // any block the driver makes (NewArray's bound).
    bool make()
    {
        if (m_tooLarge || ArrayTooLarge<unsigned char>(m_size)) return false;
        m_block = new (std::nothrow) unsigned char[m_size ? m_size : 1];
        m_used = 0;
        return m_block != nullptr;
    }

    // The next planned part, constructed from `arguments`.
    template <typename T, typename... Arguments>
    T* place(Arguments&&... arguments)
    {
        return new (take(alignof(T), sizeof(T), 1)) T(std::forward<Arguments>(arguments)...);
    }
    // The next planned part, `count` value-initialised entries.
    template <typename T>
    T* placeArray(size_t count)
    {
        static_assert(std::is_trivially_destructible<T>::value, "entries that need no release");
        T* const entries = static_cast<T*>(take(alignof(T), sizeof(T), count));
        for (size_t i = 0; i < count; ++i) new (entries + i) T();
        return entries;
    }
    // The next planned part, `count` entries copied from `source` as they are.
    template <typename T>
    T* placeCopy(const T* source, size_t count)
    {
        static_assert(std::is_trivially_copyable<T>::value, "entries copied as bytes");
        T* const copy = static_cast<T*>(take(alignof(T), sizeof(T), count));
        if (count) memcpy(copy, source, count * sizeof(T));
        return copy;
    }
    // The next planned text: a copy of the `length` characters of `text`, terminated.
    wchar_t* placeText(const wchar_t* text, size_t length)
    {
        wchar_t* copy = static_cast<wchar_t*>(take(alignof(wchar_t), sizeof(wchar_t), length + 1));
        wmemcpy(copy, text, length);
        copy[length] = L'\0';
        return copy;
    }

    // The block, for the host; the builder lets go of it.
    void* handOut()
    {
        void* block = m_block;
        m_block = nullptr;
        return block;
    }

private:
    static size_t aligned(size_t offset, size_t alignment) { return (offset + alignment - 1) & ~(alignment - 1); }

    void reserve(size_t alignment, size_t size, size_t count)
    {
        const size_t start = aligned(m_size, alignment);
        if (start < m_size || count > (SIZE_MAX - start) / size) {
            m_tooLarge = true;
            return;
        }
        m_size = start + size * count;
    }

    void* take(size_t alignment, size_t size, size_t count)
    {
        const size_t start = aligned(m_used, alignment);
        m_used = start + size * count;
        return m_block + start;
    }

    unsigned char* m_block = nullptr;
    size_t m_size = 0;
    size_t m_used = 0;
    bool m_tooLarge = false;
};

// Releases a block that RecordBlock::handOut gave; null is allowed.
inline void FreeRecordBlock(void* block)
{
    delete[] static_cast<unsigned char*>(block);
}
