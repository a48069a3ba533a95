/*
 * Calls the logon exports as a host would and checks the status, handles, records and error chain
 * they leave. The usual path is to build a HostLogon, pass its record to DbFetchLogonUIInfo or
 * DbLogonServer, and read the ProgID back with DialogProgID from the nested dialog form or with
 * PlainProgID from the flat one. Tests that connect register a TestDataObject first and expect its
 * reference count to be 0 after logoff. The allocation tests repeat one call with memory failing
 * at different points, so they release the shared outputs between runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <utility>

#include "common/dbdllcommon.h"
#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "properties/propcoll.h"
#include "tests/support/allocations.h"
#include "tests/support/errorchain.h"
#include "tests/support/hostlogon.h"
#include "tests/testobject/testobject.h"

using KTLib500::SWCharString;
using testobject::ClassRegistration;
using testobject::Offer;
using testobject::TestDataObject;
using testsupport::HostLogon;

namespace {

const wchar_t kProgIdName[] = L"Data Object ProgID";
// The accented letter is written as an escape, so the text does not depend on the encoding in
// which the compiler reads the source.
const wchar_t kProgIdNameFrench[] = L"ProgID de l'objet de donn\u00e9es";

// Brackets each test with DbInitialize and DbTerminate. The ASSERT in SetUp keeps a test body from
// running on a driver that did not start; TearDown runs even then.
class Logon : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr)); }
    void TearDown() override { DbTerminate(nullptr, nullptr); }
};

// The ProgID text held by the top-level ProgID property of a driver-made record;
// nullopt when the property holds no value.
std::optional<std::wstring> PlainProgID(const LogonInfo* info)
{
    EXPECT_NE(nullptr, info);
    // A broken record comes back as a marker text, not as nullopt, so it cannot pass for the valid
    // outcome of a property without a value.
    if (!info || !info->logonProperties) return std::wstring(L"<no collection>");
    const DbProperty* property = info->logonProperties->find(kProgIdName);
    if (!property) return std::wstring(L"<no property>");
    if (!property->value || property->value->kind != singleValue) return std::nullopt;
    return std::wstring(static_cast<const wchar_t*>(property->value->value));
}

// The ProgID that the dialog form pre-fills, under its tab.
std::optional<std::wstring> DialogProgID(const LogonInfo* info)
{
    // Walks the one shape the dialog form may have: two top-level properties, the second being the
    // tab, then the tab's group, then the ProgID inside that group. Any missing step gives a
    // marker text. The property is sought by its English name even when the form was asked for in
    // French.
    if (!info || !info->logonProperties || info->logonProperties->propertyCount != 2) return L"<bad tree>";
    const DbProperty* tab = info->logonProperties->properties[1];
    const DbProperty* group = tab->attributes ? tab->attributes->find(PropInfo_TabProperties) : nullptr;
    const DbProperty* progID = group && group->attributes ? group->attributes->find(kProgIdName) : nullptr;
    if (!progID) return L"<no property>";
    if (!progID->value || progID->value->kind != singleValue) return std::nullopt;
    return std::wstring(static_cast<const wchar_t*>(progID->value->value));
}

// Every record of a tree, one per line, with its depth, texts, type and value.
std::wstring Describe(const PropColl* collection, int depth = 0)
{
    // Turns a tree into text so that two trees can be compared with one ==. Order, nesting and
    // contents all count; a null collection gives an empty text, which ends the recursion at the
    // leaves.
    std::wstring text;
    if (!collection) return text;
    // Null is shown as a word of its own, because a lost text must not look like an empty one.
    const auto show = [](const wchar_t* s) { return s ? std::wstring(s) : std::wstring(L"(null)"); };
    for (uint32_t i = 0; i < collection->propertyCount; ++i) {
        const DbProperty* p = collection->properties[i];
        text += std::wstring(depth * 2, L' ') + show(p->name) + L"|" + show(p->displayName) + L"|" +
                show(p->description) + L"|" + std::to_wstring(p->valueType) + L"|" + std::to_wstring(p->flags) +
                L"|" + (p->value ? p->value->getText().c_str() : L"(no value)") + L"\n";
        // Children follow their parent directly, indented by two more spaces, so a record at depth
        // 2 starts after four.
        text += Describe(p->attributes, depth + 1);
    }
    return text;
}

}  // namespace

TEST_F(Logon, TheDialogIsPrefilledFromTheTopLevelOnly)
{
    struct Case {
        const char* what;
        HostLogon logon;
        const wchar_t* language;
        std::optional<std::wstring> expected;
    };
    // The pairs of cases fix the search rules. The French name is found when fr-FR is asked for
    // but not with en-US, an empty ProgID counts as absent and lets the fallback name through, and
    // a ProgID nested under a tab is not looked for at all.
    Case cases[] = {
        {"empty collection", HostLogon(), L"", std::nullopt},
        {"plain form", HostLogon().add(kProgIdName, L"Sales.Rows"), L"", L"Sales.Rows"},
        {"name in another case", HostLogon().add(L"data object progid", L"Sales.Rows"), L"", L"Sales.Rows"},
        {"by display name", HostLogon().add(L"x", L"Sales.Rows", kProgIdName), L"", L"Sales.Rows"},
        {"localised name, that language", HostLogon().add(kProgIdNameFrench, L"Ventes"), L"fr-FR", L"Ventes"},
        {"localised name, English asked", HostLogon().add(kProgIdNameFrench, L"Ventes"), L"en-US", std::nullopt},
        {"fallback name", HostLogon().add(L"PreQEServerName", L"Old.Rows"), L"", L"Old.Rows"},
        {"ProgID wins over the fallback",
         HostLogon().add(L"PreQEServerName", L"Old.Rows").add(kProgIdName, L"Sales.Rows"), L"", L"Sales.Rows"},
        {"empty ProgID falls back",
         HostLogon().add(kProgIdName, L"").add(L"PreQEServerName", L"Old.Rows"), L"", L"Old.Rows"},
        {"nested under a tab", HostLogon().add(kProgIdName, L"Sales.Rows").nestUnderTab(), L"", std::nullopt},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to a value that is neither null nor a real record, so the export has to write the
        // output itself.
        LogonInfo* result = reinterpret_cast<LogonInfo*>(0x1);
        ASSERT_EQ(DbSuccess, DbFetchLogonUIInfo(nullptr, &c.logon.record, nullptr, c.language, &result, nullptr));
        EXPECT_EQ(c.expected, DialogProgID(result));
        DbFreeLogonInfo(result);
    }
}

TEST_F(Logon, LogonFindsTheProgIDInTheDialogTreeOrAtTheTopLevel)
{
    TestDataObject object(Offer::RowSource2);
    // Declared after the object, so it is destroyed first and the registration does not outlive
    // what it refers to.
    ClassRegistration registration(object.unknown());
    const std::wstring progID = registration.progID();
    const std::wstring classId = registration.classIdText();
    struct Case {
        const char* what;
        HostLogon logon;
        std::wstring given;
    };
    // The same object is reached by four routes. `given` is the text the host wrote, which must
    // come back unchanged: the last case expects the braced class id, not the ProgID it belongs
    // to.
    Case cases[] = {
        {"dialog tree", HostLogon().add(kProgIdName, progID.c_str()).nestUnderTab(), progID},
        {"flat collection", HostLogon().add(kProgIdName, progID.c_str()), progID},
        {"fallback only", HostLogon().add(L"PreQEServerName", progID.c_str()), progID},
        {"braced CLSID", HostLogon().add(kProgIdName, classId.c_str()), classId},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorChain chain;
        LogonInfo* result = nullptr;
        DataObjectConnection* server = nullptr;
        ASSERT_EQ(DbSuccess, DbLogonServer(&c.logon.record, &result, nullptr, nullptr, L"", &server, chain.out()));
        ASSERT_NE(nullptr, server);
        EXPECT_EQ(nullptr, chain.head);
        // Even for the nested input the returned record is the flat form, with the ProgID at the
        // top level.
        EXPECT_EQ(c.given, PlainProgID(result));
        // The server name is the text as given, braces and all.
        wchar_t* name = nullptr;
        ASSERT_EQ(DbSuccess, DbFetchServerName(server, &name, nullptr));
        EXPECT_EQ(c.given, name);
        DbFreeString(name);
        DbFreeLogonInfo(result);
        DbLogoffServer(server, nullptr);
        // Checked in each round, after logoff, so a leaked reference is blamed on the case that
        // caused it.
        EXPECT_EQ(0, object.references());
    }
}

TEST_F(Logon, AFailedLogonLeavesNoHandleAndStillGivesThePlainForm)
{
    // The language chooses the text of the message but not the status. `plain` is the ProgID
    // expected in the record that comes back in spite of the failure.
    struct Case {
        const char* what;
        const wchar_t* progID;
        const wchar_t* language;
        const wchar_t* message;
        std::optional<std::wstring> plain;
    } cases[] = {
        {"no ProgID", L"", L"", L"No data object ProgID was specified.", std::nullopt},
        {"no ProgID, French", L"", L"fr-FR", L"Aucun ProgID d'objet de donn\u00e9es n'a \u00e9t\u00e9 indiqu\u00e9.",
         std::nullopt},
        {"unknown ProgID", L"No.Such.Object", L"", L"Could not create the data object 'No.Such.Object'.",
         L"No.Such.Object"},
        {"malformed CLSID", L"{not-a-clsid}", L"", L"Could not create the data object '{not-a-clsid}'.",
         L"{not-a-clsid}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostLogon logon;
        // For the first two cases this adds a ProgID property with an empty text, which the logon
        // must treat as no ProgID.
        logon.add(kProgIdName, c.progID);
        ErrorChain chain;
        LogonInfo* result = nullptr;
        // A failed logon has to overwrite this with null; otherwise a host that logs off whatever
        // it holds would pass on a bad pointer.
        DataObjectConnection* server = reinterpret_cast<DataObjectConnection*>(0x1);
        EXPECT_EQ(DbErrLogonFailed, DbLogonServer(&logon.record, &result, nullptr, nullptr, c.language, &server,
                                                  chain.out()));
        EXPECT_EQ(nullptr, server);
        // Stops the test here if the chain is empty, since the next check reads through its head.
        ASSERT_EQ(1, chain.length());
        EXPECT_EQ(DbErrLogonFailed, chain.head->code);
        EXPECT_EQ(c.message, chain.message());
        EXPECT_EQ(c.plain, PlainProgID(result));
        // The record belongs to the caller after a failure too and has to be freed.
        DbFreeLogonInfo(result);
    }
}

TEST_F(Logon, MatchComparesTheProgIDsIgnoringCase)
{
    struct Case {
        const char* what;
        HostLogon first;
        HostLogon second;
        int16_t matched;
    };
    // Two records without a ProgID count as equal, and a name found through the fallback property
    // is compared like one from the ProgID property itself.
    Case cases[] = {
        {"same but for case", HostLogon().add(kProgIdName, L"Sales.Rows"), HostLogon().add(kProgIdName, L"SALES.rows"),
         1},
        {"different", HostLogon().add(kProgIdName, L"Sales.Rows"), HostLogon().add(kProgIdName, L"Other.Rows"), 0},
        {"neither has one", HostLogon(), HostLogon(), 1},
        {"fallback against the property", HostLogon().add(L"PreQEServerName", L"Sales.Rows"),
         HostLogon().add(kProgIdName, L"sales.rows"), 1},
    };
    // Its value is not looked at. It is there because the export refuses a null pointer in this
    // place, as the last call of the test shows.
    int dummy = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at -1, which is neither answer, so a match result that was not written shows up.
        int16_t matched = -1;
        EXPECT_EQ(DbSuccess, DbMatchLogonInfo(&c.first.record, &c.second.record, nullptr, nullptr, L"", &dummy,
                                              &matched));
        EXPECT_EQ(c.matched, matched);
    }
    HostLogon withoutCollection;
    // The pointer is nulled straight after the delete, so the record never reaches a call with a
    // dangling collection.
    delete withoutCollection.record.logonProperties;
    withoutCollection.record.logonProperties = nullptr;
    int16_t matched = -1;
    // A record with no collection at all is compared with cases[2], whose collection is empty.
    // Neither has a ProgID, so the answer is 1.
    EXPECT_EQ(DbSuccess, DbMatchLogonInfo(&withoutCollection.record, &cases[2].first.record, nullptr, nullptr, L"",
                                          &dummy, &matched));
    EXPECT_EQ(1, matched);
    matched = -1;
    // These two records would match, yet the refused call must report 0: the output is written
    // even when an argument is invalid.
    EXPECT_EQ(DbErrInvalidArgument, DbMatchLogonInfo(&cases[0].first.record, &cases[0].second.record, nullptr,
                                                     nullptr, L"", nullptr, &matched));
    EXPECT_EQ(0, matched);
}

TEST_F(Logon, DialogFormSurvivesEveryAllocationFailure)
{
    HostLogon logon;
    logon.add(kProgIdName, L"Sales.Rows");
    LogonInfo* result = nullptr;
    ASSERT_EQ(DbSuccess, DbFetchLogonUIInfo(nullptr, &logon.record, nullptr, L"fr-FR", &result, nullptr));
    // The reference text is made while memory is plentiful, with the same input and language as
    // the runs below.
    const std::wstring complete = Describe(result->logonProperties);
    DbFreeLogonInfo(result);
    result = nullptr;

    int32_t status = -1;
    // The first lambda makes the call, the second inspects what it left; they share the outputs by
    // reference. `failed` tells which allocation was refused, and 0 stands for the run in which
    // none was.
    testsupport::ForEachAllocationFailure(
        [&] { status = DbFetchLogonUIInfo(nullptr, &logon.record, nullptr, L"fr-FR", &result, nullptr); },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            if (status == DbSuccess) {
                // Only a loss the driver made good again: the whole tree is there.
                ASSERT_NE(nullptr, result);
                EXPECT_EQ(complete, Describe(result->logonProperties));
            } else {
                // Nothing half-made: no record at all.
                EXPECT_EQ(DbErrOutOfMemory, status);
                EXPECT_EQ(nullptr, result);
            }
            // Runs for either outcome, as freeing null is allowed. Clearing the pointer afterwards
            // keeps one run's record from being taken for the next one's.
            DbFreeLogonInfo(result);
            result = nullptr;
        });
}

TEST_F(Logon, LogonSurvivesEveryAllocationFailure)
{
    TestDataObject object(Offer::Both);
    ClassRegistration registration(object.unknown());
    HostLogon logon;
    logon.add(kProgIdName, registration.progID().c_str()).nestUnderTab();
    LogonInfo* result = nullptr;
    DataObjectConnection* server = nullptr;
    int32_t status = -1;
    ErrorChain chain;
    testsupport::ForEachAllocationFailure(
        [&] { status = DbLogonServer(&logon.record, &result, nullptr, nullptr, L"", &server, chain.out()); },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            // Success is accepted even when an allocation failed, provided that the server exists
            // and the record is complete enough to hold the ProgID.
            if (status == DbSuccess) {
                EXPECT_NE(nullptr, server);
                EXPECT_EQ(registration.progID(), PlainProgID(result));
            } else if (status == DbErrOutOfMemory) {
                // A 10 leaves nothing behind for the host to release, and no live object.
                EXPECT_NE(0u, failed);
                EXPECT_EQ(nullptr, server);
                EXPECT_EQ(nullptr, result);
                EXPECT_EQ(nullptr, chain.head);
                EXPECT_EQ(0, object.references());
            } else {
                // Memory ran out inside the creation of the object: a failed logon.
                EXPECT_NE(0u, failed);
                EXPECT_EQ(DbErrLogonFailed, status);
                EXPECT_EQ(nullptr, server);
            }
            // The chain lives across all runs, so its records are released and its head cleared
            // here. The reference count is read last because a successful logon holds the object
            // until logoff.
            DbFreeLogonInfo(result);
            DbLogoffServer(server, nullptr);
            ReleaseErrorChain(chain.head);
            chain.head = nullptr;
            result = nullptr;
            server = nullptr;
            EXPECT_EQ(0, object.references());
        });
}

// A 10 hands out nothing: when the plain form cannot be made after a failed
// connect, the record connect made goes too and `error` is as the host left it.
TEST_F(Logon, AFailedLogonThatRunsOutOfMemoryKeepsNoRecord)
{
    HostLogon logon;
    logon.add(kProgIdName, L"No.Such.Object");
    // Remembers whether a status 10 was seen with a failure later than the first allocation.
    // Without it the test could pass on the earliest failure alone and never reach the case it is
    // written for.
    bool tenAfterTheRecord = false;
    int32_t status = -1;
    LogonInfo* result = nullptr;
    DataObjectConnection* server = nullptr;
    ErrorChain chain;
    testsupport::ForEachAllocationFailure(
        [&] { status = DbLogonServer(&logon.record, &result, nullptr, nullptr, L"", &server, chain.out()); },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            // No run may yield a server, since no object is registered under this ProgID. That is
            // also why the clean-up below has no logoff.
            EXPECT_EQ(nullptr, server);
            if (status == DbErrOutOfMemory) {
                EXPECT_EQ(nullptr, result);
                EXPECT_EQ(nullptr, chain.head);
                tenAfterTheRecord = tenAfterTheRecord || failed > 1;
            } else {
                EXPECT_EQ(DbErrLogonFailed, status);
                // When the status is a failed logon, the plain record must be there and hold the
                // ProgID, even if an allocation was refused on the way.
                EXPECT_EQ(L"No.Such.Object", PlainProgID(result));
            }
            DbFreeLogonInfo(result);
            ReleaseErrorChain(chain.head);
            chain.head = nullptr;
            result = nullptr;
        });
    EXPECT_TRUE(tenAfterTheRecord);
}

TEST_F(Logon, ServerNameThatCannotBeCopiedIsNoSuccess)
{
    // Built directly, without a logon, so the copy of the name is the only thing under test.
    DataObjectConnection connection(L"", L"Sales.Rows");
    wchar_t* name = nullptr;
    int32_t status = -1;
    testsupport::ForEachAllocationFailure(
        [&] { status = DbFetchServerName(&connection, &name, nullptr); },
        [&](unsigned failed) {
            // There is no middle way here: a refused allocation must show as status 10 with a null
            // name, and only the undisturbed run succeeds.
            EXPECT_EQ(failed ? DbErrOutOfMemory : DbSuccess, status);
            EXPECT_EQ(failed != 0, name == nullptr);
            if (!failed) {
                EXPECT_STREQ(L"Sales.Rows", name);
            }
            DbFreeString(name);
        });
}

TEST_F(Logon, MissingRecordsAndHandles)
{
    HostLogon empty;
    delete empty.record.logonProperties;
    empty.record.logonProperties = nullptr;
    int dummy = 0;
    // The casts give both list elements one type; a bare nullptr beside a record pointer would not
    // let the list's type be deduced.
    for (const LogonInfo* input : {static_cast<const LogonInfo*>(nullptr), static_cast<const LogonInfo*>(&empty.record)}) {
        LogonInfo* result = reinterpret_cast<LogonInfo*>(0x1);
        EXPECT_EQ(DbErrInvalidArgument, DbFetchLogonUIInfo(nullptr, input, nullptr, L"", &result, nullptr));
        EXPECT_EQ(nullptr, result);
        DataObjectConnection* server = reinterpret_cast<DataObjectConnection*>(0x1);
        result = reinterpret_cast<LogonInfo*>(0x1);
        // A marker other than null: a refused argument must leave the host's error pointer alone,
        // while the two outputs above are set to null.
        ErrorInfo* untouched = reinterpret_cast<ErrorInfo*>(0x2);
        EXPECT_EQ(DbErrInvalidArgument, DbLogonServer(input, &result, nullptr, nullptr, L"", &server, &untouched));
        EXPECT_EQ(nullptr, server);
        EXPECT_EQ(nullptr, result);
        EXPECT_EQ(reinterpret_cast<ErrorInfo*>(0x2), untouched);
    }
    int16_t matched = -1;
    EXPECT_EQ(DbErrInvalidArgument, DbMatchLogonInfo(nullptr, &empty.record, nullptr, nullptr, L"", &dummy, &matched));
    EXPECT_EQ(0, matched);
    // Unlike the logon exports, this one leaves its output as it was when the handle is null, so a
    // caller must go by the status.
    wchar_t* name = reinterpret_cast<wchar_t*>(0x1);
    EXPECT_EQ(DbErrInvalidArgument, DbFetchServerName(nullptr, &name, nullptr));
    EXPECT_EQ(reinterpret_cast<wchar_t*>(0x1), name);
    // Null is accepted by both release calls, which lets a host, and the tests above, clean up
    // without checking first.
    EXPECT_EQ(DbSuccess, DbFreeLogonInfo(nullptr));
    EXPECT_EQ(DbSuccess, DbLogoffServer(nullptr, nullptr));
}

// A dialog tree with more properties in its tab group than the in-place view of
// the logon holds, or a flat collection with more, is flattened as a whole: the
// ProgID, the last of twenty, is found.
TEST_F(Logon, ALargeTreeIsFlattenedWhole)
{
    TestDataObject object(Offer::RowSource2);
    ClassRegistration registration(object.unknown());
    for (bool nested : {true, false}) {
        SCOPED_TRACE(nested ? "in a tab group" : "flat");
        HostLogon logon;
        // Nineteen fillers go in first, so the ProgID is the twentieth property and a view cut
        // short at any smaller number would miss it.
        for (int i = 0; i < 19; ++i) logon.add((L"setting " + std::to_wstring(i)).c_str(), L"value");
        logon.add(kProgIdName, registration.progID().c_str());
        // Moves the properties under a tab, so the same twenty are read once from a group and once
        // from the top level.
        if (nested) logon.nestUnderTab();
        ErrorChain chain;
        LogonInfo* result = nullptr;
        DataObjectConnection* server = nullptr;
        ASSERT_EQ(DbSuccess, DbLogonServer(&logon.record, &result, nullptr, nullptr, L"", &server, chain.out()));
        EXPECT_EQ(registration.progID(), PlainProgID(result));
        DbFreeLogonInfo(result);
        DbLogoffServer(server, nullptr);
    }
    EXPECT_EQ(0, object.references());
}

// The server keeps copies of the texts it was made from: once the logon returns,
// the host may change and release its record and its language text, whether the
// ProgID was read in place or from a flattened copy of a large tree.
TEST_F(Logon, TheServerKeepsItsOwnTexts)
{
    TestDataObject object(Offer::RowSource2);
    ClassRegistration registration(object.unknown());
    const std::wstring progID = registration.progID();
    // With 0 others the collection holds the ProgID alone and is small enough to be read in place;
    // with 19 it holds twenty and takes the flattened copy.
    for (int others : {0, 19}) {
        SCOPED_TRACE(others);
        HostLogon logon;
        for (int i = 0; i < others; ++i) logon.add((L"setting " + std::to_wstring(i)).c_str(), L"value");
        logon.add(kProgIdName, progID.c_str());
        std::wstring language = L"fr-FR";
        LogonInfo* result = nullptr;
        DataObjectConnection* server = nullptr;
        ErrorChain chain;
        ASSERT_EQ(DbSuccess,
                  DbLogonServer(&logon.record, &result, nullptr, nullptr, language.c_str(), &server, chain.out()));
        // Released before the server is used, so the server cannot lean on the returned record
        // either.
        DbFreeLogonInfo(result);
        const PropColl& given = *logon.record.logonProperties;
        // The ProgID was added last, so it is the last property of the collection.
        wchar_t* const hostText = static_cast<wchar_t*>(given.properties[given.propertyCount - 1]->value->value);
        // The text is overwritten before it is freed, because freed memory often still holds its
        // old contents and a kept pointer could go unnoticed. The range stops short of the
        // terminating null.
        std::fill(hostText, hostText + progID.size(), L'x');
        std::fill(language.begin(), language.end(), L'x');
        delete logon.record.logonProperties;
        logon.record.logonProperties = nullptr;

        wchar_t* name = nullptr;
        ASSERT_EQ(DbSuccess, DbFetchServerName(server, &name, nullptr));
        EXPECT_EQ(progID, name);
        DbFreeString(name);
        TableInfo** tables = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(DbSuccess, DbFetchTableList(server, nullptr, nullptr, nullptr, &tables, &count, nullptr));
        // ASSERT, because the next check reads the first entry. The one table of the server bears
        // the ProgID as its name.
        ASSERT_EQ(1u, count);
        EXPECT_EQ(progID, tables[0]->name);
        DbFreeTableList(&count, tables);
        std::wstring upper = progID;
        for (wchar_t& ch : upper) ch = towupper(ch);
        TableInfo* table = nullptr;
        // The lookup compares against the server's own copy and ignores case, so the ProgID in
        // capitals still finds the table.
        EXPECT_EQ(DbSuccess, DbFetchTableInfo(server, upper.c_str(), &table, nullptr));
        DbFreeTableInfo(table);
        DbLogoffServer(server, nullptr);
    }
    EXPECT_EQ(0, object.references());
}
