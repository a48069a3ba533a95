// The last defence of every export. Nothing thrown below an export may reach
// the host, whose process would end: whatever escapes becomes a status, 10 when
// memory ran out and 11 for anything else. Inside, code may still throw where
// that is its way of failing; this makes "no exception leaves the DLL" hold by
// construction, not because every callee happens not to throw.
#pragma once

#include <cstdint>
#include <new>

#include "common/status.h"

// DBAPI DbSomething(...) { return Guarded([&]() -> int32_t { ... }); }
template <typename Body>
int32_t Guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {  // std::bad_array_new_length too
        return DbErrOutOfMemory;
    } catch (...) {
        return DbErrFailed;
    }
}
