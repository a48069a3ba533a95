// Status codes returned by every export but IsThreadSafe.
#pragma once

#include <cstdint>

enum DbStatus : int32_t {
    DbSuccess = 0,
    DbErrOutOfMemory = 10,
    DbErrFailed = 11,
    DbErrInvalidArgument = 12,
    DbErrNotImplemented = 13,
    DbErrUnknownInfoType = 100,
    DbErrLogonFailed = 202,
    DbErrTableNotFound = 230,
    DbErrCannotAttach = 301,
    DbErrFieldIndexOutOfRange = 400,
    DbErrEndOfRowset = 500,
    DbErrConversionFailed = 600,
};
