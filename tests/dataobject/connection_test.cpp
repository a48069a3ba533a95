/*
 * Connects to data objects by ProgID or by CLSID in braces and checks the status, the error record
 * and the reference counts. A ClassRegistration makes a test object creatable under such a name,
 * and DataObjectConnection creates it, queries its rowset interfaces and keeps the object if one
 * is offered. The fixture starts the library before each test, because failure messages are looked
 * up through GetString. The reference count of the object is the common measure: 1 while a
 * connection holds it, 0 after a failure or once the connection is gone.
 */
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <string>

#include "common/status.h"
#include "common/scopedcom.h"
#include "dataobject/connection.h"
#include "driver/dbapi.h"
#include "driver/resdllmgr.h"
#include "tests/support/errorchain.h"
#include "tests/support/allocations.h"
#include "tests/testobject/testobject.h"

using KTLib500::SWCharString;
using Microsoft::WRL::ComPtr;
using testobject::ClassRegistration;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// The logon messages are localised strings, served between these two calls.
class Connect : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, DbInitialize(nullptr, nullptr, nullptr)); }
    void TearDown() override { DbTerminate(nullptr, nullptr); }
};

// The name is quoted as the caller gave it, so a malformed CLSID appears in the message with its
// braces.
std::wstring CannotCreate(const std::wstring& progID)
{
    return L"Could not create the data object '" + progID + L"'.";
}

}  // namespace

TEST_F(Connect, AnEmptyProgIDFailsWithoutCreatingAnything)
{
    // An empty language gives the same English text as en-US.
    for (const wchar_t* language : {L"", L"en-US"}) {
        DataObjectConnection connection(language, L"");
        ErrorChain chain;
        EXPECT_EQ(DbErrLogonFailed, connection.connect(GetString, chain.out()));
        ASSERT_EQ(1, chain.length());
        EXPECT_EQ(DbErrLogonFailed, chain.head->code);
        EXPECT_EQ(std::wstring(L"No data object ProgID was specified."), chain.message());
        EXPECT_EQ(nullptr, connection.getDataObject());
    }
}

TEST_F(Connect, ObjectsOfferingEitherRowsetInterfaceConnect)
{
    for (Offer offer : {Offer::RowSource2, Offer::RowSource, Offer::Both}) {
        SCOPED_TRACE(static_cast<int>(offer));
        TestDataObject object(offer);
        ClassRegistration registration(object.unknown());
        // By ProgID and by the CLSID in braces.
        for (const std::wstring& name : {registration.progID(), registration.classIdText()}) {
            DataObjectConnection connection(L"", name.c_str());
            ErrorChain chain;
            EXPECT_EQ(DbSuccess, connection.connect(GetString, chain.out()));
            EXPECT_EQ(nullptr, chain.head);
            // The connection keeps the object alone; the interfaces it asked for are gone.
            EXPECT_EQ(1, object.references());
            ComPtr<IUnknown> held;
            TakeReference(held, connection.getDataObject());
            // Compared as IUnknown, the pointer by which COM defines object identity.
            EXPECT_EQ(object.unknown(), held.Get());
            // The connection's reference and the one in `held`.
            EXPECT_EQ(2, object.references());
            // Connecting again lets the first object go before it takes the new one.
            EXPECT_EQ(DbSuccess, connection.connect(GetString, chain.out()));
            // The same object is served again. Dropping the old reference gives 1 and taking the
            // new one 2; a reference that was not dropped would show as 3.
            EXPECT_EQ(2, object.references());
        }
        // `held` and the connection both end with the loop body, so the second name starts from a
        // count of 0 as well.
        EXPECT_EQ(0, object.references());
    }
}

TEST_F(Connect, FailuresGiveOneRecordWithTheProgIDAndHoldNoObject)
{
    // The last three setups fail after the object has been created, so they are the ones that show
    // whether it is let go again.
    enum class Setup { MalformedClsid, Unregistered, CreationFails, OffersNeither, RowSource2QueryFails,
                       RowSourceQueryFails };
    struct Case {
        const char* name;
        Setup setup;
    };
    const Case cases[] = {
        {"a malformed CLSID in braces", Setup::MalformedClsid},
        {"an unregistered ProgID", Setup::Unregistered},
        {"a creation that fails", Setup::CreationFails},
        {"an object that offers neither interface", Setup::OffersNeither},
        {"the IRowSource2 query fails with E_FAIL", Setup::RowSource2QueryFails},
        {"the IRowSource query fails with E_FAIL", Setup::RowSourceQueryFails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDataObject object(c.setup == Setup::OffersNeither ? Offer::Neither : Offer::Both);
        if (c.setup == Setup::RowSource2QueryFails) object.failOn(Method::QueryRowSource2, E_FAIL);
        // The object still offers IRowSource2 here. A query that fails with E_FAIL fails the
        // connect even though the other interface would do; E_NOINTERFACE, by contrast, just means
        // that it is not offered.
        if (c.setup == Setup::RowSourceQueryFails) object.failOn(Method::QueryRowSource, E_FAIL);
        ClassRegistration registration(object.unknown());
        if (c.setup == Setup::CreationFails) registration.failCreation(E_OUTOFMEMORY);
        std::wstring progID = registration.progID();
        if (c.setup == Setup::MalformedClsid) progID = L"{not-a-class-id}";
        if (c.setup == Setup::Unregistered) progID = testobject::UnregisteredProgID();

        DataObjectConnection connection(L"", progID.c_str());
        ErrorChain chain;
        // Puts a record where connect writes its own, to show that the out-parameter is
        // overwritten and not chained, unlike in TranslateComFailure.
        chain.head = new ErrorInfo(DbErrFailed, L"older");
        ErrorInfo* older = chain.head;
        EXPECT_EQ(DbErrLogonFailed, connection.connect(GetString, chain.out()));
        // The record is stored as it is, not linked to what the out-parameter held.
        ASSERT_NE(older, chain.head);
        // Nothing points to the old record any more, so the test frees it. This must come after
        // the check above: if the head were still this record, the lines below would read freed
        // memory.
        ReleaseErrorChain(older);
        ASSERT_EQ(1, chain.length());
        EXPECT_EQ(DbErrLogonFailed, chain.head->code);
        EXPECT_EQ(CannotCreate(progID), chain.message());
        // Released before connect returns, whichever step failed.
        EXPECT_EQ(0, object.references());
        EXPECT_EQ(nullptr, connection.getDataObject());
    }
}

TEST_F(Connect, OutOfMemoryGivesNoRecordOrACompleteOne)
{
    // An object with neither interface takes connect through creation and both queries before it
    // fails, so the sweep also meets allocations made while an object is held.
    TestDataObject object(Offer::Neither);
    ClassRegistration registration(object.unknown());
    const std::wstring full = CannotCreate(registration.progID());

    DataObjectConnection connection(L"", registration.progID().c_str());
    ErrorChain chain;
    bool sawNullMessage = false;
    testsupport::ForEachAllocationFailure(
        [&] {
            ReleaseErrorChain(chain.head);
            chain.head = nullptr;
            // The status does not depend on whether the record could be made.
            EXPECT_EQ(DbErrLogonFailed, connection.connect(GetString, chain.out()));
        },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            if (!chain.head) {
                EXPECT_NE(0u, failed);
            } else if (!chain.head->message) {
                EXPECT_NE(0u, failed);
                sawNullMessage = true;
            } else {
                EXPECT_EQ(full, chain.head->message);
            }
            // Whichever allocation failed, the object must have been released by the time connect
            // returned.
            EXPECT_EQ(0, object.references());
        });
    // Proves that the sweep reached a run in which the record was made but its text was not.
    EXPECT_TRUE(sawNullMessage);
}
