// Arrays sized from a count. GCC's `new (std::nothrow) T[n]` still throws
// std::bad_array_new_length when n * sizeof(T) overflows, so every array whose
// count comes from data is made here: null when the size does not fit, as when
// memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Released with delete[]. The entries are value-initialised (null pointers, zeros).
template <typename T>
T* NewArray(size_t count)
{
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return new (std::nothrow) T[count]();
}

// `count` + `extra` entries, null when even the count does not fit.
template <typename T>
T* NewArray(size_t count, size_t extra)
{
    if (count > SIZE_MAX - extra) return nullptr;
    return NewArray<T>(count + extra);
}
