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
    case Face::Identity: return "UNK";
    case Face::Runnable: return "RUN";
    }
    return "?";
}

// The detail of an InterfaceSupportsErrorInfo call: which IID was asked about.
enum : LONG { kOtherIid = 0, kRowSourceIid = 1, kRowSource2Iid = 2 };

const unsigned kLogReserve = 4096;

// Sets the thread's error object, as a failing call of an object that supports
// error objects does.
void SetThreadError(const ErrorText& text)
{
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) {
        ADD_FAILURE() << "CreateErrorInfo failed";
        return;
    }
    if (text.source) create->SetSource(const_cast<wchar_t*>(text.source->c_str()));
    if (text.description) create->SetDescription(const_cast<wchar_t*>(text.description->c_str()));
    IErrorInfo* error = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
        SetErrorInfo(0, error);
        error->Release();
    }
    create->Release();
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
    case Method::Count_: break;
    }
    return "?";
}

VARIANT Int(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Text(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

VARIANT Real(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

VARIANT Null()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_NULL;
    return v;
}

// The faces share the object's reference count and answer for its identity.

class TestDataObject::Identity final : public IUnknown {
public:
    explicit Identity(TestDataObject& owner) : m_owner(owner) {}
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override { return m_owner.queryInterface(iid, object); }
    ULONG __stdcall AddRef() override { return m_owner.addRef(); }
    ULONG __stdcall Release() override { return m_owner.release(Face::Identity); }

private:
    TestDataObject& m_owner;
};

class TestDataObject::Source2 final : public IRowSource2 {
public:
    explicit Source2(TestDataObject& owner) : m_owner(owner) {}
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override { return m_owner.queryInterface(iid, object); }
    ULONG __stdcall AddRef() override { return m_owner.addRef(); }
    ULONG __stdcall Release() override { return m_owner.release(Face::RowSource2); }

    HRESULT __stdcall GetColumnCount(SHORT* count) override { return m_owner.getColumnCount(kFace, count); }
    HRESULT __stdcall GetRecordCount(LONG* count) override { return m_owner.getRecordCount(kFace, count); }
    HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override { return m_owner.getColumnName(kFace, index, name); }
    HRESULT __stdcall GetColumnType(LONG index, VARTYPE* type) override { return m_owner.getColumnType(kFace, index, type); }
    HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
    {
        return m_owner.getColumnValue(kFace, index, value);
    }
    HRESULT __stdcall MoveFirst() override { return m_owner.moveFirst(kFace, nullptr); }
    HRESULT __stdcall MoveNext() override { return m_owner.moveNext(kFace, nullptr); }
    HRESULT __stdcall GetBookmark(VARIANT* bookmark) override { return m_owner.getBookmark(bookmark); }
    HRESULT __stdcall GotoBookmark(VARIANT bookmark) override { return m_owner.gotoBookmark(bookmark); }
    HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override { return m_owner.isEOF(kFace, atEnd); }

private:
    static constexpr Face kFace = Face::RowSource2;
    TestDataObject& m_owner;
};

class TestDataObject::Source final : public IRowSource {
public:
    explicit Source(TestDataObject& owner) : m_owner(owner) {}
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override { return m_owner.queryInterface(iid, object); }
    ULONG __stdcall AddRef() override { return m_owner.addRef(); }
    ULONG __stdcall Release() override { return m_owner.release(Face::RowSource); }

    HRESULT __stdcall Unused3() override { return m_owner.unusedSlot(3); }
    HRESULT __stdcall Unused4() override { return m_owner.unusedSlot(4); }
    HRESULT __stdcall Unused5() override { return m_owner.unusedSlot(5); }
    HRESULT __stdcall Unused6() override { return m_owner.unusedSlot(6); }
    HRESULT __stdcall GetRecordCount(LONG* count) override { return m_owner.getRecordCount(kFace, count); }
    HRESULT __stdcall Unused8() override { return m_owner.unusedSlot(8); }
    HRESULT __stdcall Unused9() override { return m_owner.unusedSlot(9); }
    HRESULT __stdcall Unused10() override { return m_owner.unusedSlot(10); }
    HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override { return m_owner.isEOF(kFace, atEnd); }
    HRESULT __stdcall MoveNext(VARIANT_BOOL* moved) override { return m_owner.moveNext(kFace, moved); }
    HRESULT __stdcall MoveFirst(VARIANT_BOOL* moved) override { return m_owner.moveFirst(kFace, moved); }
    HRESULT __stdcall GetColumnCount(SHORT* count) override { return m_owner.getColumnCount(kFace, count); }
    HRESULT __stdcall Unused15() override { return m_owner.unusedSlot(15); }
    HRESULT __stdcall Unused16() override { return m_owner.unusedSlot(16); }
    HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
    {
        return m_owner.getColumnValue(kFace, index, value);
    }
    HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override { return m_owner.getColumnName(kFace, index, name); }
    HRESULT __stdcall GetColumnType(VARIANT index, VARTYPE* type) override
    {
        // The legacy interface names the column by a VT_I2 VARIANT.
        if (index.vt != VT_I2) {
            ADD_FAILURE() << "legacy GetColumnType received a VARIANT of type " << index.vt << ", not VT_I2";
            return E_INVALIDARG;
        }
        return m_owner.getColumnType(kFace, index.iVal, type);
    }

private:
    static constexpr Face kFace = Face::RowSource;
    TestDataObject& m_owner;
};

class TestDataObject::Support final : public ISupportErrorInfo {
public:
    explicit Support(TestDataObject& owner) : m_owner(owner) {}
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override { return m_owner.queryInterface(iid, object); }
    ULONG __stdcall AddRef() override { return m_owner.addRef(); }
    ULONG __stdcall Release() override { return m_owner.release(Face::SupportErrorInfo); }
    HRESULT __stdcall InterfaceSupportsErrorInfo(REFIID iid) override { return m_owner.interfaceSupportsErrorInfo(iid); }

private:
    TestDataObject& m_owner;
};

// OleRun calls Run; the other methods answer as a running object does.
class TestDataObject::Runnable final : public IRunnableObject {
public:
    explicit Runnable(TestDataObject& owner) : m_owner(owner) {}
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override { return m_owner.queryInterface(iid, object); }
    ULONG __stdcall AddRef() override { return m_owner.addRef(); }
    ULONG __stdcall Release() override { return m_owner.release(Face::Runnable); }
    HRESULT __stdcall GetRunningClass(CLSID*) override { return E_NOTIMPL; }
    HRESULT __stdcall Run(IBindCtx*) override { return m_owner.run(); }
    BOOL __stdcall IsRunning() override { return TRUE; }
    HRESULT __stdcall LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT __stdcall SetContainedObject(BOOL) override { return S_OK; }

private:
    TestDataObject& m_owner;
};

TestDataObject::TestDataObject(Offer offer, ErrorSupport support)
    : m_offer(offer),
      m_support(support),
      m_identity(new Identity(*this)),
      m_source2(new Source2(*this)),
      m_source(new Source(*this)),
      m_supportFace(new Support(*this)),
      m_runnableFace(new Runnable(*this))
{
    // Calls must not allocate, so that the allocation seam counts the driver only.
    m_log.reserve(kLogReserve);
    m_releases.reserve(kLogReserve);
}

TestDataObject::~TestDataObject()
{
    EXPECT_EQ(0, m_references) << "references to the data object are still out at its end";
    for (std::vector<VARIANT>& row : m_rows) {
        for (VARIANT& value : row) VariantClear(&value);
    }
    // An error object a fault left for the thread goes with the object, so that no
    // later test finds it.
    SetErrorInfo(0, nullptr);
    delete m_runnableFace;
    delete m_supportFace;
    delete m_source;
    delete m_source2;
    delete m_identity;
}

IUnknown* TestDataObject::unknown()
{
    return m_identity;
}

TestDataObject& TestDataObject::addColumn(const wchar_t* name, VARTYPE type)
{
    Column column{std::nullopt, type};
    if (name) column.name = name;
    m_columns.push_back(column);
    return *this;
}

TestDataObject& TestDataObject::addRow(std::vector<VARIANT> values)
{
    m_rows.push_back(std::move(values));
    return *this;
}

TestDataObject& TestDataObject::reportRecordCount(LONG count)
{
    m_recordCount = count;
    return *this;
}

TestDataObject& TestDataObject::reportColumnCount(SHORT count)
{
    m_columnCount = count;
    return *this;
}

TestDataObject& TestDataObject::bookmarkType(VARTYPE type)
{
    m_bookmarkType = type;
    return *this;
}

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
    m_runnable = true;
    return *this;
}

std::string TestDataObject::log() const
{
    std::string text;
    for (const Call& call : m_log) {
        if (!text.empty()) text += ' ';
        text += FaceName(call.face);
        text += '.';
        text += MethodName(call.method);
        if (call.method == Method::InterfaceSupportsErrorInfo) {
            text += call.detail == kRowSource2Iid ? "(IRowSource2)"
                    : call.detail == kRowSourceIid ? "(IRowSource)"
                                                   : "(other)";
        } else if (call.detail >= 0) {
            text += '(' + std::to_string(call.detail) + ')';
        }
    }
    return text;
}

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

bool TestDataObject::offers(Face face) const
{
    switch (face) {
    case Face::RowSource2: return m_offer == Offer::RowSource2 || m_offer == Offer::Both;
    case Face::RowSource: return m_offer == Offer::RowSource || m_offer == Offer::Both;
    case Face::SupportErrorInfo: return m_support != ErrorSupport::Absent;
    case Face::Identity: return true;
    case Face::Runnable: return m_runnable;
    }
    return false;
}

HRESULT TestDataObject::enter(Face face, Method method, LONG detail)
{
    const size_t m = static_cast<size_t>(method);
    m_log.push_back(Call{face, method, detail});
    const unsigned call = ++m_calls[m];
    const bool query = method == Method::QueryRowSource2 || method == Method::QueryRowSource ||
                       method == Method::QuerySupportErrorInfo;
    if (m_forbidden[m] || (!query && m_forbiddenFaces[static_cast<size_t>(face)])) {
        ADD_FAILURE() << "forbidden call reached: " << FaceName(face) << '.' << MethodName(method);
        return E_UNEXPECTED;
    }
    const Fault& fault = m_faults[m];
    if (!fault.active || call < fault.fromCall || (fault.once && call != fault.fromCall)) return S_OK;
    if (fault.withErrorObject) SetThreadError(fault.error);
    return fault.result;
}

HRESULT TestDataObject::queryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    IUnknown* face = nullptr;
    if (iid == IID_IUnknown) {
        face = m_identity;
    } else if (iid == __uuidof(IRowSource2)) {
        const HRESULT result = enter(Face::RowSource2, Method::QueryRowSource2);
        if (FAILED(result)) return result;
        if (offers(Face::RowSource2)) face = m_source2;
    } else if (iid == __uuidof(IRowSource)) {
        const HRESULT result = enter(Face::RowSource, Method::QueryRowSource);
        if (FAILED(result)) return result;
        if (offers(Face::RowSource)) face = m_source;
    } else if (iid == IID_ISupportErrorInfo) {
        const HRESULT result = enter(Face::SupportErrorInfo, Method::QuerySupportErrorInfo);
        if (FAILED(result)) return result;
        if (offers(Face::SupportErrorInfo)) face = m_supportFace;
    } else if (iid == IID_IRunnableObject) {
        if (offers(Face::Runnable)) face = m_runnableFace;
    }
    if (!face) return E_NOINTERFACE;
    face->AddRef();
    *object = face;
    return S_OK;
}

ULONG TestDataObject::addRef()
{
    return static_cast<ULONG>(++m_references);
}

ULONG TestDataObject::release(Face face)
{
    m_releases.push_back(face);
    if (m_references <= 0) {
        ADD_FAILURE() << "the data object was released more often than referenced";
        return 0;
    }
    return static_cast<ULONG>(--m_references);
}

HRESULT TestDataObject::getColumnCount(Face face, SHORT* count)
{
    const HRESULT result = enter(face, Method::GetColumnCount);
    if (FAILED(result)) return result;
    *count = m_columnCount ? *m_columnCount : static_cast<SHORT>(m_columns.size());
    return S_OK;
}

HRESULT TestDataObject::getRecordCount(Face face, LONG* count)
{
    const HRESULT result = enter(face, Method::GetRecordCount);
    if (FAILED(result)) return result;
    *count = m_recordCount ? *m_recordCount : static_cast<LONG>(m_rows.size());
    return S_OK;
}

HRESULT TestDataObject::getColumnName(Face face, LONG index, BSTR* name)
{
    const HRESULT result = enter(face, Method::GetColumnName, index);
    if (FAILED(result)) return result;
    if (index < 0 || static_cast<size_t>(index) >= m_columns.size()) return DISP_E_BADINDEX;
    const Column& column = m_columns[static_cast<size_t>(index)];
    *name = column.name ? SysAllocString(column.name->c_str()) : nullptr;
    return S_OK;
}

HRESULT TestDataObject::getColumnType(Face face, LONG index, VARTYPE* type)
{
    const HRESULT result = enter(face, Method::GetColumnType, index);
    if (FAILED(result)) return result;
    if (index < 0 || static_cast<size_t>(index) >= m_columns.size()) return DISP_E_BADINDEX;
    *type = m_columns[static_cast<size_t>(index)].type;
    return S_OK;
}

HRESULT TestDataObject::getColumnValue(Face face, LONG index, VARIANT* value)
{
    const HRESULT result = enter(face, Method::GetColumnValue, index);
    if (FAILED(result)) return result;
    if (m_position < 0 || static_cast<size_t>(m_position) >= m_rows.size()) return E_UNEXPECTED;
    const std::vector<VARIANT>& row = m_rows[static_cast<size_t>(m_position)];
    if (index < 0 || static_cast<size_t>(index) >= row.size()) return DISP_E_BADINDEX;
    return VariantCopy(value, const_cast<VARIANT*>(&row[static_cast<size_t>(index)]));
}

HRESULT TestDataObject::moveFirst(Face face, VARIANT_BOOL* moved)
{
    const HRESULT result = enter(face, Method::MoveFirst);
    if (FAILED(result)) return result;
    if (moved && m_refuseMoveFirst) {
        *moved = VARIANT_FALSE;
        return S_OK;
    }
    m_position = 0;
    if (moved) *moved = VARIANT_TRUE;
    return S_OK;
}

HRESULT TestDataObject::moveNext(Face face, VARIANT_BOOL* moved)
{
    const HRESULT result = enter(face, Method::MoveNext);
    if (FAILED(result)) return result;
    if (moved && m_refuseMoveNext) {
        *moved = VARIANT_FALSE;
        return S_OK;
    }
    if (static_cast<size_t>(m_position) >= m_rows.size()) return E_UNEXPECTED;
    ++m_position;
    if (moved) *moved = VARIANT_TRUE;
    return S_OK;
}

HRESULT TestDataObject::getBookmark(VARIANT* bookmark)
{
    const HRESULT result = enter(Face::RowSource2, Method::GetBookmark);
    if (FAILED(result)) return result;
    if (bookmark->vt != VT_EMPTY) ADD_FAILURE() << "GetBookmark received a VARIANT that is not empty";
    if (m_bookmarkType) {
        VariantInit(bookmark);
        bookmark->vt = *m_bookmarkType;
        return S_OK;
    }
    const std::wstring text = L"row " + std::to_wstring(m_position);
    bookmark->vt = VT_BSTR;
    bookmark->bstrVal = SysAllocString(text.c_str());
    return S_OK;
}

HRESULT TestDataObject::gotoBookmark(const VARIANT& bookmark)
{
    const HRESULT result = enter(Face::RowSource2, Method::GotoBookmark);
    if (FAILED(result)) return result;
    long row = -1;
    if (bookmark.vt != VT_BSTR || !bookmark.bstrVal || swscanf(bookmark.bstrVal, L"row %ld", &row) != 1 || row < 0 ||
        static_cast<size_t>(row) > m_rows.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    m_position = row;
    return S_OK;
}

HRESULT TestDataObject::isEOF(Face face, VARIANT_BOOL* atEnd)
{
    const HRESULT result = enter(face, Method::IsEOF);
    if (FAILED(result)) return result;
    *atEnd = static_cast<size_t>(m_position) >= m_rows.size() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT TestDataObject::interfaceSupportsErrorInfo(REFIID iid)
{
    const LONG which = iid == __uuidof(IRowSource2) ? kRowSource2Iid
                       : iid == __uuidof(IRowSource) ? kRowSourceIid
                                                     : kOtherIid;
    const HRESULT result = enter(Face::SupportErrorInfo, Method::InterfaceSupportsErrorInfo, which);
    if (FAILED(result)) return result;
    return m_support == ErrorSupport::Ok && which != kOtherIid ? S_OK : S_FALSE;
}

HRESULT TestDataObject::run()
{
    return enter(Face::Runnable, Method::Run);
}

HRESULT TestDataObject::unusedSlot(int slot)
{
    ADD_FAILURE() << "unused slot " << slot << " of IRowSource was called";
    return E_NOTIMPL;
}

// The class object: every creation hands out the served object.

class ClassRegistration::Factory final : public IClassFactory {
public:
    explicit Factory(IUnknown* served) : m_served(served) {}
    ~Factory() { EXPECT_EQ(0, m_references) << "references to the class object are still out at its end"; }

    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            AddRef();
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG __stdcall AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG __stdcall Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_references)); }

    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        const LONG creation = InterlockedIncrement(&m_creations);
        if (outer) return CLASS_E_NOAGGREGATION;
        if (FAILED(m_failure)) return m_failure;
        if (FAILED(m_onceFailure) && creation == m_onceAt) {
            if (m_onceError) SetThreadError(*m_onceError);
            return m_onceFailure;
        }
        if (!m_served) return E_NOINTERFACE;
        return m_served->QueryInterface(iid, object);
    }
    HRESULT __stdcall LockServer(BOOL) override { return S_OK; }

    IUnknown* m_served;
    HRESULT m_failure = S_OK;
    HRESULT m_onceFailure = S_OK;
    LONG m_onceAt = 0;
    std::optional<ErrorText> m_onceError;
    LONG m_references = 0;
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

ClassRegistration::ClassRegistration(IUnknown* served) : m_progID(NewProgID()), m_factory(new Factory(served))
{
    CLSID classId;
    if (FAILED(CoCreateGuid(&classId))) ADD_FAILURE() << "CoCreateGuid failed";
    wchar_t text[40] = {};
    StringFromGUID2(classId, text, 40);
    m_classIdText = text;

    HRESULT result = CoRegisterClassObject(classId, m_factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    if (FAILED(result)) ADD_FAILURE() << "CoRegisterClassObject failed: " << std::hex << result;

    HKEY key = nullptr;
    const std::wstring path = m_progID + L"\\CLSID";
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_classIdText.c_str()),
                                static_cast<DWORD>((m_classIdText.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) ADD_FAILURE() << "the ProgID could not be registered: " << status;
}

ClassRegistration::~ClassRegistration()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, m_progID.c_str());
    if (m_cookie) CoRevokeClassObject(m_cookie);
    delete m_factory;
}

void ClassRegistration::serve(IUnknown* served)
{
    m_factory->m_served = served;
    m_factory->m_creations = 0;
    m_factory->m_onceFailure = S_OK;
    m_factory->m_onceError.reset();
}

void ClassRegistration::failCreation(HRESULT result)
{
    m_factory->m_failure = result;
}

void ClassRegistration::failCreationOnce(HRESULT result, unsigned call, std::optional<ErrorText> error)
{
    m_factory->m_onceFailure = result;
    m_factory->m_onceAt = static_cast<LONG>(call);
    m_factory->m_onceError = std::move(error);
}

unsigned ClassRegistration::creations() const
{
    return static_cast<unsigned>(m_factory->m_creations);
}

std::wstring UnregisteredProgID()
{
    return NewProgID() + L".Missing";
}

}  // namespace testobject
