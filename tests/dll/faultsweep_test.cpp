// Every call the driver makes on a data object, failed in turn with each kind of
// HRESULT, with and without an error object, at each of its calls in a road, on
// an object offering IRowSource2 and on one offering IRowSource alone. Each
// run walks the host's whole road twice through the built driver and compares
// the transcript with what a model of the driver's rules says: which export
// meets the failure, its status, its exact error chain, and everything after it.
// Each run also shows that the driver made exactly the calls the model made, that
// every reference came back, and that neither heap kept a block.
#include <windows.h>
#include <oleauto.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "tests/dll/dllheap.h"
#include "tests/dll/hostroad.h"
#include "tests/support/hostside.h"
#include "tests/support/allocations.h"
#include "tests/testobject/testobject.h"

using hostroad::ChainLine;
using hostroad::Step;
using testobject::ClassRegistration;
using testobject::ErrorText;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;

namespace {

// The counter of the class factory's creations sits after the object's methods.
constexpr size_t kCreation = testobject::kMethods;
constexpr size_t kSlots = kCreation + 1;

constexpr size_t Slot(Method method)
{
    return static_cast<size_t>(method);
}

// Only the `call`-th call of the slot fails.
struct Fault {
    size_t slot;
    unsigned call;
    HRESULT result;
    std::optional<ErrorText> error;
};

// The driver as its rules describe it, over a model of the test data object:
// which calls each export makes and in what order, what a failure of each turns
// into, and the thread's error object, which a failing call sets and the driver
// takes only when the object vouches for it.
class Model : public hostroad::Side {
public:
    Model(Offer offer, std::wstring progID, std::vector<Fault> faults)
        : m_offersRowSource2(offer == Offer::RowSource2 || offer == Offer::Both),
          m_offersRowSource(offer == Offer::RowSource || offer == Offer::Both),
          m_progID(std::move(progID)),
          m_faults(std::move(faults))
    {
    }

    unsigned calls(size_t slot) const { return m_calls[slot]; }

    Step logOn() override
    {
        Step s;
        m_connected = connect();
        s.status = m_connected ? host::DbSuccess : host::DbErrLogonFailed;
        s.detail = m_connected ? "handle refs=1" : "no handle refs=0";
        s.block = hostside::LogonRecord(hostside::PlainForm(hostside::kEnglish, m_progID));
        if (!m_connected) s.block += ChainLine(host::DbErrLogonFailed, hostside::kEnglish.cannotCreate(m_progID));
        return s;
    }

    Step tableList() override
    {
        Step s;
        s.detail = "tables=1 " + hostside::Quoted(m_progID.c_str());
        return s;
    }

    Step tableFields() override
    {
        // A cursor of its own over the connection's object, for this call only.
        Step s;
        std::vector<int> list;
        attempt(s.status, s.block, [&] { s.status = describe(construct(), list, s.block); });
        s.detail = s.status == 0 && !list.empty() ? fieldList(list) : "count=0 null";
        return s;
    }

    Step query() override
    {
        Step s;
        try {
            m_cursor = construct();
        } catch (const Failure& failure) {
            // DbExecuteQuery has no chain: the status alone tells.
            s.status = Status(failure.result);
            s.detail = "no handle refs=1";
            return s;
        }
        s.detail = "handle refs=" + std::to_string(1 + m_cursor.rowSource2 + m_cursor.rowSource);
        return s;
    }

    Step attach() override
    {
        ADD_FAILURE() << "the sweep's road logs on";
        return Step{-1, {}, {}};
    }

    Step rowsetFields() override
    {
        Step s;
        std::vector<int> list;
        s.status = describe(m_cursor, list, s.block);
        s.detail = s.status == 0 && !list.empty() ? fieldList(list)
                   : s.status == 0               ? "count=0 fields untouched"
                                                 : "count=99 fields untouched";
        return s;
    }

    Step bind(size_t bind) override
    {
        const hostroad::Bind& b = hostroad::kBinds[bind];
        Step s;
        m_bindings[bind] = -1;
        if (neither()) {
            s.status = host::DbErrFailed;
        } else if (!b.name) {
            const int columns = countColumns();
            const int index = b.number - 1;
            s.status = columns <= 0 || index >= columns ? host::DbErrFieldIndexOutOfRange : host::DbSuccess;
            if (s.status == 0) m_bindings[bind] = index;
        } else {
            s.status = host::DbErrFieldIndexOutOfRange;
            attempt(s.status, s.block, [&] {
                const int columns = countColumns();
                for (int i = 0; i < columns; ++i) {
                    check(Method::GetColumnName);
                    if (_wcsicmp(hostroad::kColumns[i].name, b.name) == 0) {
                        m_bindings[bind] = i;
                        s.status = host::DbSuccess;
                        break;
                    }
                }
            });
        }
        s.detail = m_bindings[bind] >= 0 ? "index=" + std::to_string(m_bindings[bind]) : "null";
        return s;
    }

    Step read(uint32_t kind) override
    {
        Step s;
        if (neither()) {
            s.status = host::DbErrFailed;
            return s;
        }
        attempt(s.status, s.block, [&] {
            if (kind == 1) {
                // The count decides whether there is a first record: 3 here.
                check(Method::GetRecordCount);
                check(Method::MoveFirst);
                m_position = 0;
            } else if (kind == 2) {
                HRESULT result = hit(Slot(Method::MoveNext));
                // The test object refuses to move past the end.
                if (SUCCEEDED(result) && m_position >= hostroad::kRecordCount) result = E_UNEXPECTED;
                if (FAILED(result)) throw failureOf(result);
                ++m_position;
                s.status = atEnd() ? host::DbErrEndOfRowset : host::DbSuccess;
            } else if (legacy()) {
                s.status = host::DbErrNotImplemented;
            } else {
                check(Method::GotoBookmark);
                m_position = m_bookmark;
            }
        });
        return s;
    }

    Step value(size_t bind) override
    {
        Step s;
        s.detail = "EMPTY";
        if (neither()) {
            s.status = host::DbErrFailed;
            return s;
        }
        HRESULT result = hit(Slot(Method::GetColumnValue));
        if (SUCCEEDED(result) && (m_position < 0 || m_position >= hostroad::kRecordCount)) result = E_UNEXPECTED;
        if (FAILED(result)) {
            // A value's failure carries no error object, whatever the thread holds.
            s.status = translate(Failure{result, std::nullopt}, s.block);
        } else {
            s.detail = hostroad::Value(m_position, m_bindings[bind]);
        }
        return s;
    }

    Step takeBookmark() override
    {
        Step s;
        s.detail = "null";
        if (legacy()) {
            s.status = host::DbErrNotImplemented;
        } else if (neither()) {
            s.status = host::DbErrFailed;
        } else {
            attempt(s.status, s.block, [&] {
                check(Method::GetBookmark);
                m_bookmark = m_position;
                s.detail = "BSTR \"row " + std::to_string(m_position) + '"';
            });
        }
        return s;
    }

    Step count() override
    {
        Step s;
        s.detail = "count=0";
        if (neither()) {
            s.status = host::DbErrFailed;
            return s;
        }
        attempt(s.status, s.block, [&] {
            check(Method::GetRecordCount);
            s.detail = "count=" + std::to_string(hostroad::kRecordCount);
        });
        return s;
    }

    Step close() override
    {
        m_cursor = Cursor{};
        Step s;
        s.detail = "refs=1";
        return s;
    }

    Step logOff() override
    {
        m_connected = false;
        Step s;
        s.detail = "refs=0";
        return s;
    }

private:
    struct Failure {
        HRESULT result;
        std::optional<ErrorText> errorObject;
    };
    struct Cursor {
        bool rowSource2 = false;
        bool rowSource = false;
    };

    static int32_t Status(HRESULT result)
    {
        switch (result) {
        case E_NOTIMPL:
        case E_NOINTERFACE:
        case DISP_E_UNKNOWNINTERFACE: return host::DbErrNotImplemented;
        case E_POINTER:
        case E_HANDLE:
        case E_INVALIDARG:
        case DISP_E_TYPEMISMATCH: return host::DbErrInvalidArgument;
        case E_OUTOFMEMORY: return host::DbErrOutOfMemory;
        default: return host::DbErrFailed;
        }
    }

    // A call reaches the object: counted, and failed when a fault names it.
    HRESULT hit(size_t slot)
    {
        const unsigned call = ++m_calls[slot];
        for (const Fault& fault : m_faults) {
            if (fault.slot != slot || fault.call != call) continue;
            if (fault.error) m_threadError = fault.error;
            return fault.result;
        }
        return S_OK;
    }

    HRESULT query(Method method, bool offered)
    {
        const HRESULT result = hit(Slot(method));
        if (FAILED(result)) return result;
        return offered ? S_OK : E_NOINTERFACE;
    }

    // The failure of a call through a rowset interface: the object is asked
    // whether it sets error objects, and only an exact S_OK lets the driver take
    // the thread's one.
    Failure failureOf(HRESULT result)
    {
        Failure failure{result, std::nullopt};
        if (SUCCEEDED(hit(Slot(Method::QuerySupportErrorInfo))) &&
            hit(Slot(Method::InterfaceSupportsErrorInfo)) == S_OK) {
            failure.errorObject = m_threadError;
            m_threadError.reset();
        }
        return failure;
    }

    void check(Method method)
    {
        const HRESULT result = hit(Slot(method));
        if (FAILED(result)) throw failureOf(result);
    }

    // Runs calls on the object: a failure among them becomes `status`, and its
    // record goes into `block`.
    template <typename Calls>
    void attempt(int32_t& status, std::string& block, Calls calls)
    {
        try {
            calls();
        } catch (const Failure& failure) {
            status = translate(failure, block);
        }
    }

    int32_t translate(const Failure& failure, std::string& block)
    {
        wchar_t code[16];
        swprintf(code, 16, L"%lx", static_cast<unsigned long>(failure.result));
        std::wstring message = std::wstring(L"Error Code: 0x") + code;
        if (failure.errorObject) {
            const ErrorText& text = *failure.errorObject;
            if (text.source && !text.source->empty()) message += L"\nSource: " + *text.source;
            if (text.description && !text.description->empty()) message += L"\nDescription: " + *text.description;
        }
        const int32_t status = Status(failure.result);
        block += ChainLine(status, message);
        return status;
    }

    bool connect()
    {
        if (FAILED(hit(kCreation)) || FAILED(hit(Slot(Method::Run)))) return false;
        // Only E_NOINTERFACE says that an interface is not offered; any other failure fails the logon.
        const HRESULT rowSource2 = query(Method::QueryRowSource2, m_offersRowSource2);
        if (FAILED(rowSource2) && rowSource2 != E_NOINTERFACE) return false;
        const HRESULT rowSource = query(Method::QueryRowSource, m_offersRowSource);
        if (FAILED(rowSource) && rowSource != E_NOINTERFACE) return false;
        return SUCCEEDED(rowSource2) || SUCCEEDED(rowSource);
    }

    // A cursor's construction: a failed query other than E_NOINTERFACE raises its
    // HRESULT without an error object.
    Cursor construct()
    {
        Cursor cursor;
        const HRESULT rowSource2 = query(Method::QueryRowSource2, m_offersRowSource2);
        if (FAILED(rowSource2) && rowSource2 != E_NOINTERFACE) throw Failure{rowSource2, std::nullopt};
        cursor.rowSource2 = SUCCEEDED(rowSource2);
        const HRESULT rowSource = query(Method::QueryRowSource, m_offersRowSource);
        if (FAILED(rowSource) && rowSource != E_NOINTERFACE) throw Failure{rowSource, std::nullopt};
        cursor.rowSource = SUCCEEDED(rowSource);
        return cursor;
    }

    bool neither() const { return !m_cursor.rowSource2 && !m_cursor.rowSource; }
    bool legacy() const { return m_cursor.rowSource && !m_cursor.rowSource2; }

    // A failed count is taken as no columns, without a record.
    int countColumns()
    {
        const HRESULT result = hit(Slot(Method::GetColumnCount));
        if (FAILED(result)) {
            failureOf(result);
            return 0;
        }
        return hostroad::kColumnCount;
    }

    // A failed test for the end is taken as the end, without a record.
    bool atEnd()
    {
        const HRESULT result = hit(Slot(Method::IsEOF));
        if (FAILED(result)) {
            failureOf(result);
            return true;
        }
        return m_position >= hostroad::kRecordCount;
    }

    int32_t describe(const Cursor& cursor, std::vector<int>& list, std::string& block)
    {
        if (!cursor.rowSource2 && !cursor.rowSource) return host::DbErrFailed;
        int32_t status = host::DbSuccess;
        attempt(status, block, [&] {
            const int columns = countColumns();
            for (int i = 0; i < columns; ++i) {
                check(Method::GetColumnName);
                check(Method::GetColumnType);
                if (hostroad::kColumns[i].type != VT_UNKNOWN) list.push_back(i);
            }
        });
        return status;
    }

    static std::string fieldList(const std::vector<int>& list)
    {
        std::string text = "count=" + std::to_string(list.size());
        for (int i : list) {
            const hostroad::Column& column = hostroad::kColumns[i];
            text += ' ';
            if (column.type == VT_I4) text += hostroad::FieldText(column.name, host::int32sValue, 4, 0);
            if (column.type == VT_BSTR) text += hostroad::FieldText(column.name, host::stringValue, 131070, 2);
            if (column.type == VT_R8) text += hostroad::FieldText(column.name, host::numberValue, 8, 0);
        }
        return text;
    }

    const bool m_offersRowSource2;
    const bool m_offersRowSource;
    const std::wstring m_progID;
    const std::vector<Fault> m_faults;
    unsigned m_calls[kSlots] = {};
    std::optional<ErrorText> m_threadError;
    int m_position = 0;  // the object's, kept from road to road
    int m_bookmark = -1;
    bool m_connected = false;
    Cursor m_cursor;
    int m_bindings[hostroad::kBindCount] = {};
};

// ---- the sweep

struct Target {
    const char* name;
    size_t slot;
};

const Target kTargets[] = {
    {"CreateInstance", kCreation},
    {"Run", Slot(Method::Run)},
    {"QueryInterface(IRowSource2)", Slot(Method::QueryRowSource2)},
    {"QueryInterface(IRowSource)", Slot(Method::QueryRowSource)},
    {"QueryInterface(ISupportErrorInfo)", Slot(Method::QuerySupportErrorInfo)},
    {"GetColumnCount", Slot(Method::GetColumnCount)},
    {"GetRecordCount", Slot(Method::GetRecordCount)},
    {"GetColumnName", Slot(Method::GetColumnName)},
    {"GetColumnType", Slot(Method::GetColumnType)},
    {"GetColumnValue", Slot(Method::GetColumnValue)},
    {"MoveFirst", Slot(Method::MoveFirst)},
    {"MoveNext", Slot(Method::MoveNext)},
    {"GetBookmark", Slot(Method::GetBookmark)},
    {"GotoBookmark", Slot(Method::GotoBookmark)},
    {"IsEOF", Slot(Method::IsEOF)},
    {"InterfaceSupportsErrorInfo", Slot(Method::InterfaceSupportsErrorInfo)},
};

struct Code {
    const char* name;
    HRESULT result;
};

const Code kCodes[] = {
    {"E_FAIL", E_FAIL},
    {"E_OUTOFMEMORY", E_OUTOFMEMORY},
    {"E_INVALIDARG", E_INVALIDARG},
    {"E_POINTER", E_POINTER},
    {"E_NOTIMPL", E_NOTIMPL},
    {"E_NOINTERFACE", E_NOINTERFACE},
    {"DISP_E_EXCEPTION", DISP_E_EXCEPTION},
    {"RPC_E_DISCONNECTED", RPC_E_DISCONNECTED},
    {"0x80041234", static_cast<HRESULT>(0x80041234)},
};

// A host runs the road again and again; two walks in a run show that nothing of
// a failure stays behind, and give the calls made once a road a later call.
constexpr int kRoads = 2;

ErrorText TextOf(const char* target, unsigned call)
{
    const std::string name = target;
    return ErrorText{L"FaultSweep", std::wstring(name.begin(), name.end()) + L" call " + std::to_wstring(call) +
                                        L" failed"};
}

void Apply(const Fault& fault, TestDataObject& object, ClassRegistration& registration)
{
    if (fault.slot == kCreation) {
        registration.failCreationOnce(fault.result, fault.call, fault.error);
    } else if (fault.error) {
        object.failOnce(static_cast<Method>(fault.slot), fault.result, *fault.error, fault.call);
    } else {
        object.failOnce(static_cast<Method>(fault.slot), fault.result, fault.call);
    }
}

// The calls of each kind in a run of the model with these faults.
std::vector<unsigned> CallsOf(Offer offer, const std::vector<Fault>& faults)
{
    Model model(offer, L"Counting", faults);
    for (int road = 0; road < kRoads; ++road) hostroad::Walk(model, hostroad::Entry::Logon);
    std::vector<unsigned> calls(kSlots);
    for (size_t slot = 0; slot < kSlots; ++slot) calls[slot] = model.calls(slot);
    return calls;
}

class FaultSweep : public hostside::HostTest {
protected:
    // One run on a fresh object that `registration` serves: false when it did not hold.
    bool run(Offer offer, ClassRegistration& registration, const std::vector<Fault>& faults, const std::string& name);
};

bool FaultSweep::run(Offer offer, ClassRegistration& registration, const std::vector<Fault>& faults,
                     const std::string& name)
{
    SCOPED_TRACE(name);
    const long driverBlocks = dllheap::LiveBlocks();
    const long hostBlocks = testsupport::LiveAllocations();
    bool held = true;
    {
        TestDataObject object(offer);
        hostroad::Fill(object);
        object.runnable();
        registration.serve(object.unknown());
        for (const Fault& fault : faults) Apply(fault, object, registration);

        Model model(offer, registration.progID(), faults);
        std::string expected;
        std::string actual;
        for (int road = 0; road < kRoads; ++road) {
            expected += hostroad::Walk(model, hostroad::Entry::Logon);
            hostroad::DriverSide side(dll, object, registration.progID());
            actual += hostroad::Walk(side, hostroad::Entry::Logon);
        }
        EXPECT_EQ(expected, actual);
        held = expected == actual;

        // The driver made exactly the calls that the rules give, no more.
        for (size_t slot = 0; slot < kCreation; ++slot) {
            const Method method = static_cast<Method>(slot);
            EXPECT_EQ(model.calls(slot), object.calls(method)) << testobject::MethodName(method);
            held = held && model.calls(slot) == object.calls(method);
        }
        EXPECT_EQ(model.calls(kCreation), registration.creations());
        EXPECT_EQ(0, object.references());
        held = held && model.calls(kCreation) == registration.creations() && object.references() == 0;
        registration.serve(nullptr);
    }
    const long driverLeft = dllheap::LiveBlocks() - driverBlocks;
    const long hostLeft = testsupport::LiveAllocations() - hostBlocks;
    EXPECT_EQ(0, driverLeft) << "blocks left in the driver's heap";
    EXPECT_EQ(0, hostLeft) << "blocks left in the host's heap";
    return held && driverLeft == 0 && hostLeft == 0;
}

TEST_F(FaultSweep, EveryCallFailsInTurnAndEveryExportAnswersByTheRules)
{
    unsigned runs = 0;
    unsigned failed = 0;
    for (Offer offer : {Offer::RowSource2, Offer::RowSource}) {
        const char* const offerName = offer == Offer::RowSource2 ? "IRowSource2" : "IRowSource";
        ClassRegistration registration(nullptr);
        const std::vector<unsigned> clean = CallsOf(offer, {});
        const unsigned namesPerRoad = clean[Slot(Method::GetColumnName)] / kRoads;
        for (const Target& target : kTargets) {
            // The error-object calls are made only after another failure: two
            // failures with error objects, the count of the first road and the
            // first column name of the second, give them a first and a later call.
            std::vector<Fault> primaries;
            if (target.slot == Slot(Method::QuerySupportErrorInfo) ||
                target.slot == Slot(Method::InterfaceSupportsErrorInfo)) {
                primaries.push_back(
                    Fault{Slot(Method::GetRecordCount), 2, DISP_E_EXCEPTION, TextOf("GetRecordCount", 2)});
                primaries.push_back(Fault{Slot(Method::GetColumnName), namesPerRoad + 1, DISP_E_EXCEPTION,
                                          TextOf("GetColumnName", namesPerRoad + 1)});
            }
            const unsigned calls = CallsOf(offer, primaries)[target.slot];
            // A legacy object is never asked for bookmarks.
            if (calls == 0) {
                EXPECT_EQ(Offer::RowSource, offer) << target.name << " is never called";
                continue;
            }
            // Each call of the first road fails in turn; a call made once a road
            // fails in the second road too, after a whole road without failures.
            // The error-object calls are counted over both roads.
            unsigned last = primaries.empty() ? calls / kRoads : calls;
            if (last == 1) last = 2;
            for (unsigned call = 1; call <= last; ++call) {
                for (const Code& code : kCodes) {
                    for (const bool withErrorObject : {false, true}) {
                        std::vector<Fault> faults = primaries;
                        Fault fault{target.slot, call, code.result, std::nullopt};
                        if (withErrorObject) fault.error = TextOf(target.name, call);
                        faults.push_back(fault);
                        const std::string name = std::string(offerName) + ": " + target.name + " call " +
                                                 std::to_string(call) + " fails with " + code.name +
                                                 (withErrorObject ? " and an error object" : "");
                        ++runs;
                        if (!run(offer, registration, faults, name) && ++failed == 3) {
                            FAIL() << "stopped after three runs that did not hold";
                        }
                    }
                }
            }
        }
    }
    std::printf("fault sweep: %u runs\n", runs);
}

}  // namespace
