// The data object's columns as the host sees them: a name, a value type and a
// size for every column whose VARIANT type has a value type.
#pragma once

#include <wtypes.h>

#include <cstdint>

#include "foundation/swcharstring.h"

struct ColumnDescription {
    KTLib500::SWCharString name;  // empty when the data object gives none
    int32_t valueType;            // never unknownValue
    int32_t size;
};

// The ordered entries of the mapped columns. The caller creates the list empty
// and releases it; describeColumns only appends.
class ColumnDescriptionList {
public:
    ColumnDescriptionList() = default;
    ~ColumnDescriptionList();
    ColumnDescriptionList(const ColumnDescriptionList&) = delete;
    ColumnDescriptionList& operator=(const ColumnDescriptionList&) = delete;

    uint32_t count() const { return m_count; }
    const ColumnDescription& operator[](uint32_t i) const { return *m_entries[i]; }

    // Adds an entry at the end. False when memory runs out, for the entry or for
    // its name; the list then holds exactly the entries it held before.
    bool append(const wchar_t* name, int32_t valueType, int32_t size);

private:
    ColumnDescription** m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// True with the value type and its size for a mapped VARIANT type; false with
// 255 (unknownValue) and 0 for any other. Flag bits are part of the type.
bool MapVariantType(VARTYPE type, int32_t& valueType, int32_t& size);
