#include "driver/resdllmgr.h"

#include "driver/module.h"

#include "common/dbdllcommon.h"
#include "foundation/slocale.h"

using KTLib500::SLocale;
using KTLib500::SResManager;
using KTLib500::SWCharString;

ResDllMgr::~ResDllMgr()
{
    collection.reset();
}

void ResDllMgr::initialize(const SWCharString& baseName, HMODULE module)
{
    SWCharString directory;
    GetModuleDirectory(module, directory);  // on failure the directory stays empty
    collection = SResManager::GetCollection(baseName, directory, module);
}

SWCharString ResDllMgr::GetString(uint32_t id, const SWCharString& language) const
{
    const KTLib500::LocaleId locale = language.isEmpty() ? 1033 : SLocale::Rfc1766ToLcid(language);
    if (collection.isEmpty()) return SWCharString();
    return collection->getString(id, locale);
}

SWCharString GetString(uint32_t id, const SWCharString& language)
{
    // No lock: the manager lives from the first DbInitialize to the last DbTerminate,
    // which the host does not let overlap other calls.
    const ResDllMgr* manager = TheDriverModule().resDllMgr;
    return manager ? manager->GetString(id, language) : SWCharString();
}
