#include "properties/dbproperty.h"

#include <new>

#include "common/dbdllcommon.h"
#include "common/status.h"
#include "properties/propcoll.h"

using KTLib500::SWCharString;

namespace {

// True when CopyValueData makes storage for the type: a null copy of non-null
// data is then a lost allocation, not a code that is no value type.
bool HasStorage(int32_t valueType)
{
    return FixedValueSize(valueType) != 0 || valueType == stringValue || valueType == altStringValue;
}

}  // namespace

DbProperty::DbProperty()
    : structSize(sizeof(DbProperty)),
      name(nullptr),
      displayName(nullptr),
      description(nullptr),
      valueType(unknownValue),
      value(new (std::nothrow) DbValue(unknownValue)),
      flags(0),
      attributes(nullptr)
{
}

DbProperty::DbProperty(const DbProperty* source) : DbProperty()
{
    if (source) copyFrom(*source, true);
}

DbProperty::~DbProperty()
{
    delete[] name;
    delete[] displayName;
    delete[] description;
    delete value;
    delete attributes;
}

void DbProperty::copyFrom(const DbProperty& source, bool anyValue)
{
    name = DuplicateString(source.name);
    displayName = DuplicateString(source.displayName);
    description = DuplicateString(source.description);
    valueType = source.valueType;
    flags = source.flags;
    const DbValue* sourceValue = source.value;
    if (value && sourceValue && (anyValue || (sourceValue->kind != noValue && sourceValue->value)))
        value->assign(sourceValue);
    if (source.attributes) attributes = new (std::nothrow) PropColl(source.attributes);
}

SWCharString DbProperty::getValueText() const
{
    return value ? value->getText() : SWCharString();
}

int32_t DbProperty::setValue(const void* data)
{
    if (!value) {
        value = new (std::nothrow) DbValue(unknownValue);
        if (!value) return DbErrOutOfMemory;
    }
    void* storage = CopyValueData(data, valueType);
    if (data && !storage && HasStorage(valueType)) return DbErrOutOfMemory;
    value->adoptSingleValue(valueType, storage);
    return DbSuccess;
}

int32_t DbProperty::setStringValue(const wchar_t* text)
{
    if (valueType != stringValue) return DbErrFailed;
    return setValue(text);
}

int32_t DbProperty::addAttribute(const DbProperty* attribute)
{
    if (!attribute) return DbSuccess;
    const bool created = !attributes;
    if (created) {
        attributes = new (std::nothrow) PropColl;
        if (!attributes) return DbErrOutOfMemory;
    }
    if (attributes->add(attribute)) return DbSuccess;
    if (created) {
        delete attributes;
        attributes = nullptr;
    }
    return DbErrOutOfMemory;
}

void AddUiControlType(DbProperty* property, uint32_t controlType)
{
    if (!property) return;
    DbProperty control;
    control.name = DuplicateString(PropInfo_UiControlType);
    control.valueType = int32uValue;
    control.setValue(&controlType);
    property->addAttribute(&control);
}
