#include "values/dbvalue.h"

#include <new>

#include "common/dbdllcommon.h"
#include "common/status.h"
#include "values/dbconvert.h"

using KTLib500::SWCharString;

DbValue::DbValue(int32_t valueType) : structSize(sizeof(DbValue)), kind(noValue), valueType(valueType), value(nullptr)
{
}

DbValue::DbValue(const DbValue* source) : DbValue(unknownValue)
{
    assign(source);
}

DbValue::~DbValue()
{
    clear();
}

void DbValue::clear()
{
    switch (kind) {
    case singleValue:
        ReleaseValueData(value, valueType);
        break;
    case rangeValue:
        delete static_cast<DbValueRange*>(value);
        break;
    case multipleValues:
        delete static_cast<DbValueList*>(value);
        break;
    case fieldInfoValue:
        delete static_cast<FieldInfo*>(value);
        break;
    case valueInfoValue:
        delete static_cast<ValueInfo*>(value);
        break;
    default:
        break;
    }
    kind = noValue;
    value = nullptr;
}

void DbValue::adoptSingleValue(int32_t type, void* storage)
{
    clear();
    valueType = type;
    value = storage;
    kind = storage ? singleValue : noValue;
}

void DbValue::setSingleValue(int32_t type, const void* data)
{
    // Copied before the old storage goes, so that a value may be set from itself.
    adoptSingleValue(type, CopyValueData(data, type));
}

int32_t DbValue::assign(const DbValue* source)
{
    if (source == this) return DbSuccess;
    clear();
    if (!source) return DbSuccess;
    valueType = source->valueType;
    switch (source->kind) {
    case noValue:
        return DbSuccess;
    case singleValue:
        value = CopyValueData(source->value, valueType);
        break;
    case rangeValue:
        if (const DbValueRange* range = static_cast<const DbValueRange*>(source->value)) {
            value = new (std::nothrow)
                DbValueRange(valueType, range->startValue, range->startFlag, range->endValue, range->endFlag);
            if (!value) return DbErrOutOfMemory;
        }
        break;
    case multipleValues:
        if (const DbValueList* list = static_cast<const DbValueList*>(source->value)) {
            DbValueList* copy = new (std::nothrow) DbValueList(list->valueCount);
            if (!copy) return DbErrOutOfMemory;
            if (list->valueCount != 0) {
                copy->values = new (std::nothrow) DbValue*[list->valueCount]();
                if (!copy->values) {
                    delete copy;
                    return DbErrOutOfMemory;
                }
                // A null source entry gives an empty value; an entry that cannot
                // be allocated stays null.
                for (uint32_t i = 0; i < list->valueCount; ++i)
                    copy->values[i] = new (std::nothrow) DbValue(list->values[i]);
            }
            value = copy;
        }
        break;
    case fieldInfoValue:
        value = new (std::nothrow) FieldInfo(static_cast<const FieldInfo*>(source->value));
        break;
    case valueInfoValue:
        value = new (std::nothrow) ValueInfo(static_cast<const ValueInfo*>(source->value));
        break;
    default:
        return DbErrFailed;
    }
    kind = source->kind;
    return DbSuccess;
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

DbValueRange::DbValueRange(int32_t valueType, const DbValue* start, int16_t startFlag, const DbValue* end,
                           int16_t endFlag)
    : structSize(sizeof(DbValueRange)),
      startValue(start ? new (std::nothrow) DbValue(start) : new (std::nothrow) DbValue(valueType)),
      startFlag(startFlag),
      endValue(end ? new (std::nothrow) DbValue(end) : new (std::nothrow) DbValue(valueType)),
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

ValueInfo::ValueInfo(const ValueInfo* source) : ValueInfo()
{
    if (!source) return;
    auxText1 = DuplicateString(source->auxText1);
    auxText2 = DuplicateString(source->auxText2);
    auxInt1 = source->auxInt1;
    valueType = source->valueType;
    auxInt2 = source->auxInt2;
    auxInt3 = source->auxInt3;
    auxInt4 = source->auxInt4;
    auxShort1 = source->auxShort1;
    auxShort2 = source->auxShort2;
    auxShort3 = source->auxShort3;
    // Older hosts pass shorter records: a trailing field is read only when the
    // source's structSize covers it.
    const int32_t size = source->structSize;
    if (size >= 46) auxShort4 = source->auxShort4;
    if (size >= 48) auxShort5 = source->auxShort5;
    if (size >= 50) auxShort6 = source->auxShort6;
    if (size >= 52) auxShort7 = source->auxShort7;
    if (size >= 54) auxShort8 = source->auxShort8;
    if (size >= 56) auxShort9 = source->auxShort9;
    if (size >= 58) auxShort10 = source->auxShort10;
    if (source->value) value = new (std::nothrow) DbValue(source->value);
}

ValueInfo::~ValueInfo()
{
    delete[] auxText1;
    delete[] auxText2;
    delete value;
}
