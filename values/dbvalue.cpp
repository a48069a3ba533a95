#include "values/dbvalue.h"

#include <new>

#include "common/dbdllcommon.h"
#include "common/status.h"
#include "common/treepath.h"
#include "foundation/newarray.h"
#include "values/dbconvert.h"
#include "values/valuestorage.h"

using KTLib500::SWCharString;

namespace {

// Puts a detached value on the list of values still to release.
void Detach(DbValue* value, DbValue*& pending)
{
    if (!value) return;
    value->nextToRelease = pending;
    pending = value;
}

// Releases what a value held. The values below it are not released here but
// detached onto `pending`, so that no depth of nesting becomes depth of calls.
void ReleaseHeld(int32_t kind, int32_t valueType, void* held, DbValue*& pending)
{
    switch (kind) {
    case singleValue:
        ReleaseValueData(held, valueType);
        break;
    case rangeValue:
        if (DbValueRange* range = static_cast<DbValueRange*>(held)) {
            Detach(range->startValue, pending);
            Detach(range->endValue, pending);
            range->startValue = nullptr;
            range->endValue = nullptr;
            delete range;
        }
        break;
    case multipleValues:
        if (DbValueList* list = static_cast<DbValueList*>(held)) {
            if (list->values) {
                for (uint32_t i = 0; i < list->valueCount; ++i) Detach(list->values[i], pending);
                delete[] list->values;
                list->values = nullptr;
            }
            delete list;
        }
        break;
    case fieldInfoValue:
        delete static_cast<FieldInfo*>(held);
        break;
    case valueInfoValue:
        if (ValueInfo* info = static_cast<ValueInfo*>(held)) {
            Detach(info->value, pending);
            info->value = nullptr;
            delete info;
        }
        break;
    default:
        break;
    }
}

// A host value as its copy takes it, read once for the copy and for the check that
// stands in for it.
struct ValueNode {
    int32_t kind;    // the copy's: a kind that is not known is copied as an empty value
    bool unknown;    // the source was of a kind that is not known
    uint32_t parts;  // the values below it, visited in turn (PartAt)
};

bool KnownKind(int32_t kind)
{
    return kind >= noValue && kind <= valueInfoValue;
}

// What a copy of `source` is made of. A list whose array is missing, or one that no
// copy can be made for, answers as CheckHostArray says, before an entry is read.
int32_t ReadNode(const DbValue& source, ValueNode& node)
{
    node.unknown = !KnownKind(source.kind);
    node.kind = node.unknown ? static_cast<int32_t>(noValue) : source.kind;
    node.parts = 0;
    switch (node.kind) {
    case rangeValue:
        if (source.value) node.parts = 2;
        break;
    case multipleValues:
        if (const DbValueList* list = static_cast<const DbValueList*>(source.value)) {
            const int32_t status = CheckHostArray(list->values, list->valueCount, HostWalk::copies);
            if (status != DbSuccess) return status;
            node.parts = list->valueCount;
        }
        break;
    case valueInfoValue:
        if (const ValueInfo* info = static_cast<const ValueInfo*>(source.value)) node.parts = info->value ? 1 : 0;
        break;
    default:
        break;
    }
    return DbSuccess;
}

// The `index`-th value below the container `source` (null for an absent one).
const DbValue* PartAt(const DbValue& source, uint32_t index)
{
    switch (source.kind) {
    case rangeValue: {
        const DbValueRange* range = static_cast<const DbValueRange*>(source.value);
        return index == 0 ? range->startValue : range->endValue;
    }
    case multipleValues:
        return static_cast<const DbValueList*>(source.value)->values[index];
    default:  // valueInfoValue, the one other container
        return static_cast<const ValueInfo*>(source.value)->value;
    }
}

// A container of the walk whose parts are still to be visited, and what the
// visitor keeps for it.
template <typename Make>
struct ValueFrame {
    const DbValue* source = nullptr;
    typename Make::Target target{};
    uint32_t parts = 0;
    uint32_t next = 0;
};

// The one walk of a host value's tree, for its copy and for the check that stands
// in for it: depth first along an explicit path, no deeper than kMaxTreeDepth.
// `make` takes each node (node) into its target, and gives each part below a
// container a target of its own (part); it makes the copy, or checks that the copy
// could be made. The first answer other than DbSuccess ends the walk.
template <typename Make>
int32_t WalkValue(const DbValue& source, typename Make::Target target, Make& make, bool& unknownKind)
{
    ValueNode node;
    int32_t status = ReadNode(source, node);
    if (status == DbSuccess) status = make.node(source, node, target);
    unknownKind = node.unknown;
    TreePath<ValueFrame<Make>> path;
    if (status == DbSuccess && node.parts != 0) status = path.push({&source, target, node.parts, 0});
    while (status == DbSuccess && !path.empty()) {
        ValueFrame<Make>& frame = path.top();
        if (frame.next == frame.parts) {
            path.pop();
            continue;
        }
        const uint32_t index = frame.next++;
        const DbValue& container = *frame.source;
        const DbValue* part = PartAt(container, index);
        // An absent bound is an empty value of the range's type; any other absent
        // part is an empty value of type 255.
        const int32_t emptyType = !part && container.kind == rangeValue ? container.valueType : unknownValue;
        typename Make::Target slot{};
        status = make.part(container.kind, frame.target, index, emptyType, slot);
        if (status != DbSuccess || !part) continue;
        status = ReadNode(*part, node);
        if (status == DbSuccess) status = make.node(*part, node, slot);
        unknownKind = unknownKind || node.unknown;
        if (status == DbSuccess && node.parts != 0) status = path.push({part, slot, node.parts, 0});
    }
    return status;
}

// Makes the copy, into values of the driver's. On failure the caller clears the
// top, which releases whatever was made below it.
struct MakeCopy {
    using Target = DbValue*;

    // What `source` holds itself into the empty `target`, with the slots for its parts.
    static int32_t node(const DbValue& source, const ValueNode& node, DbValue* target)
    {
        target->valueType = source.valueType;
        switch (node.kind) {
        case singleValue: {
            void* storage = nullptr;
            if (!CopyValueStorage(source.value, source.valueType, &storage)) return DbErrOutOfMemory;
            target->value = storage;
            target->kind = singleValue;
            return DbSuccess;
        }
        case rangeValue: {
            target->kind = rangeValue;
            const DbValueRange* range = static_cast<const DbValueRange*>(source.value);
            if (!range) return DbSuccess;
            target->value = new (std::nothrow) DbValueRange(range->startFlag, range->endFlag);
            return target->value ? DbSuccess : DbErrOutOfMemory;
        }
        case multipleValues: {
            target->kind = multipleValues;
            if (!source.value) return DbSuccess;
            DbValueList* copy = new (std::nothrow) DbValueList(0);
            target->value = copy;
            if (!copy) return DbErrOutOfMemory;
            if (node.parts == 0) return DbSuccess;
            copy->values = NewArray<DbValue*>(node.parts);
            if (!copy->values) return DbErrOutOfMemory;
            copy->valueCount = node.parts;
            return DbSuccess;
        }
        case fieldInfoValue: {
            target->kind = fieldInfoValue;
            FieldInfo* copy = new (std::nothrow) FieldInfo;
            target->value = copy;
            if (!copy) return DbErrOutOfMemory;
            const FieldInfo* field = static_cast<const FieldInfo*>(source.value);
            return !field || copy->copyFrom(*field) ? DbSuccess : DbErrOutOfMemory;
        }
        case valueInfoValue: {
            target->kind = valueInfoValue;
            ValueInfo* copy = new (std::nothrow) ValueInfo;
            target->value = copy;
            if (!copy) return DbErrOutOfMemory;
            const ValueInfo* info = static_cast<const ValueInfo*>(source.value);
            return !info || copy->copyFields(*info) ? DbSuccess : DbErrOutOfMemory;
        }
        default:  // noValue
            return DbSuccess;
        }
    }

    // A new value of `emptyType` in the slot of the `index`-th part of `container`.
    static int32_t part(int32_t kind, DbValue* container, uint32_t index, int32_t emptyType, DbValue*& slot)
    {
        slot = new (std::nothrow) DbValue(emptyType);
        if (!slot) return DbErrOutOfMemory;
        switch (kind) {
        case rangeValue: {
            DbValueRange* range = static_cast<DbValueRange*>(container->value);
            (index == 0 ? range->startValue : range->endValue) = slot;
            break;
        }
        case multipleValues:
            static_cast<DbValueList*>(container->value)->values[index] = slot;
            break;
        default:  // valueInfoValue
            static_cast<ValueInfo*>(container->value)->value = slot;
            break;
        }
        return DbSuccess;
    }
};

// Checks that the copy could be made, without making it: what fails but for memory.
struct CheckCopy {
    struct Target {};

    static int32_t node(const DbValue& source, const ValueNode& node, Target)
    {
        if (node.kind != singleValue) return DbSuccess;
        return CanCopyValueStorage(source.value, source.valueType) ? DbSuccess : DbErrOutOfMemory;
    }
    static int32_t part(int32_t, Target, uint32_t, int32_t, Target&) { return DbSuccess; }
};

}  // namespace

int32_t CheckValueCopy(const DbValue* source)
{
    if (!source) return DbSuccess;
    CheckCopy check;
    bool unknownKind = false;
    return WalkValue(*source, CheckCopy::Target{}, check, unknownKind);
}

DbValue::DbValue(int32_t valueType) : structSize(sizeof(DbValue)), kind(noValue), valueType(valueType), value(nullptr)
{
}

DbValue::~DbValue()
{
    clear();
}

void DbValue::clear()
{
    // The values below are released one by one from a list that runs through the
    // values themselves: no recursion and no memory, whatever the depth.
    DbValue* pending = nullptr;
    ReleaseHeld(kind, valueType, value, pending);
    kind = noValue;
    value = nullptr;
    while (pending) {
        DbValue* next = pending;
        pending = next->nextToRelease;
        ReleaseHeld(next->kind, next->valueType, next->value, pending);
        next->kind = noValue;
        next->value = nullptr;
        delete next;
    }
}

void DbValue::adoptSingleValue(int32_t type, void* storage)
{
    clear();
    valueType = type;
    value = storage;
    kind = storage ? singleValue : noValue;
}

int32_t DbValue::assign(const DbValue* source, bool* unknownKind)
{
    if (unknownKind) *unknownKind = false;
    if (source == this) return DbSuccess;
    if (!source) {
        clear();
        return DbSuccess;
    }
    // Made aside and taken over only once it is whole: the source may lie inside
    // this value, and a failed copy leaves nothing half-made.
    const int32_t type = source->valueType;
    DbValue copy(unknownValue);
    MakeCopy make;
    bool unknown = false;
    const int32_t status = WalkValue(*source, &copy, make, unknown);
    if (status != DbSuccess) copy.clear();
    clear();
    valueType = type;
    kind = copy.kind;
    value = copy.value;
    copy.kind = noValue;
    copy.value = nullptr;
    if (unknownKind) *unknownKind = unknown;
    return status;
}

bool DbValue::textInPlace(const wchar_t*& text) const
{
    if (valueType != stringValue) return false;
    text = kind == singleValue ? static_cast<const wchar_t*>(value) : nullptr;
    return true;
}

SWCharString DbValue::getText() const
{
    const wchar_t* inPlace = nullptr;
    if (textInPlace(inPlace)) return SWCharString(inPlace);
    if (kind != singleValue || !value) return SWCharString();
    wchar_t* text = nullptr;
    if (ConvertToNewText(value, valueType, &text) != DbSuccess) return SWCharString();
    SWCharString result(text);
    delete[] text;
    return result;
}

DbValueRange::DbValueRange(int16_t startFlag, int16_t endFlag)
    : structSize(sizeof(DbValueRange)),
      startValue(nullptr),
      startFlag(startFlag),
      endValue(nullptr),
      endFlag(endFlag),
      unused(0)
{
}

DbValueRange::~DbValueRange()
{
    delete startValue;
    delete endValue;
}

DbValueList::DbValueList(uint32_t valueCount) : structSize(sizeof(DbValueList)), valueCount(valueCount), values(nullptr)
{
}

DbValueList::~DbValueList()
{
    if (!values) return;
    for (uint32_t i = 0; i < valueCount; ++i) delete values[i];
    delete[] values;
}

ValueInfo::ValueInfo()
    : structSize(sizeof(ValueInfo)),
      auxText1(nullptr),
      auxText2(nullptr),
      auxInt1(0),
      valueType(unknownValue),
      auxInt2(0),
      auxInt3(0),
      auxInt4(0),
      auxShort1(0),
      auxShort2(0),
      auxShort3(0),
      value(nullptr),
      auxShort4(0),
      auxShort5(0),
      auxShort6(0),
      auxShort7(0),
      auxShort8(0),
      auxShort9(0),
      auxShort10(1)
{
}

bool ValueInfo::copyFields(const ValueInfo& source)
{
    auxText1 = DuplicateString(source.auxText1);
    auxText2 = DuplicateString(source.auxText2);
    auxInt1 = source.auxInt1;
    valueType = source.valueType;
    auxInt2 = source.auxInt2;
    auxInt3 = source.auxInt3;
    auxInt4 = source.auxInt4;
    auxShort1 = source.auxShort1;
    auxShort2 = source.auxShort2;
    auxShort3 = source.auxShort3;
    // Older hosts pass shorter records: a trailing field is read only when the
    // source's structSize covers it.
    const int32_t size = source.structSize;
    if (size >= 46) auxShort4 = source.auxShort4;
    if (size >= 48) auxShort5 = source.auxShort5;
    if (size >= 50) auxShort6 = source.auxShort6;
    if (size >= 52) auxShort7 = source.auxShort7;
    if (size >= 54) auxShort8 = source.auxShort8;
    if (size >= 56) auxShort9 = source.auxShort9;
    if (size >= 58) auxShort10 = source.auxShort10;
    return (!source.auxText1 || auxText1) && (!source.auxText2 || auxText2);
}

ValueInfo::~ValueInfo()
{
    delete[] auxText1;
    delete[] auxText2;
    delete value;
}
