// Status codes returned by every export but IsThreadSafe, each with its name once.
#pragma once

#include <cstdint>

// An X-macro: whoever expands it supplies X, so a status added here reaches each expansion.
#define DB_STATUSES(X)                \
    X(DbSuccess, 0)                   \
    X(DbErrOutOfMemory, 10)           \
    X(DbErrFailed, 11)                \
    X(DbErrInvalidArgument, 12)       \
    X(DbErrNotImplemented, 13)        \
    X(DbErrUnknownInfoType, 100)      \
    X(DbErrLogonFailed, 202)          \
    X(DbErrTableNotFound, 230)        \
    X(DbErrCannotAttach, 301)         \
    X(DbErrFieldIndexOutOfRange, 400) \
    X(DbErrEndOfRowset, 500)          \
    X(DbErrConversionFailed, 600)

// Turns X(DbSuccess, 0) into "DbSuccess = 0,"; C++ accepts the comma left after the last one.
#define DB_ENUMERATOR(name, code) name = code,
// Unscoped, so functions returning int32_t, such as CheckHostArray, can return these without a
// cast.
enum DbStatus : int32_t { DB_STATUSES(DB_ENUMERATOR) };
#undef DB_ENUMERATOR
