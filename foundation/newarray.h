// Arrays sized from a count. GCC's `new (std::nothrow) T[n]` still throws
// std::bad_array_new_length when n * sizeof(T) overflows or comes near half the
// address space (for 2-byte entries from 0x7FFFFFFE bytes on), so every array
// whose count comes from data is made here, and a size beyond a quarter of the
// address space, which no array of the driver comes near, is refused: null, as
// when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// True when NewArray<T> refuses `count` entries without asking for memory.
template <typename T>
constexpr bool ArrayTooLarge(size_t count)
{
    return count > static_cast<size_t>(PTRDIFF_MAX / 2) / sizeof(T);
}

// Released with delete[]. The entries are value-initialised (null pointers, zeros).
template <typename T>
T* NewArray(size_t count)
{
    static_assert(std::is_trivially_destructible<T>::value, "arrays of plain entries, without a count cookie");
    if (ArrayTooLarge<T>(count)) return nullptr;
    return new (std::nothrow) T[count]();
}

// `count` + `extra` entries, null when even the count does not fit.
template <typename T>
T* NewArray(size_t count, size_t extra)
{
    if (count > SIZE_MAX - extra) return nullptr;
    return NewArray<T>(count + extra);
}
