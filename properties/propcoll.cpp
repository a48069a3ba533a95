#include "properties/propcoll.h"

#include <cwchar>
#include <new>

#include "common/dbdllcommon.h"
#include "common/status.h"
#include "common/treepath.h"
#include "foundation/newarray.h"

int CompareNames(const wchar_t* a, const wchar_t* b)
{
    int result = _wcsicoll(a, b);
    // _NLSCMPERROR: the locale could not collate the names.
    if (result == 0x7FFFFFFF) result = _wcsicmp(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

namespace {

// A collection whose count promises entries that its array cannot hold.
bool MissesItsArray(const PropColl& collection)
{
    return collection.propertyCount != 0 && !collection.properties;
}

// Puts the entries of `collection` on the list of properties still to release
// and leaves it empty.
void DetachEntries(PropColl& collection, DbProperty*& pending)
{
    for (uint32_t i = 0; i < collection.propertyCount; ++i) {
        if (DbProperty* entry = collection.properties[i]) {
            entry->nextToRelease = pending;
            pending = entry;
        }
    }
    delete[] collection.properties;
    collection.properties = nullptr;
    collection.propertyCount = 0;
}

// An empty collection made ready to receive the copies of `source`'s entries:
// an array of the source's size, filled as the copies are made.
int32_t PrepareCopy(const PropColl& source, PropColl& target)
{
    if (MissesItsArray(source)) return DbErrInvalidArgument;
    if (source.propertyCount == 0) return DbSuccess;
    // The count is the host's: an array it cannot size is no allocation.
    target.properties = NewArray<DbProperty*>(source.propertyCount);
    return target.properties ? DbSuccess : DbErrOutOfMemory;
}

// An attribute collection of the copy whose entries are still being copied.
struct CopyFrame {
    const PropColl* source = nullptr;
    PropColl* target = nullptr;
};

// A collection of a lookup whose entries' subtrees are still to be searched.
struct FindFrame {
    const PropColl* collection = nullptr;
    uint32_t next = 0;
};

}  // namespace

PropColl::PropColl() : structSize(sizeof(PropColl)), propertyCount(0), properties(nullptr) {}

PropColl::PropColl(const PropColl* source) : PropColl()
{
    assign(source);
}

PropColl::~PropColl()
{
    clear();
}

void PropColl::clear()
{
    // The properties below are released one by one from a list that runs through
    // the properties themselves: no recursion and no memory, whatever the depth.
    DbProperty* pending = nullptr;
    DetachEntries(*this, pending);
    while (pending) {
        DbProperty* next = pending;
        pending = next->nextToRelease;
        if (PropColl* attributes = next->attributes) {
            next->attributes = nullptr;
            DetachEntries(*attributes, pending);
            delete attributes;
        }
        delete next;
    }
}

int32_t PropColl::assign(const PropColl* source)
{
    if (source == this) return DbSuccess;
    clear();
    if (!source) return DbSuccess;
    // Depth first along an explicit path: each entry is copied with its own
    // fields, and its attribute collection, if any, is copied before the next entry.
    int32_t status = PrepareCopy(*source, *this);
    TreePath<CopyFrame> path;
    if (status == DbSuccess) status = path.push({source, this});
    while (status == DbSuccess && !path.empty()) {
        const CopyFrame frame = path.top();
        if (frame.target->propertyCount == frame.source->propertyCount) {
            path.pop();
            continue;
        }
        const DbProperty* original = frame.source->properties[frame.target->propertyCount];
        if (!original) {
            status = DbErrInvalidArgument;
            break;
        }
        DbProperty* entry = new (std::nothrow) DbProperty;
        if (!entry || !entry->value) {
            delete entry;
            status = DbErrOutOfMemory;
            break;
        }
        frame.target->properties[frame.target->propertyCount++] = entry;
        status = entry->copyOwnFields(*original, true);
        if (status != DbSuccess || !original->attributes) continue;
        entry->attributes = new (std::nothrow) PropColl;
        if (!entry->attributes) {
            status = DbErrOutOfMemory;
            break;
        }
        status = PrepareCopy(*original->attributes, *entry->attributes);
        if (status == DbSuccess) status = path.push({original->attributes, entry->attributes});
    }
    if (status != DbSuccess) clear();
    return status;
}

int32_t PropColl::lookup(const wchar_t* name, int32_t& index) const
{
    index = -1;
    if (!name || !*name) return DbSuccess;
    if (MissesItsArray(*this)) return DbErrInvalidArgument;
    for (uint32_t i = 0; i < propertyCount; ++i) {
        const DbProperty* entry = properties[i];
        if (!entry) return DbErrInvalidArgument;
        if (entry->name && CompareNames(entry->name, name) == 0) {
            index = static_cast<int32_t>(i);
            return DbSuccess;
        }
    }
    for (uint32_t i = 0; i < propertyCount; ++i) {
        const wchar_t* entryName = properties[i]->displayName;
        if (entryName && CompareNames(entryName, name) == 0) {
            index = static_cast<int32_t>(i);
            return DbSuccess;
        }
    }
    return DbSuccess;
}

int32_t PropColl::indexOf(const wchar_t* name) const
{
    int32_t index = -1;
    lookup(name, index);
    return index;
}

int32_t PropColl::findEither(const wchar_t* name, const wchar_t* alternative, DbProperty*& found) const
{
    found = nullptr;
    int32_t index = -1;
    int32_t status = lookup(name, index);
    if (status == DbSuccess && index < 0 && alternative && *alternative &&
        !(name && CompareNames(name, alternative) == 0))
        status = lookup(alternative, index);
    if (status == DbSuccess && index >= 0) found = properties[index];
    return status;
}

DbProperty* PropColl::findEither(const wchar_t* name, const wchar_t* alternative) const
{
    DbProperty* found = nullptr;
    findEither(name, alternative, found);
    return found;
}

int32_t PropColl::find(const wchar_t* name, DbProperty*& found) const
{
    found = nullptr;
    if (!name || !*name) return DbSuccess;
    // Each collection is searched on its own level first, then the subtrees of
    // its entries in order, the earlier one completely before the later. The
    // path holds the collection being read and those above it.
    TreePath<FindFrame> path;
    const PropColl* level = this;
    while (level) {
        int32_t status = path.push({level, 0});
        if (status != DbSuccess) return status;
        int32_t index = -1;
        status = level->lookup(name, index);
        if (status != DbSuccess) return status;
        if (index >= 0) {
            found = level->properties[index];
            return DbSuccess;
        }
        // The level's entries were all read by the lookup, so none is null.
        level = nullptr;
        while (!level && !path.empty()) {
            FindFrame& frame = path.top();
            if (frame.next == frame.collection->propertyCount) {
                path.pop();
                continue;
            }
            level = frame.collection->properties[frame.next++]->attributes;
        }
    }
    return DbSuccess;
}

DbProperty* PropColl::find(const wchar_t* name) const
{
    DbProperty* found = nullptr;
    find(name, found);
    return found;
}

int32_t PropColl::insert(DbProperty* entry)
{
    // The array always fits the count exactly.
    DbProperty** grown = NewArray<DbProperty*>(propertyCount, 1);
    if (!grown) {
        delete entry;
        return DbErrOutOfMemory;
    }
    for (uint32_t i = 0; i < propertyCount; ++i) grown[i] = properties[i];
    grown[propertyCount] = entry;
    delete[] properties;
    properties = grown;
    ++propertyCount;
    return DbSuccess;
}

int32_t PropColl::append(const DbProperty* property)
{
    if (!property) return DbErrInvalidArgument;
    DbProperty* entry = new (std::nothrow) DbProperty;
    if (!entry || !entry->value) {
        delete entry;
        return DbErrOutOfMemory;
    }
    const int32_t status = entry->copyFrom(*property, false);
    if (status != DbSuccess) {
        delete entry;
        return status;
    }
    return insert(entry);
}

int16_t PropColl::add(const DbProperty* property)
{
    return append(property) == DbSuccess;
}

int32_t PropColl::addAll(const PropColl* other)
{
    if (!other) return DbSuccess;
    if (MissesItsArray(*other)) return DbErrInvalidArgument;
    // The count is taken first, so that a collection may be added to itself.
    const uint32_t count = other->propertyCount;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t status = append(other->properties[i]);
        if (status != DbSuccess) return status;
    }
    return DbSuccess;
}

int32_t PropColl::appendNew(const wchar_t* name, const wchar_t* displayName, const wchar_t* description,
                            int32_t valueType, int32_t flags, const DbValue* value)
{
    DbProperty* entry = new (std::nothrow) DbProperty;
    if (!entry || !entry->value) {
        delete entry;
        return DbErrOutOfMemory;
    }
    entry->name = DuplicateString(name);
    entry->displayName = DuplicateString(displayName);
    entry->description = DuplicateString(description);
    entry->valueType = valueType;
    entry->flags = flags;
    int32_t status = (name && !entry->name) || (displayName && !entry->displayName) ||
                             (description && !entry->description)
                         ? DbErrOutOfMemory
                         : DbSuccess;
    // Only a value that holds something is carried, as by append.
    if (status == DbSuccess && value && value->kind != noValue && value->value) {
        status = entry->value->assign(value);
        if (status == DbErrFailed) status = DbSuccess;  // a kind not known is copied as an empty value
    }
    if (status != DbSuccess) {
        delete entry;
        return status;
    }
    return insert(entry);
}

int16_t PropColl::addNew(const wchar_t* name, const wchar_t* displayName, const wchar_t* description,
                         int32_t valueType, int32_t flags, const DbValue* value)
{
    return appendNew(name, displayName, description, valueType, flags, value) == DbSuccess;
}

int32_t PropColl::collectGroup(PropColl* destination, const wchar_t* groupName) const
{
    if (!destination) return DbSuccess;
    if (MissesItsArray(*this)) return DbErrInvalidArgument;
    for (uint32_t i = 0; i < propertyCount; ++i) {
        const DbProperty* entry = properties[i];
        if (!entry) return DbErrInvalidArgument;
        if (!entry->attributes) continue;
        DbProperty* group = nullptr;
        int32_t status = entry->attributes->find(groupName, group);
        if (status != DbSuccess) return status;
        if (!group || !group->attributes) continue;
        const PropColl& children = *group->attributes;
        if (MissesItsArray(children)) return DbErrInvalidArgument;
        for (uint32_t k = 0; k < children.propertyCount; ++k) {
            const DbProperty* child = children.properties[k];
            if (!child) return DbErrInvalidArgument;
            const int32_t index = destination->indexOf(child->name);
            if (index < 0) {
                status = destination->appendNew(child->name, child->displayName, child->description,
                                                child->valueType, child->flags, child->value);
            } else {
                // Only the value of an entry already collected changes.
                DbProperty* target = destination->properties[index];
                if (!target->value) {
                    target->value = new (std::nothrow) DbValue(unknownValue);
                    if (!target->value) return DbErrOutOfMemory;
                }
                status = target->value->assign(child->value);
                if (status == DbErrFailed) status = DbSuccess;  // a kind not known is copied as an empty value
            }
            if (status != DbSuccess) return status;
        }
    }
    return DbSuccess;
}
