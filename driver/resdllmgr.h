// The localised-string manager.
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
    // The string with that id in the RFC 1766 language (empty means 1033), as the
    // collection answers it; empty when there is none.
    KTLib500::SWCharString GetString(uint32_t id, const KTLib500::SWCharString& language) const;

private:
    KTLib500::CSmartRefCountPtr<KTLib500::SResCollection> collection;
};

// The string with that id in the language named by `language` (an RFC 1766 name;
// empty means 1033). Empty when there is none, or when no manager exists: the
// manager lives while the driver is in use.
KTLib500::SWCharString GetString(uint32_t id, const KTLib500::SWCharString& language);
