// A configurable data object for the tests, made with the data-object kit: its
// hooks (odokit::Hooks) give it any columns and rows, offer IRowSource2,
// IRowSource, both or neither, fault on any call, and record every call. A call
// that a test forbids fails the test when it is reached, and the object fails
// the test when it is destroyed while references to it are still out, so that a
// test that declares the object before the code under test sees every leaked or
// missing reference.
//
// The object is the kit's; this holds one reference to it for its life, which
// references() does not count.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <oleidl.h>
#include <unknwn.h>

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dataobject/rowsource.h"
#include "object/odokit/odokit.h"

namespace testobject {

// Which rowset interfaces the object offers.
enum class Offer { RowSource2, RowSource, Both, Neither };

// How the object answers for its error objects.
enum class ErrorSupport {
    Absent,  // no ISupportErrorInfo
    False,   // InterfaceSupportsErrorInfo answers S_FALSE
    Ok,      // it answers S_OK for the rowset interfaces, S_FALSE for any other
};

// The interface a call came through, and the calls, as the kit names them: the
// queries for the rowset interfaces and ISupportErrorInfo are calls too, and
// Run is IRunnableObject's, which OleRun calls.
using Face = odokit::Face;
using Method = odokit::Call;
constexpr size_t kMethods = odokit::kCallCount;

// The name of a method as the call log writes it.
const char* MethodName(Method method);

// The error object that a fault sets for the thread before it returns its
// HRESULT. A part left out is set empty.
struct ErrorText {
    std::optional<std::wstring> source;
    std::optional<std::wstring> description;
};

// Owned VARIANT values for rows; the object takes them over.
VARIANT Int(LONG value);
VARIANT Text(const wchar_t* text);
VARIANT Real(double value);
VARIANT Null();

class TestDataObject : private odokit::Hooks {
public:
    explicit TestDataObject(Offer offer = Offer::Both, ErrorSupport support = ErrorSupport::Ok);
    ~TestDataObject() override;
    TestDataObject(const TestDataObject&) = delete;
    TestDataObject& operator=(const TestDataObject&) = delete;

    // The object's identity, without a reference for the caller.
    IUnknown* unknown() { return m_object; }
    // The references that others hold.
    LONG references() const { return m_references; }

    // Columns and rows, at any time. A null name is given out as a null BSTR.
    TestDataObject& addColumn(const wchar_t* name, VARTYPE type);
    TestDataObject& addRow(std::vector<VARIANT> values);
    // Counts reported instead of the real ones.
    TestDataObject& reportRecordCount(LONG count);
    TestDataObject& reportColumnCount(SHORT count);
    // Bookmarks are VT_BSTR texts naming a row; this makes GetBookmark hand out a
    // VARIANT of this type with no contents instead.
    TestDataObject& bookmarkType(VARTYPE type);

    // From the `fromCall`-th call of `method` on (1 = the first), the call fails
    // with `result`, with or without an error object.
    TestDataObject& failOn(Method method, HRESULT result, unsigned fromCall = 1);
    TestDataObject& failOn(Method method, HRESULT result, ErrorText error, unsigned fromCall = 1);
    // Only the `call`-th call of `method` fails; the calls before and after it succeed.
    TestDataObject& failOnce(Method method, HRESULT result, unsigned call);
    TestDataObject& failOnce(Method method, HRESULT result, ErrorText error, unsigned call);
    // The legacy MoveFirst or MoveNext succeeds with a zero flag.
    TestDataObject& refuseMove(Method method);
    // Reaching a forbidden method, or any method of a forbidden face (the query
    // for it excepted), fails the test.
    TestDataObject& forbid(Method method);
    TestDataObject& forbid(Face face);
    // The object offers IRunnableObject, so that OleRun calls its Run (Method::Run).
    // Without it OleRun answers S_OK without a call.
    TestDataObject& runnable();

    // The calls so far, as "RS2.MoveFirst RS.GetColumnName(1) ...": the face, the
    // method, and the column index or the IID asked about.
    std::string log() const;
    void clearLog();
    // The faces released so far, in order, as "RS RS2 ESI".
    std::string releases() const;
    unsigned calls(Method method) const { return m_calls[static_cast<size_t>(method)]; }
    LONG position() const { return m_position; }

private:
    struct Fault {
        bool active = false;
        HRESULT result = S_OK;
        bool withErrorObject = false;
        ErrorText error;
        unsigned fromCall = 1;
        bool once = false;
    };
    struct Call {
        Face face;
        Method method;
        LONG detail;
    };

    // The kit's hooks.
    HRESULT enter(const odokit::Entered& call) override;
    void referenced(Face face, LONG references) override;
    HRESULT value(LONG row, LONG column, VARIANT* value) override;
    HRESULT bookmark(LONG position, VARIANT* bookmark) override;
    HRESULT seek(const VARIANT& bookmark, LONG* row) override;
    bool moved(Face face, Method call, LONG* position) override;

    // What the object answers of its own once a call has passed the log, the
    // forbidden list and the faults: S_OK lets the kit do the call.
    HRESULT answer(const odokit::Entered& call) const;
    bool refused(Face face, Method call) const;

    Offer m_offer;
    ErrorSupport m_support;
    odokit::Table m_table = {nullptr, 0, 0, nullptr};
    std::deque<std::wstring> m_names;  // a deque keeps each name where it is
    std::vector<odokit::Column> m_columns;
    std::vector<std::vector<VARIANT>> m_rows;
    std::optional<VARTYPE> m_bookmarkType;
    LONG m_position = 0;
    bool m_refuseMoveFirst = false;
    bool m_refuseMoveNext = false;
    std::array<Fault, kMethods> m_faults{};
    std::array<bool, kMethods> m_forbidden{};
    std::array<bool, 4> m_forbiddenFaces{};
    std::array<unsigned, kMethods> m_calls{};
    std::vector<Call> m_log;
    std::vector<Face> m_releases;

    IUnknown* m_object = nullptr;
    LONG m_count = 0;       // the kit's count, this one's reference included
    LONG m_references = 0;  // the others'
    bool m_counting = false;
};

// A class object registered for the process (CoRegisterClassObject with
// CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE) under a fresh CLSID, and a ProgID for
// it under HKEY_CLASSES_ROOT; both go away with the registration. Names are new
// for every registration and carry the process id, so that test processes that
// run side by side never meet. Each creation hands out `served`, which may be
// null. The class object is the kit's.
class ClassRegistration {
public:
    explicit ClassRegistration(IUnknown* served);
    ~ClassRegistration();
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

    const std::wstring& progID() const { return m_progID; }
    // The CLSID in braces, the registry form.
    const std::wstring& classIdText() const { return m_classIdText; }
    // From now on creations hand out `served`; the count of creations, and a
    // failure set by failCreationOnce, start again.
    void serve(IUnknown* served);
    // Every creation fails with `result`.
    void failCreation(HRESULT result);
    // Only the `call`-th creation fails with `result`, setting the thread's error
    // object first when `error` is given.
    void failCreationOnce(HRESULT result, unsigned call, std::optional<ErrorText> error = std::nullopt);
    unsigned creations() const;

private:
    class Creations;

    std::wstring m_progID;
    std::wstring m_classIdText;
    Creations* m_creations = nullptr;
    IClassFactory* m_factory = nullptr;
    DWORD m_cookie = 0;
};

// A ProgID that no registration uses.
std::wstring UnregisteredProgID();

}  // namespace testobject
