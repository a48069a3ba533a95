#include "object/sample/samplerows.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <new>

namespace samples {

const CLSID CLSID_SampleRows = {0x5b0e2f6a, 0x7c1d, 0x4e8b, {0x9a, 0x3f, 0x2d, 0x6c, 0x8e, 0x1b, 0x4a, 0x70}};
const wchar_t kSampleRowsClassId[] = L"{5B0E2F6A-7C1D-4E8B-9A3F-2D6C8E1B4A70}";

namespace {

struct Column {
    const wchar_t* name;
    VARTYPE type;
};

// The supplier column has no value type of the host's: the field list leaves it
// out, while field numbers still count it.
const Column kColumns[] = {
    {L"ProductID", VT_I4},  {L"Name", VT_BSTR},    {L"Price", VT_CY},    {L"Released", VT_DATE},
    {L"Supplier", VT_UNKNOWN}, {L"InStock", VT_BOOL}, {L"Weight", VT_R8},
};
constexpr LONG kColumnCount = sizeof kColumns / sizeof kColumns[0];

const wchar_t* const kNames[] = {L"Anchor bolt", L"Brass hinge", L"Copper wire", L"Drill bit",
                                 L"Eye screw",   L"Flat washer", L"Gear wheel",  L"Hex nut"};

}  // namespace

SampleRows::SampleRows(LONG records) : m_records(records) {}

HRESULT SampleRows::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(IRowSource2)) {
        *object = static_cast<IRowSource2*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SampleRows::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG SampleRows::Release()
{
    const LONG left = InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT SampleRows::GetColumnCount(SHORT* count)
{
    *count = kColumnCount;
    return S_OK;
}

HRESULT SampleRows::GetRecordCount(LONG* count)
{
    *count = m_records;
    return S_OK;
}

HRESULT SampleRows::GetColumnName(LONG index, BSTR* name)
{
    if (index < 0 || index >= kColumnCount) return E_INVALIDARG;
    *name = SysAllocString(kColumns[index].name);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT SampleRows::GetColumnType(LONG index, VARTYPE* type)
{
    if (index < 0 || index >= kColumnCount) return E_INVALIDARG;
    *type = kColumns[index].type;
    return S_OK;
}

HRESULT SampleRows::GetColumnValue(LONG index, VARIANT* value)
{
    if (index < 0 || index >= kColumnCount) return E_INVALIDARG;
    if (m_position < 0 || m_position >= m_records) return E_UNEXPECTED;
    const LONG r = m_position;
    VariantClear(value);
    switch (index) {
    case 0:
        V_VT(value) = VT_I4;
        V_I4(value) = 1000 + r;
        break;
    case 1: {
        wchar_t text[64];
        if (r < 8)
            swprintf(text, 64, L"%ls", kNames[r]);
        else
            swprintf(text, 64, L"%ls #%ld", kNames[r % 8], static_cast<long>(r / 8));
        V_VT(value) = VT_BSTR;
        V_BSTR(value) = SysAllocString(text);
        if (!V_BSTR(value)) {
            V_VT(value) = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
        break;
    }
    case 2:
        V_VT(value) = VT_CY;
        V_CY(value).int64 = (r % 97 + 1) * 2500 + 9900;  // 1.24 to 25.24
        break;
    case 3:
        V_VT(value) = VT_DATE;
        V_DATE(value) = 45292.0 + r;  // 1 January 2024 on
        break;
    case 4:
        V_VT(value) = VT_EMPTY;
        break;
    case 5:
        V_VT(value) = VT_BOOL;
        V_BOOL(value) = r % 3 != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    default:
        V_VT(value) = VT_R8;
        V_R8(value) = 0.25 * (r % 40 + 1);
        break;
    }
    return S_OK;
}

HRESULT SampleRows::MoveFirst()
{
    m_position = 0;
    return S_OK;
}

HRESULT SampleRows::MoveNext()
{
    if (m_position < m_records) ++m_position;
    return S_OK;
}

HRESULT SampleRows::GetBookmark(VARIANT* bookmark)
{
    V_VT(bookmark) = VT_I4;
    V_I4(bookmark) = m_position;
    return S_OK;
}

HRESULT SampleRows::GotoBookmark(VARIANT bookmark)
{
    if (V_VT(&bookmark) != VT_I4 || V_I4(&bookmark) < 0 || V_I4(&bookmark) >= m_records) return E_INVALIDARG;
    m_position = V_I4(&bookmark);
    return S_OK;
}

HRESULT SampleRows::IsEOF(VARIANT_BOOL* atEnd)
{
    *atEnd = m_position >= m_records ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

class SampleRowsRegistration::Factory : public IClassFactory {
public:
    explicit Factory(LONG records) : m_records(records) {}
    virtual ~Factory() = default;

    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG __stdcall AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG __stdcall Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        SampleRows* rows = new (std::nothrow) SampleRows(m_records);
        if (!rows) return E_OUTOFMEMORY;
        const HRESULT result = rows->QueryInterface(iid, object);
        rows->Release();
        return result;
    }
    HRESULT __stdcall LockServer(BOOL) override { return S_OK; }

private:
    volatile LONG m_references = 1;
    LONG m_records;
};

SampleRowsRegistration::SampleRowsRegistration(LONG records) : m_factory(new (std::nothrow) Factory(records))
{
    m_result = m_factory ? CoRegisterClassObject(CLSID_SampleRows, m_factory, CLSCTX_LOCAL_SERVER,
                                                 REGCLS_MULTIPLEUSE, &m_cookie)
                         : E_OUTOFMEMORY;
}

SampleRowsRegistration::~SampleRowsRegistration()
{
    if (m_cookie) CoRevokeClassObject(m_cookie);
    if (m_factory) m_factory->Release();
}

}  // namespace samples
