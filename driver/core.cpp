// Start and stop, the description of the driver, and the release of strings and
// error records handed to the host.
#include <new>

#include "driver/dbapi.h"
#include "driver/module.h"
#include "driver/resdllmgr.h"
#include "driver/trace.h"
#include "tracetext/valuetext.h"
#include "common/dbdllcommon.h"

using KTLib500::SWCharString;

DBAPI DbInitialize(void*, void*, void*)
{
    DriverModule& module = TheDriverModule();
    const ScopedLock lock(module.driverLock);
    // The first user reads the trace's switch; a change meanwhile waits for the
    // next first user.
    if (module.userCount == 0) OpenTrace();
    const int32_t status = Exported(L"DbInitialize", nullptr, NoArguments(), [&](const auto&) -> int32_t {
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
    }, NoOutputs());
    if (module.userCount == 0) CloseTrace();
    return status;
}

DBAPI DbTerminate(void*, void*)
{
    DriverModule& module = TheDriverModule();
    const ScopedLock lock(module.driverLock);
    const int32_t status = Exported(L"DbTerminate", nullptr, NoArguments(), [&](const auto&) -> int32_t {
        // A DbTerminate without its DbInitialize leaves the count at 0.
        if (module.userCount > 0 && --module.userCount == 0 && module.resDllMgr) {
            delete module.resDllMgr;
            module.resDllMgr = nullptr;
        }
        return DbSuccess;
    }, NoOutputs());
    // The last user's DbTerminate is the trace's last line.
    if (module.userCount == 0) CloseTrace();
    return status;
}

DBAPI DbGetInfo(void*, uint32_t item, int32_t* value, void*)
{
    return Exported(
        L"DbGetInfo", nullptr,
        [&](TextBuffer& text, bool) {
            text.add(L"item ");
            text.addUnsigned(item);
        },
        [&](const auto&) -> int32_t {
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
        },
        [&](TextBuffer& text, int32_t status, bool) {
            if (status != DbSuccess) return;
            text.add(L", ");
            text.addDecimal(*value);
        });
}

DBAPI DbFetchDatabaseType(const wchar_t* language, wchar_t** typeName, void*)
{
    return Exported(
        L"DbFetchDatabaseType", nullptr, [&](TextBuffer& text, bool) { AddLanguage(text, language); },
        [&](const auto&) -> int32_t {
            if (!typeName) return DbErrInvalidArgument;
            const SWCharString text = GetString(IDS_DATABASE_TYPE, language);
            if (text.isEmpty()) return DbErrFailed;
            // A name that cannot be copied is not available: the host is not handed a
            // null name with a success.
            *typeName = DuplicateString(text);
            return *typeName ? DbSuccess : DbErrFailed;
        },
        [&](TextBuffer& text, int32_t status, bool) {
            if (status != DbSuccess) return;
            text.add(L", ");
            AddQuoted(text, *typeName);
        });
}

DBAPI IsThreadSafe()
{
    return Exported<Answer::Number>(L"IsThreadSafe", nullptr, NoArguments(), [&](const auto&) -> int32_t {
        return 1;
    }, NoOutputs());
}

DBAPI DbFreeString(wchar_t* text)
{
    return Exported(L"DbFreeString", nullptr, [&](TextBuffer& line, bool) { AddHandle(line, L"text", text); },
                    [&](const auto&) -> int32_t {
                        delete[] text;
                        return DbSuccess;
                    },
                    NoOutputs());
}

DBAPI DbFreeErrorInfo(ErrorInfo* errorInfo)
{
    return Exported(L"DbFreeErrorInfo", nullptr,
                    [&](TextBuffer& text, bool) { AddHandle(text, L"record", errorInfo); },
                    [&](const auto&) -> int32_t {
                        ReleaseErrorChain(errorInfo);
                        return DbSuccess;
                    },
                    NoOutputs());
}
