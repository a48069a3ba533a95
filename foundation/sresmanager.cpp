/*
 * Finds localised strings in Win32 string tables, held in one main module and in translation
 * modules beside it. GetCollection makes the collection and loads its satellites before handing it
 * out, and lookups then only read it. getString tries one module and language after another
 * through LoadStringInLanguage. An empty text sends it to the next place, while a failed one means
 * memory ran out and ends the search.
 */
#include "foundation/sresmanager.h"

#include <new>

#include "foundation/newarray.h"

namespace KTLib500 {

// The id gives both block and slot: id 1000 lies in block (1000 >> 4) + 1 = 63, at slot 1000 & 15
// = 8, so eight entries are skipped.
SWCharString LoadStringInLanguage(HMODULE module, uint32_t id, LANGID language)
{
    // Strings are stored in blocks of sixteen, each entry a length and its characters.
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), language);
    if (!found) return SWCharString();
    HGLOBAL loaded = LoadResource(module, found);
    const WCHAR* entry = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (!entry) return SWCharString();
    const DWORD size = SizeofResource(module, found) / sizeof(WCHAR);
    const WCHAR* end = entry + size;
    // Entries vary in length, so the slot is reached only by walking over those before it. An
    // unused slot still holds a length of 0 and takes one WCHAR.
    for (uint32_t i = 0; i < (id & 15); ++i) {
        if (entry >= end) return SWCharString();
        entry += 1 + *entry;
    }
    // The entry must end within the resource before its characters are copied. A length of 0 gives
    // an empty text, which callers treat like a missing block.
    if (entry >= end || entry + 1 + *entry > end) return SWCharString();
    return SWCharString(entry + 1, *entry);
}

// Frees the satellites, which this class loaded itself. m_module came from the caller and is left
// loaded.
SResCollection::~SResCollection()
{
    for (uint32_t i = 0; i < m_satelliteCount; ++i) FreeLibrary(m_satellites[i].module);
    delete[] m_satellites;
}

void SResCollection::addRef()
{
    InterlockedIncrement(&m_references);
}

// The count starts at 1 for the creator, so the release that matches the creation can be the one
// that deletes.
void SResCollection::release()
{
    if (InterlockedDecrement(&m_references) == 0) delete this;
}

bool SResCollection::addSatellite(const Satellite& satellite)
{
    // Grows by one entry each time. On false the old array is untouched and the caller still owns
    // the module handle.
    Satellite* grown = NewArray<Satellite>(m_satelliteCount, 1);
    if (!grown) return false;
    for (uint32_t i = 0; i < m_satelliteCount; ++i) grown[i] = m_satellites[i];
    grown[m_satelliteCount] = satellite;
    delete[] m_satellites;
    m_satellites = grown;
    ++m_satelliteCount;
    return true;
}

void SResCollection::loadSatellites(const SWCharString& baseName, const SWCharString& directory)
{
    // Translations are MUI-style satellites: <directory><locale name>\<base>.dll.mui,
    // resource-only modules that are mapped as data and never run.
    if (directory.isEmpty() || baseName.isEmpty() || directory.failed() || baseName.failed()) return;
    // The pattern is the directory with "*" put straight after it, so the directory must already
    // end in a separator.
    SWCharString pattern = directory + L"*";
    if (pattern.failed()) return;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &entry, FindExSearchLimitToDirectories, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // The search flag for directories is only a hint to the file system, so the attribute is
        // tested as well. The dot test drops "." and "..".
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.cFileName[0] == L'.') continue;
        const LocaleId locale = LocaleNameToLCID(entry.cFileName, 0);
        if (locale == 0) continue;
        SWCharString path = directory + entry.cFileName;
        path += L"\\";
        path += baseName;
        path += L".dll.mui";
        if (path.failed() || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) continue;
        HMODULE satellite = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!satellite) continue;
        // A name without a hyphen counts as neutral: "fr" does, "fr-CA" does not.
        const Satellite added = {locale, wcschr(entry.cFileName, L'-') == nullptr, satellite};
        // A module that did not get into the array would not be freed by the destructor, so it is
        // freed here.
        if (!addSatellite(added)) FreeLibrary(satellite);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

SWCharString SResCollection::getString(uint32_t id, LocaleId locale) const
{
    // A text lost to memory ends the search: falling back would answer in
    // another language as if this one had no translation.
    const LANGID language = LANGIDFROMLCID(locale);
    const WORD primary = PRIMARYLANGID(language);
    if (locale != 0) {
        for (uint32_t i = 0; i < m_satelliteCount; ++i) {
            if (m_satellites[i].locale != locale) continue;
            SWCharString text = LoadStringInLanguage(m_satellites[i].module, id, LANGIDFROMLCID(locale));
            if (text.isEmpty() && !text.failed())
                text = LoadStringInLanguage(m_satellites[i].module, id, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
            if (!text.isEmpty() || text.failed()) return text;
        }
        // Second choice: a language-only satellite with the same primary language. A request for
        // 0x0C07 has primary language 0x07, so the satellite from a "de" directory answers it.
        for (uint32_t i = 0; i < m_satelliteCount; ++i) {
            if (!m_satellites[i].neutral || PRIMARYLANGID(LANGIDFROMLCID(m_satellites[i].locale)) != primary) continue;
            SWCharString text = LoadStringInLanguage(m_satellites[i].module, id, LANGIDFROMLCID(m_satellites[i].locale));
            if (text.isEmpty() && !text.failed())
                text = LoadStringInLanguage(m_satellites[i].module, id, MAKELANGID(primary, SUBLANG_NEUTRAL));
            if (!text.isEmpty() || text.failed()) return text;
        }
        SWCharString text = LoadStringInLanguage(m_module, id, language);
        if (!text.isEmpty() || text.failed()) return text;
        text = LoadStringInLanguage(m_module, id, MAKELANGID(primary, SUBLANG_NEUTRAL));
        if (!text.isEmpty() || text.failed()) return text;
    }
    // Last resort, and the only place searched when the locale is 0.
    return LoadStringInLanguage(m_module, id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
}

CSmartRefCountPtr<SResCollection> SResManager::GetCollection(const SWCharString& baseName,
                                                             const SWCharString& directory, HMODULE module)
{
    // The pointer takes over the initial reference, so there is no addRef here. A satellite that
    // fails to load is just left out.
    SResCollection* collection = new (std::nothrow) SResCollection(module);
    if (collection) collection->loadSatellites(baseName, directory);
    return CSmartRefCountPtr<SResCollection>(collection);
}

}  // namespace KTLib500
