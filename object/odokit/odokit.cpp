#include "object/odokit/odokit.h"

#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cwchar>
#include <new>

using Microsoft::WRL::ComPtr;

namespace odokit {

namespace {

// Objects, class objects and LockServer locks alive in this module: the module
// may be unloaded only when none is left.
volatile LONG g_alive = 0;

// Set by Fail() on the thread that calls it; a failing call that did not set it
// drops whatever error object the thread still holds from an earlier failure.
thread_local bool t_errorSet = false;

// Only the failure path touches the flag: the success path stays free of it.
HRESULT RefuseStale(HRESULT result)
{
    if (FAILED(result)) {
        if (!t_errorSet) SetErrorInfo(0, nullptr);
        t_errorSet = false;
    }
    return result;
}

// Author code runs inside COM calls, where an exception must not pass.
template <typename F>
HRESULT Guarded(const wchar_t* source, F&& f)
{
    try {
        return f();
    } catch (...) {
        return Fail(E_UNEXPECTED, source, L"The data object's own code threw an exception.");
    }
}

// What every object and class object of the kit holds: its own copy of the class
// and of its table (the author's may be temporaries), and its place in g_alive.
struct ClassCopy {
    explicit ClassCopy(const Class& cls) : m_class(cls), m_table(*cls.table)
    {
        m_class.table = &m_table;
        InterlockedIncrement(&g_alive);
    }
    ~ClassCopy() { InterlockedDecrement(&g_alive); }
    ClassCopy(const ClassCopy&) = delete;
    ClassCopy& operator=(const ClassCopy&) = delete;

    Class m_class;
    Table m_table;
};

class Object final : public IRowSource2, public IRowSource, public ISupportErrorInfo, private ClassCopy {
public:
    explicit Object(const Class& cls) : ClassCopy(cls)
    {
        if (detail::g_objectLife) detail::g_objectLife(true);
    }
    ~Object()
    {
        if (detail::g_objectLife) detail::g_objectLife(false);
    }

    // IUnknown. Every face answers with one identity, the IRowSource2 base.
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown) {
            *object = static_cast<IRowSource2*>(this);
        } else if (iid == __uuidof(IRowSource2) && m_table.offer != Offer::RowSource) {
            *object = static_cast<IRowSource2*>(this);
        } else if (iid == __uuidof(IRowSource) && m_table.offer != Offer::RowSource2) {
            *object = static_cast<IRowSource*>(this);
        } else if (iid == IID_ISupportErrorInfo) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG __stdcall AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG __stdcall Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // The calls both rowset interfaces have alike.
    HRESULT __stdcall GetColumnCount(SHORT* count) override
    {
        return run(Call::GetColumnCount, -1, [&] {
            if (!count) return E_POINTER;
            *count = m_table.columnCount;
            return S_OK;
        });
    }
    HRESULT __stdcall GetRecordCount(LONG* count) override
    {
        return run(Call::GetRecordCount, -1, [&] {
            if (!count) return E_POINTER;
            *count = m_table.reportedCount == kCountAsWalked ? m_table.recordCount : m_table.reportedCount;
            return S_OK;
        });
    }
    HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override
    {
        return run(Call::GetColumnName, index, [&] {
            if (!name) return E_POINTER;
            *name = nullptr;
            if (!inRange(index)) return noColumn(index);
            const wchar_t* text = m_table.columns[index].name;
            if (!text) return S_OK;
            *name = SysAllocString(text);
            return *name ? S_OK : Fail(E_OUTOFMEMORY, m_class.progID, L"Out of memory.");
        });
    }
    HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
    {
        return run(Call::GetColumnValue, index, [&] {
            if (!value) return E_POINTER;
            VariantClear(value);
            if (!inRange(index)) return noColumn(index);
            if (m_position < 0 || m_position >= m_table.recordCount)
                return Fail(E_UNEXPECTED, m_class.progID, L"There is no current record: the rowset is past its end.");
            const HRESULT result = m_table.value(m_position, index, value);
            if (FAILED(result)) VariantClear(value);
            return result;
        });
    }
    HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override
    {
        return run(Call::IsEOF, -1, [&] {
            if (!atEnd) return E_POINTER;
            const bool end = m_table.atEnd ? m_table.atEnd(m_position) : m_position >= m_table.recordCount;
            *atEnd = end ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }

    // IRowSource2
    HRESULT __stdcall GetColumnType(LONG index, VARTYPE* type) override
    {
        return run(Call::GetColumnType, index, [&] { return columnType(index, type); });
    }
    HRESULT __stdcall MoveFirst() override
    {
        return run(Call::MoveFirst, -1, [&] { return moveTo(Call::MoveFirst, 0); });
    }
    HRESULT __stdcall MoveNext() override
    {
        return run(Call::MoveNext, -1, [&] { return moveTo(Call::MoveNext, next()); });
    }
    HRESULT __stdcall GetBookmark(VARIANT* bookmark) override
    {
        return run(Call::GetBookmark, -1, [&] {
            if (!bookmark) return E_POINTER;
            VariantClear(bookmark);
            V_VT(bookmark) = VT_I4;
            V_I4(bookmark) = m_position;
            return S_OK;
        });
    }
    HRESULT __stdcall GotoBookmark(VARIANT bookmark) override
    {
        const bool isRecord = V_VT(&bookmark) == VT_I4;
        const LONG row = isRecord ? V_I4(&bookmark) : -1;
        return run(Call::GotoBookmark, row, [&] {
            if (!isRecord || row < 0 || row >= m_table.recordCount)
                return Fail(E_INVALIDARG, m_class.progID, L"The bookmark names no record of this data object.");
            return moveTo(Call::GotoBookmark, row);
        });
    }

    // IRowSource: the legacy moves answer through their flag too.
    HRESULT __stdcall MoveNext(VARIANT_BOOL* moved) override
    {
        return run(Call::MoveNext, -1, [&] { return legacyMove(Call::MoveNext, next(), moved); });
    }
    HRESULT __stdcall MoveFirst(VARIANT_BOOL* moved) override
    {
        return run(Call::MoveFirst, -1, [&] { return legacyMove(Call::MoveFirst, 0, moved); });
    }
    HRESULT __stdcall GetColumnType(VARIANT index, VARTYPE* type) override
    {
        // The index may come in any integer form; the caller's VARIANT is only borrowed.
        VARIANT number;
        VariantInit(&number);
        const bool readable = SUCCEEDED(VariantChangeType(&number, &index, 0, VT_I4));
        const LONG column = readable ? V_I4(&number) : -1;
        VariantClear(&number);
        return run(Call::GetColumnType, column, [&] {
            if (!readable) return Fail(E_INVALIDARG, m_class.progID, L"The column index is not a number.");
            return columnType(column, type);
        });
    }
    HRESULT __stdcall Unused3() override { return E_NOTIMPL; }
    HRESULT __stdcall Unused4() override { return E_NOTIMPL; }
    HRESULT __stdcall Unused5() override { return E_NOTIMPL; }
    HRESULT __stdcall Unused6() override { return E_NOTIMPL; }
    HRESULT __stdcall Unused8() override { return E_NOTIMPL; }
    HRESULT __stdcall Unused9() override { return E_NOTIMPL; }
    HRESULT __stdcall Unused10() override { return E_NOTIMPL; }
    HRESULT __stdcall Unused15() override { return E_NOTIMPL; }
    HRESULT __stdcall Unused16() override { return E_NOTIMPL; }

    // ISupportErrorInfo
    HRESULT __stdcall InterfaceSupportsErrorInfo(REFIID iid) override
    {
        if (iid == __uuidof(IRowSource2)) return m_table.offer != Offer::RowSource ? S_OK : S_FALSE;
        if (iid == __uuidof(IRowSource)) return m_table.offer != Offer::RowSource2 ? S_OK : S_FALSE;
        return S_FALSE;
    }

private:
    template <typename F>
    HRESULT run(Call call, LONG argument, F&& work)
    {
        return RefuseStale(Guarded(m_class.progID, [&] {
            if (m_table.enter) {
                const HRESULT entered = m_table.enter(call, m_position, argument);
                if (FAILED(entered)) return entered;
            }
            return work();
        }));
    }

    bool inRange(LONG index) const { return index >= 0 && index < m_table.columnCount; }

    HRESULT noColumn(LONG index) const
    {
        wchar_t text[96];
        std::swprintf(text, sizeof text / sizeof text[0], L"There is no column %ld; the columns are 0 to %d.",
                      static_cast<long>(index), m_table.columnCount - 1);
        return Fail(E_INVALIDARG, m_class.progID, text);
    }

    HRESULT columnType(LONG index, VARTYPE* type)
    {
        if (!type) return E_POINTER;
        if (!inRange(index)) return noColumn(index);
        *type = m_table.columns[index].type;
        return S_OK;
    }

    // Past the last record the position stays where it is.
    LONG next() const { return m_position < m_table.recordCount ? m_position + 1 : m_position; }

    HRESULT moveTo(Call call, LONG position)
    {
        m_position = m_table.moved ? m_table.moved(call, position) : position;
        return S_OK;
    }

    HRESULT legacyMove(Call call, LONG position, VARIANT_BOOL* moved)
    {
        if (!moved) return E_POINTER;
        *moved = VARIANT_TRUE;
        return moveTo(call, position);
    }

    volatile LONG m_references = 1;
    LONG m_position = 0;
};

class Factory final : public IClassFactory, private ClassCopy {
public:
    explicit Factory(const Class& cls) : ClassCopy(cls) {}

    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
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
        return CreateObject(m_class, iid, object);
    }
    HRESULT __stdcall LockServer(BOOL lock) override
    {
        if (lock) {
            InterlockedIncrement(&g_alive);
        } else {
            InterlockedDecrement(&g_alive);
        }
        return S_OK;
    }

private:
    volatile LONG m_references = 1;
};

// Hands the new object's first reference to the caller's query.
template <typename T>
HRESULT Hand(T* made, REFIID iid, void** object)
{
    if (!made) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

}  // namespace

namespace detail {
void (*g_objectLife)(bool born) = nullptr;
}  // namespace detail

HRESULT Fail(HRESULT result, const wchar_t* source, const wchar_t* description)
{
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetSource(const_cast<LPOLESTR>(source ? source : L""));
        create->SetDescription(const_cast<LPOLESTR>(description ? description : L""));
        if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
    }
    t_errorSet = true;
    return result;
}

HRESULT CreateObject(const Class& cls, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!cls.table || !cls.table->value || cls.table->columnCount < 0 || (cls.table->columnCount && !cls.table->columns))
        return E_INVALIDARG;
    return Hand(new (std::nothrow) Object(cls), iid, object);
}

HRESULT GetClassObject(const Class& cls, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!cls.table) return E_INVALIDARG;
    return Hand(new (std::nothrow) Factory(cls), iid, object);
}

HRESULT GetServerClassObject(const Class* classes, size_t count, REFCLSID clsid, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (IsEqualCLSID(classes[i].clsid, clsid)) return GetClassObject(classes[i], iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow()
{
    return g_alive == 0 ? S_OK : S_FALSE;
}

}  // namespace odokit
