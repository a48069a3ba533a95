// One named, typed setting exchanged with the host: a logon property, a hint for
// the host's connection dialog, or a node that groups other properties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/swcharstring.h"
#include "values/dbvalue.h"

class PropColl;

// The attribute keys of the connection-dialog vocabulary: names of attribute properties.
inline constexpr wchar_t PropInfo_DialogCaption[] = L"PropInfo_DialogCaption";
inline constexpr wchar_t PropInfo_Tab[] = L"PropInfo_Tab";
inline constexpr wchar_t PropInfo_TabProperties[] = L"PropInfo_TabProperties";
inline constexpr wchar_t PropInfo_UiControlType[] = L"PropInfo_UiControlType";

// A property the driver made owns its texts (DuplicateString arrays), its value
// object and its attribute collection. Trees the host built stay the host's.
class DbProperty {
public:
    union {
        int32_t structSize;
        // Only while the property is being released, when no one reads its size
        // any more: the next property still to release (see PropColl::clear).
        DbProperty* nextToRelease;
    };
    wchar_t* name;
    wchar_t* displayName;  // tried after `name` by lookups
    wchar_t* description;
    int32_t valueType;
    DbValue* value;  // exists from construction on, unless memory ran out then
    int32_t flags;   // carried, never interpreted
    PropColl* attributes;  // null until the first attribute

    DbProperty();
    // With `value` as its value object, which may be null: nothing is allocated.
    // For a property whose maker keeps the value, and the texts, in a block of its
    // own (the plain logon form); such a property is never destroyed.
    explicit DbProperty(DbValue* value);
    // Releases the texts, the value and the whole attribute tree, without recursion.
    ~DbProperty();

    DbProperty(const DbProperty&) = delete;
    DbProperty& operator=(const DbProperty&) = delete;

    // Stores a copy of `data` (storage of valueType; null empties the value).
    // DbErrOutOfMemory, with the previous value kept, when the copy cannot be made.
    int32_t setValue(const void* data);
    // Appends a whole deep copy of `attribute` (null changes nothing), as
    // PropColl::append does; on failure the attributes stay as they were.
    int32_t addAttribute(const DbProperty* attribute);

    // Into a new property: the texts, valueType and flags of `source`, and a deep
    // copy of `value` (the value the copy carries; null leaves the value empty).
    // DbErrOutOfMemory when a part cannot be allocated; otherwise the status of
    // DbValue::assign.
    int32_t copyOwnFields(const DbProperty& source, const DbValue* value);
};

static_assert(sizeof(DbProperty) == 32, "DbProperty is 32 bytes");
static_assert(offsetof(DbProperty, structSize) == 0, "DbProperty::structSize");
static_assert(offsetof(DbProperty, name) == 4, "DbProperty::name");
static_assert(offsetof(DbProperty, displayName) == 8, "DbProperty::displayName");
static_assert(offsetof(DbProperty, description) == 12, "DbProperty::description");
static_assert(offsetof(DbProperty, valueType) == 16, "DbProperty::valueType");
static_assert(offsetof(DbProperty, value) == 20, "DbProperty::value");
static_assert(offsetof(DbProperty, flags) == 24, "DbProperty::flags");
static_assert(offsetof(DbProperty, attributes) == 28, "DbProperty::attributes");
