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

// A value of the copy whose parts below it are still being copied.
struct CopyFrame {
    const DbValue* source = nullptr;
    DbValue* target = nullptr;
    uint32_t next = 0;  // the part to copy next
};

// Copies what `source` holds into the empty `target`, all but the values below
// it; for those, `nested` is set and `target` holds a container with empty slots.
// DbErrFailed for a kind that is not known, with `target` left empty.
int32_t CopyNode(const DbValue& source, DbValue& target, bool& nested)
{
    nested = false;
    target.valueType = source.valueType;
    switch (source.kind) {
    case noValue:
        return DbSuccess;
    case singleValue: {
        void* storage = nullptr;
        if (!CopyValueStorage(source.value, source.valueType, &storage)) return DbErrOutOfMemory;
        target.value = storage;
        target.kind = singleValue;
        return DbSuccess;
    }
    case rangeValue: {
        target.kind = rangeValue;
        const DbValueRange* range = static_cast<const DbValueRange*>(source.value);
        if (!range) return DbSuccess;
        target.value = new (std::nothrow) DbValueRange(range->startFlag, range->endFlag);
        if (!target.value) return DbErrOutOfMemory;
        nested = true;
        return DbSuccess;
    }
    case multipleValues: {
        target.kind = multipleValues;
        const DbValueList* list = static_cast<const DbValueList*>(source.value);
        if (!list) return DbSuccess;
        const int32_t status = CheckHostArray(list->values, list->valueCount, HostWalk::copies);
        if (status != DbSuccess) return status;
        DbValueList* copy = new (std::nothrow) DbValueList(0);
        target.value = copy;
        if (!copy) return DbErrOutOfMemory;
        if (list->valueCount == 0) return DbSuccess;
        // The count is the host's: an array it cannot size is no allocation.
        copy->values = NewArray<DbValue*>(list->valueCount);
        if (!copy->values) return DbErrOutOfMemory;
        copy->valueCount = list->valueCount;
        nested = true;
        return DbSuccess;
    }
    case fieldInfoValue: {
        target.kind = fieldInfoValue;
        FieldInfo* copy = new (std::nothrow) FieldInfo;
        target.value = copy;
        if (!copy) return DbErrOutOfMemory;
        const FieldInfo* field = static_cast<const FieldInfo*>(source.value);
        return !field || copy->copyFrom(*field) ? DbSuccess : DbErrOutOfMemory;
    }
    case valueInfoValue: {
        target.kind = valueInfoValue;
        ValueInfo* copy = new (std::nothrow) ValueInfo;
        target.value = copy;
        if (!copy) return DbErrOutOfMemory;
        const ValueInfo* info = static_cast<const ValueInfo*>(source.value);
        if (!info) return DbSuccess;
        if (!copy->copyFields(*info)) return DbErrOutOfMemory;
        nested = info->value != nullptr;
        return DbSuccess;
    }
    default:
        return DbErrFailed;
    }
}

// The `index`-th part below a container value, as a copy and its check read it;
// false past the last. `part` is null for an absent one.
bool PartAt(const DbValue& container, uint32_t index, const DbValue*& part)
{
    switch (container.kind) {
    case rangeValue: {
        if (index > 1) return false;
        const DbValueRange* range = static_cast<const DbValueRange*>(container.value);
        part = index == 0 ? range->startValue : range->endValue;
        return true;
    }
    case multipleValues: {
        const DbValueList* list = static_cast<const DbValueList*>(container.value);
        if (index >= list->valueCount) return false;
        part = list->values[index];
        return true;
    }
    case valueInfoValue:
        if (index > 0) return false;
        part = static_cast<const ValueInfo*>(container.value)->value;
        return true;
    default:
        return false;
    }
}

// The next part of a container to copy: its source (null for an absent one),
// the slot of the copy that receives it, and the type of an absent part's empty
// value. False when every part has been copied.
bool NextPart(CopyFrame& frame, const DbValue*& source, DbValue**& slot, int32_t& emptyType)
{
    const uint32_t index = frame.next++;
    if (!PartAt(*frame.source, index, source)) return false;
    emptyType = unknownValue;
    switch (frame.source->kind) {
    case rangeValue: {
        DbValueRange* copy = static_cast<DbValueRange*>(frame.target->value);
        slot = index == 0 ? &copy->startValue : &copy->endValue;
        emptyType = frame.source->valueType;  // a missing bound is an empty value of the range's type
        break;
    }
    case multipleValues:
        slot = &static_cast<DbValueList*>(frame.target->value)->values[index];
        break;
    default:  // valueInfoValue, the one other container
        slot = &static_cast<ValueInfo*>(frame.target->value)->value;
        break;
    }
    return true;
}

// Copies the whole tree of `source` into the empty `target`, depth first along
// an explicit path. On any failure `target` is left empty.
int32_t CopyTree(const DbValue& source, DbValue& target)
{
    bool nested = false;
    int32_t status = CopyNode(source, target, nested);
    TreePath<CopyFrame> path;
    if (status == DbSuccess && nested) status = path.push({&source, &target, 0});
    while (status == DbSuccess && !path.empty()) {
        const DbValue* part = nullptr;
        DbValue** slot = nullptr;
        int32_t emptyType = unknownValue;
        if (!NextPart(path.top(), part, slot, emptyType)) {
            path.pop();
            continue;
        }
        DbValue* copy = new (std::nothrow) DbValue(part ? unknownValue : emptyType);
        if (!copy) {
            status = DbErrOutOfMemory;
            break;
        }
        *slot = copy;
        if (!part) continue;
        status = CopyNode(*part, *copy, nested);
        // Below the top, a kind that is not known is copied as an empty value.
        if (status == DbErrFailed) status = DbSuccess;
        if (status == DbSuccess && nested) status = path.push({part, copy, 0});
    }
    if (status != DbSuccess) target.clear();
    return status;
}

// What CopyNode would answer for `source`, with `nested` as it would set it,
// without copying anything.
int32_t CheckNode(const DbValue& source, bool& nested)
{
    nested = false;
    switch (source.kind) {
    case noValue:
    case fieldInfoValue:
        return DbSuccess;
    case singleValue:
        return CanCopyValueStorage(source.value, source.valueType) ? DbSuccess : DbErrOutOfMemory;
    case rangeValue:
        nested = source.value != nullptr;
        return DbSuccess;
    case multipleValues: {
        const DbValueList* list = static_cast<const DbValueList*>(source.value);
        if (!list) return DbSuccess;
        const int32_t status = CheckHostArray(list->values, list->valueCount, HostWalk::copies);
        if (status != DbSuccess || list->valueCount == 0) return status;
        if (ArrayTooLarge<DbValue*>(list->valueCount)) return DbErrOutOfMemory;
        nested = true;
        return DbSuccess;
    }
    case valueInfoValue: {
        const ValueInfo* info = static_cast<const ValueInfo*>(source.value);
        nested = info && info->value;
        return DbSuccess;
    }
    default:
        return DbErrFailed;
    }
}

struct CheckFrame {
    const DbValue* source = nullptr;
    uint32_t next = 0;
};

}  // namespace

int32_t CheckValueCopy(const DbValue* source)
{
    if (!source) return DbSuccess;
    // CopyTree's walk, part for part.
    bool nested = false;
    int32_t status = CheckNode(*source, nested);
    TreePath<CheckFrame> path;
    if (status == DbSuccess && nested) status = path.push({source, 0});
    while (status == DbSuccess && !path.empty()) {
        CheckFrame& frame = path.top();
        const DbValue* part = nullptr;
        if (!PartAt(*frame.source, frame.next++, part)) {
            path.pop();
            continue;
        }
        if (!part) continue;
        status = CheckNode(*part, nested);
        if (status == DbErrFailed) status = DbSuccess;  // below the top: copied as an empty value
        if (status == DbSuccess && nested) status = path.push({part, 0});
    }
    return status;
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

int32_t DbValue::assign(const DbValue* source)
{
    if (source == this) return DbSuccess;
    if (!source) {
        clear();
        return DbSuccess;
    }
    // Made aside and taken over only once it is whole: the source may lie inside
    // this value, and a failed copy leaves nothing half-made.
    const int32_t type = source->valueType;
    DbValue copy(unknownValue);
    const int32_t status = CopyTree(*source, copy);
    clear();
    valueType = type;
    kind = copy.kind;
    value = copy.value;
    copy.kind = noValue;
    copy.value = nullptr;
    return status;
}

SWCharString DbValue::getText() const
{
    if (kind != singleValue || !value) return SWCharString();
    if (valueType == stringValue) return SWCharString(static_cast<const wchar_t*>(value));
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
