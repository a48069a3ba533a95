#include "properties/propcoll.h"

#include <cwchar>
#include <new>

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

// ---- Lookups

// A collection of a lookup whose entries' subtrees are still to be searched.
struct FindFrame {
    const PropColl* collection = nullptr;
    uint32_t next = 0;
};

// The lookup of PropColl::lookup over `count` entries.
int32_t LookupIn(const DbProperty* const* entries, uint32_t count, const wchar_t* name, int32_t& index)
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
int32_t FindEitherIn(const DbProperty* const* entries, uint32_t count, const wchar_t* name,
                     const wchar_t* alternative, int32_t& index)
{
    int32_t status = LookupIn(entries, count, name, index);
    if (status == DbSuccess && index < 0 && alternative && *alternative &&
        !(name && CompareNames(name, alternative) == 0))
        status = LookupIn(entries, count, alternative, index);
    return status;
}

// ---- The copy of a host's property tree, and the check that stands in for it

// The value that a new entry made from `source` carries: only a value that holds
// something (a kind other than noValue, with something behind it). For any other
// the entry's own value stays empty, with type 255.
const DbValue* CarriedValue(const DbProperty& source)
{
    const DbValue* value = source.value;
    return value && value->kind != noValue && value->value ? value : nullptr;
}

// A collection of the walk whose entries are still to be taken, and what the
// maker keeps for it.
template <typename Make>
struct CopyFrame {
    const PropColl* source = nullptr;
    typename Make::Collection target{};
    uint32_t next = 0;
};

// `target` made ready for the copies of `source`'s entries.
template <typename Make>
int32_t OpenCollection(const PropColl& source, typename Make::Collection target, Make& make)
{
    const int32_t status = CheckEntries(source, HostWalk::copies);
    if (status != DbSuccess || source.propertyCount == 0) return status;
    return make.collection(target, source.propertyCount);
}

// The own fields of `source` into `target`, with `value`; with `withAttributes`,
// and when `source` has attributes, their collection too, made ready in `attributes`.
template <typename Make>
int32_t TakeProperty(const DbProperty& source, typename Make::Entry target, const DbValue* value, bool withAttributes,
                     Make& make, typename Make::Collection& attributes)
{
    int32_t status = make.ownFields(source, target, value);
    if (status != DbSuccess || !withAttributes || !source.attributes) return status;
    status = make.attributes(target, attributes);
    if (status == DbSuccess) status = OpenCollection(*source.attributes, attributes, make);
    return status;
}

// The one walk of a host's property tree, for its copy and for the check that
// stands in for the copy: the entries of `source`, whose copy `target` is ready
// for them, each with its own fields and whatever value it has, then its
// attribute tree, before the next entry; depth first along an explicit path, no
// deeper than kMaxTreeDepth. `make` makes each part of the copy, or checks that it
// could be made; the first answer other than DbSuccess ends the walk.
template <typename Make>
int32_t CopyEntries(const PropColl& source, typename Make::Collection target, Make& make)
{
    TreePath<CopyFrame<Make>> path;
    int32_t status = path.push({&source, target, 0});
    while (status == DbSuccess && !path.empty()) {
        CopyFrame<Make>& frame = path.top();
        if (frame.next == frame.source->propertyCount) {
            path.pop();
            continue;
        }
        const DbProperty* original = frame.source->properties[frame.next++];
        if (!original) return DbErrInvalidArgument;
        typename Make::Entry entry{};
        typename Make::Collection attributes{};
        status = make.entry(frame.target, entry);
        if (status == DbSuccess) status = TakeProperty(*original, entry, original->value, true, make, attributes);
        if (status == DbSuccess && original->attributes) status = path.push({original->attributes, attributes, 0});
    }
    return status;
}

// A whole copy of the collection `source` into `target`, as PropColl::assign makes it.
template <typename Make>
int32_t CopyCollection(const PropColl& source, typename Make::Collection target, Make& make)
{
    const int32_t status = OpenCollection(source, target, make);
    return status == DbSuccess ? CopyEntries(source, target, make) : status;
}

// A new entry made from `source`, as append and the flattening make one: its own
// fields, the value it carries, and with `withAttributes` its attribute tree.
template <typename Make>
int32_t CopyProperty(const DbProperty& source, typename Make::Entry target, bool withAttributes, Make& make)
{
    typename Make::Collection attributes{};
    int32_t status = TakeProperty(source, target, CarriedValue(source), withAttributes, make, attributes);
    if (status == DbSuccess && withAttributes && source.attributes)
        status = CopyEntries(*source.attributes, attributes, make);
    return status;
}

// A new property of the driver's, with its value object; null when memory ran out.
DbProperty* NewProperty()
{
    DbProperty* property = new (std::nothrow) DbProperty;
    if (property && !property->value) {
        delete property;
        return nullptr;
    }
    return property;
}

// Makes the copy, into properties and collections of the driver's. On failure the
// caller releases the top of the copy, and with it whatever was made below.
struct MakeCopy {
    using Collection = PropColl*;
    using Entry = DbProperty*;

    static int32_t collection(PropColl* target, uint32_t count)
    {
        target->properties = NewArray<DbProperty*>(count);
        return target->properties ? DbSuccess : DbErrOutOfMemory;
    }
    // The next entry of `collection`, which holds the entries copied before it.
    static int32_t entry(PropColl* collection, DbProperty*& entry)
    {
        entry = NewProperty();
        if (!entry) return DbErrOutOfMemory;
        collection->properties[collection->propertyCount++] = entry;
        return DbSuccess;
    }
    static int32_t ownFields(const DbProperty& source, DbProperty* target, const DbValue* value)
    {
        return target->copyOwnFields(source, value);
    }
    static int32_t attributes(DbProperty* entry, PropColl*& attributes)
    {
        attributes = entry->attributes = new (std::nothrow) PropColl;
        return attributes ? DbSuccess : DbErrOutOfMemory;
    }
};

// Checks that the copy could be made, without making it: what fails but for memory.
struct CheckCopy {
    struct Collection {};
    struct Entry {};

    static int32_t collection(Collection, uint32_t) { return DbSuccess; }
    static int32_t entry(Collection, Entry&) { return DbSuccess; }
    // The texts fail only for memory: the value decides.
    static int32_t ownFields(const DbProperty&, Entry, const DbValue* value) { return CheckValueCopy(value); }
    static int32_t attributes(Entry, Collection&) { return DbSuccess; }
};

// A new property made from `source` as CopyProperty makes it, whole, or null with
// the status that says why not.
int32_t NewCopy(const DbProperty& source, bool withAttributes, DbProperty*& copy)
{
    copy = NewProperty();
    if (!copy) return DbErrOutOfMemory;
    MakeCopy make;
    const int32_t status = CopyProperty(source, copy, withAttributes, make);
    if (status != DbSuccess) {
        delete copy;
        copy = nullptr;
    }
    return status;
}

// ---- The flattening of a host's logon tree

// The walk of the group attributes: `visit` is called for each child of the group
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
            const DbProperty* child = children.properties[k];
            if (!child) return DbErrInvalidArgument;
            status = visit(*child);
            if (status != DbSuccess) return status;
        }
    }
    return DbSuccess;
}

// One child of a group as the flattening takes it into `flat` (a FlatCopy or a
// view's reading): a child whose name no entry has yet is a new entry, without
// its attributes; a child whose name an entry has sets only that entry's value,
// whatever the child's value holds.
template <typename Flat>
int32_t TakeChild(Flat& flat, const DbProperty& child)
{
    int32_t index = -1;
    const int32_t status = LookupIn(flat.entries(), flat.count(), child.name, index);
    if (status != DbSuccess) return status;
    return index < 0 ? flat.add(child, false) : flat.update(static_cast<uint32_t>(index), child.value);
}

template <typename Flat>
int32_t CollectGroupInto(const PropColl& tree, const wchar_t* groupName, Flat& flat)
{
    return ForEachGroupChild(tree, groupName, [&](const DbProperty& child) { return TakeChild(flat, child); });
}

// The flattening of a host's logon tree into the empty `flat`, for the copy and for
// the view alike: the children of the groups named `groupName`; when they give
// none (the host passed a flat collection, such as the plain form), each entry of
// the top level as append copies it.
template <typename Flat>
int32_t Flatten(const PropColl& tree, const wchar_t* groupName, Flat& flat)
{
    int32_t status = CollectGroupInto(tree, groupName, flat);
    if (status != DbSuccess || flat.count() != 0) return status;
    // The walk of the groups has read the top level: its array and entries are sound.
    for (uint32_t i = 0; i < tree.propertyCount && status == DbSuccess; ++i) status = flat.add(*tree.properties[i], true);
    return status;
}

// The flattening into a collection of the driver's.
class FlatCopy {
public:
    explicit FlatCopy(PropColl& destination) : m_destination(destination) {}

    const DbProperty* const* entries() const { return m_destination.properties; }
    uint32_t count() const { return m_destination.propertyCount; }

    int32_t add(const DbProperty& source, bool withAttributes)
    {
        DbProperty* copy = nullptr;
        const int32_t status = NewCopy(source, withAttributes, copy);
        return status == DbSuccess ? m_destination.adopt(copy) : status;
    }
    int32_t update(uint32_t index, const DbValue* value)
    {
        DbProperty* entry = m_destination.properties[index];
        if (!entry->value) {
            entry->value = new (std::nothrow) DbValue(unknownValue);
            if (!entry->value) return DbErrOutOfMemory;
        }
        return entry->value->assign(value);
    }

private:
    PropColl& m_destination;
};

}  // namespace

// The flattening read in place: each entry is the host's property that it would be
// made from, with the value that it would hold a copy of, and each copy is checked
// rather than made.
class FlatView::Reading {
public:
    explicit Reading(FlatView& view) : m_view(view) {}

    const DbProperty* const* entries() const { return m_view.m_taken; }
    uint32_t count() const { return m_view.m_count; }

    int32_t add(const DbProperty& source, bool withAttributes)
    {
        CheckCopy check;
        const int32_t status = CopyProperty(source, CheckCopy::Entry{}, withAttributes, check);
        if (status != DbSuccess) return status;
        if (m_view.m_count == kCapacity) return kWalkStopped;
        m_view.m_taken[m_view.m_count] = &source;
        m_view.m_values[m_view.m_count] = CarriedValue(source);
        ++m_view.m_count;
        return DbSuccess;
    }
    int32_t update(uint32_t index, const DbValue* value)
    {
        const int32_t status = CheckValueCopy(value);
        if (status == DbSuccess) m_view.m_values[index] = value;
        return status;
    }

private:
    FlatView& m_view;
};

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
    MakeCopy make;
    const int32_t status = CopyCollection(*source, this, make);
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
    DbProperty* entry = nullptr;
    const int32_t status = NewCopy(*property, true, entry);
    return status == DbSuccess ? insert(entry) : status;
}

int32_t PropColl::adopt(DbProperty* entry)
{
    if (!entry) return DbErrInvalidArgument;
    return insert(entry);
}

int32_t PropColl::collectGroup(PropColl* destination, const wchar_t* groupName) const
{
    if (!destination) return DbSuccess;
    FlatCopy flat(*destination);
    return CollectGroupInto(*this, groupName, flat);
}

int32_t PropColl::flatten(const wchar_t* groupName, PropColl& flat) const
{
    flat.clear();
    FlatCopy copy(flat);
    return Flatten(*this, groupName, copy);
}

bool FlatView::open(const PropColl& collection, const wchar_t* groupName, int32_t& status)
{
    m_count = 0;
    Reading reading(*this);
    status = Flatten(collection, groupName, reading);
    return status != kWalkStopped;
}

int32_t FlatView::findEither(const wchar_t* name, const wchar_t* alternative, const DbValue*& value) const
{
    value = nullptr;
    int32_t index = -1;
    const int32_t status = FindEitherIn(m_taken, m_count, name, alternative, index);
    if (status == DbSuccess && index >= 0) value = m_values[index];
    return status;
}
