// The trace in the driver's own code, where the tests make allocations fail: it
// makes none of its own, so that every allocation of a road, and every answer an
// export gives when one of them fails, is the same with the trace on as off.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataobject/connection.h"
#include "dataobject/rowsetcursor.h"
#include "driver/dbapi.h"
#include "tests/support/allocations.h"
#include "tests/support/errorchain.h"
#include "tests/support/hostlogon.h"
#include "tests/support/scoped.h"
#include "tests/support/testrows.h"
#include "tests/testobject/testobject.h"

using testobject::ClassRegistration;
using testobject::ErrorText;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// What a road answered, kept without an allocation of the test's own, which
// the sweep would make fail.
struct Answers {
    int32_t codes[64];
    size_t count = 0;
    void add(int32_t code)
    {
        if (count < 64) codes[count++] = code;
    }
    std::string text() const
    {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += std::to_string(codes[i]) + ' ';
        return text;
    }
};

// A logon with `logon` and a read of every record, a bookmark and a failing
// move: each step's status, the counts and the values' types; everything released.
void Road(const LogonInfo& logon, Answers& answers)
{
    ErrorChain chain;
    LogonInfo* plain = nullptr;
    DataObjectConnection* server = nullptr;
    answers.add(DbLogonServer(&logon, &plain, nullptr, nullptr, L"", &server, chain.out()));
    DbFreeLogonInfo(plain);
    RowsetCursor* rowset = nullptr;
    answers.add(DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr));
    uint32_t count = 0;
    FieldInfo** fields = nullptr;
    answers.add(DbFetchRowsetFields(rowset, &count, &fields, chain.out()));
    answers.add(static_cast<int32_t>(count));
    DbFreeFieldList(count, fields);
    FieldBinding* bindings[2] = {};
    for (int32_t n = 1; n <= 2; ++n) {
        const FieldReference reference = {0, 1, n, nullptr, 0, 0};
        answers.add(DbBindToField(rowset, &reference, &bindings[n - 1], chain.out()));
    }
    int required = 0;
    VARIANT* bookmark = nullptr;
    for (uint32_t kind = 1, read = 0; read < 5; kind = 2, ++read) {
        const int32_t status = DbReadRecord(rowset, kind, nullptr, &required, chain.out());
        answers.add(status);
        if (status != DbSuccess) break;
        for (FieldBinding* binding : bindings) {
            VARIANT value;
            VariantInit(&value);
            answers.add(DbReadVariantColumnValue(rowset, binding, nullptr, nullptr, &value, chain.out()));
            answers.add(V_VT(&value));
            VariantClear(&value);
        }
        if (!bookmark) answers.add(DbGetBookmark(rowset, &bookmark, chain.out()));
    }
    answers.add(DbReadRecord(rowset, 5, bookmark, &required, chain.out()));
    int32_t records = 0;
    answers.add(DbGetNRecords(rowset, nullptr, &records, chain.out()));
    answers.add(records);
    answers.add(chain.length());
    DbFreeBookmark(bookmark);
    for (FieldBinding* binding : bindings) DbFreeFieldBinding(binding);
    DbCloseRowset(rowset, nullptr);
    DbLogoffServer(server, nullptr);
}

// What the road answers with the 1st, 2nd, ... allocation failing in turn.
std::vector<std::string> Sweep(const wchar_t* trace)
{
    const testsupport::ScopedVariable on(L"OVDB_ODO_TRACE", trace);
    const testsupport::ScopedVariable values(L"OVDB_ODO_TRACE_VALUES", trace ? L"1" : nullptr);
    std::vector<std::string> answers;
    {
        TestDataObject object(Offer::Both);
        testrows::FillIdAndName(object);
        // The move to the third record fails, with an error object: a record for the host.
        object.failOnce(Method::MoveNext, E_FAIL, ErrorText{L"Ledger", L"The third record is gone."}, 2);
        ClassRegistration registration(object.unknown());
        testsupport::HostLogon logon;
        logon.add(L"Data Object ProgID", registration.progID().c_str());
        EXPECT_EQ(DbSuccess, DbInitialize(nullptr, nullptr, nullptr));
        Answers road;
        testsupport::ForEachAllocationFailure([&] { road.count = 0; Road(logon.record, road); },
                                              [&](unsigned) { answers.push_back(road.text()); });
        EXPECT_EQ(DbSuccess, DbTerminate(nullptr, nullptr));
    }
    return answers;
}

TEST(Trace, MakesNoAllocationAndChangesNoAnswerWhenMemoryRunsOut)
{
    const testsupport::TemporaryPath file(L"ovdb_odo_driver_trace_");
    const std::vector<std::string> untraced = Sweep(nullptr);
    const std::vector<std::string> traced = Sweep(file.path().c_str());
    // The road allocates in the logon, the query, the list, the bindings and the failure.
    ASSERT_GT(untraced.size(), 5u);
    EXPECT_EQ(untraced, traced);
    // The trace was on: the road is in the file.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(file.path().c_str(), GetFileExInfoStandard, &data));
    EXPECT_GT(data.nFileSizeLow, 10000u);
}

}  // namespace
