#include "properties/propcoll.h"

#include <cwchar>
#include <new>

#include "common/dbdllcommon.h"
#include "common/status.h"

int CompareNames(const wchar_t* a, const wchar_t* b)
{
    int result = _wcsicoll(a, b);
    // _NLSCMPERROR: the locale could not collate the names.
    if (result == 0x7FFFFFFF) result = _wcsicmp(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

PropColl::PropColl() : structSize(sizeof(PropColl)), propertyCount(0), properties(nullptr) {}

PropColl::PropColl(const PropColl* source) : PropColl()
{
    if (!source || source->propertyCount == 0 || !source->properties) return;
    properties = new (std::nothrow) DbProperty*[source->propertyCount];
    if (!properties) return;
    for (uint32_t i = 0; i < source->propertyCount; ++i) {
        if (DbProperty* copy = new (std::nothrow) DbProperty(source->properties[i]))
            properties[propertyCount++] = copy;
    }
    if (propertyCount == 0) {
        delete[] properties;
        properties = nullptr;
    }
}

PropColl::~PropColl()
{
    clear();
}

void PropColl::clear()
{
    for (uint32_t i = 0; i < propertyCount; ++i) delete properties[i];
    delete[] properties;
    properties = nullptr;
    propertyCount = 0;
}

int32_t PropColl::indexOf(const wchar_t* name) const
{
    if (!name || !*name) return -1;
    for (uint32_t i = 0; i < propertyCount; ++i) {
        const wchar_t* entryName = properties[i]->name;
        if (entryName && CompareNames(entryName, name) == 0) return static_cast<int32_t>(i);
    }
    for (uint32_t i = 0; i < propertyCount; ++i) {
        const wchar_t* entryName = properties[i]->displayName;
        if (entryName && CompareNames(entryName, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

DbProperty* PropColl::findEither(const wchar_t* name, const wchar_t* alternative) const
{
    int32_t index = indexOf(name);
    if (index >= 0) return properties[index];
    if (!alternative || !*alternative) return nullptr;
    if (name && CompareNames(name, alternative) == 0) return nullptr;
    index = indexOf(alternative);
    return index >= 0 ? properties[index] : nullptr;
}

DbProperty* PropColl::find(const wchar_t* name) const
{
    const int32_t index = indexOf(name);
    if (index >= 0) return properties[index];
    for (uint32_t i = 0; i < propertyCount; ++i) {
        if (!properties[i]->attributes) continue;
        if (DbProperty* found = properties[i]->attributes->find(name)) return found;
    }
    return nullptr;
}

int16_t PropColl::add(const DbProperty* property)
{
    if (!property) return false;
    DbProperty* entry = new (std::nothrow) DbProperty;
    if (!entry || !entry->value) {
        delete entry;
        return false;
    }
    // The array always fits the count exactly.
    DbProperty** grown = new (std::nothrow) DbProperty*[propertyCount + 1];
    if (!grown) {
        delete entry;
        return false;
    }
    for (uint32_t i = 0; i < propertyCount; ++i) grown[i] = properties[i];
    grown[propertyCount] = entry;
    delete[] properties;
    properties = grown;
    ++propertyCount;
    entry->copyFrom(*property, false);
    return true;
}

int32_t PropColl::addAll(const PropColl* other)
{
    if (!other || !other->properties) return DbSuccess;
    // The count is taken first, so that a collection may be added to itself.
    const uint32_t count = other->propertyCount;
    for (uint32_t i = 0; i < count; ++i) add(other->properties[i]);
    return DbSuccess;
}

int16_t PropColl::addNew(const wchar_t* name, const wchar_t* displayName, const wchar_t* description,
                         int32_t valueType, int32_t flags, const DbValue* value)
{
    DbProperty entry;
    entry.name = DuplicateString(name);
    entry.displayName = DuplicateString(displayName);
    entry.description = DuplicateString(description);
    entry.valueType = valueType;
    entry.flags = flags;
    // add carries only a value that holds something, so an absent one needs no type.
    if (value && entry.value) entry.value->assign(value);
    return add(&entry);
}

void PropColl::collectGroup(PropColl* destination, const wchar_t* groupName) const
{
    if (!destination) return;
    for (uint32_t i = 0; i < propertyCount; ++i) {
        const DbProperty* entry = properties[i];
        if (!entry->attributes) continue;
        const DbProperty* group = entry->attributes->find(groupName);
        if (!group || !group->attributes) continue;
        const PropColl& children = *group->attributes;
        for (uint32_t k = 0; k < children.propertyCount; ++k) {
            const DbProperty* child = children.properties[k];
            const int32_t index = destination->indexOf(child->name);
            if (index < 0) {
                destination->addNew(child->name, child->displayName, child->description, child->valueType,
                                    child->flags, child->value);
                continue;
            }
            // Only the value of an entry already collected changes.
            DbProperty* target = destination->properties[index];
            if (target->value)
                target->value->assign(child->value);
            else
                target->value = new (std::nothrow) DbValue(child->value);
        }
    }
}
