/*
 * Puts a logging layer between the driver and a data object by standing in for the object's class
 * in COM. Interposer::install fetches the real class object and then registers a Factory under the
 * same class ID in this process. Factory::CreateInstance makes the real object and gives the
 * caller a Wrapper around it. The wrapper's faces pass calls on through forward, which times them,
 * and Report hands each one to the listeners. Factory and wrappers hold the listener list by
 * reference, so it must outlive them all.
 */
#include "host/odoquery/interpose.h"

#include <oaidl.h>
#include <oleauto.h>

#include <cwchar>
#include <new>

#include "dataobject/rowsource.h"
#include "host/odoquery/clock.h"
#include "host/odoquery/names.h"
#include "host/odoquery/valuetext.h"
#include "object/odokit/classobject.h"
#include "tracetext/valuetext.h"

using Microsoft::WRL::ComPtr;

namespace odoquery {
namespace {

using Listeners = std::vector<ObjectCallListener*>;

// Tells a null BSTR (null) from an empty one (a pair of quotes). The length comes from the BSTR
// itself, so embedded null characters are kept.
std::wstring Quoted(BSTR text)
{
    if (!text) return L"null";
    return L"\"" + std::wstring(text, SysStringLen(text)) + L"\"";
}

// What came back through an out-parameter, for the log.
template <typename T>
std::wstring Number(const T* n)
{
    // A caller may pass a null out-parameter; the log then shows no result instead of reading
    // through it. Flag, Name, Type and Value do the same.
    return n ? std::to_wstring(*n) : std::wstring();
}

std::wstring Flag(const VARIANT_BOOL* flag)
{
    // Any nonzero value shows as true, not just VARIANT_TRUE.
    return flag ? std::wstring(*flag ? L"true" : L"false") : std::wstring();
}

std::wstring Name(const BSTR* name)
{
    return name ? Quoted(*name) : std::wstring();
}

std::wstring Type(const VARTYPE* type)
{
    return type ? VarTypeName(*type) : std::wstring();
}

std::wstring Value(const VARIANT* value)
{
    return value ? DescribeValue(*value) : std::wstring();
}

// The thread's error object after a failed call, read and put back: the driver
// takes it from the thread next, and must find it as the object left it.
std::wstring PeekErrorObject()
{
    return Written([](TextBuffer& text) { AddThreadErrorObject(text); });
}

// Passed to Report where a call has no arguments or no results to show.
std::wstring None()
{
    return std::wstring();
}

// The driver is the caller here: the log must never throw into it. A line that
// cannot be made for lack of memory is left out; the call itself goes on.
// `ms` is the call's own time, taken before the line is made.
template <typename Arguments, typename Results>
void Report(const Listeners& listeners, const wchar_t* face, const wchar_t* method, Arguments arguments,
            HRESULT result, double ms, Results results) noexcept
{
    // One try covers both the making of the entry and the listeners, so a listener that throws
    // also keeps the call from those after it.
    try {
        ObjectCall call;
        call.face = face;
        call.method = method;
        // The arguments are put into words only here, after the call was made, so that this work
        // is outside the measured time and inside the try.
        call.arguments = arguments();
        call.result = result;
        // Out-parameters are read only on success, since a failed call may have left them unset.
        // S_FALSE counts as success.
        if (SUCCEEDED(result)) call.results = results();
        call.ms = ms;
        // A refused query sets no error object; one still on the thread is older.
        if (FAILED(result) && std::wcscmp(method, L"QueryInterface") != 0) call.errorObject = PeekErrorObject();
        for (ObjectCallListener* listener : listeners) listener->objectCall(call);
    } catch (...) {
    }
}

}  // namespace

// GetErrorInfo removes the error object from the thread, so a second call returns empty text
// unless a new error was set in between. PeekErrorObject is the one that leaves it in place.
std::wstring TakeErrorObject()
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info) return std::wstring();
    return Written([&](TextBuffer& text) { AddErrorObjectText(text, info.Get()); });
}

// One COM object with a separate inner class for each interface. The two row source interfaces
// have methods of the same name, some with different parameters (MoveNext takes none in one and a
// flag in the other), and each face also tells the log which interface was called. All faces share
// the wrapper's single reference count, and none has a lifetime of its own.
class Interposer::Wrapper final {
public:
    // Takes over the caller's reference to the real object. The faces only store the pointer to
    // the wrapper here, which is not yet fully built.
    Wrapper(ComPtr<IUnknown> inner, const Listeners& listeners)
        : m_inner(std::move(inner)), m_listeners(listeners), m_identity(this), m_source2(this), m_source(this),
          m_support(this)
    {
    }

    IUnknown* identity() { return &m_identity; }

    // Answers QueryInterface for all the faces, so that each gives the same result. IUnknown
    // always yields m_identity, as COM requires for comparing objects. A null `object` is turned
    // away before anything is logged.
    HRESULT query(const wchar_t* face, REFIID iid, void** object)
    {
        const double start = NowMs();
        if (!object) return E_POINTER;
        *object = nullptr;
        HRESULT result = S_OK;
        bool offeredElsewhere = false;
        if (iid == IID_IUnknown) {
            *object = &m_identity;
        } else if (iid == __uuidof(IRowSource2)) {
            // Succeeds only if the real object has the interface too, so the driver sees the same
            // choice of interfaces as without the log.
            result = offer(m_inner2, &m_source2, object);
        } else if (iid == __uuidof(IRowSource)) {
            result = offer(m_inner1, &m_source, object);
        } else if (iid == IID_ISupportErrorInfo) {
            result = offer(m_innerSupport, &m_support, object);
        } else {
            // Only the faces the driver uses are wrapped; any other would let calls
            // past the log, so the object's answer is shown and not passed on.
            ComPtr<IUnknown> other;
            // The reference gained here is only a probe, and `other` gives it back at the end of
            // the block.
            const HRESULT asked = m_inner->QueryInterface(iid, reinterpret_cast<void**>(other.GetAddressOf()));
            offeredElsewhere = SUCCEEDED(asked);
            result = E_NOINTERFACE;
        }
        // Counts the reference handed out. No face is passed, so the log shows the QueryInterface
        // alone and no AddRef of its own.
        if (*object) addRef();
        Report(
            m_listeners, face, L"QueryInterface",
            [&] { return InterfaceName(iid) + (offeredElsewhere ? L" (the object offers it; not passed on)" : L""); },
            result, ElapsedMs(start), None);
        return result;
    }

    // Logs only when a face is named; query leaves it out for the reference that belongs to its
    // own entry. The count is the wrapper's, not the real object's.
    ULONG addRef(const wchar_t* face = nullptr)
    {
        const ULONG count = static_cast<ULONG>(InterlockedIncrement(&m_references));
        if (face) Report(m_listeners, face, L"AddRef", None, S_OK, 0, [&] { return std::to_wstring(count); });
        return count;
    }

    ULONG release(const wchar_t* face)
    {
        const ULONG count = static_cast<ULONG>(InterlockedDecrement(&m_references));
        // Must come before the delete, because m_listeners is a member of the wrapper. The count
        // is kept in a local so that it can still be returned afterwards.
        Report(m_listeners, face, L"Release", None, S_OK, 0, [&] { return std::to_wstring(count); });
        if (count == 0) delete this;
        return count;
    }

    // The common path of the forwarded methods: runs `call`, then reports it and returns its
    // HRESULT unchanged. `arguments` and `results` are functions that Report runs later, and they
    // may refer to the caller's parameters because all of this ends before the method returns.
    template <typename Arguments, typename Call, typename Results>
    HRESULT forward(const wchar_t* face, const wchar_t* method, Arguments arguments, Call call, Results results)
    {
        const double start = NowMs();
        const HRESULT result = call();
        // The elapsed time is worked out before Report starts, so writing the log does not count
        // towards it.
        Report(m_listeners, face, method, arguments, result, ElapsedMs(start), results);
        return result;
    }

    // These three stay empty until offer fills them. The faces use them without a check, which
    // holds because query gives out a face only after its pointer was obtained.
    ComPtr<IRowSource2> m_inner2;
    ComPtr<IRowSource> m_inner1;
    ComPtr<ISupportErrorInfo> m_innerSupport;

private:
    // Hands out a face if the real object supports interface I. The real pointer is asked for once
    // and kept for the wrapper's life; a refusal is not remembered, so the next query asks again.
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

    // The wrapper's IUnknown. It has no method to forward; it passes queries and reference counts
    // to the owner under its own name.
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

    // Each method goes through forward with the same parameters. What the log shows as results is
    // read from the caller's own out-parameters after the call.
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
            return m_owner->forward(kFace, L"GetColumnCount", None, [&] { return inner()->GetColumnCount(count); },
                                    [&] { return Number(count); });
        }
        HRESULT __stdcall GetRecordCount(LONG* count) override
        {
            return m_owner->forward(kFace, L"GetRecordCount", None, [&] { return inner()->GetRecordCount(count); },
                                    [&] { return Number(count); });
        }
        HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override
        {
            return m_owner->forward(kFace, L"GetColumnName", [&] { return std::to_wstring(index); },
                                    [&] { return inner()->GetColumnName(index, name); }, [&] { return Name(name); });
        }
        HRESULT __stdcall GetColumnType(LONG index, VARTYPE* type) override
        {
            return m_owner->forward(kFace, L"GetColumnType", [&] { return std::to_wstring(index); },
                                    [&] { return inner()->GetColumnType(index, type); }, [&] { return Type(type); });
        }
        HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
        {
            return m_owner->forward(kFace, L"GetColumnValue", [&] { return std::to_wstring(index); },
                                    [&] { return inner()->GetColumnValue(index, value); },
                                    [&] { return Value(value); });
        }
        HRESULT __stdcall MoveFirst() override
        {
            return m_owner->forward(kFace, L"MoveFirst", None, [&] { return inner()->MoveFirst(); }, None);
        }
        HRESULT __stdcall MoveNext() override
        {
            return m_owner->forward(kFace, L"MoveNext", None, [&] { return inner()->MoveNext(); }, None);
        }
        HRESULT __stdcall GetBookmark(VARIANT* bookmark) override
        {
            return m_owner->forward(kFace, L"GetBookmark", None, [&] { return inner()->GetBookmark(bookmark); },
                                    [&] { return Value(bookmark); });
        }
        HRESULT __stdcall GotoBookmark(VARIANT bookmark) override
        {
            // The bookmark is an argument here, so it is described as one; the method gives
            // nothing back but its HRESULT.
            return m_owner->forward(kFace, L"GotoBookmark", [&] { return DescribeValue(bookmark); },
                                    [&] { return inner()->GotoBookmark(bookmark); }, None);
        }
        HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override
        {
            return m_owner->forward(kFace, L"IsEOF", None, [&] { return inner()->IsEOF(atEnd); },
                                    [&] { return Flag(atEnd); });
        }

    private:
        IRowSource2* inner() { return m_owner->m_inner2.Get(); }
        static constexpr const wchar_t* kFace = L"IRowSource2";
        Wrapper* m_owner;
    };

    // The methods must stay as IRowSource declares them, since the driver calls by position in the
    // table. Here MoveNext and MoveFirst report through a flag, which the log shows as their
    // result.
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
            return m_owner->forward(kFace, L"GetRecordCount", None, [&] { return inner()->GetRecordCount(count); },
                                    [&] { return Number(count); });
        }
        HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override
        {
            return m_owner->forward(kFace, L"IsEOF", None, [&] { return inner()->IsEOF(atEnd); },
                                    [&] { return Flag(atEnd); });
        }
        HRESULT __stdcall MoveNext(VARIANT_BOOL* moved) override
        {
            return m_owner->forward(kFace, L"MoveNext", None, [&] { return inner()->MoveNext(moved); },
                                    [&] { return Flag(moved); });
        }
        HRESULT __stdcall MoveFirst(VARIANT_BOOL* moved) override
        {
            return m_owner->forward(kFace, L"MoveFirst", None, [&] { return inner()->MoveFirst(moved); },
                                    [&] { return Flag(moved); });
        }
        HRESULT __stdcall GetColumnCount(SHORT* count) override
        {
            return m_owner->forward(kFace, L"GetColumnCount", None, [&] { return inner()->GetColumnCount(count); },
                                    [&] { return Number(count); });
        }
        HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
        {
            return m_owner->forward(kFace, L"GetColumnValue", [&] { return std::to_wstring(index); },
                                    [&] { return inner()->GetColumnValue(index, value); },
                                    [&] { return Value(value); });
        }
        HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override
        {
            return m_owner->forward(kFace, L"GetColumnName", [&] { return std::to_wstring(index); },
                                    [&] { return inner()->GetColumnName(index, name); }, [&] { return Name(name); });
        }
        HRESULT __stdcall GetColumnType(VARIANT index, VARTYPE* type) override
        {
            // The index is a VARIANT in this interface and a LONG in IRowSource2, so it is logged
            // with its description instead of as a plain number.
            return m_owner->forward(kFace, L"GetColumnType", [&] { return DescribeValue(index); },
                                    [&] { return inner()->GetColumnType(index, type); }, [&] { return Type(type); });
        }

    private:
        // Logs the call under its slot name and answers E_NOTIMPL itself; the real object is not
        // called.
        HRESULT unused(const wchar_t* slot)
        {
            return m_owner->forward(kFace, slot, None, [] { return E_NOTIMPL; }, None);
        }
        IRowSource* inner() { return m_owner->m_inner1.Get(); }

        static constexpr const wchar_t* kFace = L"IRowSource";
        Wrapper* m_owner;
    };

    // Passes on the object's own answer. That answer is the HRESULT, so there is no separate
    // result to log.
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
            return m_owner->forward(kFace, L"InterfaceSupportsErrorInfo", [&] { return InterfaceName(iid); },
                                    [&] { return m_owner->m_innerSupport->InterfaceSupportsErrorInfo(iid); }, None);
        }

    private:
        static constexpr const wchar_t* kFace = L"ISupportErrorInfo";
        Wrapper* m_owner;
    };

    ComPtr<IUnknown> m_inner;
    const Listeners& m_listeners;
    // Starts at one for whoever creates the wrapper; CreateInstance gives that reference back once
    // its query is done.
    volatile LONG m_references = 1;
    Identity m_identity;
    Source2 m_source2;
    Source m_source;
    Support m_support;
};

// The class object that COM finds in place of the real one. The private destructor prevents
// deleting it directly, so its life ends through its reference count.
class Interposer::Factory final : public odokit::ClassObject {
public:
    Factory(IClassFactory* real, const Listeners& listeners) : m_real(real), m_listeners(listeners) {}


    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Under aggregation the outer object would supply IUnknown, while the wrapper has to
        // answer it itself.
        if (outer) return CLASS_E_NOAGGREGATION;
        const double start = NowMs();
        ComPtr<IUnknown> inner;
        // Asks the real class for IUnknown and not for `iid`; the wrapper decides about `iid`
        // below. The log entry still names the interface the caller wanted.
        const HRESULT made = m_real->CreateInstance(nullptr, IID_PPV_ARGS(&inner));
        Report(m_listeners, L"IClassFactory", L"CreateInstance", [&] { return InterfaceName(iid); }, made,
               ElapsedMs(start), None);
        if (FAILED(made)) return made;
        Wrapper* wrapper = new (std::nothrow) Wrapper(std::move(inner), m_listeners);
        if (!wrapper) return E_OUTOFMEMORY;
        // On success the count goes from 1 to 2 here and back to 1 at the release, leaving the
        // caller's reference. If the interface is refused it goes from 1 to 0, and the release
        // deletes the wrapper and lets go of the real object.
        const HRESULT result = wrapper->query(L"IUnknown", iid, object);
        wrapper->release(L"IUnknown");
        return result;
    }
    // Passed straight to the real class object and not logged.
    HRESULT __stdcall LockServer(BOOL lock) override { return m_real->LockServer(lock); }

private:
    ~Factory() = default;

    ComPtr<IClassFactory> m_real;
    const Listeners& m_listeners;
};

// Copes with an install that failed halfway, as each step first checks that its part was done. The
// registration goes first, so that COM hands out no more of the factory while the rest is taken
// down.
Interposer::~Interposer()
{
    if (m_cookie) CoRevokeClassObject(m_cookie);
    if (m_factory) m_factory->Release();
    if (m_locked) m_real->LockServer(FALSE);
    // Let go only after the class is revoked, since this object may be all that keeps a local
    // server running.
    m_keeper.Reset();
}

// Returns false with the reason in `problem`. Whatever was obtained before a failure stays in the
// members for the destructor to release. The real class object has to be fetched before the
// registration at the end, because afterwards the same lookup in this process would find the
// logging factory.
bool Interposer::install(REFCLSID classId, std::wstring& problem)
{
    // The class object the driver's creation would reach (its context is the
    // in-process servers, then a local server): the in-process server's,
    // else COM's proxy of the one a local server registered.
    HRESULT result = CoGetClassObject(classId, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                                      IID_PPV_ARGS(&m_real));
    // Keeps the answer of the in-process lookup even when a local server is then found.
    m_inProcessAnswer = result;
    bool local = false;
    if (FAILED(result)) {
        const HRESULT served = CoGetClassObject(classId, CLSCTX_LOCAL_SERVER, nullptr, IID_PPV_ARGS(&m_real));
        if (FAILED(served)) {
            problem = L"the class has neither an in-process server nor a local server to wrap (" +
                      HResultText(result) + L"; " + HResultText(served) + L")";
            return false;
        }
        local = true;
    }
    // A server counts its objects and locks, not the class objects its clients
    // hold: a local server with no object left would end under the one held
    // here. Wine's proxy of a class object refuses LockServer (E_NOTIMPL); an
    // object held for as long stands in for the lock.
    m_locked = SUCCEEDED(m_real->LockServer(TRUE));
    // If this creation fails too, m_keeper stays empty and install still goes on.
    if (!m_locked && local) m_real->CreateInstance(nullptr, IID_PPV_ARGS(&m_keeper));
    m_factory = new (std::nothrow) Factory(m_real.Get(), m_listeners);
    if (!m_factory) {
        problem = L"out of memory";
        return false;
    }
    // Registered as an in-process server, so creations in this process that allow that context
    // reach the factory even if the real class lives in a local server. REGCLS_MULTIPLEUSE lets
    // one registration serve repeated creations.
    result = CoRegisterClassObject(classId, m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    if (FAILED(result)) {
        // Zero means not registered, and the destructor then skips the revoke.
        m_cookie = 0;
        problem = L"the logging class object could not be registered (" + HResultText(result) + L")";
        return false;
    }
    return true;
}

// Creates an object directly from the real class object, past the factory, so no wrapper is made
// and none of its calls are logged. The caller owns the returned reference and must pass a valid
// pointer.
HRESULT Interposer::createUnlogged(IUnknown** object)
{
    *object = nullptr;
    // Nothing can be created until install has found a class object.
    if (!m_real) return E_UNEXPECTED;
    return m_real->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object));
}

}  // namespace odoquery
