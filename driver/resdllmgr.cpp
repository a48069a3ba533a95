#include "driver/resdllmgr.h"

#include <cwchar>

#include "driver/module.h"
#include "driver/recordblock.h"

#include "common/dbdllcommon.h"
#include "foundation/slocale.h"

using KTLib500::SLocale;
using KTLib500::SResManager;
using KTLib500::SWCharString;
using KTLib500::SWCharView;

// One language's texts in a block of their own: the entry, the language name
// and the two texts.
struct ResDllMgr::CachedLanguage {
    CachedLanguage* next;
    const wchar_t* language;
    uint32_t languageLength;
    ProgIdTexts texts;
};

ProgIdTextsHolder::~ProgIdTextsHolder()
{
    FreeRecordBlock(m_block);
}

ResDllMgr::~ResDllMgr()
{
    CachedLanguage* entry = languages.exchange(nullptr);
    while (entry) {
        CachedLanguage* const next = entry->next;
        FreeRecordBlock(entry);
        entry = next;
    }
    collection.reset();
}

void ResDllMgr::initialize(const SWCharString& baseName, HMODULE module)
{
    SWCharString directory;
    GetModuleDirectory(module, directory);  // on failure the directory stays empty
    collection = SResManager::GetCollection(baseName, directory, module);
    // The default language's texts are made with the manager, so that a use of the
    // driver in it keeps no more memory after its first logon than before. One
    // that cannot be made now is made when it is first asked for.
    ProgIdTextsHolder unused;
    progIdTexts(SWCharView(), unused);
}

SWCharString ResDllMgr::GetString(uint32_t id, SWCharView language) const
{
    const KTLib500::LocaleId locale = language.isEmpty() ? 1033 : SLocale::Rfc1766ToLcid(language);
    if (collection.isEmpty()) return SWCharString();
    return collection->getString(id, locale);
}

const ProgIdTexts* ResDllMgr::progIdTexts(SWCharView language, ProgIdTextsHolder& scratch) const
{
    const uint32_t length = language.getNChars();
    uint32_t kept = 0;
    for (const CachedLanguage* entry = languages.load(std::memory_order_acquire); entry; entry = entry->next, ++kept) {
        if (entry->languageLength == length && wmemcmp(entry->language, language.c_str(), length) == 0)
            return &entry->texts;
    }

    const SWCharString name = GetString(IDS_PROGID_PROPERTY, SWCharView());
    const SWCharString label = GetString(IDS_PROGID_PROPERTY, language);
    if (name.failed() || label.failed()) return nullptr;
    RecordBlock block;
    block.plan<CachedLanguage>();
    block.planText(length);
    block.planText(name.getNChars());
    block.planText(label.getNChars());
    if (!block.make()) return nullptr;
    CachedLanguage* const entry = block.place<CachedLanguage>();
    entry->language = block.placeText(language, length);
    entry->languageLength = length;
    entry->texts = {block.placeText(name, name.getNChars()), name.getNChars(),
                    block.placeText(label, label.getNChars()), label.getNChars()};
    if (kept >= kCachedLanguages) {
        // Threads that add at once may keep a few more; the list stays bounded.
        scratch.take(block.handOut());
        return &entry->texts;
    }
    // Published whole: a reader that sees the entry sees its texts. Two threads
    // that make the same language both add it; lookups take the newer.
    entry->next = languages.load(std::memory_order_relaxed);
    while (!languages.compare_exchange_weak(entry->next, entry, std::memory_order_release, std::memory_order_relaxed)) {
    }
    block.handOut();
    return &entry->texts;
}

SWCharString GetString(uint32_t id, SWCharView language)
{
    // No lock: the manager lives from the first DbInitialize to the last DbTerminate,
    // which the host does not let overlap other calls.
    const ResDllMgr* manager = TheDriverModule().resDllMgr;
    return manager ? manager->GetString(id, language) : SWCharString();
}

const ProgIdTexts* GetProgIdTexts(SWCharView language, ProgIdTextsHolder& scratch)
{
    static const ProgIdTexts kNone = {L"", 0, L"", 0};
    const ResDllMgr* manager = TheDriverModule().resDllMgr;
    return manager ? manager->progIdTexts(language, scratch) : &kNone;
}
