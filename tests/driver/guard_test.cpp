// Nothing thrown below an export reaches the host. The seam is a data object
// whose methods throw, as code below the driver's own might: the export answers
// 10 when memory ran out and 11 for anything else, and holds nothing afterwards.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "dataobject/rowsource.h"
#include "driver/dbapi.h"
#include "tests/support/errorchain.h"

namespace {

// The kinds pair up by handler: std::bad_array_new_length derives from std::bad_alloc and must
// give the same status, while an int has no std::exception base, so a handler for that class alone
// would let it through.
enum class Throw { Nothing, BadAlloc, BadArrayLength, RuntimeError, Integer };

// A data object of one column and no records whose every method throws what it is told to.
class ThrowingRowSource : public IRowSource2 {
public:
    // Never throws, whatever `what` says, since it does not go through Answer. The out pointer is
    // cleared before the interface is checked, so a refused request leaves null behind.
    HRESULT __stdcall QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != __uuidof(IUnknown) && iid != __uuidof(IRowSource2)) return E_NOINTERFACE;
        *out = static_cast<IRowSource2*>(this);
        AddRef();
        return S_OK;
    }
    // The count starts at 0 and Release deletes nothing, because the object lives on the test's
    // stack. What is left at the end is therefore exactly what the driver still holds.
    ULONG __stdcall AddRef() override { return static_cast<ULONG>(++references); }
    ULONG __stdcall Release() override { return static_cast<ULONG>(--references); }

    HRESULT __stdcall GetColumnCount(SHORT* count) override { return Answer(count, SHORT(1)); }
    HRESULT __stdcall GetRecordCount(LONG* count) override { return Answer(count, LONG(0)); }
    HRESULT __stdcall GetColumnName(LONG, BSTR* name) override { return Answer(name, BSTR(nullptr)); }
    HRESULT __stdcall GetColumnType(LONG, VARTYPE* type) override { return Answer(type, VARTYPE(VT_I4)); }
    // Without arguments Answer writes nothing, so the VARIANT stays as the caller passed it and
    // the result is still S_OK.
    HRESULT __stdcall GetColumnValue(LONG, VARIANT*) override { return Answer(); }
    HRESULT __stdcall MoveFirst() override { return Answer(); }
    HRESULT __stdcall MoveNext() override { return Answer(); }
    HRESULT __stdcall GetBookmark(VARIANT*) override { return Answer(); }
    HRESULT __stdcall GotoBookmark(VARIANT) override { return Answer(); }
    HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override { return Answer(atEnd, VARIANT_BOOL(VARIANT_TRUE)); }

    Throw what = Throw::Nothing;
    long references = 0;

private:
    // The default type lets the methods without a simple output call Answer(); T then becomes int
    // and the null `out` skips the write.
    template <typename T = int>
    HRESULT Answer(T* out = nullptr, T value = T())
    {
        // The throw comes before the write below, so a throwing method leaves its output
        // untouched.
        switch (what) {
        case Throw::BadAlloc:
            throw std::bad_alloc();
        case Throw::BadArrayLength:
            throw std::bad_array_new_length();
        case Throw::RuntimeError:
            throw std::runtime_error("below the driver");
        case Throw::Integer:
            throw 42;
        case Throw::Nothing:
            break;
        }
        if (out) *out = value;
        return S_OK;
    }
};

// Brings exports with differing parameters to one signature, so that the test can run them all in
// a single loop. The name only labels a failure.
struct Export {
    const char* name;
    std::function<int32_t(RowsetCursor*, ErrorInfo**)> call;
};

const Export kExports[] = {
    {"DbGetNRecords",
     [](RowsetCursor* rowset, ErrorInfo** error) {
         int32_t count = -1;
         return DbGetNRecords(rowset, nullptr, &count, error);
     }},
    {"DbReadRecord first",
     [](RowsetCursor* rowset, ErrorInfo** error) {
         int required = 0;
         return DbReadRecord(rowset, 1, nullptr, &required, error);
     }},
    {"DbReadRecord next",
     [](RowsetCursor* rowset, ErrorInfo** error) {
         int required = 0;
         return DbReadRecord(rowset, 2, nullptr, &required, error);
     }},
    {"DbBindToField by name",
     [](RowsetCursor* rowset, ErrorInfo** error) {
         // The reference carries the kind 2, field number 0 and a name, so the driver has to ask
         // the data object for its columns to resolve it.
         const FieldReference reference{0, 2, 0, L"Id", 0, 0};
         FieldBinding* binding = nullptr;
         const int32_t status = DbBindToField(rowset, &reference, &binding, error);
         // Runs on failure as well, where the binding should still be null. The status is kept
         // first so that the clean-up cannot change what is reported.
         DbFreeFieldBinding(binding);
         return status;
     }},
    {"DbFetchRowsetFields",
     [](RowsetCursor* rowset, ErrorInfo** error) {
         uint32_t count = 0;
         FieldInfo** fields = nullptr;
         const int32_t status = DbFetchRowsetFields(rowset, &count, &fields, error);
         DbFreeFieldList(count, fields);
         return status;
     }},
};

TEST(Guard, WhatIsThrownBelowAnExportComesOutAsAStatus)
{
    const struct {
        const char* name;
        Throw what;
        int32_t status;
    } kThrown[] = {
        {"std::bad_alloc", Throw::BadAlloc, DbErrOutOfMemory},
        {"std::bad_array_new_length", Throw::BadArrayLength, DbErrOutOfMemory},
        {"std::runtime_error", Throw::RuntimeError, DbErrFailed},
        {"an int", Throw::Integer, DbErrFailed},
    };
    ThrowingRowSource object;
    VARIANT handed;
    VariantInit(&handed);
    V_VT(&handed) = VT_UNKNOWN;
    // The variant borrows the object: no reference is added for it and it is not cleared later, so
    // the final count is not disturbed.
    V_UNKNOWN(&handed) = &object;
    RowsetCursor* rowset = nullptr;
    int32_t words[3];
    ErrorChain chain;
    // Attaching happens while `what` is still Nothing, because the loops below need a working
    // rowset.
    ASSERT_EQ(DbSuccess, DbAttachToRowset(handed, nullptr, &rowset, &words[0], &words[1], &words[2], chain.out()));
    // Four kinds of throw times five exports make twenty calls on one rowset, so it must also stay
    // usable after an exception has passed through.
    for (const auto& thrown : kThrown) {
        for (const Export& e : kExports) {
            SCOPED_TRACE(testing::Message() << e.name << " with " << thrown.name << " thrown below");
            object.what = thrown.what;
            EXPECT_EQ(thrown.status, e.call(rowset, chain.out()));
            object.what = Throw::Nothing;
            EXPECT_EQ(nullptr, chain.head) << "no record for what the driver does not know";
        }
    }
    DbCloseRowset(rowset, nullptr);
    // Zero shows that closing gave back the references of the rowset, and that no call cut short
    // by a throw kept one.
    EXPECT_EQ(0, object.references);
}

}  // namespace
