// The kit's objects called directly, as the driver and other hosts call them:
// the interfaces a class offers, the walk and its end, the failures with their
// error objects, the hooks, and the references that keep a module loaded.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "object/odokit/odokit.h"
#include "tests/support/allocations.h"

using Microsoft::WRL::ComPtr;
using odokit::Call;
using odokit::Offer;

namespace {

// The third column has a null name and a type that Value never fills in;
// WalksToTheEndAndStaysThere asks for its name.
const odokit::Column kColumns[] = {{L"Row", VT_I4}, {L"Text", VT_BSTR}, {nullptr, VT_DECIMAL}};

// Column 0 gives the record number and column 1 gives "one" for record 1 and "other" for the rest,
// so a walk over two records reads 0:other, then 1:one. The BSTR belongs to whoever receives the
// value; Read frees it with VariantClear.
HRESULT Value(LONG row, LONG column, VARIANT* value)
{
    // Succeeds without touching the VARIANT, which stays as the caller of this function prepared
    // it.
    if (column == 2) return S_OK;
    if (column == 1) {
        V_VT(value) = VT_BSTR;
        V_BSTR(value) = SysAllocString(row == 1 ? L"one" : L"other");
        return S_OK;
    }
    V_VT(value) = VT_I4;
    V_I4(value) = row;
    return S_OK;
}

// Sets only the leading fields; the tests that need hooks or other counts change the returned
// table before they make an object from it.
odokit::Table Rows(LONG records, Offer offer = Offer::Both)
{
    return {kColumns, 3, records, Value, offer};
}

// The Class is a local and gone once Make returns, while the table is the caller's and must
// outlive the object: a change to it afterwards shows in the object's answers. A failed creation
// is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
template <typename I>
ComPtr<I> Make(const odokit::Table& table)
{
    const odokit::Class cls = {GUID_NULL, L"Kit.Test", L"kit test", &table};
    ComPtr<I> object;
    EXPECT_EQ(S_OK, odokit::CreateObject(cls, IID_PPV_ARGS(&object)));
    return object;
}

// The thread's error object as "source|description", or "none".
std::wstring TakeError()
{
    // GetErrorInfo takes the error object off the thread, so each failure can be checked once and
    // a second call would give "none".
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return L"none";
    BSTR source = nullptr;
    BSTR description = nullptr;
    info->GetSource(&source);
    info->GetDescription(&description);
    std::wstring text = std::wstring(source ? source : L"") + L"|" + (description ? description : L"");
    SysFreeString(source);
    SysFreeString(description);
    return text;
}

// Turns the value of the current record into text that can be compared: "failed" for a failing
// call, the number or the string itself, otherwise the type, such as "vt 0" for VT_EMPTY. A
// failure's error object stays on the thread for TakeError.
std::wstring Read(IRowSource2* rows, LONG column)
{
    VARIANT value;
    VariantInit(&value);
    const HRESULT result = rows->GetColumnValue(column, &value);
    std::wstring text;
    if (FAILED(result)) {
        text = L"failed";
    } else if (V_VT(&value) == VT_I4) {
        text = std::to_wstring(V_I4(&value));
    } else if (V_VT(&value) == VT_BSTR) {
        text = V_BSTR(&value);
    } else {
        text = L"vt " + std::to_wstring(V_VT(&value));
    }
    VariantClear(&value);
    return text;
}

}  // namespace

// For each Offer the object must agree with itself: an interface that QueryInterface refuses is
// also one for which InterfaceSupportsErrorInfo answers S_FALSE. With Offer::RowSource, for
// instance, IRowSource2 gives E_NOINTERFACE and then S_FALSE.
TEST(KitObject, OffersWhatItsClassChooses)
{
    struct Case {
        Offer offer;
        bool rowSource2;
        bool rowSource;
    } cases[] = {{Offer::Both, true, true}, {Offer::RowSource2, true, false}, {Offer::RowSource, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.offer));
        const odokit::Table table = Rows(2, c.offer);
        ComPtr<IUnknown> object = Make<IUnknown>(table);
        ComPtr<IRowSource2> two;
        ComPtr<IRowSource> one;
        ComPtr<ISupportErrorInfo> support;
        EXPECT_EQ(c.rowSource2 ? S_OK : E_NOINTERFACE, object.As(&two));
        EXPECT_EQ(c.rowSource ? S_OK : E_NOINTERFACE, object.As(&one));
        ASSERT_EQ(S_OK, object.As(&support));
        EXPECT_EQ(c.rowSource2 ? S_OK : S_FALSE, support->InterfaceSupportsErrorInfo(__uuidof(IRowSource2)));
        EXPECT_EQ(c.rowSource ? S_OK : S_FALSE, support->InterfaceSupportsErrorInfo(__uuidof(IRowSource)));
        EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));
        // One identity behind every face.
        ComPtr<IUnknown> identity;
        // COM requires that a query for IUnknown give the same pointer whichever interface it is
        // made through.
        ASSERT_EQ(S_OK, support.As(&identity));
        EXPECT_EQ(object.Get(), identity.Get());
    }
}

// Both interfaces are views of one object with one current record, so a move made through either
// is seen through the other.
TEST(KitObject, WalksToTheEndAndStaysThere)
{
    const odokit::Table table = Rows(2);
    ComPtr<IRowSource2> rows = Make<IRowSource2>(table);
    ComPtr<IRowSource> legacy;
    ASSERT_EQ(S_OK, rows.As(&legacy));

    SHORT columns = 0;
    LONG records = 0;
    ASSERT_EQ(S_OK, rows->GetColumnCount(&columns));
    ASSERT_EQ(S_OK, rows->GetRecordCount(&records));
    EXPECT_EQ(3, columns);
    EXPECT_EQ(2, records);
    // Starts as a pointer that is not null, so that the null below proves the call wrote its
    // result.
    BSTR name = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, rows->GetColumnName(2, &name));
    EXPECT_EQ(nullptr, name);  // a null name is handed out as a null BSTR
    VARTYPE type = VT_EMPTY;
    // The legacy interface takes the column index as a VARIANT, here a VT_I2, where IRowSource2
    // takes a LONG.
    VARIANT index;
    VariantInit(&index);
    V_VT(&index) = VT_I2;
    V_I2(&index) = 1;
    EXPECT_EQ(S_OK, legacy->GetColumnType(index, &type));
    EXPECT_EQ(VT_BSTR, type);

    std::wstring walk;
    VARIANT_BOOL end = VARIANT_FALSE;
    VARIANT_BOOL moved = VARIANT_FALSE;
    ASSERT_EQ(S_OK, legacy->MoveFirst(&moved));
    EXPECT_TRUE(moved);
    // Even turns move through IRowSource2, odd ones through IRowSource. Turns 0 and 1 read the two
    // records, and the move of turn 1 passes the end. Turns 2 and 3 find the end, and their moves
    // still succeed and stay there; even then the legacy flag says true.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(S_OK, rows->IsEOF(&end));
        walk += end ? L"end " : Read(rows.Get(), 0) + L":" + Read(rows.Get(), 1) + L" ";
        if (i % 2) {
            ASSERT_EQ(S_OK, legacy->MoveNext(&moved));
            EXPECT_TRUE(moved);
        } else {
            ASSERT_EQ(S_OK, rows->MoveNext());
        }
    }
    EXPECT_EQ(L"0:other 1:one end end ", walk);

    // Bookmarks are record numbers.
    VARIANT bookmark;
    VariantInit(&bookmark);
    // The bookmark is taken on record 1, and MoveFirst leaves that record before GotoBookmark
    // returns to it; otherwise the 1 read below would prove nothing.
    ASSERT_EQ(S_OK, rows->MoveFirst());
    ASSERT_EQ(S_OK, rows->MoveNext());
    ASSERT_EQ(S_OK, rows->GetBookmark(&bookmark));
    EXPECT_EQ(VT_I4, V_VT(&bookmark));
    ASSERT_EQ(S_OK, rows->MoveFirst());
    ASSERT_EQ(S_OK, rows->GotoBookmark(bookmark));
    EXPECT_EQ(L"1", Read(rows.Get(), 0));
    VariantClear(&bookmark);
}

// TakeError follows each refusal directly, so every text compared is the one that call left.
TEST(KitObject, RefusalsComeWithTheirErrorObject)
{
    const odokit::Table table = Rows(1);
    ComPtr<IRowSource2> rows = Make<IRowSource2>(table);
    VARIANT value;
    VariantInit(&value);
    VARIANT bookmark;
    VariantInit(&bookmark);
    V_VT(&bookmark) = VT_I4;
    // The only record is number 0, so 1 is the first number out of range.
    V_I4(&bookmark) = 1;
    VARTYPE type = VT_EMPTY;

    EXPECT_EQ(E_INVALIDARG, rows->GetColumnType(3, &type));
    EXPECT_EQ(L"Kit.Test|There is no column 3; the columns are 0 to 2.", TakeError());
    EXPECT_EQ(E_INVALIDARG, rows->GotoBookmark(bookmark));
    EXPECT_EQ(L"Kit.Test|The bookmark names no record of this data object.", TakeError());
    // The union still holds the number 1, not a string, so the type has to be checked before the
    // value is used, and the test must not pass this VARIANT to VariantClear.
    V_VT(&bookmark) = VT_BSTR;  // not a record number at all; the bookmark is only borrowed
    EXPECT_EQ(E_INVALIDARG, rows->GotoBookmark(bookmark));
    EXPECT_EQ(L"Kit.Test|The bookmark names no record of this data object.", TakeError());
    // Moving off the last record is a success; it is reading there that fails, and the output
    // VARIANT then stays empty.
    ASSERT_EQ(S_OK, rows->MoveNext());
    EXPECT_EQ(E_UNEXPECTED, rows->GetColumnValue(0, &value));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
    EXPECT_EQ(L"Kit.Test|There is no current record: the rowset is past its end.", TakeError());
}

namespace {

// Hooks of a deliberately broken object: MoveNext fails on record 1 with an error
// object, GetRecordCount fails on later calls without one.
int g_countCalls = 0;

// The position is the one before the move: the first MoveNext, from record 0, passes, and the
// second, from record 1, fails. As a failed move leaves the object on record 1, a third fails in
// the same way.
HRESULT FailingEnter(Call call, LONG position, LONG)
{
    if (call == Call::MoveNext && position == 1) return odokit::Fail(E_FAIL, L"Broken", L"cannot move on");
    // The counter rises only on GetRecordCount, because && skips the increment for other calls.
    if (call == Call::GetRecordCount && ++g_countCalls > 1) return DISP_E_EXCEPTION;
    return S_OK;
}

// Stands for a value function with a bug; the test expects a failure code, since a C++ exception
// must not cross a COM call.
HRESULT ThrowingValue(LONG, LONG, VARIANT*)
{
    throw std::runtime_error("author's bug");
}

// Sends a bookmark one record further than it names and leaves other moves as they are: the
// bookmark of record 0 lands on record 1.
LONG SkipOnBookmark(Call call, LONG position)
{
    return call == Call::GotoBookmark ? position + 1 : position;
}

// Makes IsEOF answer false even when no current record is left.
bool NeverAtEnd(LONG)
{
    return false;
}

}  // namespace

TEST(KitObject, HooksFailCallsAndNoStaleErrorObjectSurvives)
{
    odokit::Table table = Rows(3);
    table.enter = FailingEnter;
    ComPtr<IRowSource2> rows = Make<IRowSource2>(table);
    // The counter is a global, so it has to start at zero here for the first GetRecordCount to
    // pass.
    g_countCalls = 0;
    LONG count = 0;

    ASSERT_EQ(S_OK, rows->GetRecordCount(&count));
    ASSERT_EQ(S_OK, rows->MoveNext());
    EXPECT_EQ(E_FAIL, rows->MoveNext());
    // The error object of the failed move is left on the thread, unread; the next
    // failure comes without one of its own and must not be taken for it.
    EXPECT_EQ(DISP_E_EXCEPTION, rows->GetRecordCount(&count));
    // "none" shows that the object of the failed move was dropped; "Broken|cannot move on" here
    // would mean that it was taken for this failure's.
    EXPECT_EQ(L"none", TakeError());
    EXPECT_EQ(E_FAIL, rows->MoveNext());
    EXPECT_EQ(L"Broken|cannot move on", TakeError());

    // Author code that throws answers with a failure, never with the exception.
    odokit::Table throwing = Rows(1);
    throwing.value = ThrowingValue;
    ComPtr<IRowSource2> thrower = Make<IRowSource2>(throwing);
    EXPECT_EQ(L"failed", Read(thrower.Get(), 0));
    EXPECT_EQ(L"Kit.Test|The data object's own code threw an exception.", TakeError());
}

// The hooks change what is reported, not which records exist: the count says -1 and the end never
// comes, yet the table still has records 0 to 2.
TEST(KitObject, HooksChangeCountEndAndBookmarks)
{
    odokit::Table table = Rows(3);
    table.reportedCount = -1;
    table.atEnd = NeverAtEnd;
    table.moved = SkipOnBookmark;
    ComPtr<IRowSource2> rows = Make<IRowSource2>(table);

    LONG count = 0;
    ASSERT_EQ(S_OK, rows->GetRecordCount(&count));
    EXPECT_EQ(-1, count);
    VARIANT_BOOL end = VARIANT_TRUE;
    // Three moves already pass the last of the three records; the other two must succeed there as
    // well.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(S_OK, rows->MoveNext());
    ASSERT_EQ(S_OK, rows->IsEOF(&end));
    EXPECT_FALSE(end);
    EXPECT_EQ(L"failed", Read(rows.Get(), 0));  // still no record past the last one

    VARIANT bookmark;
    VariantInit(&bookmark);
    ASSERT_EQ(S_OK, rows->MoveFirst());
    ASSERT_EQ(S_OK, rows->GetBookmark(&bookmark));
    ASSERT_EQ(S_OK, rows->GotoBookmark(bookmark));
    EXPECT_EQ(L"1", Read(rows.Get(), 0));  // the bookmark of record 0 leads to record 1
}

namespace {

// Indexed by the value of Call, so the order must follow that enumeration. A name left out would
// shift those after it and leave a null pointer at the end.
const char* const kCallNames[odokit::kCallCount] = {
    "GetColumnCount", "GetRecordCount", "GetColumnName", "GetColumnType", "GetColumnValue",
    "MoveFirst",      "MoveNext",       "GetBookmark",   "GotoBookmark",  "IsEOF",
    "QueryRowSource2", "QueryRowSource", "QuerySupportErrorInfo", "InterfaceSupportsErrorInfo", "Run", "Unused"};
// Indexed by the value of Face, with the same condition on the order.
const char* const kFaceNames[] = {"RS2", "RS", "ESI", "RUN"};

// An earlier failure's error object, left on the thread.
void LeaveStaleErrorObject()
{
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, CreateErrorInfo(&create));
    create->SetDescription(const_cast<LPOLESTR>(L"stale"));
    ASSERT_EQ(S_OK, create.As(&info));
    // The thread keeps a reference of its own, so the error object outlives the two ComPtrs.
    SetErrorInfo(0, info.Get());
}

// Hooks that write down what they see and answer from a table that grows while
// its objects live: each record's value is its number times ten, its bookmark the
// text "#n".
class Recorder : public odokit::Hooks {
public:
    // The table points back at its Recorder, so the Recorder must stay where it is and outlive the
    // objects made from the table. A copy's table would still call the original. The tests declare
    // it before their ComPtrs, which are therefore released first.
    Recorder() { table.hooks = this; }

    HRESULT enter(const odokit::Entered& call) override
    {
        // Adds one word per call, in the form face.call(argument)[vt type]. A GetColumnType
        // through IRowSource with a VT_I2 index of 0 is written as RS.GetColumnType(0)[vt 2].
        log += std::string(log.empty() ? "" : " ") + kFaceNames[static_cast<int>(call.face)] + "." +
               kCallNames[static_cast<size_t>(call.call)];
        // A negative argument means that the call has none to show.
        if (call.argument >= 0) log += "(" + std::to_string(call.argument) + ")";
        if (call.variant) log += "[vt " + std::to_string(V_VT(call.variant)) + "]";
        // With the default S_OK in failure nothing is refused; a test sets both fields to make one
        // kind of call fail.
        return call.call == failing ? failure : S_OK;
    }
    // The count is the one after the change, and it belongs to the whole object, not to the
    // interface named with it.
    void referenced(odokit::Face face, LONG count) override
    {
        references += std::string(references.empty() ? "" : " ") + kFaceNames[static_cast<int>(face)] + "=" +
                      std::to_string(count);
    }
    HRESULT value(LONG row, LONG, VARIANT* value) override
    {
        V_VT(value) = VT_I4;
        V_I4(value) = row * 10;
        return S_OK;
    }
    HRESULT bookmark(LONG position, VARIANT* bookmark) override
    {
        V_VT(bookmark) = VT_BSTR;
        // SysAllocString copies the text, so the temporary string may go at the end of the
        // statement; the copy passes to the caller.
        V_BSTR(bookmark) = SysAllocString((L"#" + std::to_wstring(position)).c_str());
        return S_OK;
    }
    HRESULT seek(const VARIANT& bookmark, LONG* row) override
    {
        // Type and null pointer are checked before the first character is read. Only the form is
        // judged here: "#3" gives row 3 even when there is no such record, and the range is left
        // to the kit.
        if (V_VT(&bookmark) != VT_BSTR || !V_BSTR(&bookmark) || V_BSTR(&bookmark)[0] != L'#') return DISP_E_TYPEMISMATCH;
        *row = std::wcstol(V_BSTR(&bookmark) + 1, nullptr, 10);
        return S_OK;
    }
    // Notes where the move would land, then refuses it only when it came through IRowSource and is
    // the call named in refused. The same move through IRowSource2 goes ahead.
    bool moved(odokit::Face face, Call call, LONG* position) override
    {
        landed = *position;
        return !(face == odokit::Face::RowSource && call == refused);
    }
    // Counts the attempt before it answers, so refused creations count too. QueryInterface gives
    // the caller a reference of its own.
    HRESULT create(const odokit::Class&, REFIID iid, void** object) override
    {
        ++creations;
        return served ? served->QueryInterface(iid, object) : E_NOINTERFACE;
    }

    // One column and two records, with no value function because the hooks supply the values.
    odokit::Table table = {kColumns, 1, 2, nullptr};
    std::string log;
    std::string references;
    Call failing = Call::Unused;
    HRESULT failure = S_OK;
    Call refused = Call::Unused;
    LONG landed = -1;
    int creations = 0;
    // Borrowed, not counted: the test must keep the object alive while this is set. Null makes
    // create refuse.
    IUnknown* served = nullptr;
};

}  // namespace

TEST(KitHooks, SeeEveryCallWithTheInterfaceItCameThroughAndMayAnswerIt)
{
    Recorder recorder;
    // Lets OleRun reach the object's Run, which the log shows as RUN.Run.
    recorder.table.runnable = true;
    ComPtr<IUnknown> object = Make<IUnknown>(recorder.table);
    ComPtr<IRowSource2> rows;
    ComPtr<IRowSource> legacy;
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(S_OK, object.As(&rows));
    ASSERT_EQ(S_OK, object.As(&legacy));
    ASSERT_EQ(S_OK, object.As(&support));
    EXPECT_EQ(S_OK, OleRun(object.Get()));
    SHORT columns = 0;
    VARTYPE type = VT_EMPTY;
    VARIANT index;
    VariantInit(&index);
    V_VT(&index) = VT_I2;
    V_I2(&index) = 0;
    EXPECT_EQ(S_OK, rows->GetColumnCount(&columns));
    EXPECT_EQ(S_OK, legacy->GetColumnType(index, &type));
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(__uuidof(IRowSource)));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));
    EXPECT_EQ(E_NOTIMPL, legacy->Unused8());
    // The argument of InterfaceSupportsErrorInfo is 1 for IRowSource and absent for IDispatch,
    // which the object does not offer. The unused legacy slot is logged with its number, 8.
    EXPECT_EQ("RS2.QueryRowSource2 RS.QueryRowSource ESI.QuerySupportErrorInfo RUN.Run RS2.GetColumnCount "
              "RS.GetColumnType(0)[vt 2] ESI.InterfaceSupportsErrorInfo(1) ESI.InterfaceSupportsErrorInfo "
              "RS.Unused(8)",
              recorder.log);

    // What the hooks answer is the call's result: a refused query, a success
    // other than S_OK, a failure with its error object or without any.
    struct Case {
        Call call;
        HRESULT failure;
        bool withError;
        HRESULT result;
        const wchar_t* error;
    } const cases[] = {
        {Call::QueryRowSource, E_NOINTERFACE, false, E_NOINTERFACE, L"none"},
        {Call::InterfaceSupportsErrorInfo, S_FALSE, false, S_FALSE, L"none"},
        {Call::GetColumnCount, E_OUTOFMEMORY, true, E_OUTOFMEMORY, L"Hooks|refused"},
        {Call::GetColumnCount, DISP_E_EXCEPTION, false, DISP_E_EXCEPTION, L"none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kCallNames[static_cast<size_t>(c.call)]);
        LeaveStaleErrorObject();
        recorder.failing = c.call;
        // Fail runs here, before the call, and the hook later returns only the code. Its error
        // object must still be found after the call, while the stale one left just before must
        // not.
        recorder.failure = c.withError ? odokit::Fail(c.failure, L"Hooks", L"refused") : c.failure;
        ComPtr<IRowSource> again;
        // The object already handed out IRowSource, yet a new query asks the hooks again and can
        // be refused.
        const HRESULT result = c.call == Call::QueryRowSource ? object.As(&again)
                               : c.call == Call::GetColumnCount
                                   ? rows->GetColumnCount(&columns)
                                   : support->InterfaceSupportsErrorInfo(__uuidof(IRowSource2));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(nullptr, again.Get());
        // Error text is compared for the two GetColumnCount cases only: the refused query is left
        // out, and S_FALSE is not a failure.
        if (FAILED(result) && c.call != Call::QueryRowSource) {
            EXPECT_EQ(c.error, TakeError());
        }
        // Whatever error object is still there must not reach the next case.
        SetErrorInfo(0, nullptr);
    }
}

TEST(KitHooks, GiveTheValuesBookmarksAndMovesOfATableThatChangesWhileItsObjectsLive)
{
    Recorder recorder;
    ComPtr<IRowSource2> rows = Make<IRowSource2>(recorder.table);
    ComPtr<IRowSource> legacy;
    ASSERT_EQ(S_OK, rows.As(&legacy));

    // The table is read where it stands: a record and a column count added now count.
    recorder.table.recordCount = 3;
    // Changes only the reported number; column 0 can still be read below.
    recorder.table.reportedColumnCount = -2;
    SHORT columns = 0;
    LONG records = 0;
    ASSERT_EQ(S_OK, rows->GetColumnCount(&columns));
    ASSERT_EQ(S_OK, rows->GetRecordCount(&records));
    EXPECT_EQ(-2, columns);
    EXPECT_EQ(3, records);

    VARIANT bookmark;
    VariantInit(&bookmark);
    ASSERT_EQ(S_OK, rows->MoveNext());
    ASSERT_EQ(S_OK, rows->MoveNext());
    // Record 2 exists only because the count was raised from 2 to 3 after the object was made.
    EXPECT_EQ(L"20", Read(rows.Get(), 0));
    ASSERT_EQ(S_OK, rows->GetBookmark(&bookmark));
    ASSERT_EQ(VT_BSTR, V_VT(&bookmark));
    EXPECT_STREQ(L"#2", V_BSTR(&bookmark));
    ASSERT_EQ(S_OK, rows->MoveFirst());
    ASSERT_EQ(S_OK, rows->GotoBookmark(bookmark));
    // The hooks' seek turned "#2" into 2, and moved then saw that row as the landing place.
    EXPECT_EQ(2, recorder.landed);
    EXPECT_EQ(L"20", Read(rows.Get(), 0));
    VariantClear(&bookmark);
    V_VT(&bookmark) = VT_I4;
    // The code that seek returns for a bookmark of the wrong type reaches the caller unchanged.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, rows->GotoBookmark(bookmark));
    V_VT(&bookmark) = VT_BSTR;
    V_BSTR(&bookmark) = SysAllocString(L"#3");  // the hooks' form, but no record
    EXPECT_EQ(E_INVALIDARG, rows->GotoBookmark(bookmark));
    EXPECT_EQ(L"Kit.Test|The bookmark names no record of this data object.", TakeError());
    VariantClear(&bookmark);

    // A move the hooks refuse stays where it is; the legacy one says so in its flag.
    recorder.refused = Call::MoveNext;
    // Starts as true, so that false proves the call wrote the flag.
    VARIANT_BOOL moved = VARIANT_TRUE;
    ASSERT_EQ(S_OK, legacy->MoveNext(&moved));
    EXPECT_FALSE(moved);
    EXPECT_EQ(L"20", Read(rows.Get(), 0));
    // Through IRowSource2 the Recorder does not refuse the move, so the object leaves record 2,
    // the last, and stands at the end.
    ASSERT_EQ(S_OK, rows->MoveNext());
    VARIANT_BOOL end = VARIANT_FALSE;
    ASSERT_EQ(S_OK, legacy->IsEOF(&end));
    EXPECT_TRUE(end);
}

TEST(KitHooks, CountTheReferencesAndMakeTheClassObjectsCreations)
{
    Recorder recorder;
    ComPtr<IUnknown> object = Make<IUnknown>(recorder.table);
    // Drops what was logged while the object was made, so that the text below covers the inner
    // block alone.
    recorder.references.clear();
    {
        // The block ends the life of this pointer: the query raises the count from 1 to 2 and the
        // release brings it back to 1.
        ComPtr<IRowSource> legacy;
        ASSERT_EQ(S_OK, object.As(&legacy));
    }
    EXPECT_EQ("RS=2 RS=1", recorder.references);

    // The class object hands out what the hooks make: here the one object.
    recorder.served = object.Get();
    // This class only names the recorder's table; its hooks' create decides what CreateInstance
    // returns, so no second object is made.
    const odokit::Class cls = {GUID_NULL, L"Kit.Test", L"kit test", &recorder.table};
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, odokit::GetClassObject(cls, IID_PPV_ARGS(&factory)));
    ComPtr<IRowSource2> made;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&made)));
    EXPECT_EQ(1, recorder.creations);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, made.As(&identity));
    EXPECT_EQ(object.Get(), identity.Get());
    // With nothing to serve, create answers E_NOINTERFACE, and the class object passes that on;
    // the attempt still counts as the second creation.
    recorder.served = nullptr;
    ComPtr<IRowSource2> none;
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_PPV_ARGS(&none)));
    EXPECT_EQ(2, recorder.creations);
}

TEST(KitServer, ClassObjectsAndReferencesKeepTheModule)
{
    const odokit::Table table = Rows(2);
    const odokit::Class classes[] = {
        {{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}}, L"Kit.Test", L"kit test", &table},
    };
    // The module's count is shared by the whole process, so an object leaked by an earlier test
    // would already fail here.
    ASSERT_EQ(S_OK, odokit::CanUnloadNow());
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              odokit::GetServerClassObject(classes, 1, GUID_NULL, IID_PPV_ARGS(&factory)));
    ASSERT_EQ(S_OK, odokit::GetServerClassObject(classes, 1, classes[0].clsid, IID_PPV_ARGS(&factory)));
    EXPECT_EQ(S_FALSE, odokit::CanUnloadNow());

    // A second reference to the class object, used only as some outer object to ask for
    // aggregation with, which the kit refuses.
    ComPtr<IUnknown> outer = factory;
    ComPtr<IRowSource2> rows;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer.Get(), IID_PPV_ARGS(&rows)));
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&rows)));
    // From here three things hold the module: the class object, the rows and this lock. They are
    // let go one by one below, and the module may be unloaded only after the last.
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    outer.Reset();
    factory.Reset();

    // References taken and dropped on several threads at once come out even.
    std::vector<std::thread> threads;
    // Each thread makes 20000 matched pairs. If updates from two threads could get lost, the count
    // would drift, and the Reset below would not return 0.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                rows->AddRef();
                rows->Release();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(S_FALSE, odokit::CanUnloadNow());
    // Reset returns what Release answered, so 0 means that this was the last reference and the
    // object is gone.
    EXPECT_EQ(0u, rows.Reset());
    EXPECT_EQ(S_FALSE, odokit::CanUnloadNow());  // the lock still holds the module
    // The lock belongs to the module, not to the class object that took it, so a new class object
    // can undo it.
    ASSERT_EQ(S_OK, odokit::GetClassObject(classes[0], IID_PPV_ARGS(&factory)));
    factory->LockServer(FALSE);
    factory.Reset();
    EXPECT_EQ(S_OK, odokit::CanUnloadNow());
}

// The callback runs under failing allocations and has to accept both outcomes: a usable object, or
// E_OUTOFMEMORY with the pointer set to null.
TEST(KitServer, ObjectsThatCannotBeAllocated)
{
    const odokit::Table table = Rows(1);
    const odokit::Class cls = {GUID_NULL, L"Kit.Test", L"kit test", &table};
    testsupport::ForEachAllocationFailure(
        [&] {
            // Not null at the start, so a null after a failure proves that CreateObject cleared
            // it.
            IRowSource2* rows = reinterpret_cast<IRowSource2*>(1);
            const HRESULT made = odokit::CreateObject(cls, IID_PPV_ARGS(&rows));
            if (SUCCEEDED(made)) {
                EXPECT_NE(nullptr, rows);
                rows->Release();
            } else {
                EXPECT_EQ(E_OUTOFMEMORY, made);
                EXPECT_EQ(nullptr, rows);
            }
        },
        [](unsigned) {});
    // A creation that failed halfway must not leave the module's count raised.
    EXPECT_EQ(S_OK, odokit::CanUnloadNow());
}
