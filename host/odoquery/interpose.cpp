#include "host/odoquery/interpose.h"

#include <oaidl.h>
#include <oleauto.h>

#include <cwchar>
#include <new>

#include "dataobject/rowsource.h"
#include "host/odoquery/clock.h"
#include "host/odoquery/names.h"
#include "host/odoquery/valuetext.h"

using Microsoft::WRL::ComPtr;

namespace odoquery {
namespace {

using Listeners = std::vector<ObjectCallListener*>;

std::wstring Quoted(BSTR text)
{
    if (!text) return L"null";
    return L"\"" + std::wstring(text, SysStringLen(text)) + L"\"";
}

const wchar_t* Flag(VARIANT_BOOL flag)
{
    return flag ? L"true" : L"false";
}

// The thread's error object after a failed call, read and put back: the driver
// takes it from the thread next, and must find it as the object left it.
std::wstring ErrorObjectText()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return std::wstring();
    BSTR source = nullptr;
    BSTR description = nullptr;
    info->GetSource(&source);
    info->GetDescription(&description);
    std::wstring text;
    if (source && SysStringLen(source)) text = L"source " + Quoted(source);
    if (description && SysStringLen(description)) text += (text.empty() ? L"" : L", ") + (L"description " + Quoted(description));
    if (text.empty()) text = L"an error object without source or description";
    SysFreeString(source);
    SysFreeString(description);
    SetErrorInfo(0, info);
    info->Release();
    return text;
}

void Report(const Listeners& listeners, const wchar_t* face, const wchar_t* method, std::wstring arguments,
            HRESULT result, double start, std::wstring results)
{
    ObjectCall call;
    call.face = face;
    call.method = method;
    call.arguments = std::move(arguments);
    call.result = result;
    if (SUCCEEDED(result)) call.results = std::move(results);
    call.ms = NowMs() - start;
    // A refused query sets no error object; one still on the thread is older.
    if (FAILED(result) && std::wcscmp(method, L"QueryInterface") != 0) call.errorObject = ErrorObjectText();
    for (ObjectCallListener* listener : listeners) listener->objectCall(call);
}

}  // namespace

class Interposer::Wrapper final {
public:
    Wrapper(ComPtr<IUnknown> inner, const Listeners& listeners)
        : m_inner(std::move(inner)), m_listeners(listeners), m_identity(this), m_source2(this), m_source(this),
          m_support(this)
    {
    }

    IUnknown* identity() { return &m_identity; }

    HRESULT query(const wchar_t* face, REFIID iid, void** object)
    {
        const double start = NowMs();
        if (!object) return E_POINTER;
        *object = nullptr;
        HRESULT result = S_OK;
        std::wstring note;
        if (iid == IID_IUnknown) {
            *object = &m_identity;
        } else if (iid == __uuidof(IRowSource2)) {
            result = offer(m_inner2, &m_source2, object);
        } else if (iid == __uuidof(IRowSource)) {
            result = offer(m_inner1, &m_source, object);
        } else if (iid == IID_ISupportErrorInfo) {
            result = offer(m_innerSupport, &m_support, object);
        } else {
            // Only the faces the driver uses are wrapped; any other would let calls
            // past the log, so the object's answer is shown and not passed on.
            ComPtr<IUnknown> other;
            const HRESULT asked = m_inner->QueryInterface(iid, reinterpret_cast<void**>(other.GetAddressOf()));
            if (SUCCEEDED(asked)) note = L" (the object offers it; not passed on)";
            result = E_NOINTERFACE;
        }
        if (*object) addRef();
        Report(m_listeners, face, L"QueryInterface", InterfaceName(iid) + note, result, start, L"");
        return result;
    }

    ULONG addRef(const wchar_t* face = nullptr)
    {
        const ULONG count = static_cast<ULONG>(InterlockedIncrement(&m_references));
        if (face) Report(m_listeners, face, L"AddRef", L"", S_OK, NowMs(), std::to_wstring(count));
        return count;
    }

    ULONG release(const wchar_t* face)
    {
        const ULONG count = static_cast<ULONG>(InterlockedDecrement(&m_references));
        Report(m_listeners, face, L"Release", L"", S_OK, NowMs(), std::to_wstring(count));
        if (count == 0) delete this;
        return count;
    }

    template <typename Call>
    HRESULT forward(const wchar_t* face, const wchar_t* method, std::wstring arguments, Call call)
    {
        const double start = NowMs();
        std::wstring results;
        const HRESULT result = call(results);
        Report(m_listeners, face, method, std::move(arguments), result, start, std::move(results));
        return result;
    }

    ComPtr<IRowSource2> m_inner2;
    ComPtr<IRowSource> m_inner1;
    ComPtr<ISupportErrorInfo> m_innerSupport;

private:
    template <typename I, typename Face>
    HRESULT offer(ComPtr<I>& inner, Face* face, void** object)
    {
        if (!inner) {
            const HRESULT result = m_inner->QueryInterface(IID_PPV_ARGS(&inner));
            if (FAILED(result)) return result;
        }
        *object = static_cast<I*>(face);
        return S_OK;
    }

    class Identity : public IUnknown {
    public:
        explicit Identity(Wrapper* owner) : m_owner(owner) {}
        HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
        {
            return m_owner->query(L"IUnknown", iid, object);
        }
        ULONG __stdcall AddRef() override { return m_owner->addRef(L"IUnknown"); }
        ULONG __stdcall Release() override { return m_owner->release(L"IUnknown"); }

    private:
        Wrapper* m_owner;
    };

    class Source2 : public IRowSource2 {
    public:
        explicit Source2(Wrapper* owner) : m_owner(owner) {}
        HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
        {
            return m_owner->query(kFace, iid, object);
        }
        ULONG __stdcall AddRef() override { return m_owner->addRef(kFace); }
        ULONG __stdcall Release() override { return m_owner->release(kFace); }

        HRESULT __stdcall GetColumnCount(SHORT* count) override
        {
            return m_owner->forward(kFace, L"GetColumnCount", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner2->GetColumnCount(count);
                if (count) out = std::to_wstring(*count);
                return r;
            });
        }
        HRESULT __stdcall GetRecordCount(LONG* count) override
        {
            return m_owner->forward(kFace, L"GetRecordCount", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner2->GetRecordCount(count);
                if (count) out = std::to_wstring(*count);
                return r;
            });
        }
        HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override
        {
            return m_owner->forward(kFace, L"GetColumnName", std::to_wstring(index), [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner2->GetColumnName(index, name);
                if (name) out = Quoted(*name);
                return r;
            });
        }
        HRESULT __stdcall GetColumnType(LONG index, VARTYPE* type) override
        {
            return m_owner->forward(kFace, L"GetColumnType", std::to_wstring(index), [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner2->GetColumnType(index, type);
                if (type) out = VarTypeName(*type);
                return r;
            });
        }
        HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
        {
            return m_owner->forward(kFace, L"GetColumnValue", std::to_wstring(index), [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner2->GetColumnValue(index, value);
                if (value && SUCCEEDED(r)) out = DescribeValue(*value);
                return r;
            });
        }
        HRESULT __stdcall MoveFirst() override
        {
            return m_owner->forward(kFace, L"MoveFirst", L"", [&](std::wstring&) { return m_owner->m_inner2->MoveFirst(); });
        }
        HRESULT __stdcall MoveNext() override
        {
            return m_owner->forward(kFace, L"MoveNext", L"", [&](std::wstring&) { return m_owner->m_inner2->MoveNext(); });
        }
        HRESULT __stdcall GetBookmark(VARIANT* bookmark) override
        {
            return m_owner->forward(kFace, L"GetBookmark", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner2->GetBookmark(bookmark);
                if (bookmark && SUCCEEDED(r)) out = DescribeValue(*bookmark);
                return r;
            });
        }
        HRESULT __stdcall GotoBookmark(VARIANT bookmark) override
        {
            return m_owner->forward(kFace, L"GotoBookmark", DescribeValue(bookmark),
                                    [&](std::wstring&) { return m_owner->m_inner2->GotoBookmark(bookmark); });
        }
        HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override
        {
            return m_owner->forward(kFace, L"IsEOF", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner2->IsEOF(atEnd);
                if (atEnd) out = Flag(*atEnd);
                return r;
            });
        }

    private:
        static constexpr const wchar_t* kFace = L"IRowSource2";
        Wrapper* m_owner;
    };

    class Source : public IRowSource {
    public:
        explicit Source(Wrapper* owner) : m_owner(owner) {}
        HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
        {
            return m_owner->query(kFace, iid, object);
        }
        ULONG __stdcall AddRef() override { return m_owner->addRef(kFace); }
        ULONG __stdcall Release() override { return m_owner->release(kFace); }

        // Slots the driver never calls: reaching one is itself worth showing.
        HRESULT __stdcall Unused3() override { return unused(L"slot 3"); }
        HRESULT __stdcall Unused4() override { return unused(L"slot 4"); }
        HRESULT __stdcall Unused5() override { return unused(L"slot 5"); }
        HRESULT __stdcall Unused6() override { return unused(L"slot 6"); }
        HRESULT __stdcall Unused8() override { return unused(L"slot 8"); }
        HRESULT __stdcall Unused9() override { return unused(L"slot 9"); }
        HRESULT __stdcall Unused10() override { return unused(L"slot 10"); }
        HRESULT __stdcall Unused15() override { return unused(L"slot 15"); }
        HRESULT __stdcall Unused16() override { return unused(L"slot 16"); }

        HRESULT __stdcall GetRecordCount(LONG* count) override
        {
            return m_owner->forward(kFace, L"GetRecordCount", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner1->GetRecordCount(count);
                if (count) out = std::to_wstring(*count);
                return r;
            });
        }
        HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override
        {
            return m_owner->forward(kFace, L"IsEOF", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner1->IsEOF(atEnd);
                if (atEnd) out = Flag(*atEnd);
                return r;
            });
        }
        HRESULT __stdcall MoveNext(VARIANT_BOOL* moved) override
        {
            return m_owner->forward(kFace, L"MoveNext", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner1->MoveNext(moved);
                if (moved) out = Flag(*moved);
                return r;
            });
        }
        HRESULT __stdcall MoveFirst(VARIANT_BOOL* moved) override
        {
            return m_owner->forward(kFace, L"MoveFirst", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner1->MoveFirst(moved);
                if (moved) out = Flag(*moved);
                return r;
            });
        }
        HRESULT __stdcall GetColumnCount(SHORT* count) override
        {
            return m_owner->forward(kFace, L"GetColumnCount", L"", [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner1->GetColumnCount(count);
                if (count) out = std::to_wstring(*count);
                return r;
            });
        }
        HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
        {
            return m_owner->forward(kFace, L"GetColumnValue", std::to_wstring(index), [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner1->GetColumnValue(index, value);
                if (value && SUCCEEDED(r)) out = DescribeValue(*value);
                return r;
            });
        }
        HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override
        {
            return m_owner->forward(kFace, L"GetColumnName", std::to_wstring(index), [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner1->GetColumnName(index, name);
                if (name) out = Quoted(*name);
                return r;
            });
        }
        HRESULT __stdcall GetColumnType(VARIANT index, VARTYPE* type) override
        {
            return m_owner->forward(kFace, L"GetColumnType", DescribeValue(index), [&](std::wstring& out) {
                const HRESULT r = m_owner->m_inner1->GetColumnType(index, type);
                if (type) out = VarTypeName(*type);
                return r;
            });
        }

    private:
        HRESULT unused(const wchar_t* slot)
        {
            return m_owner->forward(kFace, slot, L"", [](std::wstring&) { return E_NOTIMPL; });
        }

        static constexpr const wchar_t* kFace = L"IRowSource";
        Wrapper* m_owner;
    };

    class Support : public ISupportErrorInfo {
    public:
        explicit Support(Wrapper* owner) : m_owner(owner) {}
        HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
        {
            return m_owner->query(kFace, iid, object);
        }
        ULONG __stdcall AddRef() override { return m_owner->addRef(kFace); }
        ULONG __stdcall Release() override { return m_owner->release(kFace); }
        HRESULT __stdcall InterfaceSupportsErrorInfo(REFIID iid) override
        {
            return m_owner->forward(kFace, L"InterfaceSupportsErrorInfo", InterfaceName(iid), [&](std::wstring&) {
                return m_owner->m_innerSupport->InterfaceSupportsErrorInfo(iid);
            });
        }

    private:
        static constexpr const wchar_t* kFace = L"ISupportErrorInfo";
        Wrapper* m_owner;
    };

    ComPtr<IUnknown> m_inner;
    const Listeners& m_listeners;
    volatile LONG m_references = 1;
    Identity m_identity;
    Source2 m_source2;
    Source m_source;
    Support m_support;
};

class Interposer::Factory final : public IClassFactory {
public:
    Factory(IClassFactory* real, const Listeners& listeners) : m_real(real), m_listeners(listeners) {}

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
        const LONG count = InterlockedDecrement(&m_references);
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }

    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        const double start = NowMs();
        ComPtr<IUnknown> inner;
        const HRESULT made = m_real->CreateInstance(nullptr, IID_PPV_ARGS(&inner));
        Report(m_listeners, L"IClassFactory", L"CreateInstance", InterfaceName(iid), made, start, L"");
        if (FAILED(made)) return made;
        Wrapper* wrapper = new (std::nothrow) Wrapper(std::move(inner), m_listeners);
        if (!wrapper) return E_OUTOFMEMORY;
        const HRESULT result = wrapper->query(L"IUnknown", iid, object);
        wrapper->release(L"IUnknown");
        return result;
    }
    HRESULT __stdcall LockServer(BOOL lock) override { return m_real->LockServer(lock); }

private:
    ~Factory() = default;

    ComPtr<IClassFactory> m_real;
    const Listeners& m_listeners;
    volatile LONG m_references = 1;
};

Interposer::~Interposer()
{
    if (m_cookie) CoRevokeClassObject(m_cookie);
    if (m_factory) m_factory->Release();
}

bool Interposer::install(REFCLSID classId, std::wstring& problem)
{
    HRESULT result = CoGetClassObject(classId, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&m_real));
    if (FAILED(result)) {
        problem = L"the class has no in-process server to wrap (" + HResultText(result) + L")";
        return false;
    }
    m_factory = new (std::nothrow) Factory(m_real.Get(), m_listeners);
    if (!m_factory) {
        problem = L"out of memory";
        return false;
    }
    result = CoRegisterClassObject(classId, m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    if (FAILED(result)) {
        m_cookie = 0;
        problem = L"the logging class object could not be registered (" + HResultText(result) + L")";
        return false;
    }
    return true;
}

HRESULT Interposer::createUnlogged(IUnknown** object)
{
    *object = nullptr;
    if (!m_real) return E_UNEXPECTED;
    return m_real->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object));
}

}  // namespace odoquery
