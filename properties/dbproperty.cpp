/*
 * Manages the parts that a property owns: texts, value object and attribute collection. A failed
 * allocation is reported as a status, except in the default constructor, which leaves the value
 * null. PropColl calls copyOwnFields for each node of a tree it copies, and addAttribute passes
 * whole subtrees to PropColl::append.
 */
#include "properties/dbproperty.h"

#include <new>

#include "common/dbdllcommon.h"
#include "common/status.h"
#include "properties/propcoll.h"
#include "values/valuestorage.h"

using KTLib500::SWCharString;

namespace {

// A copy of a text that the source has, or null; false when it is lost.
bool CopyText(const wchar_t* source, wchar_t*& copy)
{
    copy = DuplicateString(source);
    return !source || copy;
}

}  // namespace

DbProperty::DbProperty() : DbProperty(new (std::nothrow) DbValue(unknownValue)) {}

DbProperty::DbProperty(DbValue* value_)
    : structSize(sizeof(DbProperty)),
      name(nullptr),
      displayName(nullptr),
      description(nullptr),
      valueType(unknownValue),
      value(value_),
      flags(0),
      attributes(nullptr)
{
}

// PropColl::clear sets attributes to null before it deletes a property, so the last delete here
// does not descend again.
DbProperty::~DbProperty()
{
    delete[] name;
    delete[] displayName;
    delete[] description;
    delete value;
    delete attributes;  // the collection releases its tree without recursion
}

int32_t DbProperty::copyOwnFields(const DbProperty& source, const DbValue* sourceValue)
{
    // The text pointers are overwritten without a release, hence the need for a new target. Texts
    // copied before a failure stay with it until its destructor.
    if (!CopyText(source.name, name) || !CopyText(source.displayName, displayName) ||
        !CopyText(source.description, description))
        return DbErrOutOfMemory;
    valueType = source.valueType;
    flags = source.flags;
    return value && sourceValue ? value->assign(sourceValue) : DbSuccess;
}

int32_t DbProperty::setValue(const void* data)
{
    if (!value) {
        value = new (std::nothrow) DbValue(unknownValue);
        if (!value) return DbErrOutOfMemory;
    }
    void* storage = nullptr;
    // The copy is made before the value object is touched, so a failure cannot disturb the old
    // value.
    if (!CopyValueStorage(data, valueType, &storage)) return DbErrOutOfMemory;
    value->adoptSingleValue(valueType, storage);
    return DbSuccess;
}

int32_t DbProperty::addAttribute(const DbProperty* attribute)
{
    if (!attribute) return DbSuccess;
    const bool created = !attributes;
    if (created) {
        attributes = new (std::nothrow) PropColl;
        if (!attributes) return DbErrOutOfMemory;
    }
    const int32_t status = attributes->append(attribute);
    // Only a collection made by this call is removed; one that existed before keeps its entries.
    if (status != DbSuccess && created) {
        delete attributes;
        attributes = nullptr;
    }
    return status;
}
