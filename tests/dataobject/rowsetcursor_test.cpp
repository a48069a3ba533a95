/*
 * Drives RowsetCursor over a scripted data object and checks statuses, error records and the exact
 * calls the object receives. Most tests build a Rig, which fills the object, puts a cursor on it
 * and clears the call log, so the log holds what the test itself caused. The CursorOn tests run
 * once for each offer of interfaces, with expected logs written without the interface prefix and
 * completed by through(). Failures are scripted on the object, and the chain in the Rig collects
 * the records. An end of rows or a bad column index gives a status without a record.
 */
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "common/status.h"
#include "tests/dataobject/columnlist.h"
#include "dataobject/comerror.h"
#include "dataobject/connection.h"
#include "dataobject/rowsetcursor.h"
#include "driver/resdllmgr.h"
#include "tests/support/errorchain.h"
#include "tests/support/allocations.h"
#include "tests/support/testrows.h"
#include "tests/testobject/testobject.h"

using Microsoft::WRL::ComPtr;
using testobject::ClassRegistration;
using testobject::ErrorSupport;
using testobject::ErrorText;
using testobject::Face;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// Three columns, two named alike but for case, and three rows.
void Fill(TestDataObject& object)
{
    using testobject::Int;
    using testobject::Real;
    using testobject::Text;
    // Ignoring case, "amount" matches columns 0 and 2, so its occurrence 1 is column 2. "Name" is
    // column 1, the one the walking test reads to tell the rows apart.
    object.addColumn(L"Amount", VT_I4).addColumn(L"Name", VT_BSTR).addColumn(L"AMOUNT", VT_R8);
    object.addRow({Int(10), Text(L"ten"), Real(1.5)});
    object.addRow({Int(20), Text(L"twenty"), Real(2.5)});
    object.addRow({Int(30), Text(L"thirty"), Real(3.5)});
}

// A filled object and a cursor over it. An object that offers both interfaces
// forbids the legacy one: the cursor must never call it.
struct Rig {
    // The order matters: the object is filled and its bans are set before the cursor exists, and
    // the log is cleared last, which drops the two interface queries of the construction.
    explicit Rig(Offer offer, ErrorSupport support = ErrorSupport::Ok) : object(offer, support)
    {
        Fill(object);
        if (offer == Offer::Both) object.forbid(Face::RowSource);
        // The cursor is optional so that it can be built here, after the object has been prepared,
        // and not in the initialiser list.
        cursor.emplace(object.unknown());
        object.clearLog();
    }

    TestDataObject object;
    std::optional<RowsetCursor> cursor;  // goes before the object
    ErrorChain chain;
};

// The first line of an expected message. No zero padding is needed, because a failing HRESULT has
// its top bit set and so always prints eight digits: E_FAIL gives 0x80004005.
std::wstring CodeLine(HRESULT result)
{
    wchar_t text[32];
    swprintf(text, 32, L"Error Code: 0x%lx", static_cast<unsigned long>(result));
    return text;
}

// "a b" read through `face` as "RS2.a RS2.b".
std::string Through(const char* face, const std::string& methods)
{
    // Splits at blanks, so a call with an argument has to be written without one, as in
    // "GetColumnValue(1)".
    std::istringstream words(methods);
    std::string word;
    std::string log;
    while (words >> word) log += (log.empty() ? "" : " ") + std::string(face) + "." + word;
    return log;
}


// An object that offers both interfaces is not legacy(), so it is held to the IRowSource2
// expectations.
class CursorOn : public ::testing::TestWithParam<Offer> {
protected:
    // The face the cursor must use for this parameter.
    const char* face() const { return testrows::LoggedFace(GetParam()); }
    std::string through(const std::string& methods) const { return Through(face(), methods); }
    bool legacy() const { return GetParam() == Offer::RowSource; }
};

INSTANTIATE_TEST_SUITE_P(Faces, CursorOn, ::testing::Values(Offer::RowSource2, Offer::RowSource, Offer::Both),
                         testrows::OfferName);

}  // namespace

TEST(RowsetCursorConstruction, QueriesBothInterfacesAndHoldsWhatIsOffered)
{
    struct Case {
        Offer offer;
        bool rowSource2;
        bool rowSource;
    };
    const Case cases[] = {
        {Offer::RowSource2, true, false},
        {Offer::RowSource, false, true},
        {Offer::Both, true, true},
        {Offer::Neither, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.offer));
        TestDataObject object(c.offer);
        {
            RowsetCursor cursor(object.unknown());
            // The second query is made even when the first has succeeded, and IRowSource2 is asked
            // for first.
            EXPECT_EQ("RS2.QueryRowSource2 RS.QueryRowSource", object.log());
            // One reference for each interface offered: 2 for Both, 0 for Neither. The cursor
            // keeps none on the object beyond these.
            EXPECT_EQ((c.rowSource2 ? 1 : 0) + (c.rowSource ? 1 : 0), object.references());
            object.clearLog();
        }
        EXPECT_EQ(0, object.references());
        // The legacy interface goes first.
        const char* released = c.rowSource2 ? (c.rowSource ? "RS RS2" : "RS2") : (c.rowSource ? "RS" : "");
        EXPECT_EQ(released, object.releases());
    }
    // A null object is no error: the cursor reports no columns and stands at the end.
    RowsetCursor none(static_cast<IUnknown*>(nullptr));
    EXPECT_EQ(0, none.countColumns());
    EXPECT_TRUE(none.atEnd());
}

TEST(RowsetCursorConstruction, AQueryFailingOtherwiseRaisesAndKeepsNoReference)
{
    for (Method query : {Method::QueryRowSource2, Method::QueryRowSource}) {
        SCOPED_TRACE(static_cast<int>(query));
        // Offers both, so that the query not set to fail succeeds. When QueryRowSource fails, the
        // cursor already holds IRowSource2.
        TestDataObject object(Offer::Both);
        object.failOn(query, E_OUTOFMEMORY);
        RowsetCursor* cursor = nullptr;
        try {
            // If the constructor throws, the language frees the memory and the assignment never
            // happens, so `cursor` stays null and the delete below does nothing.
            cursor = new (std::nothrow) RowsetCursor(object.unknown());
            ADD_FAILURE() << "the construction did not raise";
        } catch (const _com_error& failure) {
            EXPECT_EQ(E_OUTOFMEMORY, failure.Error());
            // A failing query is raised with its code alone.
            EXPECT_EQ(nullptr, failure.ErrorInfo());
        }
        delete cursor;
        // The interface taken before the failing query went with the half-built cursor.
        EXPECT_EQ(0, object.references());
    }
}

TEST(RowsetCursorConstruction, FromAConnectionItUsesTheConnectionsObject)
{
    TestDataObject object(Offer::RowSource);
    ClassRegistration registration(object.unknown());
    DataObjectConnection connection(L"", registration.progID().c_str());
    ErrorChain chain;
    ASSERT_EQ(DbSuccess, connection.connect(GetString, chain.out()));
    object.clearLog();
    {
        RowsetCursor cursor(connection);
        // The cursor queries the object itself; it does not take over an interface from the
        // connection, which let go of those it had asked for.
        EXPECT_EQ("RS2.QueryRowSource2 RS.QueryRowSource", object.log());
        EXPECT_EQ(2, object.references());  // the connection's and the cursor's
        object.clearLog();
        cursor.countColumns();
        EXPECT_EQ("RS.GetColumnCount", object.log());
    }
    // The cursor gave back its own reference and the connection still has its one.
    EXPECT_EQ(1, object.references());

    // Never connected, so it has no object to give, and the cursor behaves as one built on a null
    // pointer.
    DataObjectConnection unconnected(L"", L"Sales.Rows");
    RowsetCursor empty(unconnected);
    EXPECT_EQ(0, empty.countColumns());
    EXPECT_TRUE(empty.atEnd());
}

TEST(RowsetCursor, WithNeitherInterfaceEveryOperationFails)
{
    TestDataObject object(Offer::Neither);
    RowsetCursor cursor(object.unknown());
    object.clearLog();
    ErrorChain chain;
    // A value no operation here would produce, so the check below shows that a failed count leaves
    // the caller's variable alone.
    int32_t count = 5;
    VARIANT value;
    VariantInit(&value);
    const FieldBinding binding{0};
    FieldBinding* bound = nullptr;
    ColumnList list;

    EXPECT_EQ(DbErrFailed, cursor.readFirst(chain.out()));
    EXPECT_EQ(DbErrFailed, cursor.readNext(chain.out()));
    // Without an interface the two calls that return no status answer "at the end" and "no
    // columns", which stops a caller's loop.
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_EQ(DbErrFailed, cursor.countRecords(&count, chain.out()));
    EXPECT_EQ(5, count);
    EXPECT_EQ(0, cursor.countColumns());
    EXPECT_EQ(DbErrFailed, cursor.copyBookmark(&value, chain.out()));
    EXPECT_EQ(DbErrFailed, cursor.seekBookmark(&value, chain.out()));
    EXPECT_EQ(DbErrFailed, cursor.fetchValue(&binding, &value, chain.out()));
    // A null binding gives DbErrInvalidArgument when there is an interface, as
    // AValueFailureIsReportedByItsCodeAlone shows. Here the missing interface decides first.
    EXPECT_EQ(DbErrFailed, cursor.fetchValue(nullptr, &value, chain.out()));
    EXPECT_EQ(DbErrFailed, cursor.bindByIndex(0, &bound, chain.out()));
    EXPECT_EQ(DbErrFailed, cursor.bindByName(L"Amount", 0, &bound, chain.out()));
    EXPECT_EQ(DbErrFailed, cursor.describeColumns(list.receiver(), chain.out()));
    EXPECT_EQ(nullptr, bound);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(nullptr, chain.head);
    // None of the calls above reached the object.
    EXPECT_EQ("", object.log());
}

TEST_P(CursorOn, WalksTheRowsMovingBeforeItTests)
{
    Rig rig(GetParam());
    RowsetCursor& cursor = *rig.cursor;
    // A binding is just a column index, so the test can make one by hand; 1 is the "Name" column.
    const FieldBinding name{1};
    VARIANT value;
    VariantInit(&value);

    EXPECT_EQ(DbSuccess, cursor.readFirst(rig.chain.out()));
    EXPECT_EQ(DbSuccess, cursor.fetchValue(&name, &value, rig.chain.out()));
    EXPECT_STREQ(L"ten", value.bstrVal);
    EXPECT_EQ(DbSuccess, cursor.readNext(rig.chain.out()));
    EXPECT_EQ(DbSuccess, cursor.readNext(rig.chain.out()));
    EXPECT_EQ(DbSuccess, cursor.fetchValue(&name, &value, rig.chain.out()));
    EXPECT_STREQ(L"thirty", value.bstrVal);
    // The call that moves past the last record answers the end.
    EXPECT_EQ(DbErrEndOfRowset, cursor.readNext(rig.chain.out()));
    EXPECT_TRUE(cursor.atEnd());
    VariantClear(&value);

    // readFirst counts and moves but does not test for the end. Each of the three readNext calls
    // moves and then tests. The last IsEOF comes from atEnd, which asks the object again and does
    // not rely on what readNext found.
    EXPECT_EQ(through("GetRecordCount MoveFirst GetColumnValue(1) MoveNext IsEOF MoveNext IsEOF GetColumnValue(1) "
                      "MoveNext IsEOF IsEOF"),
              rig.object.log());
    EXPECT_EQ(nullptr, rig.chain.head);
}

TEST_P(CursorOn, OnlyACountOfZeroIsAnEmptyRowset)
{
    {
        Rig rig(GetParam());
        // A count of 0 answers the end at once. Moving to a first row that does not exist must not
        // be tried, hence the ban on MoveFirst.
        rig.object.reportRecordCount(0).forbid(Method::MoveFirst);
        EXPECT_EQ(DbErrEndOfRowset, rig.cursor->readFirst(rig.chain.out()));
        EXPECT_EQ(through("GetRecordCount"), rig.object.log());
        EXPECT_EQ(nullptr, rig.chain.head);
    }
    {
        Rig rig(GetParam());
        // A negative count does not mean empty: readFirst goes on to MoveFirst and takes its
        // success as a row, without asking IsEOF.
        rig.object.reportRecordCount(-1).forbid(Method::IsEOF);
        EXPECT_EQ(DbSuccess, rig.cursor->readFirst(rig.chain.out()));
        EXPECT_EQ(through("GetRecordCount MoveFirst"), rig.object.log());
    }
}

TEST_P(CursorOn, CountsAreTheDataObjectsOwn)
{
    // None of these matches the three rows really there, so the number has to come from the
    // object's answer. Negative counts are passed on unchanged, and the 99 below shows that a
    // reported 0 is really written.
    for (LONG reported : {LONG{7}, LONG{-1}, LONG{0}}) {
        Rig rig(GetParam());
        rig.object.reportRecordCount(reported).reportColumnCount(-3);
        int32_t count = 99;
        EXPECT_EQ(DbSuccess, rig.cursor->countRecords(&count, rig.chain.out()));
        EXPECT_EQ(reported, count);
        EXPECT_EQ(-3, rig.cursor->countColumns());
        EXPECT_EQ(through("GetRecordCount GetColumnCount"), rig.object.log());
    }
}

TEST_P(CursorOn, AFailingIsEOFCountsAsTheEndWithoutARecord)
{
    Rig rig(GetParam());
    // MoveNext itself succeeds here. A failing end test is read as the end, so a loop over the
    // rows stops, and the error text set here goes unused.
    rig.object.failOn(Method::IsEOF, E_FAIL, ErrorText{L"Rows", L"Broken"});
    EXPECT_TRUE(rig.cursor->atEnd());
    EXPECT_EQ(DbErrEndOfRowset, rig.cursor->readNext(rig.chain.out()));
    EXPECT_EQ(nullptr, rig.chain.head);
}

TEST_P(CursorOn, DataObjectFailuresAreTranslatedWithTheErrorObject)
{
    using Operation = std::function<int32_t(RowsetCursor&, ErrorInfo**)>;
    // `method` is the call that fails in the data object and `operation` the cursor call that runs
    // into it. readFirst has two rows because it makes two calls that can fail.
    struct Case {
        const char* name;
        Method method;
        HRESULT result;
        int32_t status;
        Operation operation;
    };
    const Case cases[] = {
        {"readFirst counting", Method::GetRecordCount, E_FAIL, DbErrFailed,
         [](RowsetCursor& c, ErrorInfo** e) { return c.readFirst(e); }},
        {"readFirst moving", Method::MoveFirst, E_OUTOFMEMORY, DbErrOutOfMemory,
         [](RowsetCursor& c, ErrorInfo** e) { return c.readFirst(e); }},
        {"readNext", Method::MoveNext, E_INVALIDARG, DbErrInvalidArgument,
         [](RowsetCursor& c, ErrorInfo** e) { return c.readNext(e); }},
        {"countRecords", Method::GetRecordCount, E_NOTIMPL, DbErrNotImplemented,
         [](RowsetCursor& c, ErrorInfo** e) {
             int32_t count = 0;
             return c.countRecords(&count, e);
         }},
        {"bindByName", Method::GetColumnName, DISP_E_EXCEPTION, DbErrFailed,
         [](RowsetCursor& c, ErrorInfo** e) {
             FieldBinding* binding = nullptr;
             const int32_t status = c.bindByName(L"Name", 0, &binding, e);
             // A failed bind must leave the caller without a binding to delete.
             EXPECT_EQ(nullptr, binding);
             return status;
         }},
    };
    // The question names the interface in use, so the legacy run asks about IRowSource and the
    // others about IRowSource2.
    const std::string vouch = std::string("ESI.QuerySupportErrorInfo ESI.InterfaceSupportsErrorInfo(") +
                              (legacy() ? "IRowSource" : "IRowSource2") + ")";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(GetParam());
        rig.object.failOn(c.method, c.result, ErrorText{L"Sales.Rows", L"Broken"});
        EXPECT_EQ(c.status, c.operation(*rig.cursor, rig.chain.out()));
        ASSERT_EQ(1, rig.chain.length());
        EXPECT_EQ(c.status, rig.chain.head->code);
        EXPECT_EQ(CodeLine(c.result) + L"\nSource: Sales.Rows\nDescription: Broken", rig.chain.message());
        // The error object is asked for right after the failed call, of the interface that failed.
        const std::string log = rig.object.log();
        // Searching for the failed call, one blank and the question as a single string proves that
        // nothing came between them, for example "RS2.GetColumnName(0) ESI.QuerySupportErrorInfo"
        // and so on. A call in between could replace the thread's error object. The "(0)" is there
        // because the first name read already fails.
        EXPECT_NE(std::string::npos, log.find(Through(face(), testobject::MethodName(c.method)) +
                                              (c.method == Method::GetColumnName ? "(0)" : "") + " " + vouch))
            << log;
    }
}

TEST_P(CursorOn, ErrorObjectsCountOnlyWhenTheInterfaceVouchesForThem)
{
    struct Case {
        ErrorSupport support;
        bool withParts;
    };
    for (const Case& c : {Case{ErrorSupport::Absent, false}, Case{ErrorSupport::False, false},
                          Case{ErrorSupport::Ok, true}}) {
        SCOPED_TRACE(static_cast<int>(c.support));
        Rig rig(GetParam(), c.support);
        rig.object.failOn(Method::MoveNext, E_FAIL, ErrorText{L"S", L"D"});
        EXPECT_EQ(DbErrFailed, rig.cursor->readNext(rig.chain.out()));
        // The code line is there in all three cases; the source and description depend on the
        // answer about support.
        EXPECT_EQ(CodeLine(E_FAIL) + (c.withParts ? L"\nSource: S\nDescription: D" : L""), rig.chain.message());
    }
}

TEST_P(CursorOn, AValueFailureIsReportedByItsCodeAlone)
{
    Rig rig(GetParam());
    // The object would vouch for its errors, as a Rig does by default, so the ban shows that
    // fetchValue does not even ask.
    rig.object.failOn(Method::GetColumnValue, E_INVALIDARG, ErrorText{L"S", L"D"}).forbid(Method::QuerySupportErrorInfo);
    const FieldBinding binding{2};
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(DbErrInvalidArgument, rig.cursor->fetchValue(&binding, &value, rig.chain.out()));
    ASSERT_EQ(1, rig.chain.length());
    EXPECT_EQ(CodeLine(E_INVALIDARG), rig.chain.message());
    EXPECT_EQ(through("GetColumnValue(2)"), rig.object.log());
    // The error object was left where the data object put it.
    ComPtr<IErrorInfo> left;
    // Fetching the error object also takes it off the thread, so it cannot turn up in a later
    // test.
    EXPECT_EQ(S_OK, GetErrorInfo(0, &left));

    // A null binding gives the same status but adds no record: the chain still has the one from
    // the failure above.
    EXPECT_EQ(DbErrInvalidArgument, rig.cursor->fetchValue(nullptr, &value, rig.chain.out()));
    EXPECT_EQ(1, rig.chain.length());
}

TEST_P(CursorOn, BindsByIndexWithinTheColumnCount)
{
    Rig rig(GetParam());
    for (uint32_t index : {0u, 1u, 2u}) {
        FieldBinding* binding = nullptr;
        EXPECT_EQ(DbSuccess, rig.cursor->bindByIndex(index, &binding, rig.chain.out()));
        ASSERT_NE(nullptr, binding);
        EXPECT_EQ(static_cast<int32_t>(index), binding->index);
        // Each successful bind hands over a new binding that the caller has to delete.
        delete binding;
    }
    // 3 is the first index past the end. 4294967295 read as a signed 32-bit number is -1, which a
    // signed comparison with the count would let through.
    for (uint32_t index : {3u, 4294967295u}) {
        FieldBinding* binding = nullptr;
        EXPECT_EQ(DbErrFieldIndexOutOfRange, rig.cursor->bindByIndex(index, &binding, rig.chain.out()));
        EXPECT_EQ(nullptr, binding);
    }
    // Five binds, five questions: the cursor asks for the count each time and keeps no copy, so a
    // changed count takes effect at once, as the next lines rely on.
    EXPECT_EQ(through("GetColumnCount GetColumnCount GetColumnCount GetColumnCount GetColumnCount"), rig.object.log());

    // A negative count has no columns.
    rig.object.reportColumnCount(-1);
    FieldBinding* binding = nullptr;
    // Taken as unsigned, -1 would be 4294967295 and both indexes would pass.
    EXPECT_EQ(DbErrFieldIndexOutOfRange, rig.cursor->bindByIndex(0, &binding, rig.chain.out()));
    EXPECT_EQ(DbErrFieldIndexOutOfRange, rig.cursor->bindByIndex(5, &binding, rig.chain.out()));
    EXPECT_EQ(nullptr, binding);

    rig.object.reportColumnCount(3);
    testsupport::FailAllocation(1);
    // A pointer that is neither null nor valid, so the check below proves that the failing bind
    // writes null and does not just leave the variable alone.
    binding = reinterpret_cast<FieldBinding*>(1);
    EXPECT_EQ(DbErrOutOfMemory, rig.cursor->bindByIndex(2, &binding, rig.chain.out()));
    testsupport::DisarmAllocationFailure();
    EXPECT_EQ(nullptr, binding);
    // Out of memory is reported by status alone, as are the index errors above.
    EXPECT_EQ(nullptr, rig.chain.head);
}

TEST_P(CursorOn, BindsByNameIgnoringCaseAndCountingOccurrences)
{
    Rig rig(GetParam());
    struct Case {
        const wchar_t* name;
        uint32_t occurrence;
        int32_t status;
        int32_t index;
    };
    // Traced over Amount, Name, AMOUNT: occurrence 0 of "amount" is column 0, occurrence 1 is
    // column 2, and there is no occurrence 2. "Amoun" shows that a prefix does not match, and the
    // empty name finds nothing because all three columns have names.
    const Case cases[] = {
        {L"amount", 0, DbSuccess, 0}, {L"amount", 1, DbSuccess, 2}, {L"amount", 2, DbErrFieldIndexOutOfRange, -1},
        {L"NAME", 0, DbSuccess, 1},   {L"Amoun", 0, DbErrFieldIndexOutOfRange, -1},
        {L"", 0, DbErrFieldIndexOutOfRange, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "name " << c.name << ", occurrence " << c.occurrence);
        FieldBinding* binding = nullptr;
        EXPECT_EQ(c.status, rig.cursor->bindByName(c.name, c.occurrence, &binding, rig.chain.out()));
        if (c.status == DbSuccess) {
            ASSERT_NE(nullptr, binding);
            EXPECT_EQ(c.index, binding->index);
        } else {
            EXPECT_EQ(nullptr, binding);
        }
        // Null after a failed bind, for which delete does nothing.
        delete binding;
    }
    rig.object.clearLog();
    FieldBinding* binding = nullptr;
    EXPECT_EQ(DbSuccess, rig.cursor->bindByName(L"Name", 0, &binding, rig.chain.out()));
    delete binding;
    // It stops at the match.
    EXPECT_EQ(through("GetColumnCount GetColumnName(0) GetColumnName(1)"), rig.object.log());

    // Built before the failure is armed, so that the allocation that fails is not the one for this
    // string.
    const KTLib500::SWCharString name(L"Name");
    testsupport::FailAllocation(1);
    binding = reinterpret_cast<FieldBinding*>(1);
    EXPECT_EQ(DbErrOutOfMemory, rig.cursor->bindByName(name, 0, &binding, rig.chain.out()));
    testsupport::DisarmAllocationFailure();
    EXPECT_EQ(nullptr, binding);
    EXPECT_EQ(nullptr, rig.chain.head);
}

TEST_P(CursorOn, AColumnWithoutNameIsBoundByTheEmptyName)
{
    TestDataObject object(GetParam());
    // A null name is treated as the empty string. "A" does not match it, so the binding has to be
    // column 1.
    object.addColumn(L"A", VT_I4).addColumn(nullptr, VT_I4);
    RowsetCursor cursor(object.unknown());
    ErrorChain chain;
    FieldBinding* binding = nullptr;
    EXPECT_EQ(DbSuccess, cursor.bindByName(L"", 0, &binding, chain.out()));
    ASSERT_NE(nullptr, binding);
    EXPECT_EQ(1, binding->index);
    delete binding;
}

TEST_P(CursorOn, ACountThatCannotBeHadBindsNothing)
{
    Rig rig(GetParam());
    // A failing count is swallowed: it becomes 0 columns, every bind is out of range, and the
    // error text set here never reaches the chain.
    rig.object.failOn(Method::GetColumnCount, E_FAIL, ErrorText{L"S", L"D"});
    FieldBinding* binding = nullptr;
    EXPECT_EQ(0, rig.cursor->countColumns());
    EXPECT_EQ(DbErrFieldIndexOutOfRange, rig.cursor->bindByIndex(0, &binding, rig.chain.out()));
    EXPECT_EQ(DbErrFieldIndexOutOfRange, rig.cursor->bindByName(L"Amount", 0, &binding, rig.chain.out()));
    EXPECT_EQ(nullptr, binding);
    EXPECT_EQ(nullptr, rig.chain.head);
}

TEST_P(CursorOn, BookmarksNeedIRowSource2)
{
    Rig rig(GetParam());
    RowsetCursor& cursor = *rig.cursor;
    VARIANT bookmark;
    VariantInit(&bookmark);
    // Moves to the second row, which the test object numbers 1, so that a return to the start
    // would not pass for a successful seek.
    ASSERT_EQ(DbSuccess, cursor.readFirst(rig.chain.out()));
    ASSERT_EQ(DbSuccess, cursor.readNext(rig.chain.out()));
    rig.object.clearLog();

    // Bookmarks exist only on IRowSource2. With the legacy interface the cursor refuses by itself,
    // without a call to the object, without a record and without touching the caller's VARIANT.
    if (legacy()) {
        EXPECT_EQ(DbErrNotImplemented, cursor.copyBookmark(&bookmark, rig.chain.out()));
        EXPECT_EQ(VT_EMPTY, bookmark.vt);
        // Gives the bookmark a type, so the refusal cannot be put down to an empty one.
        bookmark.vt = VT_I4;
        EXPECT_EQ(DbErrNotImplemented, cursor.seekBookmark(&bookmark, rig.chain.out()));
        EXPECT_EQ("", rig.object.log());
        EXPECT_EQ(nullptr, rig.chain.head);
        return;
    }

    EXPECT_EQ(DbSuccess, cursor.copyBookmark(&bookmark, rig.chain.out()));
    ASSERT_EQ(VT_BSTR, bookmark.vt);
    EXPECT_STREQ(L"row 1", bookmark.bstrVal);
    // Moves on to row 2, so that the seek has to go back.
    EXPECT_EQ(DbSuccess, cursor.readNext(rig.chain.out()));
    EXPECT_EQ(DbSuccess, cursor.seekBookmark(&bookmark, rig.chain.out()));
    EXPECT_EQ(1, rig.object.position());
    // The caller still owns its bookmark, intact.
    ASSERT_EQ(VT_BSTR, bookmark.vt);
    EXPECT_STREQ(L"row 1", bookmark.bstrVal);
    VariantClear(&bookmark);
    // A seek is not followed by an end test, unlike readNext.
    EXPECT_EQ("RS2.GetBookmark RS2.MoveNext RS2.IsEOF RS2.GotoBookmark", rig.object.log());
    EXPECT_EQ(nullptr, rig.chain.head);
}

TEST(RowsetCursor, BookmarkFailuresAreTranslated)
{
    {
        // VariantCopy refuses a bookmark of a type that does not exist.
        Rig rig(Offer::RowSource2);
        // GetBookmark succeeds and the copy into the caller's VARIANT fails afterwards. That
        // failure is not the data object's, so no question about error support appears in the log
        // and the message is the code line alone.
        rig.object.bookmarkType(15);
        VARIANT bookmark;
        VariantInit(&bookmark);
        EXPECT_EQ(DbErrFailed, rig.cursor->copyBookmark(&bookmark, rig.chain.out()));
        EXPECT_EQ(VT_EMPTY, bookmark.vt);
        ASSERT_EQ(1, rig.chain.length());
        EXPECT_EQ(CodeLine(DISP_E_BADVARTYPE), rig.chain.message());
        EXPECT_EQ("RS2.GetBookmark", rig.object.log());
    }
    {
        Rig rig(Offer::RowSource2);
        // The error object has a source but no description, so the message ends after the source
        // line.
        rig.object.failOn(Method::GetBookmark, E_POINTER, ErrorText{L"S", std::nullopt});
        VARIANT bookmark;
        VariantInit(&bookmark);
        EXPECT_EQ(DbErrInvalidArgument, rig.cursor->copyBookmark(&bookmark, rig.chain.out()));
        EXPECT_EQ(VT_EMPTY, bookmark.vt);
        EXPECT_EQ(CodeLine(E_POINTER) + L"\nSource: S", rig.chain.message());
    }
    {
        // A bookmark the data object does not know.
        Rig rig(Offer::RowSource2, ErrorSupport::Absent);
        VARIANT bookmark;
        VariantInit(&bookmark);
        // This object hands out its bookmarks as strings, so it answers an integer with
        // DISP_E_TYPEMISMATCH, which maps to DbErrInvalidArgument. With no error support the
        // message is the code alone.
        bookmark.vt = VT_I4;
        EXPECT_EQ(DbErrInvalidArgument, rig.cursor->seekBookmark(&bookmark, rig.chain.out()));
        EXPECT_EQ(CodeLine(DISP_E_TYPEMISMATCH), rig.chain.message());
    }
}

TEST(RowsetCursor, ALegacyMoveThatRefusesIsAFailureWithoutErrorObject)
{
    for (Method move : {Method::MoveFirst, Method::MoveNext}) {
        SCOPED_TRACE(static_cast<int>(move));
        Rig rig(Offer::RowSource);
        // After a refused move the cursor must neither ask for an error object nor test for the
        // end. The refusal is reported as E_FAIL and must not pass for an ordinary end of rows.
        rig.object.refuseMove(move).forbid(Method::QuerySupportErrorInfo).forbid(Method::IsEOF);
        const int32_t status = move == Method::MoveFirst ? rig.cursor->readFirst(rig.chain.out())
                                                         : rig.cursor->readNext(rig.chain.out());
        EXPECT_EQ(DbErrFailed, status);
        ASSERT_EQ(1, rig.chain.length());
        EXPECT_EQ(DbErrFailed, rig.chain.head->code);
        EXPECT_EQ(std::wstring(L"Error Code: 0x80004005"), rig.chain.message());
    }
}
