// A configurable data object for the tests: it offers IRowSource2, IRowSource,
// both or neither, any columns and rows, faults on any method, and records every
// call. A method that a test forbids fails the test when it is reached, and the
// object fails the test when it is destroyed while references to it are still
// out, so that a test that declares the object before the code under test sees
// every leaked or missing reference.
//
// The object lives on the test's stack; its reference count starts at 0 and
// reaching 0 does not delete it.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <oleidl.h>
#include <unknwn.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dataobject/rowsource.h"

namespace testobject {

// Which rowset interfaces the object offers.
enum class Offer { RowSource2, RowSource, Both, Neither };

// How the object answers for its error objects.
enum class ErrorSupport {
    Absent,  // no ISupportErrorInfo
    False,   // InterfaceSupportsErrorInfo answers S_FALSE
    Ok,      // it answers S_OK for the rowset interfaces, S_FALSE for any other
};

enum class Face { RowSource2, RowSource, SupportErrorInfo, Identity, Runnable };

enum class Method {
    // QueryInterface for that interface; a fault makes the query fail.
    QueryRowSource2,
    QueryRowSource,
    QuerySupportErrorInfo,
    GetColumnCount,
    GetRecordCount,
    GetColumnName,
    GetColumnType,
    GetColumnValue,
    MoveFirst,
    MoveNext,
    GetBookmark,
    GotoBookmark,
    IsEOF,
    InterfaceSupportsErrorInfo,
    // IRunnableObject::Run, which OleRun calls on an object that offers it.
    Run,
    Count_
};

// The name of a method as the call log writes it.
const char* MethodName(Method method);

// The error object that a fault sets for the thread (CreateErrorInfo and
// SetErrorInfo) before it returns its HRESULT. A part left out is never set.
struct ErrorText {
    std::optional<std::wstring> source;
    std::optional<std::wstring> description;
};

// Owned VARIANT values for rows; the object takes them over.
VARIANT Int(LONG value);
VARIANT Text(const wchar_t* text);
VARIANT Real(double value);
VARIANT Null();

class TestDataObject {
public:
    explicit TestDataObject(Offer offer = Offer::Both, ErrorSupport support = ErrorSupport::Ok);
    ~TestDataObject();
    TestDataObject(const TestDataObject&) = delete;
    TestDataObject& operator=(const TestDataObject&) = delete;

    // The object's identity, without a reference for the caller.
    IUnknown* unknown();
    LONG references() const { return m_references; }

    // Columns and rows. A null name is given out as a null BSTR.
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
    // The faces released so far, in order, as "RS RS2 UNK ESI".
    std::string releases() const;
    unsigned calls(Method method) const { return m_calls[static_cast<size_t>(method)]; }
    LONG position() const { return m_position; }

private:
    class Identity;
    class Source2;
    class Source;
    class Support;
    class Runnable;

    struct Column {
        std::optional<std::wstring> name;
        VARTYPE type;
    };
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

    HRESULT queryInterface(REFIID iid, void** object);
    ULONG addRef();
    ULONG release(Face face);

    // Logs the call, checks the forbidden list and the faults: S_OK, or the
    // fault's HRESULT with its error object set.
    HRESULT enter(Face face, Method method, LONG detail = -1);
    bool offers(Face face) const;

    HRESULT getColumnCount(Face face, SHORT* count);
    HRESULT getRecordCount(Face face, LONG* count);
    HRESULT getColumnName(Face face, LONG index, BSTR* name);
    HRESULT getColumnType(Face face, LONG index, VARTYPE* type);
    HRESULT getColumnValue(Face face, LONG index, VARIANT* value);
    HRESULT moveFirst(Face face, VARIANT_BOOL* moved);
    HRESULT moveNext(Face face, VARIANT_BOOL* moved);
    HRESULT getBookmark(VARIANT* bookmark);
    HRESULT gotoBookmark(const VARIANT& bookmark);
    HRESULT isEOF(Face face, VARIANT_BOOL* atEnd);
    HRESULT interfaceSupportsErrorInfo(REFIID iid);
    HRESULT run();
    HRESULT unusedSlot(int slot);

    Offer m_offer;
    ErrorSupport m_support;
    LONG m_references = 0;
    std::vector<Column> m_columns;
    std::vector<std::vector<VARIANT>> m_rows;
    std::optional<LONG> m_recordCount;
    std::optional<SHORT> m_columnCount;
    std::optional<VARTYPE> m_bookmarkType;
    LONG m_position = 0;
    bool m_refuseMoveFirst = false;
    bool m_refuseMoveNext = false;
    bool m_runnable = false;
    std::array<Fault, static_cast<size_t>(Method::Count_)> m_faults{};
    std::array<bool, static_cast<size_t>(Method::Count_)> m_forbidden{};
    std::array<bool, 5> m_forbiddenFaces{};
    std::array<unsigned, static_cast<size_t>(Method::Count_)> m_calls{};
    std::vector<Call> m_log;
    std::vector<Face> m_releases;

    Identity* m_identity;
    Source2* m_source2;
    Source* m_source;
    Support* m_supportFace;
    Runnable* m_runnableFace;
};

// A class object registered for the process (CoRegisterClassObject with
// CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE) under a fresh CLSID, and a ProgID for
// it under HKEY_CLASSES_ROOT; both go away with the registration. Names are new
// for every registration and carry the process id, so that test processes that
// run side by side never meet. Each creation hands out `served`, which may be null.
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
    class Factory;

    std::wstring m_progID;
    std::wstring m_classIdText;
    Factory* m_factory = nullptr;
    DWORD m_cookie = 0;
};

// A ProgID that no registration uses.
std::wstring UnregisteredProgID();

}  // namespace testobject
