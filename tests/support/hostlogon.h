// The logon record of a host that links the driver's code, built of the
// driver's own records.
#pragma once

#include <utility>

#include "common/dbdllcommon.h"
#include "driver/dbapi.h"
#include "properties/dbproperty.h"
#include "properties/propcoll.h"

namespace testsupport {

// A logon record as the host passes it: a collection of the properties given.
struct HostLogon {
    LogonInfo record;

    HostLogon() { record.logonProperties = new PropColl; }
    HostLogon(HostLogon&& other) noexcept
    {
        delete record.logonProperties;
        record.logonProperties = other.record.logonProperties;
        other.record.logonProperties = nullptr;
    }
    ~HostLogon() { delete record.logonProperties; }
    HostLogon&& add(const wchar_t* name, const wchar_t* value, const wchar_t* displayName = nullptr)
    {
        DbProperty property;
        property.name = DuplicateString(name);
        property.displayName = DuplicateString(displayName);
        property.valueType = stringValue;
        if (value) property.setValue(value);
        record.logonProperties->append(&property);
        return std::move(*this);
    }
    // The whole collection nested as the dialog tree nests it: a tab whose
    // PropInfo_TabProperties attribute holds the properties.
    HostLogon&& nestUnderTab()
    {
        DbProperty group;
        group.name = DuplicateString(PropInfo_TabProperties);
        for (uint32_t i = 0; i < record.logonProperties->propertyCount; ++i)
            group.addAttribute(record.logonProperties->properties[i]);
        DbProperty tab;
        tab.name = DuplicateString(L"Connection");
        tab.addAttribute(&group);
        record.logonProperties->clear();
        record.logonProperties->append(&tab);
        return std::move(*this);
    }
};

}  // namespace testsupport
