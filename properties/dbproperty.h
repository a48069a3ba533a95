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
    int32_t structSize;
    wchar_t* name;
    wchar_t* displayName;  // tried after `name` by lookups
    wchar_t* description;
    int32_t valueType;
    DbValue* value;  // exists from construction on, unless memory ran out then
    int32_t flags;   // carried, never interpreted
    PropColl* attributes;  // null until the first attribute

    DbProperty();
    // A deep copy of `source` (null gives an empty property). Parts that cannot
    // be allocated stay null; an empty value keeps its valueType.
    explicit DbProperty(const DbProperty* source);
    ~DbProperty();

    DbProperty(const DbProperty&) = delete;
    DbProperty& operator=(const DbProperty&) = delete;

    KTLib500::SWCharString getValueText() const;
    // Stores a copy of `data` (storage of valueType; null empties the value).
    // DbErrOutOfMemory, with the previous value kept, when the copy cannot be made.
    int32_t setValue(const void* data);
    // setValue for a property of valueType 11; DbErrFailed, nothing changed, for any other.
    int32_t setStringValue(const wchar_t* text);
    // Appends a deep copy of `attribute` (null changes nothing); DbErrOutOfMemory,
    // with the attributes as they were, when it cannot be appended.
    int32_t addAttribute(const DbProperty* attribute);

private:
    friend class PropColl;

    // Texts, valueType, flags and a copy of the attributes of `source`; its value
    // too when `anyValue`, otherwise only a value that holds something.
    void copyFrom(const DbProperty& source, bool anyValue);
};

// Gives `property` the attribute PropInfo_UiControlType, a single value of type 5.
void AddUiControlType(DbProperty* property, uint32_t controlType);

static_assert(sizeof(DbProperty) == 32, "DbProperty is 32 bytes");
static_assert(offsetof(DbProperty, structSize) == 0, "DbProperty::structSize");
static_assert(offsetof(DbProperty, name) == 4, "DbProperty::name");
static_assert(offsetof(DbProperty, displayName) == 8, "DbProperty::displayName");
static_assert(offsetof(DbProperty, description) == 12, "DbProperty::description");
static_assert(offsetof(DbProperty, valueType) == 16, "DbProperty::valueType");
static_assert(offsetof(DbProperty, value) == 20, "DbProperty::value");
static_assert(offsetof(DbProperty, flags) == 24, "DbProperty::flags");
static_assert(offsetof(DbProperty, attributes) == 28, "DbProperty::attributes");
