// The localised-string manager.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "common/resids.h"
#include "foundation/sresmanager.h"
#include "foundation/swcharstring.h"

// The ProgID property's name (string 10 in 1033) and its label (string 10 in one
// language): every logon export looks both up, and the logon's plain form holds them.
struct ProgIdTexts {
    const wchar_t* name;
    uint32_t nameLength;
    const wchar_t* label;
    uint32_t labelLength;
};

// Texts that were made for one caller alone, when the manager keeps no more
// languages; released with the holder.
class ProgIdTextsHolder {
public:
    ProgIdTextsHolder() = default;
    ~ProgIdTextsHolder();
    ProgIdTextsHolder(const ProgIdTextsHolder&) = delete;
    ProgIdTextsHolder& operator=(const ProgIdTextsHolder&) = delete;

    void take(void* block) { m_block = block; }

private:
    void* m_block = nullptr;
};

class ResDllMgr {
public:
    ResDllMgr() = default;
    ~ResDllMgr();
    ResDllMgr(const ResDllMgr&) = delete;
    ResDllMgr& operator=(const ResDllMgr&) = delete;

    void initialize(const KTLib500::SWCharString& baseName, HMODULE module);
    // The string with that id in the RFC 1766 language (empty means 1033), as the
    // collection answers it; empty when there is none.
    KTLib500::SWCharString GetString(uint32_t id, KTLib500::SWCharView language) const;

    // The ProgID texts for a language name as the host passed it (empty means
    // 1033); null when memory ran out for them. A lookup costs two strings and
    // eight resource calls, so the texts of the first kCachedLanguages names asked
    // for are kept, compared by their exact text, for the manager's life; those of
    // any later name are made into `scratch` for its caller. Any thread may ask
    // while the manager lives: a language's texts are made aside and published
    // whole, and never change until the manager goes.
    const ProgIdTexts* progIdTexts(KTLib500::SWCharView language, ProgIdTextsHolder& scratch) const;

    static constexpr uint32_t kCachedLanguages = 16;

private:
    struct CachedLanguage;

    KTLib500::CSmartRefCountPtr<KTLib500::SResCollection> collection;
    mutable std::atomic<CachedLanguage*> languages{nullptr};  // newest first
};

// The string with that id in the language named by `language` (an RFC 1766 name;
// empty means 1033). Empty when there is none, or when no manager exists: the
// manager lives while the driver is in use.
KTLib500::SWCharString GetString(uint32_t id, KTLib500::SWCharView language);

// ResDllMgr::progIdTexts of the driver's manager; empty texts when there is none.
const ProgIdTexts* GetProgIdTexts(KTLib500::SWCharView language, ProgIdTextsHolder& scratch);
