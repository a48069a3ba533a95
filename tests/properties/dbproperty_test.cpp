/*
 * Checks a single DbProperty: what a new one holds, how setValue turns typed data into its value,
 * and how addAttribute copies another property into its attributes. Values are read back as text
 * through ValueText. In the tests under allocation failure, ForEachAllocationFailure calls the
 * first function, then the second with the number of the allocation that failed, or 0 when none
 * did. The same property serves all those runs, so the second function also has to restore what
 * the next run starts from.
 */
#include <gtest/gtest.h>

#include "common/dbdllcommon.h"
#include "common/status.h"
#include "properties/dbproperty.h"
#include "properties/propcoll.h"
#include "tests/support/hostprops.h"
#include "tests/support/allocations.h"

using namespace hosttree;
using testsupport::ForEachAllocationFailure;
using testsupport::LiveAllocations;

TEST(DbProperty, NewPropertyIsEmpty)
{
    const DbProperty p;
    EXPECT_EQ(32, p.structSize);
    EXPECT_EQ(nullptr, p.name);
    EXPECT_EQ(nullptr, p.displayName);
    EXPECT_EQ(nullptr, p.description);
    EXPECT_EQ(unknownValue, p.valueType);
    // A new property comes with a value object of kind noValue, not with a null pointer. The check
    // is fatal because the next lines read through it.
    ASSERT_NE(nullptr, p.value);
    EXPECT_EQ(noValue, p.value->kind);
    EXPECT_EQ(unknownValue, p.value->valueType);
    EXPECT_EQ(0, p.flags);
    EXPECT_EQ(nullptr, p.attributes);
    EXPECT_TRUE(ValueText(p).isEmpty());
}

TEST(DbProperty, SetValue)
{
    const uint32_t one = 1;
    // `data` is read by the property's type: a string pointer for stringValue, a pointer to the
    // number for int32uValue. If either the type or the data is missing, the value becomes
    // noValue, and the call still succeeds.
    struct Case {
        const char* name;
        int32_t valueType;
        const void* data;
        int32_t kind;
        const wchar_t* text;
    } cases[] = {
        {"string", stringValue, L"My.Object", singleValue, L"My.Object"},
        {"null string", stringValue, nullptr, noValue, L""},
        {"number", int32uValue, &one, singleValue, L"1"},
        {"no type", unknownValue, &one, noValue, L""},
        {"null data", int32uValue, nullptr, noValue, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbProperty p;
        // The type has to be set before setValue, which reads it to know what `data` points to.
        p.valueType = c.valueType;
        EXPECT_EQ(DbSuccess, p.setValue(c.data));
        EXPECT_EQ(c.kind, p.value->kind);
        // The value takes the property's type.
        EXPECT_EQ(c.valueType, p.value->valueType);
        EXPECT_STREQ(c.text, ValueText(p).c_str());
    }
}

TEST(DbProperty, SetValueUnderAllocationFailureKeepsThePreviousValue)
{
    DbProperty p;
    p.valueType = stringValue;
    ASSERT_EQ(DbSuccess, p.setValue(L"old"));
    int32_t status = -1;
    // The run without a failure has to come last: it leaves "new" behind, while each failing run
    // expects to find "old" still there.
    ForEachAllocationFailure([&] { status = p.setValue(L"new"); }, [&](unsigned failing) {
        EXPECT_EQ(failing ? DbErrOutOfMemory : DbSuccess, status);
        EXPECT_STREQ(failing ? L"old" : L"new", ValueText(p).c_str());
    });

    // A property whose value object was lost gets a new one.
    DbProperty lost;
    lost.valueType = stringValue;
    delete lost.value;
    // Set to null after the delete, so that neither ValueText nor setValue meets a dangling
    // pointer.
    lost.value = nullptr;
    EXPECT_TRUE(ValueText(lost).isEmpty());
    ForEachAllocationFailure([&] { status = lost.setValue(L"text"); }, [&](unsigned failing) {
        EXPECT_EQ(failing ? DbErrOutOfMemory : DbSuccess, status);
        EXPECT_STREQ(failing ? L"" : L"text", ValueText(lost).c_str());
        // Each run has to start without a value object. A failing run may or may not have made
        // one, and deleting null does nothing.
        delete lost.value;
        lost.value = nullptr;
    });
}

TEST(DbProperty, ValuesWithoutTextAreEmpty)
{
    HostArena host;
    // The range from "a" to "b" and the list of one both hold strings, yet only a single value has
    // a text to give.
    for (const DbValue* source : {Range(host, stringValue, Text(host, L"a"), 0, Text(host, L"b"), 0),
                                  List(host, stringValue, {Text(host, L"a")})}) {
        DbProperty p;
        p.valueType = stringValue;
        p.value->assign(source);
        EXPECT_TRUE(ValueText(p).isEmpty());
    }
}

TEST(DbProperty, AttributesAreCopies)
{
    DbProperty p;
    EXPECT_EQ(DbSuccess, p.addAttribute(nullptr));
    EXPECT_EQ(nullptr, p.attributes);

    {
        // The attribute is changed after it was added and destroyed at the end of the block. Had
        // the collection kept its pointers, the checks below would read "Xint", "changed" or freed
        // memory.
        DbProperty attribute;
        attribute.name = DuplicateString(L"Hint");
        attribute.valueType = stringValue;
        attribute.setValue(L"first");
        EXPECT_EQ(DbSuccess, p.addAttribute(&attribute));
        attribute.setValue(L"changed");
        attribute.name[0] = L'X';
    }
    ASSERT_NE(nullptr, p.attributes);
    ASSERT_EQ(1u, p.attributes->propertyCount);
    const DbProperty* stored = p.attributes->properties[0];
    EXPECT_STREQ(L"Hint", stored->name);
    EXPECT_STREQ(L"first", ValueText(*stored).c_str());
}

// Each run adds the whole attribute (0) or nothing (10), and the attribute
// collection exists only when it holds something.
TEST(DbProperty, AttributesUnderAllocationFailure)
{
    DbProperty attribute;
    attribute.name = DuplicateString(L"Hint");
    attribute.description = DuplicateString(L"What it is");
    attribute.valueType = stringValue;
    attribute.setValue(L"value");
    ASSERT_EQ(DbSuccess, AddControlType(attribute));

    // The first attribute also needs the collection to be made, the second finds it there, so the
    // two rounds meet different allocations.
    for (bool hadOne : {false, true}) {
        SCOPED_TRACE(hadOne ? "second attribute" : "first attribute");
        DbProperty p;
        if (hadOne) p.addAttribute(&attribute);
        const uint32_t before = p.attributes ? p.attributes->propertyCount : 0;
        int32_t status = -1;
        ForEachAllocationFailure([&] { status = p.addAttribute(&attribute); }, [&](unsigned failing) {
            SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
            const uint32_t count = p.attributes ? p.attributes->propertyCount : 0;
            // The status decides which outcome is checked. Out of memory needs a failed
            // allocation, but a run that succeeds in spite of one is accepted too, and then only
            // its count is checked.
            if (status == DbErrOutOfMemory) {
                EXPECT_NE(0u, failing);
                EXPECT_EQ(before, count);
            } else {
                ASSERT_EQ(DbSuccess, status);
                ASSERT_EQ(before + 1, count);
                if (failing == 0) ExpectPropertyCopy(p.attributes->properties[before], &attribute, true);
            }
            if (p.attributes) ExpectSound(*p.attributes);
            if (before == 0) {
                EXPECT_EQ(p.attributes != nullptr, count == 1);
            }
            // Takes back what the run added. With `before` at 1 and a count of 2, the count drops
            // to 1 first and properties[1] is deleted.
            while (p.attributes && p.attributes->propertyCount > before) {
                delete p.attributes->properties[--p.attributes->propertyCount];
            }
            if (before == 0) {
                // The first round also gives up the collection, so that the next run has to make
                // it again.
                delete p.attributes;
                p.attributes = nullptr;
            }
        });
    }
}
