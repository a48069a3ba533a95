// The driver interface: the exports and the records shared with the host.
// Every export is stdcall with a fixed count of 32-bit arguments, unused ones
// included; a VARIANT passed by value takes four of them.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>

#include "common/errorinfo.h"
#include "common/status.h"

#define DBAPI extern "C" int32_t __stdcall

// Driver lifecycle and description.
DBAPI DbInitialize(void*, void*, void*);
DBAPI DbTerminate(void*, void*);
DBAPI DbGetInfo(void*, uint32_t item, int32_t* value, void*);
DBAPI DbFetchDatabaseType(const wchar_t* language, wchar_t** typeName, void*);
DBAPI IsThreadSafe();
DBAPI DbFreeString(wchar_t* text);
DBAPI DbFreeErrorInfo(ErrorInfo* errorInfo);
