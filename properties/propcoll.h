// Ordered collections of properties: logon properties, attributes of a property
// (which make properties into trees), and the properties of a table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "properties/dbproperty.h"

// -1, 0 or 1; names match at 0. Locale-collating and case-insensitive.
int CompareNames(const wchar_t* a, const wchar_t* b);

// Owns its array and every entry. No entry is null, the array holds
// propertyCount entries in insertion order, and names need not be unique.
// Entries stay where they are until clear; appending moves only the array.
class PropColl {
public:
    int32_t structSize;
    uint32_t propertyCount;
    DbProperty** properties;  // null when empty

    PropColl();
    // A deep copy of `source` (null gives an empty collection). An entry that
    // cannot be copied is left out, and so is everything when the array cannot
    // be allocated: the copy holds the entries that could be copied, in order.
    explicit PropColl(const PropColl* source);
    ~PropColl();

    PropColl(const PropColl&) = delete;
    PropColl& operator=(const PropColl&) = delete;

    void clear();

    // Top level only: the first entry whose name matches, else the first whose
    // displayName matches, else -1. A null or empty name finds nothing.
    int32_t indexOf(const wchar_t* name) const;
    // indexOf(name), then indexOf(alternative) unless that is the same name.
    DbProperty* findEither(const wchar_t* name, const wchar_t* alternative) const;
    // This level first, then each entry's attribute tree in entry order.
    DbProperty* find(const wchar_t* name) const;

    // Appends a deep copy (true), or changes nothing (false) when the entry or the
    // grown array cannot be allocated. Attributes or a value that cannot be
    // copied are left out of the entry; an empty value is not carried.
    int16_t add(const DbProperty* property);
    int32_t addAll(const PropColl* other);
    int16_t addNew(const wchar_t* name, const wchar_t* displayName, const wchar_t* description, int32_t valueType,
                   int32_t flags, const DbValue* value);

    // Flattens the host's dialog tree: the children of every group attribute named
    // `groupName` below each entry set the value of the destination entry of
    // their name, or are appended (without attributes) when there is none.
    void collectGroup(PropColl* destination, const wchar_t* groupName) const;
};

static_assert(sizeof(PropColl) == 12, "PropColl is 12 bytes");
static_assert(offsetof(PropColl, structSize) == 0, "PropColl::structSize");
static_assert(offsetof(PropColl, propertyCount) == 4, "PropColl::propertyCount");
static_assert(offsetof(PropColl, properties) == 8, "PropColl::properties");
