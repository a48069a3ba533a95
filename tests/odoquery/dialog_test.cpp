// The connection dialog as the host fills it in: a copy in the host's memory with
// the ProgID in the one control of the tab, and trees that are no dialog refused.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "host/odoquery/dialog.h"

namespace {

using host::DbProperty;
using host::DbValue;
using host::LogonInfo;
using host::PropColl;

// Neither the value nor the attributes is copied here, so both must outlive the returned property.
// The const_cast lets string literals serve as names, which must therefore never be written
// through.
DbProperty Property(const wchar_t* name, DbValue* value = nullptr, PropColl* attributes = nullptr)
{
    return DbProperty{32, const_cast<wchar_t*>(name), nullptr, nullptr, 255, value, 0, attributes};
}

TEST(Dialog, TheProgIdGoesIntoTheTabsControl)
{
    // The tree is built from the leaf upwards, because each level holds a pointer to the one below
    // it.
    uint32_t controlType = 1;
    DbValue controlValue = {16, 1, 5, &controlType};
    DbProperty control = Property(L"PropInfo_UiControlType", &controlValue);
    DbProperty* controlAttributes[] = {&control};
    PropColl controlSet = {12, 1, controlAttributes};
    // The ProgID starts without a value, so one found in the copy can only have come from fill.
    DbProperty progID = Property(L"Data Object ProgID", nullptr, &controlSet);
    DbProperty* fields[] = {&progID};
    PropColl fieldSet = {12, 1, fields};
    DbProperty tabProperties = Property(L"PropInfo_TabProperties", nullptr, &fieldSet);
    DbProperty tabMark = Property(L"PropInfo_Tab");
    // The order matters to the checks below: the tab's properties come second, after the mark.
    DbProperty* tabAttributes[] = {&tabMark, &tabProperties};
    PropColl tabSet = {12, 2, tabAttributes};
    wchar_t captionText[] = L"Caption";
    DbValue captionValue = {16, 1, 11, captionText};
    DbProperty caption = Property(L"PropInfo_DialogCaption", &captionValue);
    DbProperty tab = Property(L"Connection", nullptr, &tabSet);
    DbProperty* top[] = {&caption, &tab};
    PropColl topSet = {12, 2, top};
    const LogonInfo dialog = {24, &topSet, nullptr, 0, 0, 0, nullptr};

    odoquery::FilledDialog filled;
    ASSERT_TRUE(filled.fill(dialog, L"Acme.Numbers"));
    const PropColl* copy = filled.record()->logonProperties;
    ASSERT_NE(&topSet, copy);
    ASSERT_EQ(2u, copy->propertyCount);
    EXPECT_STREQ(L"Caption", static_cast<const wchar_t*>(copy->properties[0]->value->value));
    // Equal text at a different address shows that the copy goes down to the values, not just the
    // property sets.
    EXPECT_NE(captionText, copy->properties[0]->value->value);
    // From the top: entry 1 is the tab, its attribute 1 the tab's properties, and their entry 0
    // the ProgID.
    const DbProperty* filledProgID = copy->properties[1]->attributes->properties[1]->attributes->properties[0];
    EXPECT_STREQ(L"Data Object ProgID", filledProgID->name);
    ASSERT_NE(nullptr, filledProgID->value);
    EXPECT_EQ(1, filledProgID->value->kind);
    // The same kind and type numbers, 1 and 11, as the caption's text value above.
    EXPECT_EQ(11, filledProgID->value->valueType);
    EXPECT_STREQ(L"Acme.Numbers", static_cast<const wchar_t*>(filledProgID->value->value));
    EXPECT_EQ(1u, *static_cast<const uint32_t*>(filledProgID->attributes->properties[0]->value->value));
    // The driver's tree is left as it was.
    EXPECT_EQ(nullptr, progID.value);
}

TEST(Dialog, TreesWithoutAControlOrTooDeepAreRefused)
{
    // The right name is not enough: without attributes, nothing marks this property as a control.
    DbProperty lone = Property(L"Data Object ProgID");
    DbProperty* entries[] = {&lone};
    PropColl flat = {12, 1, entries};
    odoquery::FilledDialog withoutControl;
    EXPECT_FALSE(withoutControl.fill(LogonInfo{24, &flat, nullptr, 0, 0, 0, nullptr}, L"X"));

    // A tree that comes back on itself is no dialog; the copy stops at its depth bound.
    DbProperty loop = Property(L"PropInfo_TabProperties");
    DbProperty* loopEntries[] = {&loop};
    PropColl loopSet = {12, 1, loopEntries};
    // The cycle can be closed only once the set exists: loop leads to loopSet, whose single entry
    // is loop again.
    loop.attributes = &loopSet;
    odoquery::FilledDialog cyclic;
    EXPECT_FALSE(cyclic.fill(LogonInfo{24, &loopSet, nullptr, 0, 0, 0, nullptr}, L"X"));
}

}  // namespace
