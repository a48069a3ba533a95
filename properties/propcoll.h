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
//
// Collections the host built are read, never trusted: a missing array with a
// count, a count that no array can hold (CheckHostArray; a copy answers
// DbErrOutOfMemory for it), or a null entry, makes the operation that meets it
// answer DbErrInvalidArgument; so do trees of attributes deeper than
// kMaxTreeDepth levels, as a tree that comes back on itself is. Walks keep their
// path on the heap, never on the stack.
class PropColl {
public:
    int32_t structSize;
    uint32_t propertyCount;
    DbProperty** properties;  // null when empty

    PropColl();
    ~PropColl();

    PropColl(const PropColl&) = delete;
    PropColl& operator=(const PropColl&) = delete;

    // Releases every entry and the trees below them, without recursion.
    void clear();
    // Replaces the entries with a whole deep copy of `source`'s (null empties the
    // collection): DbSuccess, DbErrOutOfMemory or DbErrInvalidArgument; on
    // failure the collection is empty.
    int32_t assign(const PropColl* source);

    // Top level only: the first entry whose name matches, else the first whose
    // displayName matches, else -1. A null or empty name finds nothing.
    int32_t lookup(const wchar_t* name, int32_t& index) const;
    int32_t indexOf(const wchar_t* name) const;  // -1 also when the level cannot be read
    // indexOf(name), then indexOf(alternative) unless that is the same name.
    int32_t findEither(const wchar_t* name, const wchar_t* alternative, DbProperty*& found) const;
    DbProperty* findEither(const wchar_t* name, const wchar_t* alternative) const;
    // This level first, then each entry's attribute tree in entry order.
    int32_t find(const wchar_t* name, DbProperty*& found) const;
    DbProperty* find(const wchar_t* name) const;  // null also when the tree cannot be walked

    // Appends a whole deep copy of `property`: DbSuccess; DbErrOutOfMemory when
    // any part of it cannot be allocated; DbErrInvalidArgument for a null
    // property or a tree that cannot be walked. On failure nothing is appended.
    // Only a value that holds something is carried.
    int32_t append(const DbProperty* property);
    // Appends `entry`, a new property of the driver's that the collection then
    // owns; on failure (DbErrOutOfMemory) releases it.
    int32_t adopt(DbProperty* entry);

    // The children of every group attribute named `groupName` below each entry
    // set the value of the destination entry of their name, or are appended
    // (without attributes, and carrying only a value that holds something) when
    // there is none. DbSuccess when every child is in `destination`; otherwise
    // the status of the first one that is not, with the children before it taken.
    int32_t collectGroup(PropColl* destination, const wchar_t* groupName) const;
    // Flattens the host's logon tree into `flat`, a collection of its own, which is
    // emptied first: collectGroup, or, when the groups give no child (a flat
    // collection, such as the plain form), an append of each top-level entry.
    int32_t flatten(const wchar_t* groupName, PropColl& flat) const;

private:
    // Appends `entry`, a new property; on failure releases it.
    int32_t insert(DbProperty* entry);
};

static_assert(sizeof(PropColl) == 12, "PropColl is 12 bytes");
static_assert(offsetof(PropColl, structSize) == 0, "PropColl::structSize");
static_assert(offsetof(PropColl, propertyCount) == 4, "PropColl::propertyCount");
static_assert(offsetof(PropColl, properties) == 8, "PropColl::properties");

// The collection that PropColl::flatten makes of a host's logon tree, read in
// place: no entry, text or value is copied. The view is built by the same walk
// as the flattening, which checks each copy rather than making it, so that open()
// answers what flatten answers, for malformed trees as for sound ones (memory
// running out for a copy's own parts aside). The view points into the host's tree
// and lives no longer than the call that reads it.
class FlatView {
public:
    static constexpr uint32_t kCapacity = 16;

    FlatView() = default;
    FlatView(const FlatView&) = delete;
    FlatView& operator=(const FlatView&) = delete;

    // `status` is what the flattening would answer. False when it would give more
    // than kCapacity entries: the caller then flattens for real.
    bool open(const PropColl& collection, const wchar_t* groupName, int32_t& status);
    // PropColl::findEither on the flattened collection; `value` is the value its
    // entry would hold a copy of (null for an empty one).
    int32_t findEither(const wchar_t* name, const wchar_t* alternative, const DbValue*& value) const;

private:
    class Reading;  // what the walk of the flattening takes each entry into

    uint32_t m_count = 0;
    const DbProperty* m_taken[kCapacity];  // the host's property each entry is made from: its names
    const DbValue* m_values[kCapacity];    // the value each entry would hold a copy of, or null
};
