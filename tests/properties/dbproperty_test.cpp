#include <gtest/gtest.h>

#include "common/dbdllcommon.h"
#include "common/status.h"
#include "properties/dbproperty.h"
#include "properties/propcoll.h"
#include "tests/properties/hostprops.h"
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
    ASSERT_NE(nullptr, p.value);
    EXPECT_EQ(noValue, p.value->kind);
    EXPECT_EQ(unknownValue, p.value->valueType);
    EXPECT_EQ(0, p.flags);
    EXPECT_EQ(nullptr, p.attributes);
    EXPECT_TRUE(p.getValueText().isEmpty());

    const DbProperty fromNull(static_cast<const DbProperty*>(nullptr));
    EXPECT_EQ(unknownValue, fromNull.valueType);
    EXPECT_NE(nullptr, fromNull.value);
}

TEST(DbProperty, SetValueAndSetStringValue)
{
    const uint32_t one = 1;
    enum Call { SetValue, SetStringValue };
    struct Case {
        const char* name;
        int32_t valueType;
        Call call;
        const void* data;
        int32_t status;
        int32_t kind;
        const wchar_t* text;
    } cases[] = {
        {"string", stringValue, SetStringValue, L"My.Object", DbSuccess, singleValue, L"My.Object"},
        {"null string", stringValue, SetStringValue, nullptr, DbSuccess, noValue, L""},
        {"string on a number", int32uValue, SetStringValue, L"1", DbErrFailed, noValue, L""},
        {"string on no type", unknownValue, SetStringValue, L"1", DbErrFailed, noValue, L""},
        {"number", int32uValue, SetValue, &one, DbSuccess, singleValue, L"1"},
        {"string through setValue", stringValue, SetValue, L"text", DbSuccess, singleValue, L"text"},
        {"no type", unknownValue, SetValue, &one, DbSuccess, noValue, L""},
        {"null data", int32uValue, SetValue, nullptr, DbSuccess, noValue, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbProperty p;
        p.valueType = c.valueType;
        const int32_t status = c.call == SetValue ? p.setValue(c.data)
                                                  : p.setStringValue(static_cast<const wchar_t*>(c.data));
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.kind, p.value->kind);
        // The value takes the property's type, unless the call was refused.
        EXPECT_EQ(c.status == DbSuccess ? c.valueType : unknownValue, p.value->valueType);
        EXPECT_STREQ(c.text, p.getValueText().c_str());
    }

    DbProperty p;
    p.valueType = stringValue;
    p.setStringValue(L"kept");
    p.valueType = int32uValue;
    EXPECT_EQ(DbErrFailed, p.setStringValue(L"refused"));
    EXPECT_STREQ(L"kept", p.value->getText().c_str());
}

TEST(DbProperty, SetValueUnderAllocationFailureKeepsThePreviousValue)
{
    DbProperty p;
    p.valueType = stringValue;
    ASSERT_EQ(DbSuccess, p.setValue(L"old"));
    int32_t status = -1;
    ForEachAllocationFailure([&] { status = p.setValue(L"new"); }, [&](unsigned failing) {
        EXPECT_EQ(failing ? DbErrOutOfMemory : DbSuccess, status);
        EXPECT_STREQ(failing ? L"old" : L"new", p.getValueText().c_str());
    });

    // A property whose value object was lost gets a new one.
    DbProperty lost;
    lost.valueType = stringValue;
    delete lost.value;
    lost.value = nullptr;
    EXPECT_TRUE(lost.getValueText().isEmpty());
    ForEachAllocationFailure([&] { status = lost.setValue(L"text"); }, [&](unsigned failing) {
        EXPECT_EQ(failing ? DbErrOutOfMemory : DbSuccess, status);
        EXPECT_STREQ(failing ? L"" : L"text", lost.getValueText().c_str());
        delete lost.value;
        lost.value = nullptr;
    });
}

TEST(DbProperty, ValuesWithoutTextAreEmpty)
{
    HostArena host;
    for (const DbValue* source : {Range(host, stringValue, Text(host, L"a"), 0, Text(host, L"b"), 0),
                                  List(host, stringValue, {Text(host, L"a")})}) {
        DbProperty p;
        p.valueType = stringValue;
        p.value->assign(source);
        EXPECT_TRUE(p.getValueText().isEmpty());
    }
}

TEST(DbProperty, AttributesAreCopies)
{
    DbProperty p;
    EXPECT_EQ(DbSuccess, p.addAttribute(nullptr));
    EXPECT_EQ(nullptr, p.attributes);

    {
        DbProperty attribute;
        attribute.name = DuplicateString(L"Hint");
        attribute.valueType = stringValue;
        attribute.setStringValue(L"first");
        EXPECT_EQ(DbSuccess, p.addAttribute(&attribute));
        attribute.setStringValue(L"changed");
        attribute.name[0] = L'X';
    }
    ASSERT_NE(nullptr, p.attributes);
    ASSERT_EQ(1u, p.attributes->propertyCount);
    const DbProperty* stored = p.attributes->properties[0];
    EXPECT_STREQ(L"Hint", stored->name);
    EXPECT_STREQ(L"first", stored->getValueText().c_str());
}

TEST(DbProperty, AddUiControlType)
{
    DbProperty p;
    AddUiControlType(&p, 1);
    AddUiControlType(&p, 7);
    AddUiControlType(nullptr, 1);
    ASSERT_NE(nullptr, p.attributes);
    ASSERT_EQ(2u, p.attributes->propertyCount);
    const uint32_t expected[] = {1, 7};
    for (uint32_t i = 0; i < 2; ++i) {
        const DbProperty* control = p.attributes->properties[i];
        EXPECT_STREQ(L"PropInfo_UiControlType", control->name);
        EXPECT_EQ(nullptr, control->displayName);
        EXPECT_EQ(nullptr, control->description);
        EXPECT_EQ(0, control->flags);
        EXPECT_EQ(int32uValue, control->valueType);
        ASSERT_EQ(singleValue, control->value->kind);
        EXPECT_EQ(int32uValue, control->value->valueType);
        EXPECT_EQ(expected[i], *static_cast<const uint32_t*>(control->value->value));
    }
    EXPECT_EQ(0, p.attributes->indexOf(PropInfo_UiControlType));
}

// Each run adds the whole attribute (0) or nothing (10), and the attribute
// collection exists only when it holds something.
TEST(DbProperty, AttributesUnderAllocationFailure)
{
    DbProperty attribute;
    attribute.name = DuplicateString(L"Hint");
    attribute.description = DuplicateString(L"What it is");
    attribute.valueType = stringValue;
    attribute.setStringValue(L"value");
    AddUiControlType(&attribute, 1);

    for (bool hadOne : {false, true}) {
        SCOPED_TRACE(hadOne ? "second attribute" : "first attribute");
        DbProperty p;
        if (hadOne) p.addAttribute(&attribute);
        const uint32_t before = p.attributes ? p.attributes->propertyCount : 0;
        int32_t status = -1;
        ForEachAllocationFailure([&] { status = p.addAttribute(&attribute); }, [&](unsigned failing) {
            SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
            const uint32_t count = p.attributes ? p.attributes->propertyCount : 0;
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
            while (p.attributes && p.attributes->propertyCount > before) {
                delete p.attributes->properties[--p.attributes->propertyCount];
            }
            if (before == 0) {
                delete p.attributes;
                p.attributes = nullptr;
            }
        });
    }

    DbProperty p;
    ForEachAllocationFailure([&] { AddUiControlType(&p, 1); }, [&](unsigned failing) {
        SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
        if (!p.attributes) return;
        ASSERT_EQ(1u, p.attributes->propertyCount);
        const DbProperty* control = p.attributes->properties[0];
        ExpectSound(*p.attributes);
        if (failing == 0) {
            EXPECT_STREQ(L"PropInfo_UiControlType", control->name);
            EXPECT_EQ(singleValue, control->value->kind);
        }
        delete p.attributes;
        p.attributes = nullptr;
    });
}

TEST(DbProperty, CopiesOutliveTheHostTree)
{
    CountingUnknown object;
    HGLOBAL blob = HostBlob("bytes", 5);
    {
        HostArena source;
        HostArena twin;
        const PropColl* original = Dialog(source, blob, &object);
        const PropColl* expected = Dialog(twin, blob, &object);
        DbProperty* copies[8] = {};
        ASSERT_LE(original->propertyCount, 8u);
        for (uint32_t i = 0; i < original->propertyCount; ++i) copies[i] = new DbProperty(original->properties[i]);
        source.release();
        for (uint32_t i = 0; i < expected->propertyCount; ++i) {
            SCOPED_TRACE(testing::Message() << "property " << i);
            ExpectPropertyCopy(copies[i], expected->properties[i]);
            delete copies[i];
        }
    }
    EXPECT_EQ(object.addRefs, object.releases);
    GlobalFree(blob);
}

TEST(DbProperty, CopyUnderAllocationFailure)
{
    CountingUnknown object;
    HGLOBAL blob = HostBlob("bytes", 5);
    HostArena host;
    const PropColl* dialog = Dialog(host, blob, &object);
    for (uint32_t i = 0; i < dialog->propertyCount; ++i) {
        SCOPED_TRACE(testing::Message() << "property " << i);
        const DbProperty* source = dialog->properties[i];
        const long before = LiveAllocations();
        DbProperty* copy = nullptr;
        ForEachAllocationFailure([&] { copy = new (std::nothrow) DbProperty(source); }, [&](unsigned failing) {
            if (copy) {
                SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
                EXPECT_EQ(32, copy->structSize);
                if (copy->attributes) ExpectSound(*copy->attributes);
                if (failing == 0) ExpectPropertyCopy(copy, source);
            }
            delete copy;
            EXPECT_EQ(before, LiveAllocations()) << "allocation " << failing << " fails";
        });
    }
    EXPECT_EQ(object.addRefs, object.releases);
    host.release();
    GlobalFree(blob);
}
