// The data object's columns as the host sees them: a name, a value type and a
// size for every column whose VARIANT type has a value type.
#pragma once

#include <wtypes.h>

#include <cstdint>

// Where describeColumns puts the mapped columns: the caller builds its own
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
