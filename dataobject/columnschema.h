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

// Where describeColumns puts the mapped columns for a caller that builds its own
// records straight from the data object's answers, with no list in between.
// `reserve` is told the column count once, before the first mapped column, as the
// most entries there can be; it is not called when no column is mapped. `take`
// receives each mapped column in column order; `name` (empty, never null, when
// the data object gives none) lasts for the call only. Either answers false when
// memory ran out, which ends the listing.
struct ColumnReceiver {
    void* context;
    bool (*reserve)(void* context, uint32_t columns);
    bool (*take)(void* context, const wchar_t* name, int32_t valueType, int32_t size);
};

// True with the value type and its size for a mapped VARIANT type; false with
// 255 (unknownValue) and 0 for any other. Flag bits are part of the type.
bool MapVariantType(VARTYPE type, int32_t& valueType, int32_t& size);
