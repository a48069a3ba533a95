/*
 * Plays a scripted rowset behind COM interfaces that a kit implements, and records how a driver
 * uses it. A test fills in columns, rows and faults first. Calls then go through enter(), which
 * logs and counts them, applies prohibitions and faults, and leaves the rest to answer(), while
 * value(), bookmark(), seek() and moved() supply data and track the position. References are
 * followed on the side, so that the destructor can report any still out. A second part puts such
 * an object behind a class object and a ProgID registered for the test's lifetime, so that it can
 * be reached by name, with creations counted and made to fail on demand.
 */
#include "tests/testobject/testobject.h"

#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>

namespace testobject {

namespace {

const char* FaceName(Face face)
{
    switch (face) {
    case Face::RowSource2: return "RS2";
    case Face::RowSource: return "RS";
    case Face::SupportErrorInfo: return "ESI";
    case Face::Runnable: return "RUN";
    }
    return "?";
}

// Entries each log can take before it has to grow; a test that records more than this makes the
// object itself allocate during a call.
const unsigned kLogReserve = 4096;

// Queries are told apart because forbidding a face still lets a caller ask for it; see enter().
bool IsQuery(Method method)
{
    return method == Method::QueryRowSource2 || method == Method::QueryRowSource ||
           method == Method::QuerySupportErrorInfo;
}

// Sets the thread's error object, as a failing call of an object that supports
// error objects does, and answers `result`.
HRESULT FailWith(HRESULT result, const ErrorText& text)
{
    // A text that was not given goes on as null, which keeps it distinct from one given as an
    // empty string.
    return odokit::Fail(result, text.source ? text.source->c_str() : nullptr,
                        text.description ? text.description->c_str() : nullptr);
}

VARIANT Made(VARTYPE type)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    return v;
}

}  // namespace

const char* MethodName(Method method)
{
    switch (method) {
    case Method::QueryRowSource2: return "QueryRowSource2";
    case Method::QueryRowSource: return "QueryRowSource";
    case Method::QuerySupportErrorInfo: return "QuerySupportErrorInfo";
    case Method::GetColumnCount: return "GetColumnCount";
    case Method::GetRecordCount: return "GetRecordCount";
    case Method::GetColumnName: return "GetColumnName";
    case Method::GetColumnType: return "GetColumnType";
    case Method::GetColumnValue: return "GetColumnValue";
    case Method::MoveFirst: return "MoveFirst";
    case Method::MoveNext: return "MoveNext";
    case Method::GetBookmark: return "GetBookmark";
    case Method::GotoBookmark: return "GotoBookmark";
    case Method::IsEOF: return "IsEOF";
    case Method::InterfaceSupportsErrorInfo: return "InterfaceSupportsErrorInfo";
    case Method::Run: return "Run";
    case Method::Unused: return "Unused";
    }
    return "?";
}

VARIANT Int(LONG value)
{
    VARIANT v = Made(VT_I4);
    v.lVal = value;
    return v;
}

// The VARIANT owns the new string. Once it is given to addRow(), the data object's destructor
// frees it.
VARIANT Text(const wchar_t* text)
{
    VARIANT v = Made(VT_BSTR);
    v.bstrVal = SysAllocString(text);
    return v;
}

VARIANT Real(double value)
{
    VARIANT v = Made(VT_R8);
    v.dblVal = value;
    return v;
}

VARIANT Null()
{
    return Made(VT_NULL);
}

TestDataObject::TestDataObject(Offer offer, ErrorSupport support) : m_offer(offer), m_support(support)
{
    // Calls must not allocate, so that the allocation seam counts the driver only.
    m_log.reserve(kLogReserve);
    m_releases.reserve(kLogReserve);
    // The kit offers both interfaces and ISupportErrorInfo; what this object
    // offers is the hooks' answer to the queries.
    m_table.hooks = this;
    // The null class id will do here: this object is created directly through the kit, with no
    // registration.
    const odokit::Class cls = {GUID_NULL, L"OdoTest.Object", L"test data object", &m_table};
    if (FAILED(odokit::CreateObject(cls, IID_IUnknown, reinterpret_cast<void**>(&m_object))))
        ADD_FAILURE() << "the kit could not make the test data object";
    // Creation leaves one reference, the test object's own. Counting starts from there, so a
    // reported count of 1 later means that nobody else holds the object.
    m_count = 1;
    m_counting = true;
}

TestDataObject::~TestDataObject()
{
    // This is checked before the object's own reference goes. Counting is then switched off, as
    // the final Release would otherwise bring the count to 0 and be reported as one release too
    // many.
    EXPECT_EQ(0, m_references) << "references to the data object are still out at its end";
    m_counting = false;
    if (m_object) m_object->Release();
    for (std::vector<VARIANT>& row : m_rows) {
        for (VARIANT& value : row) VariantClear(&value);
    }
    // An error object a fault left for the thread goes with the object, so that no
    // later test finds it.
    SetErrorInfo(0, nullptr);
}

TestDataObject& TestDataObject::addColumn(const wchar_t* name, VARTYPE type)
{
    if (name) m_names.push_back(name);
    // A null name is kept as a null pointer, giving a column without a name.
    m_columns.push_back(odokit::Column{name ? m_names.back().c_str() : nullptr, type});
    // The table is pointed at the columns again after each addition, because growing the vector
    // can move them.
    m_table.columns = m_columns.data();
    m_table.columnCount = static_cast<SHORT>(m_columns.size());
    return *this;
}

// Takes over the values: the destructor clears them. Copying a VARIANT as a struct shares its
// string, so one made by Text() may go into one row only, or it would be freed twice.
TestDataObject& TestDataObject::addRow(std::vector<VARIANT> values)
{
    m_rows.push_back(std::move(values));
    m_table.recordCount = static_cast<LONG>(m_rows.size());
    return *this;
}

// Changes only what is reported. The rows stay as they are, and the bounds in answer() and seek()
// go by them, so a test can let the count disagree with the data.
TestDataObject& TestDataObject::reportRecordCount(LONG count)
{
    m_table.reportedCount = count;
    return *this;
}

TestDataObject& TestDataObject::reportColumnCount(SHORT count)
{
    m_table.reportedColumnCount = count;
    return *this;
}

TestDataObject& TestDataObject::bookmarkType(VARTYPE type)
{
    m_bookmarkType = type;
    return *this;
}

// Fails the method from call number `fromCall` on, counted over all faces: with 3, calls 1 and 2
// are answered normally, and 3, 4 and later fail. Each method has one fault, and setting it again
// discards the earlier one with its error texts and its `once` mark.
TestDataObject& TestDataObject::failOn(Method method, HRESULT result, unsigned fromCall)
{
    Fault& fault = m_faults[static_cast<size_t>(method)];
    fault = Fault{};
    fault.active = true;
    fault.result = result;
    fault.fromCall = fromCall;
    return *this;
}

TestDataObject& TestDataObject::failOn(Method method, HRESULT result, ErrorText error, unsigned fromCall)
{
    failOn(method, result, fromCall);
    Fault& fault = m_faults[static_cast<size_t>(method)];
    fault.withErrorObject = true;
    fault.error = std::move(error);
    return *this;
}

// Fails just the one call: with 2, the second call fails and the third is answered normally again.
// The mark is set after failOn(), which resets the whole fault.
TestDataObject& TestDataObject::failOnce(Method method, HRESULT result, unsigned call)
{
    failOn(method, result, call);
    m_faults[static_cast<size_t>(method)].once = true;
    return *this;
}

TestDataObject& TestDataObject::failOnce(Method method, HRESULT result, ErrorText error, unsigned call)
{
    failOn(method, result, std::move(error), call);
    m_faults[static_cast<size_t>(method)].once = true;
    return *this;
}

// A refused move is not an error: answer() still gives S_OK, while moved() returns false and the
// position stays. This applies to the legacy face only.
TestDataObject& TestDataObject::refuseMove(Method method)
{
    if (method == Method::MoveFirst) m_refuseMoveFirst = true;
    else if (method == Method::MoveNext) m_refuseMoveNext = true;
    else ADD_FAILURE() << "only the legacy moves have a flag";
    return *this;
}

TestDataObject& TestDataObject::forbid(Method method)
{
    m_forbidden[static_cast<size_t>(method)] = true;
    return *this;
}

TestDataObject& TestDataObject::forbid(Face face)
{
    m_forbiddenFaces[static_cast<size_t>(face)] = true;
    return *this;
}

TestDataObject& TestDataObject::runnable()
{
    m_table.runnable = true;
    return *this;
}

// Calls in order, parted by spaces, each as face, method and, where there is one, the argument:
// asking RowSource2 for the name of column 1 reads "RS2.GetColumnName(1)". A negative detail means
// that there is no argument to show.
std::string TestDataObject::log() const
{
    std::string text;
    for (const Call& call : m_log) {
        if (!text.empty()) text += ' ';
        text += FaceName(call.face);
        text += '.';
        text += MethodName(call.method);
        if (call.method == Method::InterfaceSupportsErrorInfo) {
            text += call.detail == static_cast<LONG>(Face::RowSource2) ? "(IRowSource2)"
                    : call.detail == static_cast<LONG>(Face::RowSource) ? "(IRowSource)"
                                                                        : "(other)";
        } else if (call.detail >= 0) {
            text += '(' + std::to_string(call.detail) + ')';
        }
    }
    return text;
}

// The call counts behind the faults go on, so clearing the log does not shift the call at which a
// fault strikes.
void TestDataObject::clearLog()
{
    m_log.clear();
    m_releases.clear();
}

std::string TestDataObject::releases() const
{
    std::string text;
    for (Face face : m_releases) {
        if (!text.empty()) text += ' ';
        text += FaceName(face);
    }
    return text;
}

// The order matters: a call is logged and counted before it can be forbidden or made to fail, so
// failed calls show in the log and use up a number. Unused slots and a wrongly typed legacy
// GetColumnType are turned away earlier and leave no trace in either.
HRESULT TestDataObject::enter(const odokit::Entered& call)
{
    if (call.call == Method::Unused) {
        ADD_FAILURE() << "unused slot " << call.argument << " of IRowSource was called";
        return E_NOTIMPL;
    }
    if (call.face == Face::RowSource && call.call == Method::GetColumnType && V_VT(call.variant) != VT_I2) {
        ADD_FAILURE() << "legacy GetColumnType received a VARIANT of type " << V_VT(call.variant) << ", not VT_I2";
        return E_INVALIDARG;
    }
    const size_t m = static_cast<size_t>(call.call);
    // The bookmark is a text: its record number means nothing here.
    m_log.push_back(Call{call.face, call.call, call.call == Method::GotoBookmark ? -1 : call.argument});
    const unsigned n = ++m_calls[m];
    // Forbidding a face spares the queries for it; a query is stopped only when its own method is
    // forbidden.
    if (m_forbidden[m] || (!IsQuery(call.call) && m_forbiddenFaces[static_cast<size_t>(call.face)])) {
        ADD_FAILURE() << "forbidden call reached: " << FaceName(call.face) << '.' << MethodName(call.call);
        return E_UNEXPECTED;
    }
    const Fault& fault = m_faults[m];
    if (fault.active && n >= fault.fromCall && !(fault.once && n != fault.fromCall))
        return fault.withErrorObject ? FailWith(fault.result, fault.error) : fault.result;
    return answer(call);
}

// The result of a call that no fault touches, judged by the real rows and columns rather than by
// the reported counts.
HRESULT TestDataObject::answer(const odokit::Entered& call) const
{
    const size_t rows = m_rows.size();
    const LONG index = call.argument;
    switch (call.call) {
    case Method::QueryRowSource2:
        return m_offer == Offer::RowSource2 || m_offer == Offer::Both ? S_OK : E_NOINTERFACE;
    case Method::QueryRowSource:
        return m_offer == Offer::RowSource || m_offer == Offer::Both ? S_OK : E_NOINTERFACE;
    case Method::QuerySupportErrorInfo: return m_support != ErrorSupport::Absent ? S_OK : E_NOINTERFACE;
    case Method::InterfaceSupportsErrorInfo: return m_support == ErrorSupport::Ok ? S_OK : S_FALSE;
    case Method::GetColumnName:
    case Method::GetColumnType:
        return index < 0 || static_cast<size_t>(index) >= m_columns.size() ? DISP_E_BADINDEX : S_OK;
    case Method::GetColumnValue:
        if (call.position < 0 || static_cast<size_t>(call.position) >= rows) return E_UNEXPECTED;
        // The bound is the length of this row, which may differ from the number of columns.
        return index < 0 || static_cast<size_t>(index) >= m_rows[static_cast<size_t>(call.position)].size()
                   ? DISP_E_BADINDEX
                   : S_OK;
    case Method::MoveNext:
        // A refused move does not get as far as the end.
        if (refused(call.face, call.call)) return S_OK;
        // The position may reach one past the last record but not go beyond. With three rows, a
        // move from position 2 succeeds and one from 3 fails.
        return static_cast<size_t>(call.position) >= rows ? E_UNEXPECTED : S_OK;
    case Method::GetBookmark:
        if (call.variant && V_VT(call.variant) != VT_EMPTY) ADD_FAILURE() << "GetBookmark received a VARIANT that is not empty";
        return S_OK;
    default: return S_OK;
    }
}

bool TestDataObject::refused(Face face, Method call) const
{
    return face == Face::RowSource &&
           ((call == Method::MoveFirst && m_refuseMoveFirst) || (call == Method::MoveNext && m_refuseMoveNext));
}

void TestDataObject::referenced(Face face, LONG references)
{
    // The kit's own handing over of the new object is none of the test's.
    if (!m_counting) return;
    // A count lower than the last one means a release through this face; only releases are logged.
    if (references < m_count) m_releases.push_back(face);
    m_count = references;
    if (references == 0) {
        ADD_FAILURE() << "the data object was released more often than referenced";
        // The object is gone, so the pointer is dropped to keep the destructor from releasing it
        // again.
        m_object = nullptr;
    }
    // Leaves out the test object's own reference: a count of 3 means that 2 are out.
    m_references = references - 1;
}

// Row and column must be in range, as answer() tests them for GetColumnValue. The copy has a
// string of its own, so the caller can clear it without touching the row.
HRESULT TestDataObject::value(LONG row, LONG column, VARIANT* value)
{
    return VariantCopy(value, &m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)]);
}

HRESULT TestDataObject::bookmark(LONG position, VARIANT* bookmark)
{
    if (m_bookmarkType) {
        // Only the type is set; the rest of the VARIANT is left as it came.
        bookmark->vt = *m_bookmarkType;
        return S_OK;
    }
    const std::wstring text = L"row " + std::to_wstring(position);
    bookmark->vt = VT_BSTR;
    bookmark->bstrVal = SysAllocString(text.c_str());
    return S_OK;
}

// Reads back the text that bookmark() writes, "row 2" for position 2. The position after the last
// record is accepted too: with three rows "row 3" is good and "row 4" is a type mismatch.
HRESULT TestDataObject::seek(const VARIANT& bookmark, LONG* row)
{
    long number = -1;
    if (bookmark.vt != VT_BSTR || !bookmark.bstrVal || swscanf(bookmark.bstrVal, L"row %ld", &number) != 1 ||
        number < 0 || static_cast<size_t>(number) > m_rows.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    *row = number;
    return S_OK;
}

bool TestDataObject::moved(Face face, Method call, LONG* position)
{
    if (refused(face, call)) return false;
    m_position = *position;
    return true;
}

// The class object's creations: each hands out the served object.

class ClassRegistration::Creations final : public odokit::Hooks {
public:
    // Takes no reference on the served object, which therefore has to outlive its use here.
    explicit Creations(IUnknown* served) : m_served(served) {}

    HRESULT create(const odokit::Class&, REFIID iid, void** object) override
    {
        // Counted first, so attempts that fail have a number too. The increment is interlocked
        // because creations may come from several threads.
        const LONG creation = InterlockedIncrement(&m_creations);
        // The lasting failure goes before the single one.
        if (FAILED(m_failure)) return m_failure;
        if (FAILED(m_onceFailure) && creation == m_onceAt)
            return m_onceError ? FailWith(m_onceFailure, *m_onceError) : m_onceFailure;
        if (!m_served) return E_NOINTERFACE;
        return m_served->QueryInterface(iid, object);
    }

    odokit::Table m_table = {nullptr, 0, 0, nullptr};
    IUnknown* m_served;
    HRESULT m_failure = S_OK;
    HRESULT m_onceFailure = S_OK;
    LONG m_onceAt = 0;
    std::optional<ErrorText> m_onceError;
    LONG m_creations = 0;
};

namespace {

std::wstring NewProgID()
{
    // Registrations are made on several threads at once.
    static std::atomic<unsigned> counter{0};
    return L"OdoTest.P" + std::to_wstring(GetCurrentProcessId()) + L"N" + std::to_wstring(++counter);
}

}  // namespace

ClassRegistration::ClassRegistration(IUnknown* served) : m_progID(NewProgID()), m_creations(new Creations(served))
{
    CLSID classId;
    if (FAILED(CoCreateGuid(&classId))) ADD_FAILURE() << "CoCreateGuid failed";
    // A class id in text form takes 38 characters and a terminator, which fits in 40.
    wchar_t text[40] = {};
    StringFromGUID2(classId, text, 40);
    m_classIdText = text;

    m_creations->m_table.hooks = m_creations;
    const odokit::Class cls = {classId, m_progID.c_str(), L"test data object", &m_creations->m_table};
    HRESULT result = odokit::GetClassObject(cls, IID_IClassFactory, reinterpret_cast<void**>(&m_factory));
    if (FAILED(result)) ADD_FAILURE() << "the kit could not make the class object: " << std::hex << result;
    if (m_factory) {
        // Registered for multiple use, one class object serves any number of creations. It is
        // found through COM's table of running class objects, so the registry needs only the step
        // from ProgID to class id.
        result = CoRegisterClassObject(classId, m_factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
        if (FAILED(result)) ADD_FAILURE() << "CoRegisterClassObject failed: " << std::hex << result;
    }

    HKEY key = nullptr;
    const std::wstring path = m_progID + L"\\CLSID";
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        // The size is in bytes and includes the terminator: 38 characters make 39 * 2 = 78 bytes.
        status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_classIdText.c_str()),
                                static_cast<DWORD>((m_classIdText.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "the ProgID could not be registered: " << status;
}

// Revoking comes before the count is checked, since COM holds a reference of its own until then.
// The hooks are deleted last, because the class object's table points at them.
ClassRegistration::~ClassRegistration()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, m_progID.c_str());
    if (m_cookie) CoRevokeClassObject(m_cookie);
    if (m_factory) {
        EXPECT_EQ(0u, m_factory->Release()) << "references to the class object are still out at its end";
    }
    delete m_creations;
}

// Starts afresh with another object: the count returns to 0 and a pending single failure is
// dropped, but a failure set by failCreation() stays.
void ClassRegistration::serve(IUnknown* served)
{
    m_creations->m_served = served;
    m_creations->m_creations = 0;
    m_creations->m_onceFailure = S_OK;
    m_creations->m_onceError.reset();
}

// Fails each creation until it is called again with a success code.
void ClassRegistration::failCreation(HRESULT result)
{
    m_creations->m_failure = result;
}

// `call` counts from the construction or the last serve(), starting at 1. Without `error` the
// creation fails with the bare result and sets no error object.
void ClassRegistration::failCreationOnce(HRESULT result, unsigned call, std::optional<ErrorText> error)
{
    m_creations->m_onceFailure = result;
    m_creations->m_onceAt = static_cast<LONG>(call);
    m_creations->m_onceError = std::move(error);
}

// Counts attempts, including those that failed.
unsigned ClassRegistration::creations() const
{
    return static_cast<unsigned>(m_creations->m_creations);
}

// The fresh name is never written to the registry, so looking it up fails.
std::wstring UnregisteredProgID()
{
    return NewProgID() + L".Missing";
}

}  // namespace testobject
