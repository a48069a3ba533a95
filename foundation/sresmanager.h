// Localised resources: a reference-counted collection of strings for one module,
// answering (id, locale) from satellite translations and the module's own table.
#pragma once

#include <windows.h>

#include <cstdint>

#include "foundation/slocale.h"
#include "foundation/swcharstring.h"

namespace KTLib500 {

// A counted reference to an object with addRef() and release().
template <typename T>
class CSmartRefCountPtr {
public:
    CSmartRefCountPtr() = default;
    explicit CSmartRefCountPtr(T* object) : m_object(object) {}  // takes over one reference
    CSmartRefCountPtr(const CSmartRefCountPtr& other) : m_object(other.m_object)
    {
        if (m_object) m_object->addRef();
    }
    CSmartRefCountPtr& operator=(const CSmartRefCountPtr& other)
    {
        T* object = other.m_object;  // read first: `other` may be this very pointer
        if (object) object->addRef();
        reset();
        m_object = object;
        return *this;
    }
    ~CSmartRefCountPtr() { reset(); }

    void reset()
    {
        T* object = m_object;
        m_object = nullptr;
        if (object) object->release();
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    bool isEmpty() const { return m_object == nullptr; }

private:
    T* m_object = nullptr;
};

class SResCollection {
public:
    void addRef();
    void release();

    // The string with that id for the locale: from the satellite of the exact
    // locale, then from the satellite of its neutral language, then from the
    // module's own table in the exact locale, its neutral language and finally
    // 1033. Empty when none of them has a non-empty string with that id.
    SWCharString getString(uint32_t id, LocaleId locale) const;

private:
    friend class SResManager;

    struct Satellite {
        LocaleId locale;
        bool neutral;  // named after a language alone, such as "fr"
        HMODULE module;
    };

    explicit SResCollection(HMODULE module) : m_module(module) {}
    ~SResCollection();
    SResCollection(const SResCollection&) = delete;
    SResCollection& operator=(const SResCollection&) = delete;

    void loadSatellites(const SWCharString& baseName, const SWCharString& directory);
    bool addSatellite(const Satellite& satellite);

    volatile LONG m_references = 1;
    HMODULE m_module;
    // Loaded once when the collection is made and never changed afterwards, so
    // that lookups from several threads need no lock.
    Satellite* m_satellites = nullptr;
    uint32_t m_satelliteCount = 0;
};

class SResManager {
public:
    // The collection for the module whose file is <directory><baseName>.dll. The
    // result is empty only when the collection cannot be allocated.
    static CSmartRefCountPtr<SResCollection> GetCollection(const SWCharString& baseName,
                                                           const SWCharString& directory, HMODULE module);
};

// The string with that id in one language of a module's string table; empty when
// the table has no such string.
SWCharString LoadStringInLanguage(HMODULE module, uint32_t id, LANGID language);

}  // namespace KTLib500
