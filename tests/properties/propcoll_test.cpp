/*
 * Checks how collections of properties are searched, copied, merged, flattened and released.
 * Source trees are built in a HostArena, while the PropColl objects filled from them own their
 * entries; some tests free the source before they read the copy. The tests under allocation
 * failure run an operation, check what it left and then undo it, because the next run starts from
 * the same collection. FlatView is held against PropColl::flatten: both get the same tree and have
 * to agree on the status and on the texts they find.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/dbdllcommon.h"
#include "common/status.h"
#include "properties/propcoll.h"
#include "tests/support/hostprops.h"
#include "tests/support/allocations.h"

using namespace hosttree;
using testsupport::ForEachAllocationFailure;
using testsupport::LiveAllocations;

namespace {

// A driver-made property with a string value.
void Fill(DbProperty& p, const wchar_t* name, const wchar_t* displayName, const wchar_t* text)
{
    p.name = DuplicateString(name);
    p.displayName = DuplicateString(displayName);
    // The type goes before setValue, which reads `text` by it. A null text leaves a value of kind
    // noValue that still has the string type; the tests use that for their empty entries.
    p.valueType = stringValue;
    p.setValue(text);
}

}  // namespace

TEST(PropColl, CompareNames)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        // The exact result, not just its sign. Case is folded before the order is decided: by
        // character code "B" (66) would come before "a" (97), yet "a" sorts first. A text that is
        // the beginning of another comes before it.
        int result;
    } cases[] = {
        {L"Data Object ProgID", L"data object progid", 0},
        {L"PropInfo_Tab", L"PROPINFO_TAB", 0},
        {L"", L"", 0},
        {L"a", L"B", -1},
        {L"B", L"a", 1},
        {L"abc", L"abcd", -1},
        {L"PropInfo_Tab", L"PropInfo_TabProperties", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, CompareNames(c.a, c.b)) << "'" << c.a << "' '" << c.b << "'";
}

TEST(PropColl, IndexOfTriesNamesBeforeDisplayNames)
{
    HostArena host;
    // Entry 0 has the label "y" and entry 1 the name "y"; entry 2 has an empty name, entry 3 only
    // a label, and entry 4 repeats the name of entry 0.
    const PropColl* c = Coll(host, {
                                       Named(host, L"x", nullptr, nullptr, L"y"),
                                       Named(host, L"y"),
                                       Named(host, L""),
                                       Named(host, nullptr, nullptr, nullptr, L"Data Object ProgID"),
                                       Named(host, L"x"),
                                   });
    // "y" gives 1, because all names are tried before any label, and "X" gives 0, the first of the
    // two entries named "x". An empty name is not looked up, so entry 2 is not found by it.
    struct Case {
        const wchar_t* name;
        int32_t index;
    } cases[] = {
        {nullptr, -1}, {L"", -1}, {L"y", 1}, {L"X", 0}, {L"data object progid", 3}, {L"absent", -1},
    };
    for (const Case& k : cases) EXPECT_EQ(k.index, c->indexOf(k.name)) << (k.name ? k.name : L"(null)");
}

TEST(PropColl, FindEither)
{
    HostArena host;
    // The third entry has an empty name, so an empty alternative that was really compared would
    // find it; the rows with "" show that it does not.
    const PropColl* c = Coll(host, {Named(host, L"first"), Named(host, L"second"), Named(host, L"")});
    DbProperty* const first = c->properties[0];
    DbProperty* const second = c->properties[1];
    // The alternative counts only when the first name finds nothing. A null or empty text on
    // either side is passed over, and with nothing left to try the answer is null.
    struct Case {
        const wchar_t* name;
        const wchar_t* alternative;
        DbProperty* found;
    } cases[] = {
        {L"first", L"second", first},
        {L"absent", L"second", second},
        {nullptr, L"second", second},
        {L"", L"SECOND", second},
        {L"absent", L"ABSENT", nullptr},
        {L"first", L"", first},
        {L"absent", L"", nullptr},
        {L"absent", nullptr, nullptr},
        {L"absent", L"also absent", nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.found, c->findEither(k.name, k.alternative))
            << (k.name ? k.name : L"(null)") << " / " << (k.alternative ? k.alternative : L"(null)");
    }
}

// Each level is searched before the levels below it, and the subtree of an
// earlier entry before that of a later one.
TEST(PropColl, FindSearchesEachLevelFirstThenTheSubtreesInOrder)
{
    HostArena host;
    // Built from the leaves up, since a collection takes entries that exist already. The names "b"
    // and "c" each occur twice, at different depths, so that the order of the search shows in
    // which one is found.
    DbProperty* deepC = Named(host, L"c", L"deep");
    DbProperty* nestedB = Named(host, L"b", nullptr, Coll(host, {deepC}), L"nested");
    DbProperty* nestedX = Named(host, L"x");
    DbProperty* laterC = Named(host, L"c", L"later");
    DbProperty* nestedE = Named(host, L"e", nullptr, Coll(host, {}));
    DbProperty* a = Named(host, L"a", nullptr, Coll(host, {nestedB, nestedX}));
    DbProperty* b = Named(host, L"b", L"top");
    DbProperty* d = Named(host, L"d", nullptr, Coll(host, {laterC, nestedE}));
    const PropColl* c = Coll(host, {a, b, d});
    // "B" gives the top-level b, although nestedB lies in the subtree of the earlier a. "c" gives
    // deepC, three levels down, before laterC, two levels down: the whole subtree of a is searched
    // before that of d. "nested" is found by its label.
    struct Case {
        const wchar_t* name;
        DbProperty* found;
    } cases[] = {
        {L"a", a}, {L"B", b}, {L"c", deepC}, {L"x", nestedX}, {L"e", nestedE}, {L"nested", nestedB},
        {L"absent", nullptr}, {nullptr, nullptr}, {L"", nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.found, c->find(k.name)) << (k.name ? k.name : L"(null)") << " found " << NameOf(c->find(k.name));
    }
}

TEST(PropColl, AppendAddsCopies)
{
    PropColl c;
    // A null source is refused before anything is allocated, so the collection still has no array.
    EXPECT_EQ(DbErrInvalidArgument, c.append(nullptr));
    EXPECT_EQ(0u, c.propertyCount);
    EXPECT_EQ(nullptr, c.properties);
    {
        DbProperty one;
        Fill(one, L"name", L"label", L"first");
        one.flags = 9;
        EXPECT_EQ(DbSuccess, AddControlType(one));
        EXPECT_EQ(DbSuccess, c.append(&one));
        DbProperty two;
        // The same name in another case: append does not merge, so both entries stay and indexOf
        // answers the first. Both sources end with this block, and the checks after it read only
        // what the collection owns.
        Fill(two, L"NAME", nullptr, L"second");
        EXPECT_EQ(DbSuccess, c.append(&two));
        ExpectPropertyCopy(c.properties[0], &one, true);
        ExpectPropertyCopy(c.properties[1], &two, true);
    }
    ASSERT_EQ(2u, c.propertyCount);
    EXPECT_EQ(0, c.indexOf(L"name"));
    EXPECT_STREQ(L"first", ValueText(*c.properties[0]).c_str());

    // An empty value is not carried: the entry's value keeps type 255. A copy
    // of a collection keeps the type.
    DbProperty empty;
    Fill(empty, L"empty", nullptr, nullptr);
    ASSERT_EQ(stringValue, empty.value->valueType);
    EXPECT_EQ(DbSuccess, c.append(&empty));
    EXPECT_EQ(unknownValue, c.properties[2]->value->valueType);
    EXPECT_EQ(stringValue, c.properties[2]->valueType);
    HostArena host;
    PropColl copy;
    ASSERT_EQ(DbSuccess, copy.assign(Coll(host, {Named(host, L"empty")})));
    EXPECT_EQ(stringValue, copy.properties[0]->value->valueType);

    // Entries stay in place while the array grows.
    const DbProperty* firstEntry = c.properties[0];
    EXPECT_EQ(DbSuccess, c.append(&empty));
    EXPECT_EQ(firstEntry, c.properties[0]);

    c.clear();
    EXPECT_EQ(0u, c.propertyCount);
    EXPECT_EQ(nullptr, c.properties);
    // Clearing an empty collection does nothing, and a cleared one can be filled again.
    c.clear();
    EXPECT_EQ(DbSuccess, c.append(&empty));
    EXPECT_EQ(1u, c.propertyCount);
}

// A tree whose groups give no child is flattened to copies of its top level, as
// append makes them; what the flattened collection held before goes.
TEST(PropColl, FlattenTakesTheTopLevelWhenNoGroupGivesAChild)
{
    HostArena host;
    // The attributes of "b" hold a PropInfo_Tab but no PropInfo_TabProperties, so there is no
    // group to take children from.
    const PropColl* source =
        Coll(host, {Named(host, L"a", L"one"), Named(host, L"b", L"two", Coll(host, {Named(host, PropInfo_Tab)})),
                    Named(host, L"empty")});
    PropColl flat;
    EXPECT_EQ(DbSuccess, PropColl().flatten(PropInfo_TabProperties, flat));
    EXPECT_EQ(0u, flat.propertyCount);
    EXPECT_EQ(DbSuccess, source->flatten(PropInfo_TabProperties, flat));
    // Repeated on purpose: if the destination kept its earlier entries, there would be six and not
    // three.
    EXPECT_EQ(DbSuccess, source->flatten(PropInfo_TabProperties, flat));
    ASSERT_EQ(3u, flat.propertyCount);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        ExpectPropertyCopy(flat.properties[i], source->properties[i], true);
    }
}

TEST(PropColl, CopiesOutliveTheHostTree)
{
    const PropColl none;
    PropColl emptyCopy;
    EXPECT_EQ(DbSuccess, emptyCopy.assign(&none));
    EXPECT_EQ(12, emptyCopy.structSize);
    EXPECT_EQ(0u, emptyCopy.propertyCount);
    EXPECT_EQ(nullptr, emptyCopy.properties);

    CountingUnknown object;
    HGLOBAL blob = HostBlob("bytes", 5);
    {
        // Two equal trees in arenas of their own. `source` is released before the comparison, and
        // `twin` stays to compare with, so a copy that still pointed into its source would read
        // freed memory.
        HostArena source;
        HostArena twin;
        const PropColl* original = Dialog(source, blob, &object);
        const PropColl* expected = Dialog(twin, blob, &object);
        PropColl copy;
        ASSERT_EQ(DbSuccess, copy.assign(original));
        // The same entries taken one by one through append; assign above copies the collection as
        // a whole.
        PropColl added;
        for (uint32_t i = 0; i < original->propertyCount; ++i) ASSERT_EQ(DbSuccess, added.append(original->properties[i]));
        source.release();
        {
            SCOPED_TRACE("copy");
            ExpectCollCopy(&copy, expected);
        }
        ASSERT_EQ(expected->propertyCount, added.propertyCount);
        for (uint32_t i = 0; i < expected->propertyCount; ++i) {
            SCOPED_TRACE(testing::Message() << "added entry " << i);
            ExpectPropertyCopy(added.properties[i], expected->properties[i], true);
        }
    }
    // The copies ended with the block above, so each reference they took on the object must have
    // been given back by now. The blob is freed last, after all that was built from it.
    EXPECT_EQ(object.addRefs, object.releases);
    GlobalFree(blob);
}

TEST(PropColl, CollectGroupFlattensTheDialogTree)
{
    HostArena host;
    const DbValue* absent = nullptr;
    // Two tabs that both hold "p", a nested group, and entries without the group.
    const PropColl* tree = Coll(
        host,
        {
            Named(host, L"plain"),
            Named(host, L"no group", nullptr, Coll(host, {Named(host, L"other")})),
            Named(host, L"tab 1", nullptr,
                  Coll(host, {Named(host, PropInfo_Tab),
                              Named(host, PropInfo_TabProperties, nullptr,
                                    Coll(host, {Prop(host, L"p", L"P label", L"from the first tab", stringValue,
                                                     Text(host, L"first"), 1,
                                                     Coll(host, {Named(host, PropInfo_UiControlType)})),
                                                Named(host, L"q", L"q value"), Named(host, L"label", L"by label")}))})),
            Named(host, L"tab 2", nullptr,
                  Coll(host, {Named(host, L"wrapper", nullptr,
                                    Coll(host, {Named(host, PropInfo_TabProperties, nullptr,
                                                      Coll(host, {Prop(host, L"p", L"other label", nullptr,
                                                                       int32sValue, Text(host, L"second"), 2),
                                                                  Prop(host, L"q", nullptr, nullptr, stringValue,
                                                                       const_cast<DbValue*>(absent))}))}))})),
            Named(host, L"empty group", nullptr, Coll(host, {Named(host, PropInfo_TabProperties)})),
        });

    PropColl flat;
    // Its label, "LABEL", differs from the child's name "label" only in case, and its name matches
    // no child, so the merge can find it by the label alone.
    DbProperty byLabel;
    Fill(byLabel, L"preset", L"LABEL", L"old");
    flat.append(&byLabel);
    DbProperty valueless;
    Fill(valueless, L"preset 2", nullptr, nullptr);
    flat.append(&valueless);
    // This entry loses its value object and no child of the tree has its name, so it has to come
    // through the first merge untouched. The second merge below gives it a value.
    delete flat.properties[1]->value;
    flat.properties[1]->value = nullptr;

    // Goes through the tabs in order. The first adds "p" and "q" and writes "by label" into the
    // preset entry; the second, whose group lies one level deeper inside a wrapper, finds "p" and
    // "q" there and changes only their values. The entries without the group, and the one whose
    // group is empty, add nothing.
    tree->collectGroup(&flat, PropInfo_TabProperties);

    // The two preset entries and the new "p" and "q". "label" went into a preset entry, and the
    // children of the second tab were merged.
    ASSERT_EQ(4u, flat.propertyCount);
    ExpectSound(flat);
    // Found by its display name, the preset entry takes only the value.
    EXPECT_STREQ(L"preset", flat.properties[0]->name);
    EXPECT_STREQ(L"LABEL", flat.properties[0]->displayName);
    EXPECT_STREQ(L"by label", ValueText(*flat.properties[0]).c_str());
    EXPECT_EQ(nullptr, flat.properties[1]->value);
    // "p" keeps what the first tab gave it, and the second tab's value.
    const DbProperty* p = flat.properties[2];
    EXPECT_STREQ(L"p", p->name);
    EXPECT_STREQ(L"P label", p->displayName);
    EXPECT_STREQ(L"from the first tab", p->description);
    // The second tab offers int32sValue, the flags 2 and another label; the property's own type,
    // flags and texts stay those of the first tab.
    EXPECT_EQ(stringValue, p->valueType);
    EXPECT_EQ(1, p->flags);
    // The child's own attributes are not collected, although the first tab's "p" has some.
    EXPECT_EQ(nullptr, p->attributes);
    EXPECT_STREQ(L"second", ValueText(*p).c_str());
    // A child without a value object empties the collected value.
    const DbProperty* q = flat.properties[3];
    EXPECT_STREQ(L"q", q->name);
    // The value object stays and keeps its type; only its content goes.
    EXPECT_EQ(noValue, q->value->kind);
    EXPECT_EQ(stringValue, q->value->valueType);

    // Without the group nothing changes; a destination entry without a value
    // object gets a copy of the child's value.
    tree->collectGroup(&flat, L"absent group");
    EXPECT_EQ(4u, flat.propertyCount);
    const PropColl* second = Coll(host, {Named(host, L"tab", nullptr,
                                               Coll(host, {Named(host, L"group", nullptr,
                                                                 Coll(host, {Named(host, L"preset 2", L"now")}))}))});
    // The group's name is matched without regard to case, too.
    second->collectGroup(&flat, L"GROUP");
    ASSERT_EQ(4u, flat.propertyCount);
    ASSERT_NE(nullptr, flat.properties[1]->value);
    EXPECT_STREQ(L"now", ValueText(*flat.properties[1]).c_str());
}

// Every run ends with a sound collection: it gained the whole entry or nothing,
// and the entries it had stay where they were.
TEST(PropColl, AppendUnderAllocationFailure)
{
    CountingUnknown object;
    HGLOBAL blob = HostBlob("bytes", 5);
    HostArena host;
    const PropColl* dialog = Dialog(host, blob, &object);
    PropColl c;
    // The collection is filled with the whole dialog first, so that each append below has entries
    // to keep and an array to grow.
    for (uint32_t i = 0; i < dialog->propertyCount; ++i) ASSERT_EQ(DbSuccess, c.append(dialog->properties[i]));
    const uint32_t before = c.propertyCount;
    // The addresses of the entries, not copies of them: an append that moved or remade an entry
    // would show here. The check below keeps the loop inside the eight slots.
    DbProperty* kept[8] = {};
    ASSERT_LE(before, 8u);
    for (uint32_t k = 0; k < before; ++k) kept[k] = c.properties[k];
    for (uint32_t i = 0; i < dialog->propertyCount; ++i) {
        const DbProperty* source = dialog->properties[i];
        {
            SCOPED_TRACE(testing::Message() << "entry " << i);
            // Counted once the collection is filled. Each run has to come back to this number,
            // either because it added nothing or because the undo took everything back.
            const long live = LiveAllocations();
            bool added = false;
            ForEachAllocationFailure(
                [&] { added = c.append(source) == DbSuccess; },
                [&](unsigned failing) {
                    // Read after the append, which may have put a larger array in place of the old
                    // one; the undo has to free this one.
                    DbProperty* const* array = c.properties;
                    {
                        // The trace message belongs to this inner block, so it is gone before the
                        // live allocations are compared below.
                        SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
                        ExpectSound(c);
                        EXPECT_EQ(failing == 0, added);
                        ASSERT_EQ(before + (added ? 1u : 0u), c.propertyCount);
                        for (uint32_t k = 0; k < before; ++k) EXPECT_EQ(kept[k], c.properties[k]);
                        if (failing == 0) {
                            ASSERT_TRUE(added);
                            ExpectPropertyCopy(c.properties[before], source, true);
                        }
                    }
                    if (added) {
                        // Back to the first entries, in an array of their own again.
                        DbProperty** again = new DbProperty*[before];
                        for (uint32_t k = 0; k < before; ++k) again[k] = c.properties[k];
                        delete c.properties[before];
                        delete[] array;
                        c.properties = again;
                        c.propertyCount = before;
                    }
                    EXPECT_EQ(live, LiveAllocations()) << "allocation " << failing << " fails";
                });
        }
    }
    c.clear();
    // Compared after the clear and while the host tree is still there, so the balance is about the
    // references the driver's copies took and gave back.
    EXPECT_EQ(object.addRefs, object.releases);
    host.release();
    GlobalFree(blob);
}

TEST(PropColl, CopyAndCollectGroupUnderAllocationFailure)
{
    CountingUnknown object;
    HGLOBAL blob = HostBlob("bytes", 5);
    HostArena host;
    const PropColl* dialog = Dialog(host, blob, &object);

    // A copy is whole, or empty with the status that says why.
    const long live = LiveAllocations();
    PropColl copy;
    int32_t status = -1;
    ForEachAllocationFailure([&] { status = copy.assign(dialog); }, [&](unsigned failing) {
        {
            SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
            ExpectSound(copy);
            EXPECT_EQ(failing ? DbErrOutOfMemory : DbSuccess, status);
            if (failing == 0) {
                ExpectCollCopy(&copy, dialog);
            } else {
                // A failed assign leaves no part of the tree behind, unlike collectGroup below,
                // which may stop between two entries.
                EXPECT_EQ(0u, copy.propertyCount);
            }
        }
        copy.clear();
        EXPECT_EQ(live, LiveAllocations()) << "allocation " << failing << " fails";
    });

    // The flattened tab holds "Data Object ProgID" and "Years"; a destination
    // that already has the first is only updated.
    PropColl flat;
    DbProperty preset;
    Fill(preset, L"data object progid", nullptr, L"old");
    flat.append(&preset);
    const long flatLive = LiveAllocations();
    ForEachAllocationFailure([&] { status = dialog->collectGroup(&flat, PropInfo_TabProperties); },
                             [&](unsigned failing) {
        {
            SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
            EXPECT_EQ(failing ? DbErrOutOfMemory : DbSuccess, status);
            ExpectSound(flat);
            // A failed run may stop before or after "Years" was added, so only the bounds are
            // sure: the preset entry stays and at most one entry joins it. The preset's text is
            // checked only in the run without a failure.
            ASSERT_GE(flat.propertyCount, 1u);
            ASSERT_LE(flat.propertyCount, 2u);
            EXPECT_STREQ(L"data object progid", flat.properties[0]->name);
            if (failing == 0) {
                ASSERT_EQ(2u, flat.propertyCount);
                EXPECT_STREQ(L"My.Object", ValueText(*flat.properties[0]).c_str());
                EXPECT_STREQ(L"Years", flat.properties[1]->name);
                EXPECT_EQ(rangeValue, flat.properties[1]->value->kind);
            }
        }
        while (flat.propertyCount > 1) delete flat.properties[--flat.propertyCount];
        // Puts the old text back, so that the next run again has an update to make and not only an
        // entry to add.
        flat.properties[0]->setValue(L"old");
        EXPECT_GE(LiveAllocations(), flatLive);
    });
    flat.clear();
    EXPECT_EQ(object.addRefs, object.releases);
    host.release();
    GlobalFree(blob);
}

// Host trees that cannot be walked: lookups, copies and the flattening answer
// their status (12 for the tree, 10 for a size no array can have), copies leave
// nothing behind, and nothing loops.
TEST(PropColl, TreesThatCannotBeWalkedAnswerTheirStatus)
{
    HostArena host;
    // The null keeps a place in the array, which is then pointed at the property itself. A cycle
    // cannot be built from the leaves up, so it has to be closed afterwards.
    DbProperty* self = Named(host, L"self", nullptr, Coll(host, {nullptr}));
    self->attributes->properties[0] = self;
    DbProperty* first = Named(host, L"first", nullptr, Coll(host, {nullptr}));
    DbProperty* second = Named(host, L"second", nullptr, Coll(host, {first}));
    // Closes the circle: first holds second, and second holds first.
    first->attributes->properties[0] = second;
    // A tab whose group holds `target`, with `depth` collections of attributes around the tab.
    const auto deep = [&](uint32_t depth) {
        DbProperty* p = Named(host, L"tab", nullptr,
                              Coll(host, {Named(host, L"group", nullptr, Coll(host, {Named(host, L"target")}))}));
        for (uint32_t i = 0; i < depth; ++i) p = Named(host, L"level", nullptr, Coll(host, {p}));
        return Coll(host, {p});
    };
    PropColl* missingArray = Coll(host, {});
    // The collection was built empty, so its count now promises entries for which there is no
    // array.
    missingArray->propertyCount = 2;
    PropColl* nullEntry = Coll(host, {Named(host, L"a"), nullptr});
    // Its count promises more than any array holds: the lookups refuse it before
    // they read an entry, a copy answers as for an array it cannot make.
    PropColl* huge = Coll(host, {Named(host, L"group", nullptr, Coll(host, {Named(host, L"target")}))});
    // The one real entry is named "group" and would match the lookup, so a refusal shows that the
    // count was judged before the entry.
    huge->propertyCount = 0x7FFFFFFF;
    // What each operation answers for one tree. They differ only for the huge count, where a copy
    // reports out of memory and the lookups an invalid argument. 500 levels are accepted and 5,000
    // refused; the exact limit is tried with FlatView below.
    struct Case {
        const char* name;
        const PropColl* tree;
        int32_t find;     // find("group")
        int32_t copy;     // assign
        int32_t flatten;  // collectGroup of "group" from the entries of a collection holding the tree
    } cases[] = {
        {"attributes 500 deep", deep(500), DbSuccess, DbSuccess, DbSuccess},
        {"attributes 5,000 deep", deep(5000), DbErrInvalidArgument, DbErrInvalidArgument, DbErrInvalidArgument},
        {"a property that holds itself", Coll(host, {self}), DbErrInvalidArgument, DbErrInvalidArgument,
         DbErrInvalidArgument},
        {"two properties that hold each other", Coll(host, {first}), DbErrInvalidArgument, DbErrInvalidArgument,
         DbErrInvalidArgument},
        {"a collection without its array", missingArray, DbErrInvalidArgument, DbErrInvalidArgument,
         DbErrInvalidArgument},
        {"a null entry", nullEntry, DbErrInvalidArgument, DbErrInvalidArgument, DbErrInvalidArgument},
        {"0x7FFFFFFF entries", huge, DbErrInvalidArgument, DbErrOutOfMemory, DbErrInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbProperty* found = nullptr;
        EXPECT_EQ(c.find, c.tree->find(L"group", found));
        // The pointer is set exactly when the status is success, so a refused tree does not hand
        // out an entry it met on the way.
        EXPECT_EQ(c.find == DbSuccess, found != nullptr);

        PropColl copy;
        EXPECT_EQ(c.copy, copy.assign(c.tree));
        if (c.copy != DbSuccess) {
            EXPECT_EQ(0u, copy.propertyCount);
            EXPECT_EQ(nullptr, copy.properties);
        }

        // collectGroup looks for the group inside the attributes of the entries, not among the
        // entries themselves, so the tree is put one level down, under a wrapper.
        const PropColl* dialog = Coll(host, {Named(host, L"wrapper", nullptr, const_cast<PropColl*>(c.tree))});
        PropColl flat;
        EXPECT_EQ(c.flatten, dialog->collectGroup(&flat, L"group"));
        ExpectSound(flat);
        if (c.flatten == DbSuccess) {
            EXPECT_EQ(0, flat.indexOf(L"target"));
        }

        // The view answers what the flattening answers, for the tree as the top
        // level and inside a tab.
        for (const PropColl* tree : {c.tree, dialog}) {
            PropColl flattened;
            const int32_t expected = tree->flatten(L"group", flattened);
            FlatView view;
            int32_t status = -1;
            // open returns true even for a tree that cannot be walked; the verdict on the tree is
            // in `status`. False is kept for a tree with more entries than the view holds, as the
            // end of the FlatView test shows.
            ASSERT_TRUE(view.open(*tree, L"group", status));
            EXPECT_EQ(expected, status);
        }
    }
}

// A collection the driver owns is released without recursion, at any depth.
TEST(PropColl, ATreeOfAnyDepthIsReleasedWithoutRecursion)
{
    const long before = LiveAllocations();
    PropColl* root = new PropColl;
    // Each turn wraps the tree so far in one more property and one more collection. After 200,000
    // turns, a release that called itself for each level would need that many nested calls, more
    // than a usual stack has room for.
    for (int i = 0; i < 200000; ++i) {
        DbProperty* p = new DbProperty;
        p->name = DuplicateString(L"level");
        p->attributes = root;
        root = new PropColl;
        // The array comes from new[], as the collection's own arrays do, because the collection
        // will free it. With this the new root owns everything below it, and the single delete
        // after the loop has to release it all.
        root->properties = new DbProperty*[1]{p};
        root->propertyCount = 1;
    }
    delete root;
    EXPECT_EQ(before, LiveAllocations());
}

namespace {

// A tab whose group holds `children`.
DbProperty* Tab(HostArena& a, const wchar_t* name, std::initializer_list<DbProperty*> children)
{
    // The group is the second entry of the tab, after PropInfo_Tab. The FlatView test reaches it
    // as properties[1], so the order matters.
    return Named(a, name, nullptr, Coll(a, {Named(a, PropInfo_Tab), Named(a, PropInfo_TabProperties, nullptr,
                                                                        Coll(a, children))}));
}

}  // namespace

// FlatView answers, for each tree and each lookup, what the flattened copy
// answers: the same status for the tree, and for findEither the same status and
// the text of the same value. Malformed trees get the copy's verdicts.
TEST(FlatView, ReadsATreeAsItsFlatteningWould)
{
    CountingUnknown object;
    HGLOBAL blob = HostBlob("blob bytes", 10);
    HostArena host;
    // Values that hold no usable text. The first two are accepted and read as empty; the three
    // after them make the tree they are put in fail, each for its own reason.
    DbValue* unknownKind = Value(host, 6, stringValue, host.text(L"not read"));
    DbValue* hollow = Value(host, singleValue, stringValue, nullptr);
    DbValue* missingValues = ListWithoutArray(host);
    DbValue* hugeList = HugeList(host, 0x20000000);
    DbValue* selfList = SelfList(host);
    const auto deepAttributes = [&](uint32_t depth) {
        DbProperty* p = Named(host, L"leaf", L"at the bottom");
        for (uint32_t i = 0; i < depth; ++i) p = Named(host, L"level", nullptr, Coll(host, {p}));
        return p;
    };
    PropColl* hugeAttributes = Coll(host, {Named(host, PropInfo_TabProperties)});
    hugeAttributes->propertyCount = 0x7FFFFFFF;
    PropColl* missingArray = Coll(host, {});
    missingArray->propertyCount = 2;
    DbProperty* self = Named(host, L"self", nullptr, Coll(host, {nullptr}));
    self->attributes->properties[0] = self;
    PropColl* hugeTop = Coll(host, {Named(host, L"a", L"b"), Named(host, L"c", L"d")});
    // Only the count is raised: two entries are really there, so reading by the count would run
    // past the array.
    hugeTop->propertyCount = 0x20000000;
    DbProperty* hugeTab = Tab(host, L"tab", {Named(host, L"a", L"b"), Named(host, L"c", L"d")});
    // Reaches through the tab to its second entry, the group, and raises the count of the group's
    // children.
    hugeTab->attributes->properties[1]->attributes->propertyCount = 0xFFFFFFFF;
    // Builds one tab whose group has `count` children named "child 0" onwards. The number is known
    // only here, so the array is taken from the arena by size and not written out as a list.
    const auto children = [&](uint32_t count) {
        PropColl* group = Coll(host, {});
        group->properties = static_cast<DbProperty**>(host.block(count * sizeof(DbProperty*)));
        group->propertyCount = count;
        for (uint32_t i = 0; i < count; ++i)
            group->properties[i] = Named(host, (L"child " + std::to_wstring(i)).c_str(), L"text");
        return Coll(host, {Named(host, L"tab", nullptr, Coll(host, {Named(host, PropInfo_TabProperties, nullptr,
                                                                                group)}))});
    };

    // `status` is the verdict expected of flatten and of FlatView alike. Attributes at the top
    // level are copied, so their depth counts: 1,000 is accepted and 1,001 refused. The attributes
    // of a group's child are left behind, so 5,000 levels there do no harm. A child's value is
    // copied even when it only updates an entry, which is why the merged child with the huge list
    // runs out of memory.
    struct Case {
        const char* name;
        const PropColl* tree;
        int32_t status;
    } cases[] = {
        {"the dialog tree", Dialog(host, blob, &object), DbSuccess},
        {"a plain collection", Coll(host, {Named(host, L"Data Object ProgID", L"Sales.Rows"),
                                           Named(host, L"PreQEServerName", L"Old.Rows")}),
         DbSuccess},
        {"two tabs whose children meet by name and by label",
         Coll(host, {Tab(host, L"one", {Named(host, L"X", L"first", nullptr, L"Data Object ProgID"),
                                        Named(host, nullptr, L"nameless 1")}),
                     Tab(host, L"two", {Named(host, L"data object progid", L"second"),
                                        Named(host, nullptr, L"nameless 2"), Named(host, L"x", L"third"),
                                        Prop(host, L"PreQEServerName", nullptr, nullptr, stringValue, nullptr)})}),
         DbSuccess},
        {"children whose values hold nothing, or are of a kind not known",
         Coll(host, {Tab(host, L"tab", {Prop(host, L"Data Object ProgID", nullptr, nullptr, stringValue, hollow),
                                        Prop(host, L"PreQEServerName", nullptr, nullptr, stringValue, unknownKind),
                                        Named(host, L"later", L"text")}),
                     Tab(host, L"again", {Prop(host, L"later", nullptr, nullptr, stringValue, unknownKind)})}),
         DbSuccess},
        {"groups without children: the top level", Coll(host, {Named(host, L"empty", nullptr,
                                                                     Coll(host, {Named(host, PropInfo_TabProperties)})),
                                                               Named(host, L"PreQEServerName", L"Old.Rows")}),
         DbSuccess},
        {"sixteen children", children(16), DbSuccess},
        {"a null entry", Coll(host, {Named(host, L"a"), nullptr}), DbErrInvalidArgument},
        {"a collection without its array", missingArray, DbErrInvalidArgument},
        {"a null child", Coll(host, {Named(host, L"tab", nullptr,
                                           Coll(host, {Named(host, PropInfo_TabProperties, nullptr,
                                                             Coll(host, {nullptr}))}))}),
         DbErrInvalidArgument},
        {"a property that holds itself", Coll(host, {Named(host, L"a", L"b"), self}), DbErrInvalidArgument},
        {"a child whose value cannot be copied",
         Coll(host, {Tab(host, L"tab", {Prop(host, L"a", nullptr, nullptr, stringValue, missingValues)})}),
         DbErrInvalidArgument},
        {"a merged child whose value no array can hold",
         Coll(host, {Tab(host, L"tab", {Named(host, L"a", L"first")}),
                     Tab(host, L"tab", {Prop(host, L"a", nullptr, nullptr, stringValue, hugeList)})}),
         DbErrOutOfMemory},
        {"a top-level value that holds itself",
         Coll(host, {Named(host, L"a", L"b"), Prop(host, L"c", nullptr, nullptr, stringValue, selfList)}),
         DbErrInvalidArgument},
        {"top-level attributes no array can hold",
         Coll(host, {Named(host, L"a", L"b"), Named(host, L"c", nullptr, hugeAttributes)}), DbErrInvalidArgument},
        {"a top level no array can hold", hugeTop, DbErrInvalidArgument},
        {"children no array can hold", Coll(host, {hugeTab}), DbErrInvalidArgument},
        {"top-level attributes 1,000 deep", Coll(host, {deepAttributes(1000)}), DbSuccess},
        {"top-level attributes 1,001 deep", Coll(host, {deepAttributes(1001)}), DbErrInvalidArgument},
        {"a child's deep attributes, which the flattening leaves behind",
         Coll(host, {Tab(host, L"tab", {Named(host, L"a", L"b", Coll(host, {deepAttributes(5000)}))})}), DbSuccess},
    };
    // Each lookup runs on each accepted tree, so most of them miss, and both sides have to agree
    // on that too. "child 15" is the last of the sixteen children, "Years" is reached only as the
    // alternative, and the empty and null names must not find the nameless children.
    const struct Lookup {
        const wchar_t* name;
        const wchar_t* alternative;
    } lookups[] = {
        {L"Data Object ProgID", L"ProgID"}, {L"ProgID", nullptr}, {L"PreQEServerName", L""}, {L"X", L"x"},
        {L"later", nullptr},  {L"child 15", nullptr}, {L"nothing", L"Years"}, {L"", L"a"}, {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropColl flat;
        // The flattening is checked against the table first, so that the comparison below does not
        // pass merely because both sides give the same wrong status.
        ASSERT_EQ(c.status, c.tree->flatten(PropInfo_TabProperties, flat));
        FlatView view;
        int32_t status = -1;
        ASSERT_TRUE(view.open(*c.tree, PropInfo_TabProperties, status));
        EXPECT_EQ(c.status, status);
        // A refused tree leaves nothing to look up on either side.
        if (status != DbSuccess) continue;
        for (const Lookup& l : lookups) {
            SCOPED_TRACE(testing::Message() << "lookup " << (l.name ? l.name : L"(null)"));
            DbProperty* entry = nullptr;
            const DbValue* value = nullptr;
            EXPECT_EQ(flat.findEither(l.name, l.alternative, entry), view.findEither(l.name, l.alternative, value));
            // The flattened copy gives a property and the view gives a value, so the two are
            // compared by text and not by address. A miss and an entry without text both count as
            // empty here; the line above compares their statuses.
            EXPECT_EQ(std::wstring(entry ? ValueText(*entry).c_str() : L""),
                      std::wstring(value ? value->getText().c_str() : L""));
        }
    }

    // More entries than it holds, from the groups or from the top level: the
    // caller flattens for real.
    FlatView view;
    int32_t status = -1;
    // Sixteen children were accepted above; seventeen are one more than the view takes.
    EXPECT_FALSE(view.open(*children(17), PropInfo_TabProperties, status));
    // Follows the tab to its group and takes the group's collection of seventeen as a tree of its
    // own. None of those entries has a group, so the top level itself would be the result, and it
    // is too large as well.
    EXPECT_FALSE(view.open(*children(17)->properties[0]->attributes->properties[0]->attributes,
                           PropInfo_TabProperties, status));
    // The copies and views made in the loop are gone by now, so the counts have to match before
    // the host tree is released.
    EXPECT_EQ(object.addRefs, object.releases);
    host.release();
    GlobalFree(blob);
}
