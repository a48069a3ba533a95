#include "object/odokit/odokit.h"

#include <objbase.h>
#include <oleauto.h>
#include <oleidl.h>
#include <wrl/client.h>

#include <cwchar>
#include <new>

#include "object/odokit/blocks.h"
#include "object/odokit/classobject.h"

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
// A table with hooks is the author's, who changes it while the objects live: it
// is read where it stands.
struct ClassCopy {
    explicit ClassCopy(const Class& cls) : m_class(cls), m_table(*cls.table)
    {
        if (!m_table.hooks) m_class.table = &m_table;
        InterlockedIncrement(&g_alive);
    }
    ~ClassCopy() { InterlockedDecrement(&g_alive); }
    ClassCopy(const ClassCopy&) = delete;
    ClassCopy& operator=(const ClassCopy&) = delete;

    const Table& table() const { return *m_class.table; }

    Class m_class;
    Table m_table;
};

// The two ways a call of an object goes. Without any hook it reads the copy of
// its table and asks nothing else; with hooks it reads the table where it
// stands and asks them. The way is chosen once a call, so that an object
// without hooks pays one test for them.
struct Plain {
    static constexpr bool hooked = false;
};
struct Hooked {
    static constexpr bool hooked = true;
};

// Every interface reaches the object through a face of its own, so that a call
// knows which one it came through; IUnknown is answered here once for all.
template <typename Interface, Face kFace, typename Self>
class FaceOf : public Interface {
public:
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override { return self().query(iid, object); }
    ULONG __stdcall AddRef() override { return self().addRef(kFace); }
    ULONG __stdcall Release() override { return self().release(kFace); }

protected:
    Self& self() { return static_cast<Self&>(*this); }
};

// The calls both rowset interfaces have alike, each in its own slots.
template <typename Interface, Face kFace, typename Self>
class RowsetFace : public FaceOf<Interface, kFace, Self> {
protected:
    using FaceOf<Interface, kFace, Self>::self;

public:
    HRESULT __stdcall GetColumnCount(SHORT* count) override { return self().columnCount(kFace, count); }
    HRESULT __stdcall GetRecordCount(LONG* count) override { return self().recordCount(kFace, count); }
    HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override { return self().columnName(kFace, index, name); }
    HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
    {
        return self().columnValue(kFace, index, value);
    }
    HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override { return self().isEOF(kFace, atEnd); }
};

template <typename Self>
class RowSource2Face : public RowsetFace<IRowSource2, Face::RowSource2, Self> {
    using RowsetFace<IRowSource2, Face::RowSource2, Self>::self;

public:
    HRESULT __stdcall GetColumnType(LONG index, VARTYPE* type) override
    {
        return self().columnType(Face::RowSource2, index, nullptr, true, type);
    }
    HRESULT __stdcall MoveFirst() override { return self().moveFirst(Face::RowSource2, nullptr); }
    HRESULT __stdcall MoveNext() override { return self().moveNext(Face::RowSource2, nullptr); }
    HRESULT __stdcall GetBookmark(VARIANT* bookmark) override { return self().getBookmark(bookmark); }
    HRESULT __stdcall GotoBookmark(VARIANT bookmark) override { return self().gotoBookmark(bookmark); }
};

template <typename Self>
class RowSourceFace : public RowsetFace<IRowSource, Face::RowSource, Self> {
    using RowsetFace<IRowSource, Face::RowSource, Self>::self;

public:
    // The legacy moves answer through their flag too.
    HRESULT __stdcall MoveNext(VARIANT_BOOL* moved) override { return self().moveNext(Face::RowSource, moved); }
    HRESULT __stdcall MoveFirst(VARIANT_BOOL* moved) override { return self().moveFirst(Face::RowSource, moved); }
    HRESULT __stdcall GetColumnType(VARIANT index, VARTYPE* type) override
    {
        // The index may come in any integer form; the caller's VARIANT is only borrowed.
        VARIANT number;
        VariantInit(&number);
        const bool readable = SUCCEEDED(VariantChangeType(&number, &index, 0, VT_I4));
        const LONG column = readable ? V_I4(&number) : -1;
        VariantClear(&number);
        return self().columnType(Face::RowSource, column, &index, readable, type);
    }
    HRESULT __stdcall Unused3() override { return self().unused(3); }
    HRESULT __stdcall Unused4() override { return self().unused(4); }
    HRESULT __stdcall Unused5() override { return self().unused(5); }
    HRESULT __stdcall Unused6() override { return self().unused(6); }
    HRESULT __stdcall Unused8() override { return self().unused(8); }
    HRESULT __stdcall Unused9() override { return self().unused(9); }
    HRESULT __stdcall Unused10() override { return self().unused(10); }
    HRESULT __stdcall Unused15() override { return self().unused(15); }
    HRESULT __stdcall Unused16() override { return self().unused(16); }
};

template <typename Self>
class SupportFace : public FaceOf<ISupportErrorInfo, Face::SupportErrorInfo, Self> {
    using FaceOf<ISupportErrorInfo, Face::SupportErrorInfo, Self>::self;

public:
    HRESULT __stdcall InterfaceSupportsErrorInfo(REFIID iid) override { return self().supportsErrorInfo(iid); }
};

// OleRun calls Run; the other methods answer as a running object does.
template <typename Self>
class RunnableFace : public FaceOf<IRunnableObject, Face::Runnable, Self> {
    using FaceOf<IRunnableObject, Face::Runnable, Self>::self;

public:
    HRESULT __stdcall GetRunningClass(CLSID* clsid) override { return self().runningClass(clsid); }
    HRESULT __stdcall Run(IBindCtx*) override { return self().run(); }
    BOOL __stdcall IsRunning() override { return TRUE; }
    HRESULT __stdcall LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT __stdcall SetContainedObject(BOOL) override { return S_OK; }
};

// The kit's block reads, for its bridge (blocks.h). Only objects without a
// Hooks object offer it, so no hook counts its references.
template <typename Self>
class BlocksFace : public FaceOf<IRowBlocks, Face::RowSource2, Self> {
    using FaceOf<IRowBlocks, Face::RowSource2, Self>::self;

public:
    HRESULT __stdcall Describe(LONG* process, LONG* faces, LONG* position) override
    {
        return self().describeBlocks(process, faces, position);
    }
    HRESULT __stdcall Share(LONG process, LONG section, LONG size) override
    {
        return self().shareBlocks(process, section, size);
    }
    HRESULT __stdcall Fetch(LONG face, LONG call, LONG position, VARIANT argument, LONG steps, LONG* shared,
                            SAFEARRAY** block, VARIANT* extras) override
    {
        return self().fetchBlock(face, call, position, argument, steps, shared, block, extras);
    }
};

class Object final : public RowSource2Face<Object>,
                     public RowSourceFace<Object>,
                     public SupportFace<Object>,
                     public RunnableFace<Object>,
                     public BlocksFace<Object>,
                     private ClassCopy {
public:
    explicit Object(const Class& cls)
        : ClassCopy(cls),
          m_hooks(m_table.hooks),
          m_hooked(m_table.enter || m_table.moved || m_table.atEnd || m_table.hooks)
    {
        if (detail::g_objectLife) detail::g_objectLife(true);
    }
    ~Object()
    {
        if (detail::g_objectLife) detail::g_objectLife(false);
    }

    // IUnknown, for every face. The identity is the IRowSource2 face.
    HRESULT query(REFIID iid, void** object)
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        const Table& t = table();
        IUnknown* face = nullptr;
        if (iid == IID_IUnknown) {
            face = static_cast<IRowSource2*>(this);
        } else if (iid == __uuidof(IRowSource2)) {
            const HRESULT asked = ask(Face::RowSource2, Call::QueryRowSource2, -1);
            if (FAILED(asked)) return asked;
            if (t.offer != Offer::RowSource) face = static_cast<IRowSource2*>(this);
        } else if (iid == __uuidof(IRowSource)) {
            const HRESULT asked = ask(Face::RowSource, Call::QueryRowSource, -1);
            if (FAILED(asked)) return asked;
            if (t.offer != Offer::RowSource2) face = static_cast<IRowSource*>(this);
        } else if (iid == IID_ISupportErrorInfo) {
            const HRESULT asked = ask(Face::SupportErrorInfo, Call::QuerySupportErrorInfo, -1);
            if (FAILED(asked)) return asked;
            face = static_cast<ISupportErrorInfo*>(this);
        } else if (iid == IID_IRunnableObject && t.runnable) {
            face = static_cast<IRunnableObject*>(this);
        } else if (iid == __uuidof(IRowBlocks) && !t.hooks) {
            // A Hooks object sees every call as a host makes it: its objects are read call by call.
            face = static_cast<IRowBlocks*>(this);
        }
        if (!face) return E_NOINTERFACE;
        face->AddRef();
        *object = face;
        return S_OK;
    }
    ULONG addRef(Face face)
    {
        const LONG count = InterlockedIncrement(&m_references);
        if (m_hooks) counted(face, count);
        return static_cast<ULONG>(count);
    }
    ULONG release(Face face)
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (m_hooks) counted(face, left);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // The calls of the rowset interfaces.
    HRESULT columnCount(Face face, SHORT* count)
    {
        return perform(face, Call::GetColumnCount, -1, nullptr, [&](auto way) {
            if (!count) return E_POINTER;
            const Table& t = tableOf(way);
            *count = t.reportedColumnCount == kColumnsAsListed ? t.columnCount : t.reportedColumnCount;
            return S_OK;
        });
    }
    HRESULT recordCount(Face face, LONG* count)
    {
        return perform(face, Call::GetRecordCount, -1, nullptr, [&](auto way) {
            if (!count) return E_POINTER;
            const Table& t = tableOf(way);
            *count = t.reportedCount == kCountAsWalked ? t.recordCount : t.reportedCount;
            return S_OK;
        });
    }
    HRESULT columnName(Face face, LONG index, BSTR* name)
    {
        return perform(face, Call::GetColumnName, index, nullptr, [&](auto way) {
            if (!name) return E_POINTER;
            *name = nullptr;
            const Table& t = tableOf(way);
            if (!inRange(t, index)) return noColumn(t, index);
            const wchar_t* text = t.columns[index].name;
            if (!text) return S_OK;
            *name = SysAllocString(text);
            return *name ? S_OK : Fail(E_OUTOFMEMORY, m_class.progID, L"Out of memory.");
        });
    }
    HRESULT columnValue(Face face, LONG index, VARIANT* value)
    {
        return perform(face, Call::GetColumnValue, index, value, [&](auto way) {
            if (!value) return E_POINTER;
            VariantClear(value);
            const Table& t = tableOf(way);
            if (!inRange(t, index)) return noColumn(t, index);
            if (m_position < 0 || m_position >= t.recordCount)
                return Fail(E_UNEXPECTED, m_class.progID, L"There is no current record: the rowset is past its end.");
            HRESULT result;
            if constexpr (decltype(way)::hooked) {
                // A table without a value function has hooks that give the values.
                result = t.value ? t.value(m_position, index, value) : m_hooks->value(m_position, index, value);
            } else {
                result = t.value(m_position, index, value);
            }
            if (FAILED(result)) VariantClear(value);
            return result;
        });
    }
    HRESULT isEOF(Face face, VARIANT_BOOL* atEnd)
    {
        return perform(face, Call::IsEOF, -1, nullptr, [&](auto way) {
            if (!atEnd) return E_POINTER;
            const Table& t = tableOf(way);
            bool end = m_position >= t.recordCount;
            if constexpr (decltype(way)::hooked) {
                if (t.atEnd) end = t.atEnd(m_position);
            }
            *atEnd = end ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }
    // The legacy interface's index is `variant` as the caller passed it, read as `index` when `readable`.
    HRESULT columnType(Face face, LONG index, const VARIANT* variant, bool readable, VARTYPE* type)
    {
        return perform(face, Call::GetColumnType, index, variant, [&](auto way) {
            if (!readable) return Fail(E_INVALIDARG, m_class.progID, L"The column index is not a number.");
            if (!type) return E_POINTER;
            const Table& t = tableOf(way);
            if (!inRange(t, index)) return noColumn(t, index);
            *type = t.columns[index].type;
            return S_OK;
        });
    }
    // A legacy move answers through its flag too.
    HRESULT moveFirst(Face face, VARIANT_BOOL* moved)
    {
        return perform(face, Call::MoveFirst, -1, nullptr, [&](auto way) {
            if (face == Face::RowSource && !moved) return E_POINTER;
            return moveTo(way, face, Call::MoveFirst, 0, moved);
        });
    }
    HRESULT moveNext(Face face, VARIANT_BOOL* moved)
    {
        return perform(face, Call::MoveNext, -1, nullptr, [&](auto way) {
            if (face == Face::RowSource && !moved) return E_POINTER;
            // Past the last record the position stays where it is.
            const LONG next = m_position < tableOf(way).recordCount ? m_position + 1 : m_position;
            return moveTo(way, face, Call::MoveNext, next, moved);
        });
    }

    // IRowSource2's bookmarks.
    HRESULT getBookmark(VARIANT* bookmark)
    {
        return perform(Face::RowSource2, Call::GetBookmark, -1, bookmark, [&](auto way) {
            if (!bookmark) return E_POINTER;
            VariantClear(bookmark);
            if constexpr (decltype(way)::hooked) {
                if (m_hooks) {
                    const HRESULT made = m_hooks->bookmark(m_position, bookmark);
                    if (FAILED(made)) VariantClear(bookmark);
                    return made;
                }
            }
            V_VT(bookmark) = VT_I4;
            V_I4(bookmark) = m_position;
            return S_OK;
        });
    }
    HRESULT gotoBookmark(const VARIANT& bookmark)
    {
        const LONG record = V_VT(&bookmark) == VT_I4 ? V_I4(&bookmark) : -1;
        return perform(Face::RowSource2, Call::GotoBookmark, record, &bookmark, [&](auto way) {
            LONG row = record;
            if constexpr (decltype(way)::hooked) {
                if (m_hooks) {
                    const HRESULT sought = m_hooks->seek(bookmark, &row);
                    if (FAILED(sought)) return sought;
                }
            }
            if (row < 0 || row >= tableOf(way).recordCount)
                return Fail(E_INVALIDARG, m_class.progID, L"The bookmark names no record of this data object.");
            return moveTo(way, Face::RowSource2, Call::GotoBookmark, row, nullptr);
        });
    }

    HRESULT unused(LONG slot)
    {
        const HRESULT asked = ask(Face::RowSource, Call::Unused, slot);
        return asked == S_OK ? E_NOTIMPL : asked;
    }

    // ISupportErrorInfo
    HRESULT supportsErrorInfo(REFIID iid)
    {
        const bool two = iid == __uuidof(IRowSource2);
        const bool one = iid == __uuidof(IRowSource);
        const LONG asked = two ? static_cast<LONG>(Face::RowSource2) : one ? static_cast<LONG>(Face::RowSource) : -1;
        const HRESULT answer = ask(Face::SupportErrorInfo, Call::InterfaceSupportsErrorInfo, asked);
        if (answer != S_OK) return answer;
        const Offer offer = table().offer;
        if (two) return offer != Offer::RowSource ? S_OK : S_FALSE;
        if (one) return offer != Offer::RowSource2 ? S_OK : S_FALSE;
        return S_FALSE;
    }

    // IRunnableObject
    HRESULT runningClass(CLSID* clsid)
    {
        if (!clsid) return E_POINTER;
        *clsid = m_class.clsid;
        return S_OK;
    }
    HRESULT run()
    {
        return perform(Face::Runnable, Call::Run, -1, nullptr, [](auto) { return S_OK; });
    }

    // IRowBlocks
    HRESULT describeBlocks(LONG* process, LONG* faces, LONG* position)
    {
        if (!process || !faces || !position) return E_POINTER;
        const Table& t = table();
        *process = static_cast<LONG>(GetCurrentProcessId());
        *faces = (t.offer != Offer::RowSource ? blocks::kFaceRowSource2 : 0) |
                 (t.offer != Offer::RowSource2 ? blocks::kFaceRowSource : 0) | (t.runnable ? blocks::kFaceRunnable : 0);
        *position = m_position;
        return S_OK;
    }
    HRESULT shareBlocks(LONG process, LONG section, LONG size) { return m_section.take(process, section, size); }
    HRESULT fetchBlock(LONG face, LONG call, LONG position, const VARIANT& argument, LONG steps, LONG* shared,
                       SAFEARRAY** block, VARIANT* extras)
    {
        const Table& t = table();
        const blocks::Served served = {static_cast<IRowSource2*>(this),
                                       static_cast<IRowSource*>(this),
                                       t.runnable ? static_cast<IRunnableObject*>(this) : nullptr,
                                       &m_position,
                                       t.columnCount,
                                       &m_section};
        return blocks::Serve(served, face, call, position, argument, steps, shared, block, extras);
    }

private:
    template <typename Way>
    const Table& tableOf(Way) const
    {
        if constexpr (Way::hooked) {
            return table();
        } else {
            return m_table;
        }
    }

    template <typename F>
    HRESULT perform(Face face, Call call, LONG argument, const VARIANT* variant, F&& work)
    {
        return RefuseStale(Guarded(m_class.progID, [&] {
            // The one test that an object without hooks pays for them.
            if (!m_hooked) return work(Plain{});
            const HRESULT entered = Enter(*this, Entered{face, call, m_position, argument, variant});
            return entered == S_OK ? work(Hooked{}) : entered;
        }));
    }

    // The hooks' part of a call, out of line: the calls of an object without
    // hooks keep the code and the frame of the kit's own work.
    [[gnu::noinline]] static HRESULT Enter(Object& self, const Entered& call)
    {
        const Table& t = self.table();
        if (t.enter) {
            const HRESULT entered = t.enter(call.call, call.position, call.argument);
            if (FAILED(entered)) return entered;
        }
        return self.m_hooks ? self.m_hooks->enter(call) : S_OK;
    }
    // Where a move lands, as the hooks have it; false: the object stays.
    [[gnu::noinline]] static bool Moved(Object& self, Face face, Call call, LONG& position)
    {
        const Table& t = self.table();
        if (t.moved) position = t.moved(call, position);
        return !self.m_hooks || self.m_hooks->moved(face, call, &position);
    }

    // The hooks' answer for a call that only they see.
    HRESULT ask(Face face, Call call, LONG argument)
    {
        if (!m_hooks) return S_OK;
        return Guarded(m_class.progID, [&] { return m_hooks->enter(Entered{face, call, m_position, argument, nullptr}); });
    }

    void counted(Face face, LONG references)
    {
        try {
            m_hooks->referenced(face, references);
        } catch (...) {
            // A reference count has no way to fail.
        }
    }

    static bool inRange(const Table& t, LONG index) { return index >= 0 && index < t.columnCount; }

    HRESULT noColumn(const Table& t, LONG index) const
    {
        wchar_t text[96];
        std::swprintf(text, sizeof text / sizeof text[0], L"There is no column %ld; the columns are 0 to %d.",
                      static_cast<long>(index), t.columnCount - 1);
        return Fail(E_INVALIDARG, m_class.progID, text);
    }

    template <typename Way>
    HRESULT moveTo(Way, Face face, Call call, LONG position, VARIANT_BOOL* moved)
    {
        if (moved) *moved = VARIANT_TRUE;
        if constexpr (Way::hooked) {
            if (!Moved(*this, face, call, position)) {
                if (moved) *moved = VARIANT_FALSE;
                return S_OK;
            }
        }
        m_position = position;
        return S_OK;
    }

    Hooks* const m_hooks;
    const bool m_hooked;
    volatile LONG m_references = 1;
    LONG m_position = 0;
    blocks::Section m_section;  // where the bridge reads the blocks, when it shares one
};

class Factory final : public ClassObject, private ClassCopy {
public:
    explicit Factory(const Class& cls) : ClassCopy(cls) {}

    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Hooks* const hooks = table().hooks;
        if (!hooks) return CreateObject(m_class, iid, object);
        return RefuseStale(Guarded(m_class.progID, [&] { return hooks->create(m_class, iid, object); }));
    }
    HRESULT __stdcall LockServer(BOOL lock) override { return LockModule(g_alive, lock); }
};

}  // namespace

namespace detail {
void (*g_objectLife)(bool born) = nullptr;
}  // namespace detail

HRESULT Hooks::enter(const Entered&)
{
    return S_OK;
}

void Hooks::referenced(Face, LONG) {}

HRESULT Hooks::value(LONG, LONG, VARIANT*)
{
    return E_NOTIMPL;
}

HRESULT Hooks::bookmark(LONG position, VARIANT* bookmark)
{
    V_VT(bookmark) = VT_I4;
    V_I4(bookmark) = position;
    return S_OK;
}

HRESULT Hooks::seek(const VARIANT& bookmark, LONG* row)
{
    *row = V_VT(&bookmark) == VT_I4 ? V_I4(&bookmark) : -1;
    return S_OK;
}

bool Hooks::moved(Face, Call, LONG*)
{
    return true;
}

HRESULT Hooks::create(const Class& cls, REFIID iid, void** object)
{
    return CreateObject(cls, iid, object);
}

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
    const Table* table = cls.table;
    if (!table || (!table->value && !table->hooks) || table->columnCount < 0 || (table->columnCount && !table->columns))
        return E_INVALIDARG;
    return Hand(static_cast<IRowSource2*>(new (std::nothrow) Object(cls)), iid, object);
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
