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

// CheckHostArray for the entries of a collection of the host's.
int32_t CheckEntries(const PropColl& collection, HostWalk walk)
{
    return CheckHostArray(collection.properties, collection.propertyCount, walk);
}

// A status of no meaning to the host, with which a visitor ends a walk early.
constexpr int32_t kWalkStopped = -1;

// The walk of collectGroup: `visit` is called for each child of the group
// attribute named `groupName` of each entry, in order. The first answer other
// than 0 ends the walk and is its answer; a collection, a group or an entry that
// cannot be read answers 12.
template <typename Visit>
int32_t ForEachGroupChild(const PropColl& collection, const wchar_t* groupName, Visit visit)
{
    int32_t status = CheckEntries(collection, HostWalk::reads);
    if (status != DbSuccess) return status;
    for (uint32_t i = 0; i < collection.propertyCount; ++i) {
        const DbProperty* entry = collection.properties[i];
        if (!entry) return DbErrInvalidArgument;
        if (!entry->attributes) continue;
        DbProperty* group = nullptr;
        status = entry->attributes->find(groupName, group);
        if (status != DbSuccess) return status;
        if (!group || !group->attributes) continue;
        const PropColl& children = *group->attributes;
        status = CheckEntries(children, HostWalk::reads);
        if (status != DbSuccess) return status;
        for (uint32_t k = 0; k < children.propertyCount; ++k) {
            DbProperty* child = children.properties[k];
            if (!child) return DbErrInvalidArgument;
            status = visit(*child);
            if (status != DbSuccess) return status;
        }
    }
    return DbSuccess;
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
    const int32_t status = CheckEntries(source, HostWalk::copies);
    if (status != DbSuccess || source.propertyCount == 0) return status;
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

// The lookup of PropColl::lookup over `count` entries.
int32_t LookupIn(DbProperty* const* entries, uint32_t count, const wchar_t* name, int32_t& index)
{
    index = -1;
    if (!name || !*name) return DbSuccess;
    const int32_t status = CheckHostArray(entries, count, HostWalk::reads);
    if (status != DbSuccess) return status;
    for (uint32_t i = 0; i < count; ++i) {
        const DbProperty* entry = entries[i];
        if (!entry) return DbErrInvalidArgument;
        if (entry->name && CompareNames(entry->name, name) == 0) {
            index = static_cast<int32_t>(i);
            return DbSuccess;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const wchar_t* entryName = entries[i]->displayName;
        if (entryName && CompareNames(entryName, name) == 0) {
            index = static_cast<int32_t>(i);
            return DbSuccess;
        }
    }
    return DbSuccess;
}

// The lookup of PropColl::findEither over `count` entries.
int32_t FindEitherIn(DbProperty* const* entries, uint32_t count, const wchar_t* name, const wchar_t* alternative,
                     int32_t& index)
{
    int32_t status = LookupIn(entries, count, name, index);
    if (status == DbSuccess && index < 0 && alternative && *alternative &&
        !(name && CompareNames(name, alternative) == 0))
        status = LookupIn(entries, count, alternative, index);
    return status;
}

// What PrepareCopy would answer for `source`, without the array.
int32_t CheckPrepareCopy(const PropColl& source)
{
    const int32_t status = CheckEntries(source, HostWalk::copies);
    if (status != DbSuccess || source.propertyCount == 0) return status;
    return ArrayTooLarge<DbProperty*>(source.propertyCount) ? DbErrOutOfMemory : DbSuccess;
}

// What DbProperty::copyOwnFields would answer for `source`: the texts fail only
// for memory, so the value decides.
int32_t CheckOwnFieldsCopy(const DbProperty& source, bool anyValue)
{
    const DbValue* value = source.value;
    if (!value || !(anyValue || (value->kind != noValue && value->value))) return DbSuccess;
    const int32_t status = CheckValueCopy(value);
    return status == DbErrFailed ? DbSuccess : status;
}

// What PropColl::assign(source) would answer, without the copy: its walk, part for part.
int32_t CheckCollectionCopy(const PropColl& source)
{
    int32_t status = CheckPrepareCopy(source);
    TreePath<FindFrame> path;
    if (status == DbSuccess) status = path.push({&source, 0});
    while (status == DbSuccess && !path.empty()) {
        FindFrame& frame = path.top();
        if (frame.next == frame.collection->propertyCount) {
            path.pop();
            continue;
        }
        const DbProperty* original = frame.collection->properties[frame.next++];
        if (!original) return DbErrInvalidArgument;
        status = CheckOwnFieldsCopy(*original, true);
        if (status != DbSuccess || !original->attributes) continue;
        status = CheckPrepareCopy(*original->attributes);
        if (status == DbSuccess) status = path.push({original->attributes, 0});
    }
    return status;
}

// What PropColl::append(&source) would answer, without the copy.
int32_t CheckAppendCopy(const DbProperty& source)
{
    const int32_t status = CheckOwnFieldsCopy(source, false);
    if (status != DbSuccess || !source.attributes) return status;
    return CheckCollectionCopy(*source.attributes);
}

}  // namespace

PropColl::PropColl() : structSize(sizeof(PropColl)), propertyCount(0), properties(nullptr) {}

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
    return LookupIn(properties, propertyCount, name, index);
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
    const int32_t status = FindEitherIn(properties, propertyCount, name, alternative, index);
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

int32_t PropColl::adopt(DbProperty* entry)
{
    if (!entry) return DbErrInvalidArgument;
    return insert(entry);
}

int32_t PropColl::addAll(const PropColl* other)
{
    if (!other) return DbSuccess;
    const int32_t checked = CheckEntries(*other, HostWalk::copies);
    if (checked != DbSuccess) return checked;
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

int32_t PropColl::collectGroup(PropColl* destination, const wchar_t* groupName) const
{
    if (!destination) return DbSuccess;
    return ForEachGroupChild(*this, groupName, [&](const DbProperty& child) -> int32_t {
        const int32_t index = destination->indexOf(child.name);
        if (index < 0) {
            return destination->appendNew(child.name, child.displayName, child.description, child.valueType,
                                          child.flags, child.value);
        }
        // Only the value of an entry already collected changes.
        DbProperty* target = destination->properties[index];
        if (!target->value) {
            target->value = new (std::nothrow) DbValue(unknownValue);
            if (!target->value) return DbErrOutOfMemory;
        }
        const int32_t status = target->value->assign(child.value);
        return status == DbErrFailed ? DbSuccess : status;  // a kind not known is copied as an empty value
    });
}

bool FlatView::open(const PropColl& collection, const wchar_t* groupName, int32_t& status)
{
    m_entries = m_taken;
    m_count = 0;
    m_fromGroups = true;
    // collectGroup into an empty collection, step for step, with the copies of
    // appendNew and of the value assignments checked rather than made.
    bool full = false;
    status = ForEachGroupChild(collection, groupName, [&](DbProperty& child) -> int32_t {
        int32_t index = -1;
        LookupIn(m_taken, m_count, child.name, index);
        const DbValue* value = child.value;
        int32_t checked = DbSuccess;
        if (index < 0) {
            // A new entry carries only a value that holds something.
            if (value && value->kind != noValue && value->value) checked = CheckValueCopy(value);
        } else {
            checked = CheckValueCopy(value);
        }
        if (checked == DbErrFailed) checked = DbSuccess;  // a kind not known is copied as an empty value
        if (checked != DbSuccess) return checked;
        if (index >= 0) {
            m_values[index] = value;  // only the value of an entry already collected changes
            return DbSuccess;
        }
        if (m_count == kCapacity) {
            full = true;
            return kWalkStopped;
        }
        m_taken[m_count] = &child;
        m_values[m_count] = value;
        ++m_count;
        return DbSuccess;
    });
    if (full) return false;
    if (status != DbSuccess) return true;
    if (m_count != 0) return true;

    // No group gave a child: the flattening copies the whole top level (addAll),
    // whose entries the walk above has found sound.
    for (uint32_t i = 0; i < collection.propertyCount; ++i) {
        status = CheckAppendCopy(*collection.properties[i]);
        if (status != DbSuccess) return true;
    }
    m_entries = collection.properties;
    m_count = collection.propertyCount;
    m_fromGroups = false;
    return true;
}

int32_t FlatView::findEither(const wchar_t* name, const wchar_t* alternative, const DbValue*& value) const
{
    value = nullptr;
    int32_t index = -1;
    const int32_t status = FindEitherIn(m_entries, m_count, name, alternative, index);
    if (status == DbSuccess && index >= 0) value = m_fromGroups ? m_values[index] : m_entries[index]->value;
    return status;
}
