// Property trees built the way a host builds them, and checks of their copies.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/dbdllcommon.h"
#include "properties/dbproperty.h"
#include "properties/propcoll.h"
#include "tests/support/hosttree.h"

namespace hosttree {

// The text of a property's value, empty where it has none.
inline KTLib500::SWCharString ValueText(const DbProperty& p)
{
    return p.value ? p.value->getText() : KTLib500::SWCharString();
}

inline PropColl* Coll(HostArena& a, std::initializer_list<DbProperty*> entries)
{
    PropColl* c = a.make<PropColl>();
    c->structSize = sizeof(PropColl);
    c->propertyCount = static_cast<uint32_t>(entries.size());
    if (entries.size() != 0) {
        c->properties = static_cast<DbProperty**>(a.block(entries.size() * sizeof(DbProperty*)));
        size_t i = 0;
        for (DbProperty* e : entries) c->properties[i++] = e;
    }
    return c;
}

inline DbProperty* Prop(HostArena& a, const wchar_t* name, const wchar_t* displayName, const wchar_t* description,
                        int32_t valueType, DbValue* value, int32_t flags = 0, PropColl* attributes = nullptr)
{
    DbProperty* p = a.make<DbProperty>();
    p->structSize = sizeof(DbProperty);
    p->name = a.text(name);
    p->displayName = a.text(displayName);
    p->description = a.text(description);
    p->valueType = valueType;
    p->value = value;
    p->flags = flags;
    p->attributes = attributes;
    return p;
}

// A named property with a string value and the given attributes.
inline DbProperty* Named(HostArena& a, const wchar_t* name, const wchar_t* text = nullptr,
                         PropColl* attributes = nullptr, const wchar_t* displayName = nullptr)
{
    return Prop(a, name, displayName, nullptr, stringValue,
                text ? Text(a, text) : Value(a, noValue, stringValue, nullptr), 0, attributes);
}

// The dialog form of a logon, with every awkward case a host may send: a
// property without a value object, an empty value that keeps its type, values
// of every kind, an empty attribute collection, nesting three levels deep.
inline PropColl* Dialog(HostArena& a, HGLOBAL blob, IUnknown* object)
{
    DbProperty* control = Prop(a, PropInfo_UiControlType, nullptr, nullptr, int32uValue,
                               Single<uint32_t>(a, int32uValue, 1));
    DbProperty* progId = Prop(a, L"Data Object ProgID", L"ProgID", L"The data object", stringValue,
                              Text(a, L"My.Object"), 0, Coll(a, {control}));
    DbProperty* range = Prop(a, L"Years", nullptr, nullptr, int32sValue,
                             Range(a, int32sValue, nullptr, 1, Single<int32_t>(a, int32sValue, 2000), 2), 5);
    DbProperty* tabProperties = Prop(a, PropInfo_TabProperties, nullptr, nullptr, unknownValue,
                                     Value(a, noValue, unknownValue, nullptr), 0, Coll(a, {progId, range}));
    DbProperty* tab = Prop(a, PropInfo_Tab, nullptr, nullptr, unknownValue, Value(a, noValue, unknownValue, nullptr));
    return Coll(a, {
                       Prop(a, PropInfo_DialogCaption, nullptr, nullptr, stringValue, Text(a, L"Orvane Data Object")),
                       Prop(a, L"Connection", L"Connection tab", L"Pick the data object", unknownValue,
                            Value(a, noValue, unknownValue, nullptr), 3, Coll(a, {tab, tabProperties})),
                       Prop(a, L"No value object", nullptr, nullptr, int32sValue, nullptr, 7),
                       Prop(a, L"Empty", nullptr, nullptr, stringValue, Value(a, noValue, stringValue, nullptr)),
                       Prop(a, L"Range without value", nullptr, nullptr, stringValue,
                            Value(a, rangeValue, stringValue, nullptr)),
                       Prop(a, nullptr, nullptr, nullptr, unknownValue, EveryKind(a, blob, object), -1,
                            Coll(a, {})),
                   });
}

void ExpectCollCopy(const PropColl* copy, const PropColl* original);

// `copy` holds what `original` holds. An entry made by add carries only a value
// that holds something (`valueOnlyWhenHeld`); a copy carries any value.
inline void ExpectPropertyCopy(const DbProperty* copy, const DbProperty* original, bool valueOnlyWhenHeld = false)
{
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(original, copy);
    EXPECT_EQ(32, copy->structSize);
    ExpectText(copy->name, original->name, "name");
    ExpectText(copy->displayName, original->displayName, "displayName");
    ExpectText(copy->description, original->description, "description");
    EXPECT_EQ(original->valueType, copy->valueType);
    EXPECT_EQ(original->flags, copy->flags);
    ASSERT_NE(nullptr, copy->value);
    const DbValue* value = original->value;
    const bool holds = value && value->kind != noValue && value->value;
    if (value && (holds || !valueOnlyWhenHeld)) {
        ExpectValueCopy(copy->value, value);
    } else {
        EXPECT_EQ(noValue, copy->value->kind);
        EXPECT_EQ(unknownValue, copy->value->valueType);
    }
    if (original->attributes) {
        ExpectCollCopy(copy->attributes, original->attributes);
    } else {
        EXPECT_EQ(nullptr, copy->attributes);
    }
}

inline void ExpectCollCopy(const PropColl* copy, const PropColl* original)
{
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(original, copy);
    EXPECT_EQ(12, copy->structSize);
    ASSERT_EQ(original->propertyCount, copy->propertyCount);
    if (original->propertyCount == 0) {
        EXPECT_EQ(nullptr, copy->properties);
    }
    for (uint32_t i = 0; i < original->propertyCount; ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        ExpectPropertyCopy(copy->properties[i], original->properties[i]);
    }
}

// What must hold after every operation, also one that ran out of memory: no
// null entry, an array exactly when there are entries, records that say their size.
inline void ExpectSound(const PropColl& c)
{
    EXPECT_EQ(12, c.structSize);
    EXPECT_EQ(c.propertyCount == 0, c.properties == nullptr);
    for (uint32_t i = 0; i < c.propertyCount; ++i) {
        const DbProperty* p = c.properties[i];
        ASSERT_NE(nullptr, p) << "entry " << i;
        EXPECT_EQ(32, p->structSize);
        if (p->value) {
            EXPECT_EQ(16, p->value->structSize);
        }
        if (p->attributes) ExpectSound(*p->attributes);
    }
}

inline const wchar_t* NameOf(const DbProperty* p)
{
    return p ? (p->name ? p->name : L"(no name)") : L"(none)";
}

// Gives `p`, a property of the driver's own, the attribute the dialog gives a
// property shown on a tab; the status of addAttribute.
inline int32_t AddControlType(DbProperty& p)
{
    DbProperty control;
    control.name = DuplicateString(PropInfo_UiControlType);
    control.valueType = int32uValue;
    const uint32_t textBox = 1;
    control.setValue(&textBox);
    return p.addAttribute(&control);
}

}  // namespace hosttree
