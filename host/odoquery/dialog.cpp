/*
 * Makes a deep copy of a logon dialog with the ProgID filled in as if the user had typed it.
 * fill() copies collections and properties by mutual recursion, passing down whether the walk is
 * inside the tab. The copied structs point at one another with raw pointers while the member
 * containers own the pieces, so the copy must not be used after its FilledDialog is gone.
 */
#include "host/odoquery/dialog.h"

#include <cstring>
#include <cwchar>

namespace odoquery {
namespace {

// Depths 0 to 16 are copied. Each step into a property's attributes adds one, so a dialog that
// nests without end, even one that refers to itself, stops at 17 and makes fill() fail.
const int kMaxDepth = 16;

// The bytes of a single value of a fixed-size type; 0 for the others, which a
// dialog does not use and which are copied as empty values.
size_t FixedSize(int32_t valueType)
{
    switch (valueType) {
    case host::int8sValue: case host::int8uValue: return 1;
    case host::int16sValue: case host::int16uValue: case host::booleanValue: return 2;
    case host::int32sValue: case host::int32uValue: case host::opaque32Value: return 4;
    case host::numberValue: case host::currencyValue: case host::int64sValue: case host::int64uValue: return 8;
    case host::dateValue: case host::timeValue: case host::dateTimeValue: return 12;
    default: return 0;
    }
}

bool Named(const host::DbProperty* property, const wchar_t* name)
{
    return property && property->name && std::wcscmp(property->name, name) == 0;
}

bool IsControl(const host::DbProperty* property)
{
    if (!property->attributes) return false;
    for (uint32_t i = 0; i < property->attributes->propertyCount; ++i)
        if (Named(property->attributes->properties[i], L"PropInfo_UiControlType")) return true;
    return false;
}

}  // namespace

bool FilledDialog::fill(const host::LogonInfo& dialog, const std::wstring& progID)
{
    m_progID = progID;
    m_filled = false;
    m_tooDeep = false;
    m_record.logonProperties = copy(dialog.logonProperties, 0, false);
    // False when the tab held no control, so that the ProgID went nowhere, or when part of the
    // dialog was cut off.
    return m_filled && !m_tooDeep;
}

wchar_t* FilledDialog::text(const wchar_t* source)
{
    if (!source) return nullptr;
    // Each string has its own allocation because a short std::wstring may keep its characters
    // inside itself; stored directly in the vector, it could move as the vector grows and leave
    // the returned pointer dangling.
    m_texts.push_back(std::unique_ptr<std::wstring>(new std::wstring(source)));
    return &(*m_texts.back())[0];
}

host::DbValue* FilledDialog::stringValue(const std::wstring& value)
{
    m_values.push_back(std::unique_ptr<host::DbValue>(new host::DbValue{16, 1, host::stringValue, text(value.c_str())}));
    return m_values.back().get();
}

host::DbValue* FilledDialog::copy(const host::DbValue* source)
{
    if (!source) return nullptr;
    // Starts as an empty value that keeps its type; kind becomes 1 only along with copied data.
    host::DbValue* value = new host::DbValue{16, 0, source->valueType, nullptr};
    m_values.push_back(std::unique_ptr<host::DbValue>(value));
    if (source->kind != 1 || !source->value) return value;
    if (source->valueType == host::stringValue || source->valueType == host::altStringValue) {
        value->kind = 1;
        value->value = text(static_cast<const wchar_t*>(source->value));
    } else if (const size_t size = FixedSize(source->valueType)) {
        m_data.push_back(std::unique_ptr<unsigned char[]>(new unsigned char[size]));
        std::memcpy(m_data.back().get(), source->value, size);
        value->kind = 1;
        value->value = m_data.back().get();
    }
    return value;
}

host::DbProperty* FilledDialog::copy(const host::DbProperty* source, int depth, bool inTab)
{
    if (!source) return nullptr;
    host::DbProperty* property = new host::DbProperty{32, text(source->name), text(source->displayName),
                                                      text(source->description), source->valueType, nullptr,
                                                      source->flags, nullptr};
    m_properties.push_back(std::unique_ptr<host::DbProperty>(property));
    // The dialog's one control inside the tab is where the user types the ProgID.
    if (inTab && IsControl(source) && !m_filled) {
        property->valueType = host::stringValue;
        property->value = stringValue(m_progID);
        // Leaves the ProgID to the first control the walk meets; later ones keep their own values.
        m_filled = true;
    } else {
        property->value = copy(source->value);
    }
    // The tab property itself does not qualify, only what lies below it, and the flag then stays
    // true all the way down.
    property->attributes = copy(source->attributes, depth + 1, inTab || Named(source, L"PropInfo_TabProperties"));
    return property;
}

host::PropColl* FilledDialog::copy(const host::PropColl* source, int depth, bool inTab)
{
    if (!source) return nullptr;
    if (depth > kMaxDepth) {
        m_tooDeep = true;
        return nullptr;
    }
    host::PropColl* collection = new host::PropColl{12, source->propertyCount, nullptr};
    m_collections.push_back(std::unique_ptr<host::PropColl>(collection));
    // A null array counts as empty whatever its count says, so that the copy does not promise
    // entries it lacks.
    if (source->propertyCount == 0 || !source->properties) {
        collection->propertyCount = 0;
        return collection;
    }
    m_arrays.push_back(std::unique_ptr<host::DbProperty*[]>(new host::DbProperty*[source->propertyCount]));
    collection->properties = m_arrays.back().get();
    for (uint32_t i = 0; i < source->propertyCount; ++i)
        collection->properties[i] = copy(source->properties[i], depth, inTab);
    return collection;
}

}  // namespace odoquery
