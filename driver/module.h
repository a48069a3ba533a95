// The driver's module state: one per process, with static lifetime.
#pragma once

#include <windows.h>

#include <cstdint>

class ResDllMgr;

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
