/*
 * Follows a COM failure from HRESULT to driver status and message record. RaiseComFailure and
 * RaiseHResult are tested for the _com_error they throw, TranslateComFailure for the status and
 * the record it puts on an ErrorInfo chain, and StatusFromHResult for its mapping of codes. The
 * error object of COM is one slot per thread, shared by the tests, so the raising tests set or
 * clear it before each check. The out-of-memory test makes one allocation after another fail and
 * checks what is left on the chain each time.
 */
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <optional>
#include <string>

#include "common/status.h"
#include "common/scopedcom.h"
#include "dataobject/comerror.h"
#include "tests/support/errorchain.h"
#include "tests/support/allocations.h"
#include "tests/testobject/testobject.h"

using Microsoft::WRL::ComPtr;
using testobject::ErrorSupport;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// A null argument leaves that part unset, while an empty string sets it to empty, so callers can
// test both forms. The casts are needed because the setters take non-const strings.
ComPtr<IErrorInfo> MakeErrorObject(const wchar_t* source, const wchar_t* description)
{
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(S_OK, CreateErrorInfo(&create));
    if (source) create->SetSource(const_cast<wchar_t*>(source));
    if (description) create->SetDescription(const_cast<wchar_t*>(description));
    ComPtr<IErrorInfo> error;
    // Asks the same object for its read interface. The reference in `create` goes at return and
    // the caller holds the one in `error`.
    create.As(&error);
    return error;
}

// An error object whose GetSource fails; it counts its references.
class FailingSourceError : public IErrorInfo {
public:
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG __stdcall AddRef() override { return ++references; }
    // Never deletes: the object lives on the stack of its test. The count starts at 0, not 1, so 0
    // at the end means that each reference taken was given back.
    ULONG __stdcall Release() override { return --references; }
    HRESULT __stdcall GetGUID(GUID* guid) override
    {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT __stdcall GetSource(BSTR* source) override
    {
        *source = nullptr;
        return E_FAIL;
    }
    HRESULT __stdcall GetDescription(BSTR* description) override
    {
        *description = SysAllocString(L"what went wrong");
        return S_OK;
    }
    HRESULT __stdcall GetHelpFile(BSTR* file) override
    {
        *file = nullptr;
        return E_NOTIMPL;
    }
    HRESULT __stdcall GetHelpContext(DWORD* context) override
    {
        *context = 0;
        return E_NOTIMPL;
    }

    ULONG references = 0;
};

}  // namespace

TEST(StatusFromHResult, MapsEachHResultOfTheTableAndDefaultsTheRest)
{
    struct Case {
        HRESULT result;
        int32_t status;
    };
    const int32_t kDefault = 77;  // not 11, so that a wrongly fixed default shows
    // The default stands out because 77 is no table result: E_POINTER must give
    // DbErrInvalidArgument whatever the default is, while E_ABORT must give 77.
    const Case cases[] = {
        {E_NOTIMPL, DbErrNotImplemented},
        {E_NOINTERFACE, DbErrNotImplemented},
        {DISP_E_UNKNOWNINTERFACE, DbErrNotImplemented},
        {E_POINTER, DbErrInvalidArgument},
        {E_HANDLE, DbErrInvalidArgument},
        {E_INVALIDARG, DbErrInvalidArgument},
        {DISP_E_TYPEMISMATCH, DbErrInvalidArgument},
        {E_OUTOFMEMORY, DbErrOutOfMemory},
        {E_ABORT, kDefault},
        {E_FAIL, kDefault},
        {E_UNEXPECTED, kDefault},
        {DISP_E_EXCEPTION, kDefault},
        {DISP_E_BADINDEX, kDefault},
        {static_cast<HRESULT>(0x80070005), kDefault},  // E_ACCESSDENIED
        {static_cast<HRESULT>(0x8000000E), kDefault},  // the 16-bit E_OUTOFMEMORY is not the table's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, StatusFromHResult(c.result, kDefault)) << std::hex << "HRESULT 0x" << c.result;
    }
    // E_ABORT gave 77 above and gives DbErrFailed here, so the fallback follows the argument.
    EXPECT_EQ(DbErrFailed, StatusFromHResult(E_ABORT, DbErrFailed));
}

TEST(TranslateComFailure, BuildsTheMessageFromTheCodeAndTheErrorObject)
{
    // The statuses are plain numbers here, which pins the values behind the names: 10 for out of
    // memory, 11 for the default, 12 for an invalid argument, 13 for not implemented.
    struct Case {
        const char* name;
        HRESULT result;
        bool errorObject;
        const wchar_t* source;
        const wchar_t* description;
        int32_t status;
        const wchar_t* message;
    };
    // The code line comes first, and each part that is not empty adds a line of its own with the
    // newline in front. Source "S" with an empty description therefore gives two lines and no
    // trailing newline.
    const Case cases[] = {
        {"no error object", E_FAIL, false, nullptr, nullptr, 11, L"Error Code: 0x80004005"},
        {"neither part", E_FAIL, true, nullptr, nullptr, 11, L"Error Code: 0x80004005"},
        {"empty parts", E_ABORT, true, L"", L"", 11, L"Error Code: 0x80004004"},
        {"source only", E_OUTOFMEMORY, true, L"S", L"", 10, L"Error Code: 0x8007000e\nSource: S"},
        {"description only", E_INVALIDARG, true, nullptr, L"bad column", 12,
         L"Error Code: 0x80070057\nDescription: bad column"},
        {"both", DISP_E_EXCEPTION, true, L"Sales.Rows", L"The server went away.", 11,
         L"Error Code: 0x80020009\nSource: Sales.Rows\nDescription: The server went away."},
        {"lower-case hex digits", DISP_E_UNKNOWNINTERFACE, false, nullptr, nullptr, 13, L"Error Code: 0x80020001"},
        {"any facility", static_cast<HRESULT>(0xC00DABCD), false, nullptr, nullptr, 11, L"Error Code: 0xc00dabcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorChain chain;
        {
            ComPtr<IErrorInfo> error;
            if (c.errorObject) error = MakeErrorObject(c.source, c.description);
            // The third argument makes the _com_error add a reference. Without it, `failure` and
            // `error` would both release the single reference that `error` owns.
            const _com_error failure(c.result, error.Get(), true);
            EXPECT_EQ(c.status, TranslateComFailure(failure, chain.out(), DbErrFailed));
            // A host that keeps no chain: the same status, and no record made.
            const long live = testsupport::LiveAllocations();
            EXPECT_EQ(c.status, TranslateComFailure(failure, nullptr, DbErrFailed));
            EXPECT_EQ(live, testsupport::LiveAllocations());
        }
        // Checked after the error object and the _com_error are gone: the record has to stand on
        // its own text.
        ASSERT_EQ(1, chain.length());
        EXPECT_EQ(c.status, chain.head->code);
        EXPECT_EQ(std::wstring(c.message), chain.message());
        EXPECT_EQ(0, chain.head->reserved);
    }
}

TEST(TranslateComFailure, ANewRecordGoesInFrontOfTheChain)
{
    ErrorChain chain;
    TranslateComFailure(_com_error(E_FAIL), chain.out(), DbErrFailed);
    // Kept by address, so that the link from the new record can be compared with the very record
    // that was there before.
    ErrorInfo* older = chain.head;
    EXPECT_EQ(DbErrInvalidArgument, TranslateComFailure(_com_error(E_POINTER), chain.out(), DbErrFailed));
    ASSERT_EQ(2, chain.length());
    EXPECT_EQ(older, chain.head->next);
    EXPECT_EQ(DbErrInvalidArgument, chain.head->code);
    EXPECT_EQ(std::wstring(L"Error Code: 0x80004003"), chain.message());
}

TEST(TranslateComFailure, AFailingPartIsLeftOutAndTheErrorObjectIsReleased)
{
    FailingSourceError error;
    {
        ErrorChain chain;
        {
            const _com_error failure(E_FAIL, &error, true);
            const _com_error copy(failure);  // a copy holds a reference of its own
            // One reference from the `true` passed to `failure`, one from the copy. The test
            // object holds none for itself.
            EXPECT_EQ(2u, error.references);
            TranslateComFailure(copy, chain.out(), DbErrFailed);
        }
        // GetSource fails, so its line is missing, but the description is still asked for and
        // follows the code line directly.
        EXPECT_EQ(std::wstring(L"Error Code: 0x80004005\nDescription: what went wrong"), chain.message());
    }
    // Covers the references of both _com_error objects and any that the translation took along the
    // way.
    EXPECT_EQ(0u, error.references);
}

TEST(TranslateComFailure, OutOfMemoryGivesNoRecordOrANullMessageButNeverAPartialOne)
{
    const std::wstring full = L"Error Code: 0x80020009\nSource: Sales.Rows\nDescription: The server went away.";
    ComPtr<IErrorInfo> error = MakeErrorObject(L"Sales.Rows", L"The server went away.");
    // Built before the sweep, so the allocations that fail belong to the translation and not to
    // this setup.
    const _com_error failure(DISP_E_EXCEPTION, error.Get(), true);

    // Into an empty chain: a lost record leaves it empty and answers 11.
    ErrorChain chain;
    int32_t status = 0;
    bool sawLostRecord = false;
    bool sawNullMessage = false;
    testsupport::ForEachAllocationFailure(
        [&] {
            // Each run has to start from an empty chain. A record left from the run before would
            // be linked behind the new one and break the check that `next` is null.
            ReleaseErrorChain(chain.head);
            chain.head = nullptr;
            status = TranslateComFailure(failure, chain.out(), DbErrFailed);
        },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            // DISP_E_EXCEPTION takes the default, DbErrFailed, which is also the answer when the
            // record is lost, so the status is the same in every run.
            EXPECT_EQ(DbErrFailed, status);
            if (!chain.head) {
                // A missing record, like a missing message below, is accepted only in a run in
                // which an allocation was made to fail.
                EXPECT_NE(0u, failed);
                sawLostRecord = true;
                return;
            }
            EXPECT_EQ(nullptr, chain.head->next);
            if (!chain.head->message) {
                EXPECT_NE(0u, failed);
                sawNullMessage = true;
            } else {
                EXPECT_EQ(full, chain.head->message);
            }
        });
    // Without these two checks the sweep would pass even if it never reached the outcomes it is
    // meant to cover.
    EXPECT_TRUE(sawLostRecord);
    EXPECT_TRUE(sawNullMessage);

    // Into a chain that holds a record: a lost record leaves it as it was and
    // answers with that record's code.
    for (unsigned n = 1;; ++n) {
        ErrorChain held;
        // Made before the failure is armed. Its code differs from the one E_POINTER maps to, so
        // the returned status tells whether the new record or the old one answered.
        held.head = new ErrorInfo(DbErrNotImplemented, L"older");
        ErrorInfo* older = held.head;
        testsupport::FailAllocation(n);
        status = TranslateComFailure(_com_error(E_POINTER), held.out(), DbErrFailed);
        const bool fired = testsupport::AllocationFailureFired();
        // Disarmed before the checks: in the last run the failure is still pending and could
        // otherwise hit an allocation made by the test itself.
        testsupport::DisarmAllocationFailure();
        if (held.head == older) {
            EXPECT_TRUE(fired);
            EXPECT_EQ(DbErrNotImplemented, status);
            EXPECT_EQ(nullptr, older->next);
        } else {
            // Also reached when the failure cost only the message: the record is on the chain, so
            // its own code is the answer.
            EXPECT_EQ(DbErrInvalidArgument, status);
            EXPECT_EQ(older, held.head->next);
        }
        if (!fired) break;
    }
}

TEST(RaiseComFailure, TakesTheErrorObjectOnlyWhenTheInterfaceVouchesForIt)
{
    struct Case {
        const char* name;
        ErrorSupport support;
        bool legacy;
        bool taken;
        const char* log;
    };
    // The interface named in the log is the one whose id is passed to RaiseComFailure. Without
    // ISupportErrorInfo the second question is never asked, and S_FALSE counts as a refusal
    // although it is a success code.
    const Case cases[] = {
        {"no ISupportErrorInfo", ErrorSupport::Absent, false, false, "ESI.QuerySupportErrorInfo"},
        {"S_FALSE", ErrorSupport::False, false, false,
         "ESI.QuerySupportErrorInfo ESI.InterfaceSupportsErrorInfo(IRowSource2)"},
        {"S_OK for IRowSource2", ErrorSupport::Ok, false, true,
         "ESI.QuerySupportErrorInfo ESI.InterfaceSupportsErrorInfo(IRowSource2)"},
        {"S_OK for IRowSource", ErrorSupport::Ok, true, true,
         "ESI.QuerySupportErrorInfo ESI.InterfaceSupportsErrorInfo(IRowSource)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDataObject object(Offer::Both, c.support);
        ComPtr<IErrorInfo> error = MakeErrorObject(L"S", L"D");
        // Replaces whatever the thread held, so each case starts with an error object of its own.
        SetErrorInfo(0, error.Get());
        try {
            RaiseComFailure(E_FAIL, object.unknown(), c.legacy ? __uuidof(IRowSource) : __uuidof(IRowSource2));
            ADD_FAILURE() << "nothing was raised";
        } catch (const _com_error& failure) {
            EXPECT_EQ(E_FAIL, failure.Error());
            ComPtr<IErrorInfo> carried;
            // ErrorInfo() returns a pointer with a reference added, so it goes into a smart
            // pointer that gives the reference back.
            TakeReference(carried, failure.ErrorInfo());
            EXPECT_EQ(c.taken ? error.Get() : nullptr, carried.Get());
        }
        EXPECT_EQ(c.log, object.log());
        // Taken means taken from the thread; otherwise the thread keeps it.
        ComPtr<IErrorInfo> left;
        // GetErrorInfo answers S_FALSE when the thread has no error object. Fetching also clears
        // the slot, so nothing is carried into the next case.
        EXPECT_EQ(c.taken ? S_FALSE : S_OK, GetErrorInfo(0, &left));
    }
}

TEST(RaiseComFailure, ANullPointerOrAThreadWithoutErrorObjectGivesNone)
{
    // An error object left on this thread by an earlier test would otherwise be picked up for the
    // second source below.
    SetErrorInfo(0, nullptr);
    TestDataObject object(Offer::Both, ErrorSupport::Ok);
    // The null pointer has no interface to ask. The object does vouch for its errors, but the
    // thread has nothing to give.
    for (IUnknown* source : {static_cast<IUnknown*>(nullptr), object.unknown()}) {
        try {
            RaiseComFailure(E_OUTOFMEMORY, source, __uuidof(IRowSource2));
        } catch (const _com_error& failure) {
            EXPECT_EQ(E_OUTOFMEMORY, failure.Error());
            EXPECT_EQ(nullptr, failure.ErrorInfo());
        }
    }
    try {
        RaiseHResult(E_HANDLE);
    } catch (const _com_error& failure) {
        EXPECT_EQ(E_HANDLE, failure.Error());
        EXPECT_EQ(nullptr, failure.ErrorInfo());
    }
}
