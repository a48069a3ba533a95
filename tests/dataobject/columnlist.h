// The mapped columns as the data-object tests collect them from describeColumns,
// through the receiver that the field exports hand it. When memory runs out (the
// allocation seam) the receiver answers false, as the exports' records do.
#pragma once

#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "dataobject/columnschema.h"

struct ColumnEntry {
    std::wstring name;
    int32_t valueType;
    int32_t size;
    bool operator==(const ColumnEntry& other) const
    {
        return name == other.name && valueType == other.valueType && size == other.size;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ColumnEntry& e)
{
    return out << '(' << std::string(e.name.begin(), e.name.end()) << ", " << e.valueType << ", " << e.size << ')';
}

struct ColumnList {
    std::vector<ColumnEntry> entries;

    // False when memory ran out; the entries before stay.
    bool append(const wchar_t* name, int32_t valueType, int32_t size) noexcept
    {
        try {
            entries.push_back({name, valueType, size});
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ColumnReceiver receiver()
    {
        return {this, [](void*, uint32_t) { return true; },
                [](void* context, const wchar_t* name, int32_t valueType, int32_t size) {
                    return static_cast<ColumnList*>(context)->append(name, valueType, size);
                }};
    }
};
