// Start and stop, the description of the driver, and the release of strings and
// error records handed to the host.
#include <new>

#include "driver/dbapi.h"
#include "driver/guard.h"
#include "driver/module.h"
#include "driver/resdllmgr.h"
#include "common/dbdllcommon.h"

using KTLib500::SWCharString;

DBAPI DbInitialize(void*, void*, void*)
{
    return Guarded([&]() -> int32_t {
        DriverModule& module = TheDriverModule();
        const ScopedLock lock(module.driverLock);
        if (++module.userCount == 1) {
            if (!module.resDllMgr) module.resDllMgr = new (std::nothrow) ResDllMgr;
            if (module.resDllMgr) {
                module.resDllMgr->initialize(L"ovdb_odo", module.moduleHandle);
            } else {
                // A call that could not make the manager is no user: the next one tries again.
                --module.userCount;
                return DbErrFailed;
            }
        }
        return DbSuccess;
    });
}

DBAPI DbTerminate(void*, void*)
{
    return Guarded([&]() -> int32_t {
        DriverModule& module = TheDriverModule();
        const ScopedLock lock(module.driverLock);
        // A DbTerminate without its DbInitialize leaves the count at 0.
        if (module.userCount > 0 && --module.userCount == 0 && module.resDllMgr) {
            delete module.resDllMgr;
            module.resDllMgr = nullptr;
        }
        return DbSuccess;
    });
}

DBAPI DbGetInfo(void*, uint32_t item, int32_t* value, void*)
{
    return Guarded([&]() -> int32_t {
        if (!value) return DbErrInvalidArgument;
        if (item >= 1 && item <= 20) {
            *value = 0;
        } else if (item == 21) {
            *value = 0x08000000;
        } else if (item == 24) {
            *value = 1;
        } else if (item == 26) {
            *value = 0;
        } else {
            return DbErrUnknownInfoType;
        }
        return DbSuccess;
    });
}

DBAPI DbFetchDatabaseType(const wchar_t* language, wchar_t** typeName, void*)
{
    return Guarded([&]() -> int32_t {
        if (!typeName) return DbErrInvalidArgument;
        const SWCharString name(language);
        if (name.failed()) return DbErrFailed;
        const SWCharString text = GetString(IDS_DATABASE_TYPE, name);
        if (text.isEmpty()) return DbErrFailed;
        // A name that cannot be copied is not available: the host is not handed a
        // null name with a success.
        *typeName = DuplicateString(text);
        return *typeName ? DbSuccess : DbErrFailed;
    });
}

DBAPI IsThreadSafe()
{
    return Guarded([&]() -> int32_t {
        return 1;
    });
}

DBAPI DbFreeString(wchar_t* text)
{
    return Guarded([&]() -> int32_t {
        delete[] text;
        return DbSuccess;
    });
}

DBAPI DbFreeErrorInfo(ErrorInfo* errorInfo)
{
    return Guarded([&]() -> int32_t {
        ReleaseErrorChain(errorInfo);
        return DbSuccess;
    });
}
