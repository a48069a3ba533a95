// The localised-string manager and the driver's module state.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/resids.h"
#include "foundation/sresmanager.h"
#include "foundation/swcharstring.h"

class ResDllMgr {
public:
    ResDllMgr() = default;
    ~ResDllMgr();
    ResDllMgr(const ResDllMgr&) = delete;
    ResDllMgr& operator=(const ResDllMgr&) = delete;

    void initialize(const KTLib500::SWCharString& baseName, HMODULE module);
    void terminate();
    // The string with that id in the RFC 1766 language (empty means 1033), as the
    // collection answers it; empty when there is none.
    KTLib500::SWCharString GetString(uint32_t id, const KTLib500::SWCharString& language) const;

private:
    KTLib500::CSmartRefCountPtr<KTLib500::SResCollection> collection;
    bool initialized = false;
};

// A critical section for the life of the library: created by a static
// initialiser before any export can run, deleted at static destruction.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&m_section); }
    ~CriticalSection() { DeleteCriticalSection(&m_section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter() { EnterCriticalSection(&m_section); }
    void leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Holds a critical section for its scope, also when the scope is left by an
// exception that the export's guard then answers: the lock never stays taken.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& lock) : m_lock(lock) { m_lock.enter(); }
    ~ScopedLock() { m_lock.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_lock;
};

struct DriverModule {
    HMODULE moduleHandle = nullptr;  // null in a host that links the code itself: the process image
    CriticalSection driverLock;
    int32_t userCount = 0;
    ResDllMgr* resDllMgr = nullptr;
};

DriverModule& TheDriverModule();

// The string with that id in the language named by `language` (an RFC 1766 name;
// empty means 1033). Empty when there is none, or when no manager exists: the
// manager lives while the driver is in use.
KTLib500::SWCharString GetString(uint32_t id, const KTLib500::SWCharString& language);
