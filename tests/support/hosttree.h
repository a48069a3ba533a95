// Records built the way a host builds them: in its own memory (malloc, never the
// driver's allocator), filled field by field. Releasing the arena scribbles over
// every block before freeing it, so that a copy still pointing into host memory
// shows as garbage.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <vector>

#include "values/dbvalue.h"
#include "values/valuestorage.h"

namespace hosttree {

// Owns each block it hands out, and the records built in it refer to one another by plain
// pointers. They all stay valid until release() or the destructor and then go together, so single
// records are not freed by hand. Copying is barred because two arenas would free the same blocks.
class HostArena {
public:
    HostArena() = default;
    ~HostArena() { release(); }
    HostArena(const HostArena&) = delete;
    HostArena& operator=(const HostArena&) = delete;

    // Zeroed bytes let the builders below skip fields that should be 0 or null. A size of 0 still
    // gives a real address, since one byte is allocated, but none is recorded for the later fill.
    void* block(size_t size)
    {
        void* p = std::calloc(1, size ? size : 1);
        if (!p) std::abort();
        m_blocks.push_back({p, size});
        return p;
    }
    // Only zeroed storage is handed out and T's constructor does not run, so fields begin at 0 and
    // not at defaults the type may define. That is why the builders set structSize and the type
    // themselves.
    template <typename T>
    T* make()
    {
        return static_cast<T*>(block(sizeof(T)));
    }
    wchar_t* text(const wchar_t* s)
    {
        if (!s) return nullptr;
        const size_t bytes = (wcslen(s) + 1) * sizeof(wchar_t);
        wchar_t* p = static_cast<wchar_t*>(block(bytes));
        std::memcpy(p, s, bytes);
        return p;
    }
    // May be called before the arena's end, to see whether a copy survives its source. The list is
    // emptied, so the destructor then has nothing left to free and the arena can be used again.
    void release()
    {
        for (const Block& b : m_blocks) {
            std::memset(b.p, 0xDD, b.size);
            std::free(b.p);
        }
        m_blocks.clear();
        m_blocks.shrink_to_fit();  // the tests' own allocations are counted too
    }

private:
    struct Block {
        void* p;
        size_t size;
    };
    std::vector<Block> m_blocks;
};

// A COM object that counts its references; lives on the test's stack.
class CountingUnknown : public IUnknown {
public:
    // Refuses each interface and clears the result, so the only way to hold a reference is AddRef
    // on the pointer already in hand.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        ++addRefs;
        return static_cast<ULONG>(++refs);
    }
    // Does not delete the object at zero, because its storage belongs to the test. A surplus
    // release therefore shows as a wrong count instead of a crash.
    ULONG STDMETHODCALLTYPE Release() override
    {
        ++releases;
        return static_cast<ULONG>(--refs);
    }
    // Starts at 1 for the test's own reference. After a copy is made and freed again, refs should
    // be back at 1, with addRefs equal to releases.
    long refs = 1;
    long addRefs = 0;
    long releases = 0;
};

// Stores value as it is, so it must point at storage that fits kind and valueType. A null is
// allowed and gives a value of that kind without data.
inline DbValue* Value(HostArena& a, int32_t kind, int32_t valueType, void* value)
{
    DbValue* v = a.make<DbValue>();
    v->structSize = sizeof(DbValue);
    v->kind = kind;
    v->valueType = valueType;
    v->value = value;
    return v;
}

// T fixes how many bytes are stored and has to match valueType. Callers name it for small
// integers, since the plain literal -128 would deduce int and store 4 bytes where int8sValue needs
// 1.
template <typename T>
DbValue* Single(HostArena& a, int32_t valueType, const T& data)
{
    T* storage = a.make<T>();
    std::memcpy(storage, &data, sizeof(T));
    return Value(a, singleValue, valueType, storage);
}

// A null text gives a single value without data, because the arena passes null through.
inline DbValue* Text(HostArena& a, const wchar_t* text, int32_t valueType = stringValue)
{
    return Value(a, singleValue, valueType, a.text(text));
}

// Either bound may be null; ExpectValueCopy then looks for an empty value of the range's type in
// the copy.
inline DbValue* Range(HostArena& a, int32_t valueType, DbValue* start, int16_t startFlag, DbValue* end,
                      int16_t endFlag)
{
    DbValueRange* r = a.make<DbValueRange>();
    r->structSize = sizeof(DbValueRange);
    r->startValue = start;
    r->startFlag = startFlag;
    r->endValue = end;
    r->endFlag = endFlag;
    return Value(a, rangeValue, valueType, r);
}

// Null entries are kept in their places and counted. With no entries the array stays null.
inline DbValue* List(HostArena& a, int32_t valueType, std::initializer_list<DbValue*> entries)
{
    DbValueList* l = a.make<DbValueList>();
    l->structSize = sizeof(DbValueList);
    l->valueCount = static_cast<uint32_t>(entries.size());
    if (entries.size() != 0) {
        l->values = static_cast<DbValue**>(a.block(entries.size() * sizeof(DbValue*)));
        size_t i = 0;
        for (DbValue* e : entries) l->values[i++] = e;
    }
    return Value(a, multipleValues, valueType, l);
}

// A field record of `structSize` bytes; fields past it hold values that must
// never be read (a pointer that would crash a copy).
inline FieldInfo* Field(HostArena& a, int32_t structSize)
{
    // The whole record is allocated whatever structSize claims, so a reader that goes too far
    // meets the planted values and not memory outside the block.
    FieldInfo* f = a.make<FieldInfo>();
    f->structSize = structSize;
    f->auxInt1 = 11;
    f->auxInt2 = 12;
    f->name = a.text(L"Amount");
    f->auxText1 = a.text(L"aux one");
    f->auxInt3 = 13;
    f->auxText2 = a.text(L"aux two");
    f->valueType = numberValue;
    f->valueSize = 8;
    f->stringAttr = 3;
    f->auxInt4 = 14;
    // The field ends at byte 48. A record of 44 bytes therefore gets the address 1, which crashes
    // a copy that follows it, while 48 and 52 get a real text.
    f->auxText3 = structSize >= 48 ? a.text(L"aux three") : reinterpret_cast<wchar_t*>(1);
    // Set for each size, but it counts only from 52 bytes on. For a 48-byte record ExpectFieldCopy
    // wants 0, so a copied 15 reveals a read past the end.
    f->auxInt5 = 15;
    return f;
}

// A description record of `structSize` bytes holding `value`.
inline ValueInfo* Info(HostArena& a, int32_t structSize, DbValue* value)
{
    // As in Field, the allocation has full size and only the stated structSize varies. The numbers
    // all differ, so two fields swapped by a copy do not go unnoticed.
    ValueInfo* v = a.make<ValueInfo>();
    v->structSize = structSize;
    v->auxText1 = a.text(L"info one");
    v->auxText2 = nullptr;
    v->auxInt1 = 21;
    v->valueType = int32sValue;
    v->auxInt2 = 22;
    v->auxInt3 = 23;
    v->auxInt4 = 24;
    v->auxShort1 = 31;
    v->auxShort2 = 32;
    v->auxShort3 = 33;
    v->value = value;
    int16_t* shorts[] = {&v->auxShort4, &v->auxShort5, &v->auxShort6, &v->auxShort7,
                         &v->auxShort8, &v->auxShort9, &v->auxShort10};
    // Gives 34 to auxShort4 and so on up to 40 for auxShort10. The ones past structSize are set
    // too and must not turn up in a copy.
    for (int i = 0; i < 7; ++i) *shorts[i] = static_cast<int16_t>(34 + i);
    return v;
}

// Values that no copy can take whole, as a careless or hostile host may send them.

// A list whose one entry is the list itself.
inline DbValue* SelfList(HostArena& a)
{
    // The value does not exist until List returns, so a null entry holds the place that the next
    // line fills with the value itself.
    DbValue* v = List(a, stringValue, {nullptr});
    static_cast<DbValueList*>(v->value)->values[0] = v;
    return v;
}

// A description whose value is the description itself.
inline DbValue* SelfInfo(HostArena& a)
{
    // The description is made without a value first and then closed into a loop. Its size of 60 is
    // the full length, so the loop does not depend on a shortened record.
    DbValue* v = Value(a, valueInfoValue, unknownValue, Info(a, 60, nullptr));
    static_cast<ValueInfo*>(v->value)->value = v;
    return v;
}

// Lists nested `depth` deep around one string.
inline DbValue* DeepList(HostArena& a, uint32_t depth)
{
    // A depth of 0 returns the string itself, and 2 gives a list holding a list holding the
    // string. Each level adds three blocks to the arena: the list record, its array and the value.
    DbValue* v = Text(a, L"bottom");
    for (uint32_t i = 0; i < depth; ++i) v = List(a, stringValue, {v});
    return v;
}

// A list whose count promises `count` entries; its array holds one.
inline DbValue* HugeList(HostArena& a, uint32_t count)
{
    // The count is raised only after the list is built, so the array keeps its single slot. Index
    // 1 and beyond lie outside it.
    DbValue* v = List(a, stringValue, {Text(a, L"only")});
    static_cast<DbValueList*>(v->value)->valueCount = count;
    return v;
}

// A list that counts three entries and has no array.
inline DbValue* ListWithoutArray(HostArena& a)
{
    // An empty list has a null array already, so raising the count is enough to make the two
    // disagree.
    DbValue* v = List(a, stringValue, {});
    static_cast<DbValueList*>(v->value)->valueCount = 3;
    return v;
}

// Tells whether two single values hold the same content. Texts are compared up to their
// terminator, blobs by the memory behind their handles, and other types byte by byte over their
// fixed size. Both pointers must be non-null.
inline bool SameStorage(const void* a, const void* b, int32_t valueType)
{
    if (valueType == stringValue || valueType == altStringValue)
        return wcscmp(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(b)) == 0;
    if (valueType == blobValue) {
        // The storage of a blob holds a handle and not the bytes, so comparing the storage itself
        // would reject a correct duplicate.
        HGLOBAL ha = *static_cast<HGLOBAL const*>(a);
        HGLOBAL hb = *static_cast<HGLOBAL const*>(b);
        // A null handle matches only another null handle; neither can be measured or locked.
        if (!ha || !hb) return ha == hb;
        const SIZE_T size = GlobalSize(ha);
        if (size != GlobalSize(hb)) return false;
        // A movable block has an address only while it is locked, so the result is taken before
        // both locks are given back.
        const void* pa = GlobalLock(ha);
        const void* pb = GlobalLock(hb);
        const bool same = std::memcmp(pa, pb, size) == 0;
        GlobalUnlock(ha);
        GlobalUnlock(hb);
        return same;
    }
    return std::memcmp(a, b, FixedValueSize(valueType)) == 0;
}

// The copy must have equal characters at another address; the same address would mean the pointer
// was shared and not duplicated. A null original must stay null and not become an empty text.
inline void ExpectText(const wchar_t* copy, const wchar_t* original, const char* what)
{
    SCOPED_TRACE(what);
    if (!original) {
        EXPECT_EQ(nullptr, copy);
        return;
    }
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(original, copy);
    EXPECT_STREQ(original, copy);
}

// Declared ahead because the two check each other's parts: ExpectInfoCopy compares its nested
// value with this function, which in turn calls ExpectInfoCopy for descriptions.
void ExpectValueCopy(const DbValue* copy, const DbValue* original);

// A field copy: the trailing fields only as far as the original's structSize shows them.
inline void ExpectFieldCopy(const FieldInfo* copy, const FieldInfo* original)
{
    ASSERT_NE(nullptr, copy);
    // A null original is expected to come back as a record with default fields, so a
    // default-constructed one stands in for it.
    const FieldInfo initial;
    const FieldInfo* o = original ? original : &initial;
    // The copy has the full length even when the original is an older record of 44 or 48 bytes.
    EXPECT_EQ(52, copy->structSize);
    EXPECT_EQ(o->auxInt1, copy->auxInt1);
    EXPECT_EQ(o->auxInt2, copy->auxInt2);
    ExpectText(copy->name, o->name, "name");
    ExpectText(copy->auxText1, o->auxText1, "auxText1");
    EXPECT_EQ(o->auxInt3, copy->auxInt3);
    ExpectText(copy->auxText2, o->auxText2, "auxText2");
    EXPECT_EQ(o->valueType, copy->valueType);
    EXPECT_EQ(o->valueSize, copy->valueSize);
    EXPECT_EQ(o->stringAttr, copy->stringAttr);
    EXPECT_EQ(o->auxInt4, copy->auxInt4);
    // The size is tested before the pointer is used. In a short record from Field it is the
    // address 1, and comparing that as text would crash the test itself.
    ExpectText(copy->auxText3, o->structSize >= 48 ? o->auxText3 : nullptr, "auxText3");
    EXPECT_EQ(o->structSize >= 52 ? o->auxInt5 : 0, copy->auxInt5);
}

// Leading fields must match as they are, while the trailing shorts must match only if the original
// is long enough to contain them. A null original stands for a default record, as with fields.
inline void ExpectInfoCopy(const ValueInfo* copy, const ValueInfo* original)
{
    ASSERT_NE(nullptr, copy);
    const ValueInfo initial;
    const ValueInfo* o = original ? original : &initial;
    EXPECT_EQ(60, copy->structSize);
    ExpectText(copy->auxText1, o->auxText1, "auxText1");
    ExpectText(copy->auxText2, o->auxText2, "auxText2");
    EXPECT_EQ(o->auxInt1, copy->auxInt1);
    EXPECT_EQ(o->valueType, copy->valueType);
    EXPECT_EQ(o->auxInt2, copy->auxInt2);
    EXPECT_EQ(o->auxInt3, copy->auxInt3);
    EXPECT_EQ(o->auxInt4, copy->auxInt4);
    EXPECT_EQ(o->auxShort1, copy->auxShort1);
    EXPECT_EQ(o->auxShort2, copy->auxShort2);
    EXPECT_EQ(o->auxShort3, copy->auxShort3);
    const int16_t ValueInfo::*trailing[] = {&ValueInfo::auxShort4, &ValueInfo::auxShort5, &ValueInfo::auxShort6,
                                            &ValueInfo::auxShort7, &ValueInfo::auxShort8, &ValueInfo::auxShort9,
                                            &ValueInfo::auxShort10};
    for (int i = 0; i < 7; ++i) {
        // This is the byte at which the short ends. For a 50-byte record, i = 2 needs 46 + 4 = 50,
        // so auxShort6 is still copied, while auxShort7 needs 52 and must have its default.
        const int32_t needed = 46 + 2 * i;
        EXPECT_EQ(o->structSize >= needed ? o->*trailing[i] : initial.*trailing[i], copy->*trailing[i])
            << "auxShort" << (4 + i);
    }
    // Handled here because ExpectValueCopy treats a null original as an empty value, whereas a
    // description without a value must stay without one.
    if (!o->value) {
        EXPECT_EQ(nullptr, copy->value);
    } else {
        ExpectValueCopy(copy->value, o->value);
    }
}

// `copy` is a deep copy of `original`, which must still be alive (build a twin
// of the released source to compare with). A null original is copied as an
// empty value of type 255.
inline void ExpectValueCopy(const DbValue* copy, const DbValue* original)
{
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(original, copy);
    EXPECT_EQ(16, copy->structSize);
    if (!original) {
        EXPECT_EQ(noValue, copy->kind);
        EXPECT_EQ(unknownValue, copy->valueType);
        EXPECT_EQ(nullptr, copy->value);
        return;
    }
    EXPECT_EQ(original->valueType, copy->valueType);
    // Stops here on a mismatch, since the switch below reads copy->value as the record type that
    // the original's kind names.
    ASSERT_EQ(original->kind, copy->kind);
    // A null pointer must stay null for these kinds. The two description kinds are left out
    // because their copy holds a default record instead.
    if (!original->value && original->kind != fieldInfoValue && original->kind != valueInfoValue) {
        EXPECT_EQ(nullptr, copy->value);
        return;
    }
    switch (original->kind) {
    case noValue:
        EXPECT_EQ(nullptr, copy->value);
        break;
    case singleValue:
        ASSERT_NE(nullptr, copy->value);
        EXPECT_NE(original->value, copy->value);
        EXPECT_TRUE(SameStorage(copy->value, original->value, original->valueType));
        // Equal bytes are not enough for a blob: the copy needs a handle of its own, or freeing
        // one value would take the data from the other.
        if (original->valueType == blobValue && *static_cast<HGLOBAL*>(original->value)) {
            EXPECT_NE(*static_cast<HGLOBAL*>(original->value), *static_cast<HGLOBAL*>(copy->value));
        }
        break;
    case rangeValue: {
        const DbValueRange* o = static_cast<const DbValueRange*>(original->value);
        const DbValueRange* c = static_cast<const DbValueRange*>(copy->value);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(24, c->structSize);
        EXPECT_EQ(o->startFlag, c->startFlag);
        EXPECT_EQ(o->endFlag, c->endFlag);
        // A missing bound becomes an empty value of the range's type.
        DbValue emptyBound(original->valueType);
        // A missing bound keeps the range's type: an int32s range without a start should give an
        // empty int32s value, not one of type 255.
        ExpectValueCopy(c->startValue, o->startValue ? o->startValue : &emptyBound);
        ExpectValueCopy(c->endValue, o->endValue ? o->endValue : &emptyBound);
        break;
    }
    case multipleValues: {
        const DbValueList* o = static_cast<const DbValueList*>(original->value);
        const DbValueList* c = static_cast<const DbValueList*>(copy->value);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(12, c->structSize);
        // Checked with ASSERT because the loop below indexes the copy's array with the original's
        // count.
        ASSERT_EQ(o->valueCount, c->valueCount);
        if (o->valueCount == 0) {
            EXPECT_EQ(nullptr, c->values);
            break;
        }
        ASSERT_NE(nullptr, c->values);
        // The original's array must really hold the counted entries, so lists like those of
        // HugeList do not belong here. A null entry is expected as an empty value of type 255,
        // unlike a missing range bound.
        for (uint32_t i = 0; i < o->valueCount; ++i) {
            SCOPED_TRACE(testing::Message() << "list entry " << i);
            ExpectValueCopy(c->values[i], o->values[i]);
        }
        break;
    }
    case fieldInfoValue:
        // Null originals get through to this call on purpose, and ExpectFieldCopy compares them
        // with a default record.
        ExpectFieldCopy(static_cast<const FieldInfo*>(copy->value), static_cast<const FieldInfo*>(original->value));
        break;
    case valueInfoValue:
        ExpectInfoCopy(static_cast<const ValueInfo*>(copy->value), static_cast<const ValueInfo*>(original->value));
        break;
    default:
        ADD_FAILURE() << "kind " << original->kind;
    }
}

// One host value of every kind, nested, with the awkward cases a host may send:
// a range with a null bound, a list with null entries and an empty list, short
// record versions, null description records. `blob` and `object` are the
// host's own (the caller releases them).
inline DbValue* EveryKind(HostArena& a, HGLOBAL blob, IUnknown* object)
{
    // One moment serves the date, time and date-time entries, so those three differ only in their
    // type.
    DbDateTime moment{2451544, 3661, 5000000};
    // The scale is the number of decimal places, so 12345 with a scale of 2 and the negative sign
    // is -123.45.
    DECIMAL decimal{};
    decimal.scale = 2;
    decimal.sign = DECIMAL_NEG;
    decimal.Lo32 = 12345;
    CURRENCY money;
    // CURRENCY counts ten-thousandths, so this is 1234.5678 and uses all four decimal places.
    money.int64 = 12345678;
    // Many of the integers sit at the limit of their type, where a wrong width or sign would alter
    // them. The handle and the interface pointer are stored without duplicating the one or calling
    // AddRef on the other, so a change in the object's counts comes from the code under test.
    return List(a, unknownValue,
                {
                    Single<int8_t>(a, int8sValue, -128),
                    Single<uint8_t>(a, int8uValue, 255),
                    Single<int16_t>(a, int16sValue, -32768),
                    Single<uint16_t>(a, int16uValue, 65535),
                    Single<int32_t>(a, int32sValue, INT32_MIN),
                    Single<uint32_t>(a, int32uValue, 4294967295u),
                    Single<double>(a, numberValue, 2.5),
                    Single(a, currencyValue, money),
                    Single<uint16_t>(a, booleanValue, 0xFFFF),
                    Single(a, dateValue, moment),
                    Single(a, timeValue, moment),
                    Text(a, L"text"),
                    Text(a, L"alternative text", altStringValue),
                    Single(a, blobValue, blob),
                    Single(a, dateTimeValue, moment),
                    Single(a, decimalValue, decimal),
                    Single<int64_t>(a, int64sValue, INT64_MIN),
                    Single<uint64_t>(a, int64uValue, UINT64_MAX),
                    Single<uint32_t>(a, opaque32Value, 0xCAFEF00Du),
                    Single(a, interfaceValue, object),
                    Single<IUnknown*>(a, interfaceValue, nullptr),
                    Value(a, singleValue, int32sValue, nullptr),
                    Value(a, noValue, stringValue, nullptr),
                    nullptr,
                    Range(a, int32sValue, nullptr, 7, Single<int32_t>(a, int32sValue, 9), -8),
                    Range(a, stringValue, Text(a, L"a"), 1, Text(a, L"z"), 2),
                    Value(a, rangeValue, int32sValue, nullptr),
                    List(a, stringValue, {Text(a, L"x"), nullptr, Text(a, L"y"), nullptr}),
                    List(a, stringValue, {}),
                    Value(a, multipleValues, stringValue, nullptr),
                    Value(a, fieldInfoValue, unknownValue, Field(a, 52)),
                    Value(a, fieldInfoValue, unknownValue, Field(a, 48)),
                    Value(a, fieldInfoValue, unknownValue, Field(a, 44)),
                    Value(a, fieldInfoValue, unknownValue, nullptr),
                    Value(a, valueInfoValue, unknownValue, Info(a, 60, Text(a, L"nested"))),
                    Value(a, valueInfoValue, unknownValue,
                          Info(a, 50, List(a, int32sValue, {Single<int32_t>(a, int32sValue, 1), nullptr}))),
                    Value(a, valueInfoValue, unknownValue, nullptr),
                });
}

// A movable block holding `bytes`, as the host hands blobs over.
inline HGLOBAL HostBlob(const char* bytes, size_t size)
{
    // The caller frees the handle with GlobalFree. A size of 0 yields a handle without memory
    // behind it, which cannot be locked, so the copy is skipped.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    if (size != 0) {
        void* p = GlobalLock(h);
        std::memcpy(p, bytes, size);
        GlobalUnlock(h);
    }
    return h;
}

}  // namespace hosttree
