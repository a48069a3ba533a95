/*
 * Tests the driver's value type from three sides: setting one value, copying a tree of host values
 * with assign, and releasing what a value owns. Source trees are built in a HostArena, copied into
 * a DbValue and then compared member by member, in one test after the host's tree is gone. Counts
 * of live allocations and of AddRef and Release calls show that nothing leaks. CheckValueCopy is
 * held to the same answers as assign over the same sort of trees. A value that ends up empty has
 * kind noValue and a null pointer, but still carries a value type.
 */
#include <gtest/gtest.h>

#include "common/status.h"
#include "tests/support/allocations.h"
#include "tests/support/hosttree.h"
#include "values/dbvalue.h"
#include "values/valuestorage.h"

using namespace hosttree;
using testsupport::ForEachAllocationFailure;
using testsupport::LiveAllocations;

namespace {

// A single value holding a copy of `data` (storage of `valueType`), made as the
// driver's properties make theirs; empty when data is null or has no copy. The
// copy is made before the old storage goes, so a value may be set from itself.
void SetSingle(DbValue& value, int32_t valueType, const void* data)
{
    // The value takes over the new block. A null block still sets the type, so an empty value
    // remembers which type it was asked to hold.
    value.adoptSingleValue(valueType, CopyValueData(data, valueType));
}

}  // namespace

// Each row gives a type and its data, then the kind and text expected. Data of a type without
// storage leaves the value empty, while data that merely has no text leaves a single value whose
// text is "".
TEST(DbValue, ASingleValueAndItsText)
{
    uint32_t one = 1;
    // Stored like any other number, but its conversion to text fails; that must show as an empty
    // text and not as an empty value.
    double tooBig = 1e76;
    HGLOBAL blob = HostBlob("xy", 2);
    // An array and not a literal, because the loop changes its first letter behind the value's
    // back.
    wchar_t callersText[] = L"abc";
    struct Case {
        const char* name;
        int32_t valueType;
        const void* data;
        int32_t kind;
        const wchar_t* text;
    } cases[] = {
        {"string", stringValue, callersText, singleValue, L"abc"},
        {"alternative string", altStringValue, L"xyz", singleValue, L"xyz"},
        {"unsigned 32-bit", int32uValue, &one, singleValue, L"1"},
        {"null string", stringValue, nullptr, noValue, L""},
        {"no value type", unknownValue, &one, noValue, L""},
        {"code 12", 12, &one, noValue, L""},
        {"blob", blobValue, &blob, singleValue, L""},
        {"number that has no text", numberValue, &tooBig, singleValue, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbValue value(unknownValue);
        SetSingle(value, c.valueType, c.data);
        // The value keeps its own copy.
        callersText[0] = L'X';
        EXPECT_EQ(16, value.structSize);
        EXPECT_EQ(c.kind, value.kind);
        EXPECT_EQ(c.valueType, value.valueType);
        // An empty value and a null pointer go together: neither may occur without the other.
        EXPECT_EQ(c.kind == noValue, value.value == nullptr);
        // In the null row both pointers are null, so comparing them for difference would fail.
        if (c.data) {
            EXPECT_NE(c.data, value.value);
        }
        EXPECT_STREQ(c.text, value.getText().c_str());
        // Undone so that each row starts from "abc", wherever the string row stands in the table.
        callersText[0] = L'a';
    }
    // The test still owns its block, since the value released only its own copy.
    GlobalFree(blob);
}

TEST(DbValue, NewClearedAndNullAssignedValuesAreEmptyAndKeepTheirType)
{
    DbValue fresh(unknownValue);
    EXPECT_EQ(noValue, fresh.kind);
    EXPECT_EQ(unknownValue, fresh.valueType);
    EXPECT_EQ(nullptr, fresh.value);
    EXPECT_TRUE(fresh.getText().isEmpty());

    DbValue value(unknownValue);
    SetSingle(value, stringValue, L"text");
    // Assigning null empties the value but has no source to take a type from, so stringValue
    // stays.
    EXPECT_EQ(DbSuccess, value.assign(nullptr));
    EXPECT_EQ(noValue, value.kind);
    EXPECT_EQ(nullptr, value.value);
    EXPECT_EQ(stringValue, value.valueType);

    // Any readable 32 bits serve as data here; what counts is that clear() drops them and leaves
    // the type.
    SetSingle(value, int32uValue, &value.structSize);
    value.clear();
    EXPECT_EQ(noValue, value.kind);
    EXPECT_EQ(int32uValue, value.valueType);
}

TEST(DbValue, SetFromItsOwnStorageAndAssignToItself)
{
    DbValue value(unknownValue);
    SetSingle(value, stringValue, L"same");
    // The source is the very block being replaced. The text survives because it is copied before
    // the value lets go of the old block.
    SetSingle(value, stringValue, value.value);
    EXPECT_STREQ(L"same", value.getText().c_str());
    // Self-assignment succeeds and keeps the text, so a caller need not compare pointers first.
    EXPECT_EQ(DbSuccess, value.assign(&value));
    EXPECT_STREQ(L"same", value.getText().c_str());
}

// The copies are checked against a twin of the host tree after the source
// itself has been scribbled over and freed.
TEST(DbValue, DeepCopiesOfEveryKindOutliveTheHostTree)
{
    CountingUnknown object;
    HGLOBAL blob = HostBlob("blob bytes", 10);
    {
        HostArena source;
        HostArena twin;
        const DbValue* original = EveryKind(source, blob, &object);
        const DbValue* expected = EveryKind(twin, blob, &object);
        DbValue assigned(unknownValue);
        // Gives assign old contents to replace, so that the copy does not start from an empty
        // value.
        SetSingle(assigned, stringValue, L"replaced");
        EXPECT_EQ(DbSuccess, assigned.assign(original));
        // From here on original points to freed memory; only expected may be read.
        source.release();
        ExpectValueCopy(&assigned, expected);
        // One reference in total, although two trees name the object: building a tree takes none,
        // and the copy takes exactly one.
        EXPECT_EQ(1, object.addRefs);
        EXPECT_EQ(0, object.releases);
    }
    // The inner scope has ended, so the destructor of assigned has run and given its reference
    // back. Without that scope the check would come too early.
    EXPECT_EQ(1, object.releases);
    EXPECT_EQ(1, object.refs);
    GlobalFree(blob);
}

// A value of a kind that is not known is copied as an empty value of its type,
// at the top or below, and said to have been met.
TEST(DbValue, AnUnknownKindIsCopiedAsAnEmptyValueAndReported)
{
    HostArena host;
    // Kind 6 stands for a kind assign does not know. Its pointer leads to real text, yet nothing
    // may be made of it, as there is no telling what such a pointer means.
    DbValue* unknown = Value(host, 6, int32sValue, host.text(L"not read"));
    DbValue value(unknownValue);
    SetSingle(value, stringValue, L"old");
    bool unknownKind = false;
    EXPECT_EQ(DbSuccess, value.assign(unknown, &unknownKind));
    EXPECT_TRUE(unknownKind);
    EXPECT_EQ(noValue, value.kind);
    EXPECT_EQ(nullptr, value.value);
    EXPECT_EQ(int32sValue, value.valueType);

    // The unknown entry does not spoil the list around it: the list is copied as a list and only
    // its second entry comes out empty.
    EXPECT_EQ(DbSuccess, value.assign(List(host, stringValue, {Text(host, L"a"), unknown}), &unknownKind));
    EXPECT_TRUE(unknownKind);
    // Stops the test here if the kind is wrong, as the cast below reads value.value as a list.
    ASSERT_EQ(multipleValues, value.kind);
    const DbValue* entry = static_cast<const DbValueList*>(value.value)->values[1];
    EXPECT_EQ(noValue, entry->kind);
    EXPECT_EQ(int32sValue, entry->valueType);

    // The flag is still true from the call before, so false here shows that assign writes it on
    // each call and does not merely raise it.
    EXPECT_EQ(DbSuccess, value.assign(Text(host, L"known"), &unknownKind));
    EXPECT_FALSE(unknownKind);
}

TEST(DbValue, OnlySingleValuesHaveText)
{
    HostArena host;
    // The range and the list hold strings of their own, and the field and the description are
    // typed as strings, yet their text is empty: the kind decides, not the type or the contents.
    struct Case {
        const char* name;
        const DbValue* source;
        const wchar_t* text;
    } cases[] = {
        {"string", Text(host, L"abc"), L"abc"},
        {"alternative string", Text(host, L"alt", altStringValue), L"alt"},
        {"integer", Single<int32_t>(host, int32sValue, -5), L"-5"},
        {"blob", Single<HGLOBAL>(host, blobValue, nullptr), L""},
        {"range", Range(host, stringValue, Text(host, L"a"), 0, Text(host, L"b"), 0), L""},
        {"list", List(host, stringValue, {Text(host, L"a")}), L""},
        {"field", Value(host, fieldInfoValue, stringValue, Field(host, 52)), L""},
        {"description", Value(host, valueInfoValue, stringValue, Info(host, 60, nullptr)), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbValue value(unknownValue);
        ASSERT_EQ(DbSuccess, value.assign(c.source));
        EXPECT_STREQ(c.text, value.getText().c_str());
    }
}

// A copy is whole or nothing: every allocation that fails makes assign report
// 10 and leaves the value empty, with the source's type.
TEST(DbValue, AssignUnderAllocationFailure)
{
    CountingUnknown object;
    HGLOBAL blob = HostBlob("blob", 4);
    HostArena host;
    struct Case {
        const char* name;
        const DbValue* source;
    } cases[] = {
        {"string", Text(host, L"text")},
        {"interface", Single<IUnknown*>(host, interfaceValue, &object)},
        {"blob", Single(host, blobValue, blob)},
        {"range", Range(host, stringValue, nullptr, 1, Text(host, L"z"), 2)},
        {"list", List(host, stringValue, {Text(host, L"x"), nullptr, Range(host, int32sValue, nullptr, 0, nullptr, 0)})},
        {"empty list", List(host, stringValue, {})},
        {"field", Value(host, fieldInfoValue, unknownValue, Field(host, 52))},
        {"description", Value(host, valueInfoValue, unknownValue, Info(host, 60, Text(host, L"nested")))},
        {"every kind", EveryKind(host, blob, &object)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbValue value(unknownValue);
        // Counted while the value is empty, so the count must come back to this once the value is
        // cleared.
        const long before = LiveAllocations();
        // Neither expected status, so a run that never reached assign would not pass for one that
        // did.
        int32_t status = -1;
        // Repeats the assignment with a different allocation failing each time and then calls the
        // check with that allocation's number; 0 marks the run in which none fails.
        const unsigned allocations = ForEachAllocationFailure([&] { status = value.assign(c.source); },
                                                              [&](unsigned failing) {
            {
                SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
                EXPECT_EQ(failing != 0 ? DbErrOutOfMemory : DbSuccess, status);
                EXPECT_EQ(c.source->valueType, value.valueType);
                if (failing != 0) {
                    EXPECT_EQ(noValue, value.kind);
                    EXPECT_EQ(nullptr, value.value);
                } else {
                    ExpectValueCopy(&value, c.source);
                }
            }
            // Must come before the count, since a successful copy still holds its blocks; it also
            // hands the next run an empty value.
            value.clear();
            EXPECT_EQ(before, LiveAllocations()) << "allocation " << failing << " fails";
        });
        // A row that allocated nothing would have tested no failure at all.
        EXPECT_GT(allocations, 0u);
    }
    // Holds over all the runs together, so a copy that broke off after taking a reference must
    // have given it back.
    EXPECT_EQ(object.addRefs, object.releases);
    host.release();
    GlobalFree(blob);
}

TEST(FieldInfo, InitialValuesAndVersionedCopy)
{
    const FieldInfo initial;
    const int32_t expected[] = {52, 0, 1, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};
    // Thirteen entries of 4 bytes make 52. As the record also holds pointers such as auxText3,
    // this needs pointers of 4 bytes.
    static_assert(sizeof(expected) == sizeof(FieldInfo), "one entry per field");
    EXPECT_EQ(0, std::memcmp(expected, &initial, sizeof(FieldInfo)));

    HostArena host;
    // The size a record states tells how much of it is there. 44 lacks the last two 4-byte
    // members, 48 lacks one, and 52 is whole.
    for (int32_t size : {44, 48, 52}) {
        SCOPED_TRACE(size);
        const FieldInfo* source = Field(host, size);
        FieldInfo copy;
        EXPECT_TRUE(copy.copyFrom(*source));
        ExpectFieldCopy(&copy, source);
    }
    const FieldInfo* shortRecord = Field(host, 44);
    FieldInfo copy;
    EXPECT_TRUE(copy.copyFrom(*shortRecord));
    // The copy states its own full size and not the 44 of its source, and the two members the
    // source lacks keep their initial values.
    EXPECT_EQ(52, copy.structSize);
    EXPECT_EQ(nullptr, copy.auxText3);
    EXPECT_EQ(0, copy.auxInt5);
}

TEST(ValueInfo, InitialValuesAndVersionedCopy)
{
    const ValueInfo initial;
    EXPECT_EQ(60, initial.structSize);
    EXPECT_EQ(nullptr, initial.auxText1);
    EXPECT_EQ(nullptr, initial.auxText2);
    EXPECT_EQ(255, initial.valueType);
    EXPECT_EQ(nullptr, initial.value);
    EXPECT_EQ(0, initial.auxShort9);
    EXPECT_EQ(1, initial.auxShort10);

    // Copied as the record of a value of kind 5.
    HostArena host;
    // At 50 bytes the record ends after auxShort6. The shorts 4 to 6 come across as 34 to 36, and
    // 7 to 10 keep their initial values.
    const ValueInfo* source = Info(host, 50, Text(host, L"nested"));
    DbValue value(unknownValue);
    ASSERT_EQ(DbSuccess, value.assign(Value(host, valueInfoValue, unknownValue, const_cast<ValueInfo*>(source))));
    const ValueInfo& copy = *static_cast<const ValueInfo*>(value.value);
    EXPECT_EQ(60, copy.structSize);
    EXPECT_EQ(34, copy.auxShort4);
    EXPECT_EQ(35, copy.auxShort5);
    EXPECT_EQ(36, copy.auxShort6);
    EXPECT_EQ(0, copy.auxShort7);
    EXPECT_EQ(0, copy.auxShort8);
    EXPECT_EQ(0, copy.auxShort9);
    // Shows that a member the source lacks gets its initial value, 1, and is not simply zeroed.
    EXPECT_EQ(1, copy.auxShort10);
    ExpectInfoCopy(&copy, source);

    // 44 ends before auxShort4 and 58 after auxShort10, 14 bytes or seven shorts later; 60 is the
    // full size.
    for (int32_t size : {44, 58, 60}) {
        SCOPED_TRACE(size);
        ValueInfo* other = Info(host, size, nullptr);
        DbValue otherCopy(unknownValue);
        ASSERT_EQ(DbSuccess, otherCopy.assign(Value(host, valueInfoValue, unknownValue, other)));
        ExpectInfoCopy(static_cast<const ValueInfo*>(otherCopy.value), other);
    }
}

// Host values that no copy can take whole: the copy answers its status and
// leaves the value empty, without recursion and without an endless walk.
TEST(DbValue, TreesThatCannotBeCopiedLeaveTheValueEmpty)
{
    HostArena host;
    // The slot is filled on the next line, because the range needs the list's address first. The
    // loop then runs through two kinds of value, list and range.
    DbValue* cycle = List(host, stringValue, {nullptr});
    static_cast<DbValueList*>(cycle->value)->values[0] = Range(host, int32sValue, cycle, 0, nullptr, 0);
    struct Case {
        const char* name;
        const DbValue* source;
        // A loop gets the same status as a tree deeper than 1,000 levels. The huge lists fail on
        // size: at 4 bytes a pointer, 0x20000000 slots need 0x80000000 bytes, and 0xFFFFFFFF slots
        // need more than 32 bits can count.
        int32_t status;
    } cases[] = {
        {"a list that holds itself", SelfList(host), DbErrInvalidArgument},
        {"a list and a range that hold each other", cycle, DbErrInvalidArgument},
        {"a description that holds itself", SelfInfo(host), DbErrInvalidArgument},
        {"lists 1,000 deep", DeepList(host, 1000), DbSuccess},
        {"lists 1,001 deep", DeepList(host, 1001), DbErrInvalidArgument},
        {"a list without its array", ListWithoutArray(host), DbErrInvalidArgument},
        {"a list of 0x20000000 values", HugeList(host, 0x20000000), DbErrOutOfMemory},
        {"a list of 0xFFFFFFFF values", HugeList(host, 0xFFFFFFFF), DbErrOutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbValue value(unknownValue);
        SetSingle(value, stringValue, L"old");
        const long before = LiveAllocations();
        EXPECT_EQ(c.status, value.assign(c.source));
        // The type is taken over from the source even when the copy is refused.
        EXPECT_EQ(c.source->valueType, value.valueType);
        if (c.status != DbSuccess) {
            EXPECT_EQ(noValue, value.kind);
            EXPECT_EQ(nullptr, value.value);
            // The count before included the text "old", which a refused copy has given up. It may
            // therefore fall, but must not rise.
            EXPECT_GE(before, LiveAllocations());
        }
    }
}

// A value the driver owns is released without recursion, at any depth: a
// recursive release of this one would need megabytes of stack.
TEST(DbValue, AValueOfAnyDepthIsReleasedWithoutRecursion)
{
    const long before = LiveAllocations();
    DbValue* root = new DbValue(stringValue);
    SetSingle(*root, stringValue, L"bottom");
    // Built by hand, since assign refuses trees deeper than 1,000 levels.
    for (int i = 0; i < 200000; ++i) {
        DbValueList* list = new DbValueList(2);
        // The parentheses zero both slots. The second stays null, so the release also has to cope
        // with an empty slot.
        list->values = new DbValue*[2]();
        list->values[0] = root;
        DbValue* outer = new DbValue(stringValue);
        // Lists and descriptions alternate, so the release must find its way down through both
        // kinds.
        outer->kind = i % 2 ? multipleValues : valueInfoValue;
        if (i % 2) {
            outer->value = list;
        } else {
            // Frees the array of pointers but not root, which the description below takes over.
            // The pointer is cleared so that the list goes without an array.
            delete[] list->values;
            list->values = nullptr;
            delete list;
            ValueInfo* info = new ValueInfo;
            info->value = root;
            outer->value = info;
        }
        // The new value now owns the old root, so only the outermost one may be deleted.
        root = outer;
    }
    delete root;
    EXPECT_EQ(before, LiveAllocations());
}

// The check that stands in for a copy where the driver only reads a host value:
// for every tree it answers what assign answers, without allocating anything
// for trees no deeper than its walk holds in place.
TEST(DbValue, CheckValueCopyAnswersWhatTheCopyWould)
{
    CountingUnknown object;
    HGLOBAL blob = HostBlob("blob bytes", 10);
    HostArena host;
    DbValue* missingArray = ListWithoutArray(host);
    // Unknown kinds answer DbSuccess, as their copy is an empty value and no failure. The list of
    // 0x10000000 values would need 0x40000000 bytes for its pointers; the check must refuse it by
    // its count, without trying to allocate.
    struct Case {
        const char* name;
        const DbValue* source;
        int32_t status;
        bool shallow;  // walked without a path on the heap
    } cases[] = {
        {"none", nullptr, DbSuccess, true},
        {"every kind", EveryKind(host, blob, &object), DbSuccess, true},
        {"a blob without a block", Single<HGLOBAL>(host, blobValue, nullptr), DbSuccess, true},
        {"a kind not known", Value(host, 6, int32sValue, host.text(L"not read")), DbSuccess, true},
        {"a kind not known below the top", List(host, stringValue, {Value(host, 9, stringValue, nullptr)}),
         DbSuccess, true},
        {"a list that holds itself", SelfList(host), DbErrInvalidArgument, false},
        {"a description that holds itself", SelfInfo(host), DbErrInvalidArgument, false},
        {"lists 1,000 deep", DeepList(host, 1000), DbSuccess, false},
        {"lists 1,001 deep", DeepList(host, 1001), DbErrInvalidArgument, false},
        {"a list without its array", missingArray, DbErrInvalidArgument, true},
        {"the same, below the top", List(host, stringValue, {Text(host, L"a"), missingArray}), DbErrInvalidArgument,
         true},
        {"a list of 0x10000000 values", HugeList(host, 0x10000000), DbErrOutOfMemory, true},
        {"a list of 0xFFFFFFFF values", HugeList(host, 0xFFFFFFFF), DbErrOutOfMemory, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbValue copy(unknownValue);
        EXPECT_EQ(c.status, copy.assign(c.source));
        copy.clear();
        const long before = LiveAllocations();
        int32_t status = -1;
        // The callback looks at nothing: status keeps what the last run wrote, and the runs with a
        // failing allocation matter only for the leak count below.
        const unsigned allocations = ForEachAllocationFailure([&] { status = CheckValueCopy(c.source); },
                                                              [](unsigned) {});
        EXPECT_EQ(c.status, status);
        // Deeper trees may allocate for their path, so no number is asked of them.
        if (c.shallow) {
            EXPECT_EQ(0u, allocations);
        }
        EXPECT_EQ(before, LiveAllocations());
    }
    // Nothing was taken from the host's objects by the checks: only the copy's
    // references, all given back.
    EXPECT_EQ(object.addRefs, object.releases);
    host.release();
    GlobalFree(blob);
}
