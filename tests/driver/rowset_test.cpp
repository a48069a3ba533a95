/*
 * Drives the Db* rowset exports against a scripted TestDataObject and checks three things about
 * each answer: the status, the output pointers and the error chain. A cursor comes from
 * DbAttachToRowset or DbExecuteQuery, is used for binding, reading, counting and bookmarks, and
 * goes back through DbCloseRowset; bindings and bookmarks have their own free calls. Outputs often
 * start as 0x1 or -1, so that a null or zero afterwards shows the export wrote it. The allocation
 * sweeps repeat a call with one allocation after another failing, and expect either a whole result
 * or none.
 */
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "dataobject/connection.h"
#include "dataobject/rowsetcursor.h"
#include "driver/dbapi.h"
#include "driver/resdllmgr.h"
#include "tests/support/allocations.h"
#include "tests/support/errorchain.h"
#include "tests/support/testrows.h"
#include "tests/testobject/testobject.h"

using KTLib500::SWCharString;
using testobject::ClassRegistration;
using testobject::ErrorText;
using testobject::Face;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// The variant borrows the pointer: no AddRef is made here, so it must not be given to
// VariantClear, which would release a reference nobody took.
VARIANT UnknownVariant(IUnknown* object)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_UNKNOWN;
    V_UNKNOWN(&v) = object;
    return v;
}

// Sets the type exactly as given, so a caller who wants VT_BYREF has to pass it. The pointer
// members of a VARIANT share one union, which lets V_BYREF also fill in the target of a VT_VARIANT
// or a VT_BYREF|VT_UNKNOWN.
VARIANT RefVariant(VARTYPE type, void* target)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    V_BYREF(&v) = target;
    return v;
}

// A rowset opened by attaching, released at the end of the test.
struct Attached {
    // The three words are required outputs that these tests do not look at. Declare an Attached
    // after its data object, so that the cursor is closed before the object goes away.
    explicit Attached(IUnknown* object)
    {
        int32_t words[3];
        status = DbAttachToRowset(UnknownVariant(object), nullptr, &handle, &words[0], &words[1], &words[2],
                                  chain.out());
    }
    // Runs after a failed attach too; the handle is null then, which DbCloseRowset accepts.
    ~Attached() { DbCloseRowset(handle, nullptr); }
    RowsetCursor* handle = nullptr;
    int32_t status = -1;
    ErrorChain chain;
};

// Kind 1 reads the first record, 2 the next one, and 5 goes to the bookmark, which the other kinds
// used here do without. DbReadRecord refuses a null `required`, so a local is passed and its value
// dropped.
int32_t Read(RowsetCursor* handle, uint32_t kind, ErrorChain& chain, const VARIANT* bookmark = nullptr)
{
    int required = 0;
    return DbReadRecord(handle, kind, bookmark, &required, chain.out());
}

// Gives the column's value as text, so that 3 reads as "3" whatever its type. A failed read comes
// back as its status in angle brackets and a failed conversion as "<?>", so a failure shows up in
// the compared string. The BSTR is copied into the result before VariantClear frees it.
std::wstring Value(RowsetCursor* handle, const FieldBinding* binding, ErrorChain& chain)
{
    VARIANT value;
    VariantInit(&value);
    const int32_t status = DbReadVariantColumnValue(handle, binding, nullptr, nullptr, &value, chain.out());
    if (status != DbSuccess) return L"<" + std::to_wstring(status) + L">";
    VARIANT text;
    VariantInit(&text);
    std::wstring result = SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) ? V_BSTR(&text) : L"<?>";
    VariantClear(&text);
    VariantClear(&value);
    return result;
}

// The 1 selects lookup by number. Numbers count from one while a binding's index counts from zero:
// number 3 binds index 2.
FieldReference ByNumber(int32_t number)
{
    return FieldReference{0, 1, number, nullptr, 0, 0};
}

// The 2 selects lookup by name, and the last field is the occurrence, with 0 for the first match.
// The reference only points at the name, which has to outlive it.
FieldReference ByName(const wchar_t* name, uint32_t occurrence)
{
    return FieldReference{0, 2, 0, name, 0, occurrence};
}

}  // namespace

// Puts each shape of variant through both exports, which have to agree: where DbCanAttachToRowset
// gives 0, DbAttachToRowset must refuse, and otherwise it must open a cursor.
TEST(AttachVariant, WhatHoldsAnObject)
{
    TestDataObject legacy(Offer::RowSource);
    TestDataObject neither(Offer::Neither);
    IUnknown* object = legacy.unknown();
    IUnknown* nothing = nullptr;

    VARIANT direct = UnknownVariant(object);
    // A plain VT_VARIANT holding a pointer is followed, here one step and below two. The same
    // pointer under VT_BYREF|VT_VARIANT is expected to be refused.
    VARIANT chained = RefVariant(VT_VARIANT, &direct);
    VARIANT deeper = RefVariant(VT_VARIANT, &chained);
    // Built with a null target first, because the variant has to exist before it can point at
    // itself.
    VARIANT loop = RefVariant(VT_VARIANT, nullptr);
    V_VARIANTREF(&loop) = &loop;
    // A ring of two: intoRing leads to ringB, then ringA, then ringB again. Neither member points
    // at itself, so comparing a variant with its own target would not be enough to end the walk.
    VARIANT ringA = RefVariant(VT_VARIANT, nullptr);
    VARIANT ringB = RefVariant(VT_VARIANT, &ringA);
    V_VARIANTREF(&ringA) = &ringB;
    VARIANT intoRing = RefVariant(VT_VARIANT, &ringB);
    VARIANT dispatch = direct;
    V_VT(&dispatch) = VT_DISPATCH;
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_I4;
    V_I4(&number) = 42;

    struct Case {
        const char* what;
        // A bitwise copy that takes no reference. The copy of `loop` points at the original, so
        // the walk enters the loop one step later.
        VARIANT variant;
        int32_t canAttach;
    } cases[] = {
        {"VT_UNKNOWN", direct, 6},
        {"VT_DISPATCH", dispatch, 6},
        {"VT_UNKNOWN holding null", UnknownVariant(nullptr), 0},
        {"VT_BYREF|VT_UNKNOWN", RefVariant(VT_BYREF | VT_UNKNOWN, &object), 6},
        {"VT_BYREF|VT_UNKNOWN to null", RefVariant(VT_BYREF | VT_UNKNOWN, &nothing), 0},
        {"VT_BYREF|VT_UNKNOWN, null reference", RefVariant(VT_BYREF | VT_UNKNOWN, nullptr), 0},
        {"VT_BYREF|VT_DISPATCH", RefVariant(VT_BYREF | VT_DISPATCH, &object), 6},
        {"VT_VARIANT", chained, 6},
        {"VT_VARIANT, two deep", deeper, 6},
        {"VT_VARIANT to null", RefVariant(VT_VARIANT, nullptr), 0},
        {"VT_VARIANT to itself", loop, 0},
        {"VT_VARIANT into a ring", intoRing, 0},
        {"VT_BYREF|VT_VARIANT", RefVariant(VT_BYREF | VT_VARIANT, &direct), 0},
        {"VT_I4", number, 0},
        {"an object without a rowset", UnknownVariant(neither.unknown()), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t canAttach = -1;
        // Being unable to attach is an answer and not a failure: the status is success for every
        // shape, and only canAttach differs.
        EXPECT_EQ(DbSuccess, DbCanAttachToRowset(c.variant, nullptr, &canAttach, nullptr));
        EXPECT_EQ(c.canAttach, canAttach);

        // An address that is not null, so the null expected after a refusal must have been written
        // by the export.
        RowsetCursor* handle = reinterpret_cast<RowsetCursor*>(0x1);
        int32_t words[3] = {-1, -1, -1};
        ErrorChain chain;
        const int32_t status = DbAttachToRowset(c.variant, nullptr, &handle, &words[0], &words[1], &words[2],
                                                chain.out());
        EXPECT_EQ(c.canAttach ? DbSuccess : DbErrCannotAttach, status);
        // The OR is zero only if all three words are, and they start at -1, so a refused attach
        // has to clear them as well.
        EXPECT_EQ(0, words[0] | words[1] | words[2]);
        EXPECT_EQ(c.canAttach != 0, handle != nullptr);
        // A refusal is told by the status alone, with no record for the host.
        EXPECT_EQ(nullptr, chain.head);
        DbCloseRowset(handle, nullptr);
        // The variants hold no counted reference, so once the cursor is closed the count must be
        // back at 0, whichever shape led to the object.
        EXPECT_EQ(0, legacy.references());
    }
}

// Attaching also makes the first move. These blocks cover that move succeeding, having nothing to
// read and failing, and then a cursor that cannot be built at all.
TEST(Attach, PositionsOnTheFirstRecordAndKeepsTheHostsChain)
{
    {
        TestDataObject object(Offer::Both);
        testrows::FillIdAndName(object);
        object.forbid(Face::RowSource);
        Attached rowset(object.unknown());
        ASSERT_EQ(DbSuccess, rowset.status);
        // The single MoveFirst comes from the attach itself, as nothing has been read through the
        // handle yet.
        EXPECT_EQ(1u, object.calls(Method::MoveFirst));
        EXPECT_EQ(nullptr, rowset.chain.head);
    }
    {
        // An empty rowset: no error for the host, and its own first read says 500.
        TestDataObject object(Offer::RowSource2);
        object.addColumn(L"Id", VT_I4);
        Attached rowset(object.unknown());
        ASSERT_EQ(DbSuccess, rowset.status);
        EXPECT_EQ(nullptr, rowset.chain.head);
        // With no rows the object is not even asked to move; the end of the rowset is reported
        // when the host reads.
        EXPECT_EQ(0u, object.calls(Method::MoveFirst));
        EXPECT_EQ(DbErrEndOfRowset, Read(rowset.handle, 1, rowset.chain));
        EXPECT_EQ(nullptr, rowset.chain.head);
    }
    {
        // The first read fails: the driver's record goes, the host's record stays as it was.
        TestDataObject object(Offer::RowSource2);
        testrows::FillIdAndName(object);
        object.failOn(Method::MoveFirst, E_FAIL, ErrorText{L"Rows", L"cannot move"});
        // Allocated with new because ReleaseErrorChain disposes of it at the end. Attached is not
        // used here, since the chain has to hold a record before the call.
        ErrorInfo* hosts = new ErrorInfo(13, L"the host's own");
        RowsetCursor* handle = nullptr;
        int32_t words[3];
        ErrorInfo* chain = hosts;
        // A failed first move does not fail the attach: the host still gets a handle.
        EXPECT_EQ(DbSuccess, DbAttachToRowset(UnknownVariant(object.unknown()), nullptr, &handle, &words[0],
                                              &words[1], &words[2], &chain));
        EXPECT_NE(nullptr, handle);
        // The head and its null `next` are both checked, so a driver record left before or after
        // the host's would be noticed.
        EXPECT_EQ(hosts, chain);
        EXPECT_EQ(nullptr, hosts->next);
        EXPECT_EQ(13, hosts->code);
        EXPECT_STREQ(L"the host's own", hosts->message);
        DbCloseRowset(handle, nullptr);
        ReleaseErrorChain(chain);
    }
    {
        // Building the cursor fails past the test of the object: translated, no handle.
        TestDataObject object(Offer::Both);
        testrows::FillIdAndName(object);
        // The 2 lets the query that tests the object succeed, so the failure falls in the building
        // of the cursor.
        object.failOn(Method::QueryRowSource2, E_OUTOFMEMORY, 2);
        Attached rowset(object.unknown());
        EXPECT_EQ(DbErrOutOfMemory, rowset.status);
        EXPECT_EQ(nullptr, rowset.handle);
        ASSERT_EQ(1, rowset.chain.length());
        // 0x8007000e is E_OUTOFMEMORY, the object's own result, which the record shows while the
        // status carries the driver's code for it.
        EXPECT_EQ(L"Error Code: 0x8007000e", rowset.chain.message());
    }
}

// Covers the query from a connected server, from none, with memory running out, with the object
// refusing, and from a connection that never logged on.
TEST(ExecuteQuery, OpensACursorWithoutReadingAndAnswersFailures)
{
    TestDataObject object(Offer::Both);
    testrows::FillIdAndName(object);
    ClassRegistration registration(object.unknown());
    DataObjectConnection connection(L"", registration.progID().c_str());
    ErrorChain logon;
    ASSERT_EQ(DbSuccess, connection.connect(GetString, logon.out()));
    // Drops what the logon called, so the log compared below holds the query's calls alone.
    object.clearLog();

    RowsetCursor* handle = nullptr;
    ASSERT_EQ(DbSuccess, DbExecuteQuery(&connection, nullptr, nullptr, nullptr, nullptr, nullptr, &handle, nullptr,
                                        nullptr));
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ("RS2.QueryRowSource2 RS.QueryRowSource", object.log());  // the queries and nothing else
    DbCloseRowset(handle, nullptr);

    handle = reinterpret_cast<RowsetCursor*>(0x1);
    EXPECT_EQ(DbErrInvalidArgument, DbExecuteQuery(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &handle,
                                                   nullptr, nullptr));
    // Without a server the output is left as it was, unlike DbAttachToRowset, which clears its
    // handle on a refusal.
    EXPECT_EQ(reinterpret_cast<RowsetCursor*>(0x1), handle);

    int32_t status = -1;
    // `failed` is 0 in the run where no allocation failed, and that run must succeed. The handle
    // still holds 0x1 when the sweep starts, so a failing query has to write the null itself.
    testsupport::ForEachAllocationFailure(
        [&] {
            status = DbExecuteQuery(&connection, nullptr, nullptr, nullptr, nullptr, nullptr, &handle, nullptr,
                                    nullptr);
        },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            EXPECT_EQ(failed ? DbErrOutOfMemory : DbSuccess, status);
            EXPECT_EQ(failed != 0, handle == nullptr);
            DbCloseRowset(handle, nullptr);
        });

    // The object's E_INVALIDARG gives the same status as a missing server, but here the handle is
    // set to null.
    object.failOn(Method::QueryRowSource, E_INVALIDARG);
    EXPECT_EQ(DbErrInvalidArgument, DbExecuteQuery(&connection, nullptr, nullptr, nullptr, nullptr, nullptr, &handle,
                                                   nullptr, nullptr));
    EXPECT_EQ(nullptr, handle);

    // Opening a cursor succeeds even though connect was not called; the trouble only shows at the
    // first read.
    DataObjectConnection unconnected(L"", L"Sales.Rows");
    ASSERT_EQ(DbSuccess, DbExecuteQuery(&unconnected, nullptr, nullptr, nullptr, nullptr, nullptr, &handle, nullptr,
                                        nullptr));
    // A cursor without interfaces: every read fails plainly.
    ErrorChain chain;
    EXPECT_EQ(DbErrFailed, Read(handle, 1, chain));
    EXPECT_EQ(nullptr, chain.head);
    DbCloseRowset(handle, nullptr);
}

// An occurrence is first looked up as a column called name(n), then by counting equal names from
// zero, ignoring case. Occurrence 1 of "amount" therefore takes "amount(1)" at index 3. Occurrence
// 2 finds no "amount(2)" and counts index 0, 4 and 5, so it binds 5; occurrence 3 runs out.
TEST(BindToField, ByNumberAndByName)
{
    TestDataObject object(Offer::Both);
    object.addColumn(L"Amount", VT_I4)
        .addColumn(L"Object", VT_DISPATCH)
        .addColumn(L"Name", VT_BSTR)
        .addColumn(L"amount(1)", VT_R8)
        .addColumn(L"AMOUNT", VT_I4)
        .addColumn(L"Amount", VT_CY);
    Attached rowset(object.unknown());
    ASSERT_EQ(DbSuccess, rowset.status);
    struct Case {
        const char* what;
        FieldReference reference;
        int32_t status;
        int32_t index;
    } cases[] = {
        {"number 1", ByNumber(1), DbSuccess, 0},
        {"number 2, a column without a value type", ByNumber(2), DbSuccess, 1},
        {"number 3", ByNumber(3), DbSuccess, 2},
        {"number 0", ByNumber(0), DbErrFieldIndexOutOfRange, -1},
        {"number 7", ByNumber(7), DbErrFieldIndexOutOfRange, -1},
        {"number -1", ByNumber(-1), DbErrFieldIndexOutOfRange, -1},
        {"name, any case", ByName(L"amount", 0), DbSuccess, 0},
        {"occurrence 1 takes name(1) first", ByName(L"amount", 1), DbSuccess, 3},
        {"occurrence 2 without name(2)", ByName(L"Amount", 2), DbSuccess, 5},
        {"occurrence 3", ByName(L"Amount", 3), DbErrFieldIndexOutOfRange, -1},
        {"no such name", ByName(L"Price", 0), DbErrFieldIndexOutOfRange, -1},
        {"unknown kind", FieldReference{0, 3, 1, L"Amount", 0, 0}, DbErrFailed, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldBinding* binding = reinterpret_cast<FieldBinding*>(0x1);
        EXPECT_EQ(c.status, DbBindToField(rowset.handle, &c.reference, &binding, rowset.chain.out()));
        // An expected index of -1 marks a reference that must not bind, where the output has to be
        // null.
        if (c.index >= 0) {
            ASSERT_NE(nullptr, binding);
            EXPECT_EQ(c.index, binding->index);
        } else {
            EXPECT_EQ(nullptr, binding);
        }
        DbFreeFieldBinding(binding);
    }
    // None of the refused references may have left a record for the host.
    EXPECT_EQ(nullptr, rowset.chain.head);

    FieldBinding* binding = reinterpret_cast<FieldBinding*>(0x1);
    const FieldReference first = ByNumber(1);
    EXPECT_EQ(DbErrInvalidArgument, DbBindToField(nullptr, &first, &binding, rowset.chain.out()));
    EXPECT_EQ(nullptr, binding);
    EXPECT_EQ(DbErrInvalidArgument, DbBindToField(rowset.handle, nullptr, &binding, rowset.chain.out()));
    EXPECT_EQ(DbSuccess, DbFreeFieldBinding(nullptr));
}

// Runs the same walk over both interfaces, which must give the same count and values and differ
// only in bookmarks.
TEST(ReadRecord, WalksBookmarksAndValuesOverEitherInterface)
{
    for (Offer offer : {Offer::Both, Offer::RowSource}) {
        SCOPED_TRACE(offer == Offer::Both ? "both interfaces" : "legacy interface");
        TestDataObject object(offer);
        testrows::FillIdAndName(object);
        // Only when both are offered: forbidding the legacy face there keeps the two rounds on
        // different interfaces.
        if (offer == Offer::Both) object.forbid(Face::RowSource);
        Attached rowset(object.unknown());
        ASSERT_EQ(DbSuccess, rowset.status);
        ErrorChain& chain = rowset.chain;

        int32_t count = -1;
        EXPECT_EQ(DbSuccess, DbGetNRecords(rowset.handle, nullptr, &count, chain.out()));
        EXPECT_EQ(3, count);
        FieldBinding* id = nullptr;
        FieldBinding* name = nullptr;
        const FieldReference byNumber = ByNumber(1);
        const FieldReference byName = ByName(L"name", 0);
        ASSERT_EQ(DbSuccess, DbBindToField(rowset.handle, &byNumber, &id, chain.out()));
        ASSERT_EQ(DbSuccess, DbBindToField(rowset.handle, &byName, &name, chain.out()));

        std::wstring walked;
        // Any status but success ends the loop, so the compared text is what proves that all three
        // records were read.
        for (int32_t status = Read(rowset.handle, 1, chain); status == DbSuccess; status = Read(rowset.handle, 2, chain))
            walked += Value(rowset.handle, id, chain) + L":" + Value(rowset.handle, name, chain) + L" ";
        EXPECT_EQ(L"1:one 2:two 3:three ", walked);
        EXPECT_EQ(nullptr, chain.head);

        // Goes back to the first record after the walk ran off the end, so that the bookmark
        // belongs to record 1.
        EXPECT_EQ(DbSuccess, Read(rowset.handle, 1, chain));
        VARIANT* bookmark = reinterpret_cast<VARIANT*>(0x1);
        const int32_t taken = DbGetBookmark(rowset.handle, &bookmark, chain.out());
        if (offer == Offer::RowSource) {
            EXPECT_EQ(DbErrNotImplemented, taken);
            EXPECT_EQ(nullptr, bookmark);
            // A real variant, because a missing bookmark is refused as an invalid argument and
            // would hide the answer wanted here.
            VARIANT any = testobject::Int(0);
            EXPECT_EQ(DbErrNotImplemented, Read(rowset.handle, 5, chain, &any));
        } else {
            ASSERT_EQ(DbSuccess, taken);
            // Two steps lead away to record 3, so reading 1 after the jump shows that the bookmark
            // did the moving.
            EXPECT_EQ(DbSuccess, Read(rowset.handle, 2, chain));
            EXPECT_EQ(DbSuccess, Read(rowset.handle, 2, chain));
            EXPECT_EQ(L"3", Value(rowset.handle, id, chain));
            EXPECT_EQ(DbSuccess, Read(rowset.handle, 5, chain, bookmark));
            EXPECT_EQ(L"1", Value(rowset.handle, id, chain));
            EXPECT_EQ(VT_BSTR, V_VT(bookmark));  // the host's bookmark is still its own
            DbFreeBookmark(bookmark);
        }
        EXPECT_EQ(nullptr, chain.head);
        DbFreeFieldBinding(id);
        DbFreeFieldBinding(name);
    }
}

// Separates the refusals: kinds 3 and 4 are not implemented, other unknown kinds simply fail, and
// a missing handle, bookmark or output is an invalid argument.
TEST(ReadRecord, KindsAndArguments)
{
    TestDataObject object(Offer::RowSource2);
    testrows::FillIdAndName(object);
    Attached rowset(object.unknown());
    ASSERT_EQ(DbSuccess, rowset.status);
    struct Case {
        uint32_t kind;
        int32_t status;
    } cases[] = {{0, DbErrFailed}, {3, DbErrNotImplemented}, {4, DbErrNotImplemented}, {6, DbErrFailed},
                 {0xFFFFFFFF, DbErrFailed}};
    for (const Case& c : cases) EXPECT_EQ(c.status, Read(rowset.handle, c.kind, rowset.chain)) << c.kind;
    EXPECT_EQ(DbErrInvalidArgument, Read(rowset.handle, 5, rowset.chain, nullptr));
    EXPECT_EQ(DbErrInvalidArgument, Read(nullptr, 1, rowset.chain));
    EXPECT_EQ(DbErrInvalidArgument, DbReadRecord(rowset.handle, 1, nullptr, nullptr, rowset.chain.out()));
    EXPECT_EQ(nullptr, rowset.chain.head);

    // A bookmark that cannot be copied is a translated failure, not a crash.
    VARIANT broken;
    VariantInit(&broken);
    V_VT(&broken) = 0x7FFF;
    EXPECT_EQ(DbErrFailed, Read(rowset.handle, 5, rowset.chain, &broken));
    // 0x80020008 is DISP_E_BADVARTYPE, the result for a type that variants do not have.
    EXPECT_EQ(L"Error Code: 0x80020008", rowset.chain.message());
    // The copy is made before the object is called, so a bad bookmark does not reach it.
    EXPECT_EQ(0u, object.calls(Method::GotoBookmark));

    int32_t count = 5;
    EXPECT_EQ(DbErrInvalidArgument, DbGetNRecords(nullptr, nullptr, &count, rowset.chain.out()));
    // The count is cleared even when there is no handle to count from.
    EXPECT_EQ(0, count);
    VARIANT* bookmark = reinterpret_cast<VARIANT*>(0x1);
    EXPECT_EQ(DbErrInvalidArgument, DbGetBookmark(nullptr, &bookmark, rowset.chain.out()));
    EXPECT_EQ(nullptr, bookmark);
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(DbErrInvalidArgument,
              DbReadVariantColumnValue(rowset.handle, nullptr, nullptr, nullptr, &value, rowset.chain.out()));
    EXPECT_EQ(DbSuccess, DbFreeBookmark(nullptr));
    EXPECT_EQ(DbSuccess, DbCloseRowset(nullptr, nullptr));
}

// Sweeps binding, bookmark and attach in turn; each run must end with a complete result or with
// null.
TEST(RowsetExports, NothingHalfMadeWhenMemoryRunsOut)
{
    TestDataObject object(Offer::RowSource2);
    testrows::FillIdAndName(object);
    Attached rowset(object.unknown());
    ASSERT_EQ(DbSuccess, rowset.status);
    int32_t status = -1;

    FieldBinding* binding = nullptr;
    // There is only one name column, at occurrence 0, so this search fails even with enough
    // memory. No run yields a binding, and none needs freeing.
    const FieldReference byName = ByName(L"NAME", 1);
    testsupport::ForEachAllocationFailure(
        [&] { status = DbBindToField(rowset.handle, &byName, &binding, rowset.chain.out()); },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            EXPECT_EQ(failed ? DbErrOutOfMemory : DbErrFieldIndexOutOfRange, status);
            EXPECT_EQ(nullptr, binding);
        });

    VARIANT* bookmark = nullptr;
    testsupport::ForEachAllocationFailure(
        [&] { status = DbGetBookmark(rowset.handle, &bookmark, rowset.chain.out()); },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            EXPECT_EQ(failed ? DbErrOutOfMemory : DbSuccess, status);
            EXPECT_EQ(failed != 0, bookmark == nullptr);
            DbFreeBookmark(bookmark);
        });

    RowsetCursor* handle = nullptr;
    testsupport::ForEachAllocationFailure(
        [&] {
            int32_t words[3];
            // Opens further cursors on an object that `rowset` still holds open.
            status = DbAttachToRowset(UnknownVariant(object.unknown()), nullptr, &handle, &words[0], &words[1],
                                      &words[2], rowset.chain.out());
        },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            EXPECT_EQ(failed ? DbErrOutOfMemory : DbSuccess, status);
            EXPECT_EQ(failed != 0, handle == nullptr);
            DbCloseRowset(handle, nullptr);
        });
    // When the driver itself runs out of memory the status says so without a record, unlike an
    // E_OUTOFMEMORY returned by the object.
    EXPECT_EQ(nullptr, rowset.chain.head);
}
