// The description of one field as the host reads it in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/valuetypes.h"

// The aux fields are the host's: the driver initialises, copies and releases
// them and never interprets them. Texts are DuplicateString copies or null.
struct FieldInfo {
    int32_t structSize;
    int32_t auxInt1;
    int32_t auxInt2;
    wchar_t* name;
    wchar_t* auxText1;
    int32_t auxInt3;
    wchar_t* auxText2;
    int32_t valueType;
    int32_t valueSize;
    int32_t stringAttr;
    int32_t auxInt4;
    wchar_t* auxText3;  // present when structSize >= 48
    int32_t auxInt5;    // present when structSize >= 52

    FieldInfo();
    // Takes the fields of `source` into a record with the initial values; false
    // when a text cannot be copied (it then stays null). Older hosts pass shorter
    // records: the trailing fields are read only when structSize has them.
    bool copyFrom(const FieldInfo& source);
    // Only for records the driver made one by one, as the copies that values hold;
    // the host's own are never destroyed here, and the records of a field list lie
    // in the list's block and go with it.
    ~FieldInfo();

    FieldInfo(const FieldInfo&) = delete;
    FieldInfo& operator=(const FieldInfo&) = delete;
};

static_assert(sizeof(FieldInfo) == 52, "FieldInfo is 52 bytes");
static_assert(offsetof(FieldInfo, structSize) == 0, "FieldInfo::structSize");
static_assert(offsetof(FieldInfo, auxInt1) == 4, "FieldInfo::auxInt1");
static_assert(offsetof(FieldInfo, auxInt2) == 8, "FieldInfo::auxInt2");
static_assert(offsetof(FieldInfo, name) == 12, "FieldInfo::name");
static_assert(offsetof(FieldInfo, auxText1) == 16, "FieldInfo::auxText1");
static_assert(offsetof(FieldInfo, auxInt3) == 20, "FieldInfo::auxInt3");
static_assert(offsetof(FieldInfo, auxText2) == 24, "FieldInfo::auxText2");
static_assert(offsetof(FieldInfo, valueType) == 28, "FieldInfo::valueType");
static_assert(offsetof(FieldInfo, valueSize) == 32, "FieldInfo::valueSize");
static_assert(offsetof(FieldInfo, stringAttr) == 36, "FieldInfo::stringAttr");
static_assert(offsetof(FieldInfo, auxInt4) == 40, "FieldInfo::auxInt4");
static_assert(offsetof(FieldInfo, auxText3) == 44, "FieldInfo::auxText3");
static_assert(offsetof(FieldInfo, auxInt5) == 48, "FieldInfo::auxInt5");
