// The floor: the least any DLL between a host and a data object can cost. Its
// two read exports have the driver's shapes and do only a null check, the data
// object's calls and a status; the scan benchmark measures the driver against it.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>

struct FloorRowset;

// The exports, by their plain names, as the benchmark resolves them.
#define FLOOR_EXPORTS(X)                                                                                               \
    X(FloorAttach, (IUnknown*, FloorRowset**))                                                                         \
    X(FloorClose, (FloorRowset*))                                                                                      \
    X(DbReadRecord, (FloorRowset*, uint32_t, const VARIANT*, void*, void**))                                           \
    X(DbReadVariantColumnValue, (FloorRowset*, const int32_t*, void*, void*, VARIANT*, void**))
