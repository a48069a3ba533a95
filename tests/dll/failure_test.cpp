// Failures as the host meets them through the built driver: logons that fail,
// data-object failures part-way through a walk with their exact messages, and
// the host's own error records and VARIANTs, which stay the host's.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/hostside.h"
#include "tests/dll/ledger.h"
#include "tests/testobject/testobject.h"

using hostside::DriverErrors;
using hostside::HostMemory;
using hostside::Texts;
using testobject::ClassRegistration;
using testobject::ErrorSupport;
using testobject::ErrorText;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// The dump of a chain of exactly one record, in the form of hostside::DumpChain: code 11 and
// message m give 11 "m" and a line end. Line breaks inside the message stay as they are.
std::string Chain(int32_t code, const std::wstring& message)
{
    return std::to_string(code) + ' ' + hostside::Quoted(message.c_str()) + '\n';
}

// ---- logons that fail

enum class Target { Empty, Unregistered, MalformedClassId, OffersNeither, CreationFails };

// The name becomes the end of the test's name, where gtest takes only letters, digits and
// underscores, and no name twice. The texts are those of the language the refusal is expected in.
struct LogonFailure {
    const char* name;
    const Texts* texts;
    Target target;
};

class LogonFails : public hostside::HostTest, public ::testing::WithParamInterface<LogonFailure> {};

TEST_P(LogonFails, WithOneRecordNoHandleAndThePlainForm)
{
    const LogonFailure& failure = GetParam();
    const Texts& texts = *failure.texts;
    // The object is made and registered for each target, even where the logon never names it, so
    // that the reference check at the end applies to all of them.
    TestDataObject object(failure.target == Target::OffersNeither ? Offer::Neither : Offer::Both);
    ClassRegistration registration(object.unknown());
    std::wstring progID;
    switch (failure.target) {
    case Target::Empty: break;
    case Target::Unregistered: progID = testobject::UnregisteredProgID(); break;
    case Target::MalformedClassId: progID = L"{not-a-class-id}"; break;
    case Target::OffersNeither: progID = registration.progID(); break;
    // Goes by the class id's text instead of the ProgID, so this case also takes a well-formed
    // class id through the logon. The class is found and its creation then answers E_OUTOFMEMORY.
    case Target::CreationFails:
        registration.failCreation(E_OUTOFMEMORY);
        progID = registration.classIdText();
        break;
    }
    HostMemory memory;
    const host::LogonInfo* logon = memory.plainLogon(progID);
    // Sealed once the logon data is complete and before the driver sees it, so that changes()
    // reports only what happened to the memory during the logon.
    memory.seal();
    expectRefused(logon, texts, progID);
    EXPECT_EQ("", memory.changes());
    // An empty ProgID has to be refused before COM is asked for anything, although a class is
    // registered at this moment.
    if (failure.target == Target::Empty) {
        EXPECT_EQ(0u, registration.creations());
    }
    EXPECT_EQ(0, object.references()) << "a failed logon keeps nothing of the object";
}

// English goes through all five targets. The other languages repeat only the empty and the
// unregistered ProgID, Italian just the latter, to check the texts and not the logic again.
INSTANTIATE_TEST_SUITE_P(
    Each, LogonFails,
    ::testing::Values(LogonFailure{"EmptyProgID", &hostside::kEnglish, Target::Empty},
                      LogonFailure{"EmptyProgIDInFrench", &hostside::kFrench, Target::Empty},
                      LogonFailure{"Unregistered", &hostside::kEnglish, Target::Unregistered},
                      LogonFailure{"UnregisteredInFrench", &hostside::kFrench, Target::Unregistered},
                      LogonFailure{"EmptyProgIDInJapanese", &hostside::kJapanese, Target::Empty},
                      LogonFailure{"UnregisteredInJapanese", &hostside::kJapanese, Target::Unregistered},
                      LogonFailure{"UnregisteredInItalian", &hostside::kItalian, Target::Unregistered},
                      LogonFailure{"MalformedClassId", &hostside::kEnglish, Target::MalformedClassId},
                      LogonFailure{"OffersNeither", &hostside::kEnglish, Target::OffersNeither},
                      LogonFailure{"CreationFails", &hostside::kEnglish, Target::CreationFails}),
    [](const ::testing::TestParamInfo<LogonFailure>& info) { return std::string(info.param.name); });

// ---- data-object failures part-way through a walk

// The export a failure is met in, after the first record has been read.
enum class Step { ReadFirst, ReadNext, ReadValue, CountRecords, TakeBookmark, SeekBookmark, RowsetFields, TableFields };

// One failure and the export that meets it. The fault is armed once the rowset is open, the first
// record is read, and the step then makes the one call that has to fail, unless the first read is
// itself that call.
struct MidWalk {
    const char* name;
    Offer offer;
    ErrorSupport support;
    std::function<void(TestDataObject&)> fault;
    Step step;
    int32_t status;
    // The message without the code in front and the quotes around it, which Chain() adds.
    const wchar_t* message;
};

// An error object with both texts: the message then has three lines, code, source and description.
// A text that is empty or nullopt gives no line at all.
const ErrorText kBoth{L"Ledger", L"Record 2 is locked"};

// The statuses follow the HRESULT: E_OUTOFMEMORY gives 10, E_INVALIDARG, E_HANDLE and
// DISP_E_TYPEMISMATCH give 12, E_NOTIMPL gives 13, and the rest of those used here give 11. A
// legacy move that is refused counts as E_FAIL. The error object's texts appear only where the
// object vouches for them with ErrorSupport::Ok, and for GetColumnValue not even then: its message
// is the code alone.
const MidWalk kMidWalk[] = {
    {"NextWithSourceAndDescription", Offer::Both, ErrorSupport::Ok,
     [](TestDataObject& o) { o.failOn(Method::MoveNext, DISP_E_EXCEPTION, kBoth); }, Step::ReadNext, 11,
     L"Error Code: 0x80020009\nSource: Ledger\nDescription: Record 2 is locked"},
    {"LegacyNextOutOfMemorySourceOnly", Offer::RowSource, ErrorSupport::Ok,
     [](TestDataObject& o) { o.failOn(Method::MoveNext, E_OUTOFMEMORY, ErrorText{L"Ledger", L""}); }, Step::ReadNext,
     10, L"Error Code: 0x8007000e\nSource: Ledger"},
    {"LegacyNextRefused", Offer::RowSource, ErrorSupport::Ok,
     [](TestDataObject& o) { o.refuseMove(Method::MoveNext); }, Step::ReadNext, 11, L"Error Code: 0x80004005"},
    {"LegacyFirstRefused", Offer::RowSource, ErrorSupport::Ok,
     [](TestDataObject& o) { o.refuseMove(Method::MoveFirst); }, Step::ReadFirst, 11, L"Error Code: 0x80004005"},
    {"ValueWithoutItsErrorObject", Offer::RowSource2, ErrorSupport::Ok,
     [](TestDataObject& o) { o.failOn(Method::GetColumnValue, E_INVALIDARG, kBoth); }, Step::ReadValue, 12,
     L"Error Code: 0x80070057"},
    {"CountDescriptionOnly", Offer::RowSource2, ErrorSupport::Ok,
     [](TestDataObject& o) {
         // The second call, because the first read already asks for the record count once and has
         // to succeed; the next to ask is DbGetNRecords.
         o.failOn(Method::GetRecordCount, E_NOTIMPL, ErrorText{std::nullopt, L"No count"}, 2);
     },
     Step::CountRecords, 13, L"Error Code: 0x80004001\nDescription: No count"},
    {"BookmarkAborted", Offer::Both, ErrorSupport::Ok,
     [](TestDataObject& o) { o.failOn(Method::GetBookmark, E_ABORT, kBoth); }, Step::TakeBookmark, 11,
     L"Error Code: 0x80004004\nSource: Ledger\nDescription: Record 2 is locked"},
    {"SeekTypeMismatch", Offer::RowSource2, ErrorSupport::Ok,
     [](TestDataObject& o) { o.failOn(Method::GotoBookmark, DISP_E_TYPEMISMATCH); }, Step::SeekBookmark, 12,
     L"Error Code: 0x80020005"},
    {"RowsetFieldsThirdType", Offer::RowSource2, ErrorSupport::Ok,
     [](TestDataObject& o) { o.failOn(Method::GetColumnType, E_FAIL, kBoth, 3); }, Step::RowsetFields, 11,
     L"Error Code: 0x80004005\nSource: Ledger\nDescription: Record 2 is locked"},
    {"TableFieldsSecondName", Offer::RowSource, ErrorSupport::Ok,
     [](TestDataObject& o) { o.failOn(Method::GetColumnName, E_HANDLE, ErrorText{L"Ledger", std::nullopt}, 2); },
     Step::TableFields, 12, L"Error Code: 0x80070006\nSource: Ledger"},
    {"ErrorObjectNotVouchedFor", Offer::RowSource2, ErrorSupport::False,
     [](TestDataObject& o) { o.failOn(Method::MoveNext, DISP_E_EXCEPTION, kBoth); }, Step::ReadNext, 11,
     L"Error Code: 0x80020009"},
    {"NoErrorSupport", Offer::RowSource2, ErrorSupport::Absent,
     [](TestDataObject& o) { o.failOn(Method::MoveNext, DISP_E_EXCEPTION, kBoth); }, Step::ReadNext, 11,
     L"Error Code: 0x80020009"},
};

class FailsMidWalk : public hostside::HostTest, public ::testing::WithParamInterface<MidWalk> {};

TEST_P(FailsMidWalk, WithTheTranslatedStatusAndMessage)
{
    const MidWalk& c = GetParam();
    TestDataObject object(c.offer, c.support);
    ledger::Fill(object);
    ClassRegistration registration(object.unknown());
    host::ServerHandle* server = logOn(registration.progID());
    ASSERT_NE(nullptr, server);
    host::RowsetHandle* rowset = nullptr;
    ASSERT_EQ(0, dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr));
    // Armed only now, so that neither the logon nor the opening of the rowset can run into it.
    c.fault(object);

    DriverErrors errors(dll);
    int required = 0;
    // Read kind 1 goes to the first record; below, 2 goes to the next and 5 to a bookmark. For
    // Step::ReadFirst this call is the one under test, and the block that follows is skipped.
    const int32_t first = dll.DbReadRecord(rowset, 1, nullptr, &required, errors.out());
    int32_t status = first;
    if (c.step != Step::ReadFirst) {
        ASSERT_EQ(0, first) << errors.dump();
        VARIANT bookmark;
        VariantInit(&bookmark);
        bookmark.vt = VT_BSTR;
        // The text only has to survive being copied: in the table's one seek case GotoBookmark is
        // set to fail, so no row is looked up by it.
        bookmark.bstrVal = SysAllocString(L"row 0");
        VARIANT value;
        VariantInit(&value);
        // Starts at a real address, so that the null expected after a failed DbGetBookmark can
        // only have been written by the driver. The local bookmark keeps its string and is cleared
        // below in any case.
        VARIANT* taken = &bookmark;
        int32_t count = -1;
        uint32_t fieldCount = 99;
        // An address that is never followed, there only to be recognised afterwards: it tells
        // out-parameters left as they were from ones set to null.
        host::FieldInfo** fields = reinterpret_cast<host::FieldInfo**>(&required);
        // Picks the field by its number, 1 for the first column, and so carries no name.
        const host::FieldReference reference{0, 1, 1, nullptr, 0, 0};
        host::FieldBinding* binding = nullptr;
        switch (c.step) {
        case Step::ReadNext: status = dll.DbReadRecord(rowset, 2, nullptr, &required, errors.out()); break;
        case Step::ReadValue:
            // The bind must succeed, since the fault waits in GetColumnValue. The binding is freed
            // here even after the failed read, because the rowset's close is not asked to do it.
            ASSERT_EQ(0, dll.DbBindToField(rowset, &reference, &binding, errors.out()));
            status = dll.DbReadVariantColumnValue(rowset, binding, nullptr, nullptr, &value, errors.out());
            // The failed read leaves the host's VARIANT empty, with nothing in it to release.
            EXPECT_EQ(VT_EMPTY, value.vt);
            dll.DbFreeFieldBinding(binding);
            break;
        case Step::CountRecords:
            // The count goes from -1 to 0: a failed count is written as zero and not left as it
            // was.
            status = dll.DbGetNRecords(rowset, nullptr, &count, errors.out());
            EXPECT_EQ(0, count);
            break;
        case Step::TakeBookmark:
            status = dll.DbGetBookmark(rowset, &taken, errors.out());
            EXPECT_EQ(nullptr, taken);
            break;
        case Step::SeekBookmark: status = dll.DbReadRecord(rowset, 5, &bookmark, &required, errors.out()); break;
        case Step::RowsetFields:
            // A failed listing leaves the host's out-parameters as they were.
            status = dll.DbFetchRowsetFields(rowset, &fieldCount, &fields, errors.out());
            EXPECT_EQ(99u, fieldCount);
            EXPECT_EQ(reinterpret_cast<host::FieldInfo**>(&required), fields);
            break;
        case Step::TableFields:
            // Unlike the rowset's listing above, this one zeroes the count and the pointer when it
            // fails. The second name fails after the first was fetched, so a partly built list has
            // to be freed as well; a block left over would fail the test through the heap
            // listener.
            status = dll.DbFetchTableFields(server, L"", nullptr, nullptr, nullptr, &fieldCount, &fields, errors.out());
            EXPECT_EQ(0u, fieldCount);
            EXPECT_EQ(nullptr, fields);
            break;
        case Step::ReadFirst: break;
        }
        VariantClear(&bookmark);
        VariantClear(&value);
    }
    EXPECT_EQ(c.status, status);
    // Compares the whole chain, so a second record, or one added by the successful first read,
    // would fail too.
    EXPECT_EQ(Chain(c.status, c.message), errors.dump());

    // A failure must not spoil the handles: the rowset still closes, the server still logs off,
    // and no reference to the object is left after them.
    EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));
    EXPECT_EQ(0, object.references());
}

INSTANTIATE_TEST_SUITE_P(Each, FailsMidWalk, ::testing::ValuesIn(kMidWalk),
                         [](const ::testing::TestParamInfo<MidWalk>& info) { return std::string(info.param.name); });

// Failures while a cursor is built or a bookmark is copied are met by no cursor
// operation; they still come back as a status, with a record where the export has
// a chain, and leave no half-built cursor holding a reference.
enum class Where { Attach, Query, TableFields, TakeBookmark, SeekBookmark };

// Here the chain is the full dump and not a bare message, because DbExecuteQuery is called without
// a chain and its case expects "no error" next to status 10.
struct Escape {
    const char* name;
    Offer offer;
    std::function<void(TestDataObject&)> fault;
    Where where;
    int32_t status;
    const char* chain;
};

// No VARIANT type has this number, so copying a VARIANT that carries it fails with
// DISP_E_BADVARTYPE, the 0x80020008 expected below.
const VARTYPE kNoSuchType = 0x7FFF;

// The first four cases fail a QueryInterface while a cursor is being built, the last two the
// copying of a bookmark, once the object's and once the host's. In the host's case GotoBookmark is
// forbidden: the copy has to fail before the object is asked to move.
const Escape kEscapes[] = {
    {"AttachFirstQuery", Offer::Both, [](TestDataObject& o) { o.failOn(Method::QueryRowSource2, E_FAIL); },
     Where::Attach, 11, "11 \"Error Code: 0x80004005\"\n"},
    {"AttachSecondQuery", Offer::Both, [](TestDataObject& o) { o.failOn(Method::QueryRowSource, E_FAIL); },
     Where::Attach, 11, "11 \"Error Code: 0x80004005\"\n"},
    {"QuerySecondQuery", Offer::Both, [](TestDataObject& o) { o.failOn(Method::QueryRowSource, E_OUTOFMEMORY, 2); },
     Where::Query, 10, "no error\n"},
    {"TableFieldsFirstQuery", Offer::RowSource2,
     [](TestDataObject& o) { o.failOn(Method::QueryRowSource2, E_INVALIDARG, 2); }, Where::TableFields, 12,
     "12 \"Error Code: 0x80070057\"\n"},
    {"BookmarkOfNoType", Offer::RowSource2, [](TestDataObject& o) { o.bookmarkType(kNoSuchType); },
     Where::TakeBookmark, 11, "11 \"Error Code: 0x80020008\"\n"},
    {"HostBookmarkOfNoType", Offer::RowSource2, [](TestDataObject& o) { o.forbid(Method::GotoBookmark); },
     Where::SeekBookmark, 11, "11 \"Error Code: 0x80020008\"\n"},
};

class Escapes : public hostside::HostTest, public ::testing::WithParamInterface<Escape> {};

TEST_P(Escapes, NoFailureLeavesTheExport)
{
    const Escape& c = GetParam();
    TestDataObject object(c.offer);
    ledger::Fill(object);
    ClassRegistration registration(object.unknown());
    host::ServerHandle* server = logOn(registration.progID());
    ASSERT_NE(nullptr, server);
    // Armed after the logon, which has to succeed for the connection to hold its one reference.
    c.fault(object);

    DriverErrors errors(dll);
    host::RowsetHandle* rowset = nullptr;
    int32_t status = -1;
    int required = 0;
    if (c.where == Where::Attach) {
        // Attaches to the very object the server already holds, so any reference the failed attach
        // kept would show in the count at the end.
        status = attach(object.unknown(), &rowset, errors.out());
        EXPECT_EQ(nullptr, rowset);
    } else if (c.where == Where::Query) {
        status = dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr);
        EXPECT_EQ(nullptr, rowset);
    } else if (c.where == Where::TableFields) {
        uint32_t count = 7;
        host::FieldInfo** fields = reinterpret_cast<host::FieldInfo**>(&required);
        status = dll.DbFetchTableFields(server, L"", nullptr, nullptr, nullptr, &count, &fields, errors.out());
        EXPECT_EQ(0u, count);
        EXPECT_EQ(nullptr, fields);
    } else {
        // For the bookmark cases the rowset opens and reads its first record with the fault in
        // place; only the bookmark call may fail.
        ASSERT_EQ(0,
                  dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr));
        ASSERT_EQ(0, dll.DbReadRecord(rowset, 1, nullptr, &required, errors.out()));
        if (c.where == Where::TakeBookmark) {
            // Not null on purpose and never followed, so that the null expected afterwards is the
            // driver's doing.
            VARIANT* bookmark = reinterpret_cast<VARIANT*>(&required);
            status = dll.DbGetBookmark(rowset, &bookmark, errors.out());
            EXPECT_EQ(nullptr, bookmark);
        } else {
            VARIANT bookmark;
            VariantInit(&bookmark);
            // Only the type is set. The VARIANT owns nothing, so it is not cleared afterwards.
            bookmark.vt = kNoSuchType;
            status = dll.DbReadRecord(rowset, 5, &bookmark, &required, errors.out());
        }
        // The open rowset holds references of its own and must be closed before they are counted.
        EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
    }
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.chain, errors.dump());
    // Counted before the logoff: a cursor abandoned half-built would make it more than 1.
    EXPECT_EQ(1, object.references()) << "only the connection holds the object";
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Each, Escapes, ::testing::ValuesIn(kEscapes),
                         [](const ::testing::TestParamInfo<Escape>& info) { return std::string(info.param.name); });

class Chains : public hostside::HostTest {};

// Each failure goes in front of what the chain held, the host's own records included.
TEST_F(Chains, NewRecordsGoInFrontOfTheHostsRecords)
{
    TestDataObject object;
    ledger::Fill(object);
    // Both faults are armed at the start and meet different calls: the first read uses up the
    // first record count, DbGetNRecords meets the second, and the read of the next record meets
    // MoveNext.
    object.failOn(Method::GetRecordCount, E_INVALIDARG, ErrorText{L"Count", std::nullopt}, 2);
    object.failOn(Method::MoveNext, E_OUTOFMEMORY, ErrorText{std::nullopt, L"Next"});
    ClassRegistration registration(object.unknown());
    host::ServerHandle* server = logOn(registration.progID());
    ASSERT_NE(nullptr, server);
    host::RowsetHandle* rowset = nullptr;
    ASSERT_EQ(0, dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr));

    HostMemory memory;
    host::ErrorInfo* const hosts = memory.error(999, L"the host's own");
    memory.seal();
    // The driver moves head with each failure, while hosts keeps the address of the host's record
    // for the comparisons below.
    host::ErrorInfo* head = hosts;
    int required = 0;
    int32_t count = -1;
    // Three calls share one chain. The successful read adds nothing, the count adds 12 in front of
    // 999, and the next read adds 10 in front of 12, so the dump lists the latest failure first.
    EXPECT_EQ(0, dll.DbReadRecord(rowset, 1, nullptr, &required, &head));
    EXPECT_EQ(12, dll.DbGetNRecords(rowset, nullptr, &count, &head));
    EXPECT_EQ(10, dll.DbReadRecord(rowset, 2, nullptr, &required, &head));
    EXPECT_EQ("10 \"Error Code: 0x8007000e\nDescription: Next\"\n"
              "12 \"Error Code: 0x80070057\nSource: Count\"\n"
              "999 \"the host's own\"\n",
              hostside::DumpChain(head));
    // The driver links to the host's record from its own and must not write into it.
    EXPECT_EQ("", memory.changes());

    // The host cuts its own record off before it hands the driver's back.
    ASSERT_NE(hosts, head);
    // Exactly two records of the driver's stand before the host's; the cut is made behind the
    // second.
    ASSERT_NE(nullptr, head->next);
    ASSERT_EQ(hosts, head->next->next);
    head->next->next = nullptr;
    // The free follows the links, so it must find the chain ending at the driver's last record:
    // the host's came from other memory.
    EXPECT_EQ(0, dll.DbFreeErrorInfo(head));

    EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));
}

// ---- the host's own object

// An object handed over in a VARIANT: the attach calls run on a thread of their
// own, so that a driver caught in a VARIANT cycle fails the test instead of hanging it.
struct Attach {
    // The statuses start at -1 and the words at 7, values that no case expects, so a result the
    // driver never wrote is not taken for an answer.
    int32_t canStatus = -1;
    int32_t canAttach = -1;
    int32_t status = -1;
    host::RowsetHandle* rowset = nullptr;
    int32_t words[3] = {7, 7, 7};
    // Set by the waiting side and not by the thread. While it is false the other results may be
    // half written, so it is checked first.
    bool finished = false;
};

// Lives on the stack of AttachWithin, which must not return while the thread can still write to
// it. The VARIANT is a plain copy that takes no reference.
struct AttachCall {
    const DriverDll* dll;
    VARIANT handed;
    host::ErrorInfo** error;
    Attach result;
};

// Only stores what the calls answered and checks nothing; the assertions stay on the test's own
// thread. The attach is made even after a refusal, so both exports have to cope with each form.
DWORD WINAPI RunAttach(void* parameter)
{
    AttachCall& c = *static_cast<AttachCall*>(parameter);
    c.result.canStatus = c.dll->DbCanAttachToRowset(c.handed, nullptr, &c.result.canAttach, nullptr);
    c.result.status = c.dll->DbAttachToRowset(c.handed, nullptr, &c.result.rowset, &c.result.words[0],
                                              &c.result.words[1], &c.result.words[2], c.error);
    return 0;
}

// Waits up to ten seconds for both calls together. When the time runs out, or no thread could be
// made, the result comes back with finished still false.
Attach AttachWithin(const DriverDll& dll, const VARIANT& handed, host::ErrorInfo** error)
{
    AttachCall call{&dll, handed, error, {}};
    HANDLE thread = CreateThread(nullptr, 0, RunAttach, &call, 0, nullptr);
    if (!thread) {
        ADD_FAILURE() << "no thread for the attach";
        return call.result;
    }
    if (WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0) {
        call.result.finished = true;
    } else {
        // The call never comes back; the test ends without it.
        TerminateThread(thread, 1);
    }
    CloseHandle(thread);
    return call.result;
}

// The shape of the VARIANT handed over. The ByRef forms hold the address of the host's pointer,
// the chains lead from one VARIANT to another, and the loops are chains without an end.
enum class Form {
    Unknown, NullUnknown, Dispatch, ByRefUnknown, ByRefNull, ByRefDispatch, Chain, ChainToNull, ByRefVariant,
    Integer, Empty, SelfLoop, TwoLoop, LoopPastTheStart
};

struct Handed {
    const char* name;
    Form form;
    Offer offer;
    // The answer expected of DbCanAttachToRowset, from which the test derives the rest: 6 goes
    // with status 0 and a rowset, 0 with status 301 and none.
    int32_t canAttach;
};

// An object is accepted directly, by reference, or behind a chain of plain VT_VARIANTs. VT_BYREF |
// VT_VARIANT is refused although it points at the same usable object. The loops must be refused as
// well, and not followed for ever.
const Handed kHanded[] = {
    {"Unknown", Form::Unknown, Offer::Both, 6},
    {"UnknownLegacyOnly", Form::Unknown, Offer::RowSource, 6},
    {"UnknownOffersNeither", Form::Unknown, Offer::Neither, 0},
    {"NullUnknown", Form::NullUnknown, Offer::Both, 0},
    // The object's identity stands in for an IDispatch: the driver uses only the
    // IUnknown slots that every interface begins with.
    {"Dispatch", Form::Dispatch, Offer::RowSource2, 6},
    {"ByRefUnknown", Form::ByRefUnknown, Offer::RowSource2, 6},
    {"ByRefToNull", Form::ByRefNull, Offer::Both, 0},
    {"ByRefDispatch", Form::ByRefDispatch, Offer::RowSource, 6},
    {"VariantChain", Form::Chain, Offer::Both, 6},
    {"VariantChainToNull", Form::ChainToNull, Offer::Both, 0},
    {"ByRefVariant", Form::ByRefVariant, Offer::Both, 0},
    {"Integer", Form::Integer, Offer::Both, 0},
    {"Empty", Form::Empty, Offer::Both, 0},
    {"VariantSelfLoop", Form::SelfLoop, Offer::Both, 0},
    {"VariantTwoLoop", Form::TwoLoop, Offer::Both, 0},
    {"VariantLoopPastTheStart", Form::LoopPastTheStart, Offer::Both, 0},
};

class HandsOver : public hostside::HostTest, public ::testing::WithParamInterface<Handed> {};

TEST_P(HandsOver, AnObjectInAVariant)
{
    const Handed& h = GetParam();
    TestDataObject object(h.offer);
    ledger::Fill(object);
    IUnknown* held = object.unknown();
    IUnknown* none = nullptr;
    // The host's own reference, the one still expected once the driver has finished.
    held->AddRef();
    // The first element is what gets handed over and the last holds the object; the two between
    // serve the chains and loops. They are plain copies of one pointer without references of their
    // own, so none is cleared.
    VARIANT v[4];
    for (VARIANT& each : v) VariantInit(&each);
    v[3].vt = VT_UNKNOWN;
    v[3].punkVal = held;
    switch (h.form) {
    case Form::Unknown: v[0] = v[3]; break;
    case Form::NullUnknown: v[0].vt = VT_UNKNOWN; break;
    case Form::Dispatch:
        v[0].vt = VT_DISPATCH;
        v[0].pdispVal = reinterpret_cast<IDispatch*>(held);
        break;
    case Form::ByRefUnknown:
        v[0].vt = VT_BYREF | VT_UNKNOWN;
        v[0].ppunkVal = &held;
        break;
    case Form::ByRefNull:
        v[0].vt = VT_BYREF | VT_UNKNOWN;
        v[0].ppunkVal = &none;
        break;
    case Form::ByRefDispatch:
        v[0].vt = VT_BYREF | VT_DISPATCH;
        v[0].ppdispVal = reinterpret_cast<IDispatch**>(&held);
        break;
    case Form::Chain:
    case Form::ChainToNull:
        // Plain VT_VARIANT without VT_BYREF. The driver has to go through three of them to reach
        // v[3], or to find the null at the end.
        v[0].vt = v[1].vt = v[2].vt = VT_VARIANT;
        v[0].pvarVal = &v[1];
        v[1].pvarVal = &v[2];
        v[2].pvarVal = h.form == Form::Chain ? &v[3] : nullptr;
        break;
    case Form::ByRefVariant:
        v[0].vt = VT_BYREF | VT_VARIANT;
        v[0].pvarVal = &v[3];
        break;
    case Form::Integer:
        v[0].vt = VT_I4;
        v[0].lVal = 6;
        break;
    case Form::Empty: break;
    case Form::SelfLoop:
        v[0].vt = VT_VARIANT;
        v[0].pvarVal = &v[0];
        break;
    case Form::TwoLoop:
        v[0].vt = v[1].vt = VT_VARIANT;
        v[0].pvarVal = &v[1];
        v[1].pvarVal = &v[0];
        break;
    // v[0] leads to v[1], v[1] to v[2], and v[2] back to v[1]. The walk never meets v[0] again, so
    // comparing with the start alone would not end it.
    case Form::LoopPastTheStart:
        v[0].vt = v[1].vt = v[2].vt = VT_VARIANT;
        v[0].pvarVal = &v[1];
        v[1].pvarVal = &v[2];
        v[2].pvarVal = &v[1];
        break;
    }

    DriverErrors errors(dll);
    const Attach a = AttachWithin(dll, v[0], errors.out());
    // Stops here when the time ran out, since the results below would mean nothing.
    ASSERT_TRUE(a.finished) << "the attach did not come back";
    EXPECT_EQ(0, a.canStatus);
    EXPECT_EQ(h.canAttach, a.canAttach);
    EXPECT_EQ(h.canAttach ? 0 : 301, a.status);
    EXPECT_EQ(h.canAttach != 0, a.rowset != nullptr);
    // The OR is 0 only if all three are, so each 7 was overwritten, on a refusal as on a success.
    EXPECT_EQ(0, a.words[0] | a.words[1] | a.words[2]);
    // The 301 of a refusal comes without a record: an object that does not fit is an answer and
    // not a failure.
    EXPECT_EQ("no error\n", errors.dump());
    if (a.rowset) {
        // Attached on the first record.
        const host::FieldReference reference{0, 1, 1, nullptr, 0, 0};
        host::FieldBinding* binding = nullptr;
        VARIANT value;
        VariantInit(&value);
        // Bound and read with no DbReadRecord before it: the attach itself must have moved to the
        // first row for Value(0, 0) to come back.
        ASSERT_EQ(0, dll.DbBindToField(a.rowset, &reference, &binding, errors.out()));
        EXPECT_EQ(0, dll.DbReadVariantColumnValue(a.rowset, binding, nullptr, nullptr, &value, errors.out()));
        EXPECT_EQ(ledger::Value(0, 0), hostside::VariantText(value));
        VariantClear(&value);
        dll.DbFreeFieldBinding(binding);
        EXPECT_EQ(0, dll.DbCloseRowset(a.rowset, nullptr));
    }
    // The question, the attach and the close must give back the references they took, on refusals
    // too.
    EXPECT_EQ(1, object.references()) << "only the host's own reference is left";
    held->Release();
}

INSTANTIATE_TEST_SUITE_P(VariantForms, HandsOver, ::testing::ValuesIn(kHanded),
                         [](const ::testing::TestParamInfo<Handed>& info) { return std::string(info.param.name); });

// An empty rowset attaches; the host's chain is left as it came, empty or not.
TEST_F(Chains, AttachToAnEmptyRowsetLeavesTheChainAlone)
{
    TestDataObject object;
    // A column but no rows. With MoveFirst forbidden, the driver has to learn from the record
    // count that there is nothing to move to.
    object.addColumn(L"Id", VT_I4).forbid(Method::MoveFirst);
    HostMemory memory;
    host::ErrorInfo* const hosts = memory.error(999, L"the host's own");
    memory.seal();
    // The cast gives both elements of the list one type, which a bare nullptr beside hosts would
    // not.
    for (host::ErrorInfo* const start : {static_cast<host::ErrorInfo*>(nullptr), hosts}) {
        host::ErrorInfo* head = start;
        host::RowsetHandle* rowset = nullptr;
        EXPECT_EQ(0, attach(object.unknown(), &rowset, &head));
        ASSERT_NE(nullptr, rowset);
        EXPECT_EQ(start, head);
        int required = 0;
        // 500 reports that there is no record. It is not an error and leaves the chain alone.
        EXPECT_EQ(500, dll.DbReadRecord(rowset, 1, nullptr, &required, &head));
        EXPECT_EQ(start, head);
        EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
    }
    EXPECT_EQ("", memory.changes());
    EXPECT_EQ(0, object.references());
}

// The records a failed first read adds are dropped; those the host already held
// stay in place, untouched, for the host to release.
TEST_F(Chains, AttachWhoseFirstReadFailsKeepsTheHostsRecords)
{
    // The first read can fail in two places, at the record count and at the move. Both are tried
    // through each of the interfaces.
    const std::function<void(TestDataObject&)> faults[] = {
        [](TestDataObject& o) { o.failOn(Method::GetRecordCount, E_FAIL, kBoth); },
        [](TestDataObject& o) { o.failOn(Method::MoveFirst, E_OUTOFMEMORY, kBoth); },
    };
    for (Offer offer : {Offer::RowSource2, Offer::RowSource}) {
        for (const auto& fault : faults) {
            // A new object for each round, so that no fault carries over to the next.
            TestDataObject object(offer);
            ledger::Fill(object);
            fault(object);
            HostMemory memory;
            host::ErrorInfo* const older = memory.error(998, L"older");
            host::ErrorInfo* const newer = memory.error(999, L"newer", older);
            memory.seal();

            host::ErrorInfo* head = newer;
            host::RowsetHandle* rowset = nullptr;
            // The attach succeeds although its first read failed, and hands out a rowset that has
            // to be closed like any other.
            EXPECT_EQ(0, attach(object.unknown(), &rowset, &head));
            EXPECT_NE(nullptr, rowset);
            // The head must be the very record the host passed in. The dump then shows that the
            // links behind it are whole, and changes() that neither record was written to.
            EXPECT_EQ(newer, head);
            EXPECT_EQ("999 \"newer\"\n998 \"older\"\n", hostside::DumpChain(head));
            EXPECT_EQ("", memory.changes());
            EXPECT_EQ(0, dll.DbCloseRowset(rowset, nullptr));
            EXPECT_EQ(0, object.references());
        }
    }
}

}  // namespace
