// The bridge object and its class object; bridge.h says what it does, blocks.h
// what a block holds. The bridge keeps the record the object would stand on:
// each Fetch names it, and each host call is answered from the block that
// covers that record, or fetches one that does.
#include "object/odokit/bridge.h"

#include <objbase.h>
#include <oleauto.h>
#include <oleidl.h>
#include <wrl/client.h>

#include <cstring>
#include <new>
#include <vector>

#include "object/odokit/blocks.h"
#include "object/odokit/classobject.h"

using Microsoft::WRL::ComPtr;

namespace odokit::bridge {

namespace {

using blocks::Outcome;
using blocks::Reader;

// Objects, class objects and locks alive in this module.
volatile LONG g_alive = 0;

// Records a Fetch asks for: few where a host has just placed the object
// (MoveFirst, a bookmark), which it may read only a record or two of, and
// twice as many each time it reads on, up to the most.
constexpr LONG kFirstSteps = 32;
constexpr LONG kMostSteps = 4096;

// The section the bridge shares with the object: a block stops growing at
// blocks::kBudget bytes, and its last record may take it some way past that.
constexpr LONG kSection = 2 << 20;

// The server's process, watched for its end. A look at the process's handle
// costs a call into the system, tens of microseconds under Wine, which every
// value of a scan would pay; the system's wait tells of the end instead, and
// the host's calls read a flag.
class Watch {
public:
    Watch() = default;
    ~Watch() { stop(); }
    // Waits for a report that is under way, so that none comes after.
    void stop()
    {
        if (m_wait) UnregisterWaitEx(m_wait, INVALID_HANDLE_VALUE);
        m_wait = nullptr;
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // `process` is a handle with SYNCHRONIZE, which stays open as long as the watch.
    void start(HANDLE process)
    {
        if (!RegisterWaitForSingleObject(&m_wait, process, Ended, const_cast<LONG*>(&m_ended), INFINITE,
                                         WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD))
            m_wait = nullptr;
    }
    bool ended() const { return m_ended != 0; }

private:
    static void CALLBACK Ended(void* ended, BOOLEAN) { InterlockedExchange(static_cast<volatile LONG*>(ended), 1); }

    HANDLE m_wait = nullptr;
    volatile LONG m_ended = 0;
};

// The section the object writes its replies into, as the bridge reads it.
class View {
public:
    View() = default;
    ~View()
    {
        if (m_view) UnmapViewOfFile(m_view);
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Makes the section and hands the object its handle here, which the object
    // duplicates into its own process. Without it the replies come through COM.
    void share(IRowBlocks* blocks)
    {
        const HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSection, nullptr);
        if (!section) return;
        void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, kSection);
        const bool taken = view && SUCCEEDED(blocks->Share(static_cast<LONG>(GetCurrentProcessId()),
                                                           static_cast<LONG>(reinterpret_cast<LONG_PTR>(section)),
                                                           kSection));
        CloseHandle(section);  // the views keep it
        if (taken) {
            m_view = static_cast<const BYTE*>(view);
        } else if (view) {
            UnmapViewOfFile(view);
        }
    }
    const BYTE* data() const { return m_view; }

private:
    const BYTE* m_view = nullptr;
};

// A reply, with the place of every step in it, kept while the host's calls are
// answered from it. A reply from the section is copied out at once: the next
// Fetch, of any call, writes the section again.
class Block {
public:
    Block() { VariantInit(&m_extras); }
    ~Block() { clear(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void clear()
    {
        if (m_bytes) {
            SafeArrayUnaccessData(m_bytes);
            SafeArrayDestroy(m_bytes);
        }
        m_bytes = nullptr;
        VariantClear(&m_extras);
        m_data = nullptr;
        m_size = 0;
        m_steps = 0;
        m_index.clear();
    }

    // Takes the reply over (however it ends): the first `shared` bytes of the
    // section, or `bytes`. S_OK, E_OUTOFMEMORY, or E_UNEXPECTED for a reply that
    // does not read as one.
    HRESULT take(const BYTE* section, LONG shared, SAFEARRAY* bytes, VARIANT& extras, LONG face)
    {
        clear();
        m_extras = extras;
        VariantInit(&extras);
        m_face = face;
        try {
            if (shared) {
                if (bytes) SafeArrayDestroy(bytes);
                if (!section || shared < 0 || shared > kSection) return broken();
                m_copy.assign(section, section + shared);
                m_data = m_copy.data();
                m_size = m_copy.size();
            } else {
                void* data = nullptr;
                if (!bytes || SafeArrayGetDim(bytes) != 1 || bytes->cbElements != 1 ||
                    FAILED(SafeArrayAccessData(bytes, &data))) {
                    if (bytes) SafeArrayDestroy(bytes);
                    return broken();
                }
                m_bytes = bytes;
                m_data = static_cast<const BYTE*>(data);
                m_size = bytes->rgsabound[0].cElements;
            }
            if (V_VT(&m_extras) != VT_EMPTY && V_VT(&m_extras) != (VT_ARRAY | VT_VARIANT)) return broken();
            return read() ? S_OK : broken();
        } catch (const std::bad_alloc&) {
            clear();
            return E_OUTOFMEMORY;
        }
    }

    LONG face() const { return m_face; }
    SHORT columns() const { return m_columns; }
    LONG steps() const { return m_steps; }
    size_t call() const { return m_call; }
    LONG after() const { return m_after; }
    LONG record(LONG step) const { return static_cast<LONG>(m_index[kStride * step + 1]); }
    LONG landed(LONG step) const { return static_cast<LONG>(m_index[kStride * step + 2]); }
    // Where the outcomes of a step stand; 0 for a bookmark on IRowSource.
    size_t value(LONG step, LONG column) const { return place(step, column); }
    size_t eof(LONG step) const { return place(step, m_columns); }
    size_t bookmark(LONG step) const { return place(step, m_columns + 1); }
    size_t move(LONG step) const { return place(step, m_columns + 2); }

    // The step of `record` once a move from step `from` has landed there: the
    // next one, or `from` itself where the move stayed; -1 beyond the block.
    LONG find(LONG record, LONG from) const
    {
        if (from + 1 < m_steps && this->record(from + 1) == record) return from + 1;
        return this->record(from) == record ? from : -1;
    }

    Reader reader(size_t at) const { return Reader(m_data, m_size, at); }
    const SAFEARRAY* extras() const { return V_VT(&m_extras) == VT_EMPTY ? nullptr : V_ARRAY(&m_extras); }

private:
    static constexpr size_t kStride = 3;  // a step's start, record and landing

    HRESULT broken()
    {
        clear();
        return E_UNEXPECTED;
    }

    size_t place(LONG step, LONG slot) const
    {
        ULONG at = 0;
        std::memcpy(&at, m_data + m_index[kStride * step] + 8 + 4 * static_cast<size_t>(slot), sizeof at);
        return at;
    }

    bool read()
    {
        Reader r(m_data, m_size);
        const LONG columns = r.i32();
        if (!r.ok() || columns < 0 || columns > SHRT_MAX) return false;
        m_columns = static_cast<SHORT>(columns);
        if (r.u8()) {
            m_call = r.at();
            if (!blocks::SkipOutcome(r)) return false;
            m_after = r.i32();
        }
        const LONG steps = r.i32();
        const size_t header = 8 + 4 * (static_cast<size_t>(m_columns) + 3);
        // No reply names more steps than it has room for.
        if (!r.ok() || steps < 0 || static_cast<size_t>(steps) > m_size / header) return false;
        m_index.resize(kStride * static_cast<size_t>(steps));
        for (LONG step = 0; step < steps; ++step) {
            const size_t start = r.at();
            m_index[kStride * step] = static_cast<ULONG>(start);
            m_index[kStride * step + 1] = static_cast<ULONG>(r.i32());
            m_index[kStride * step + 2] = static_cast<ULONG>(r.i32());
            if (!r.take(header - 8)) return false;
            // Every outcome lies within the reply, after the step's places; the
            // move's is the step's last, and the next step follows it.
            m_steps = step + 1;
            for (LONG slot = 0; slot < m_columns + 3; ++slot) {
                const size_t at = place(step, slot);
                if (at >= m_size || (at < start + header && !(at == 0 && slot == m_columns + 1))) return false;
            }
            r = reader(move(step));
            if (!blocks::SkipOutcome(r)) return false;
        }
        m_steps = steps;
        return r.at() == m_size;
    }

    SAFEARRAY* m_bytes = nullptr;
    std::vector<BYTE> m_copy;
    VARIANT m_extras;
    const BYTE* m_data = nullptr;
    size_t m_size = 0;
    LONG m_face = 0;
    SHORT m_columns = 0;
    size_t m_call = 0;
    LONG m_after = 0;
    LONG m_steps = 0;
    std::vector<ULONG> m_index;
};

// Where a call writes what it gives: nowhere, or one out-parameter of a type.
// A VARIANT_BOOL is a SHORT, and its value the same two bytes.
struct Out {
    enum Kind { None, Short, Long, Type, Text, Value } kind = None;
    void* at = nullptr;

    Out() = default;
    explicit Out(SHORT* p) : kind(Short), at(p) {}
    explicit Out(LONG* p) : kind(Long), at(p) {}
    explicit Out(VARTYPE* p) : kind(Type), at(p) {}
    explicit Out(BSTR* p) : kind(Text), at(p) {}
    explicit Out(VARIANT* p) : kind(Value), at(p) {}

    bool null() const { return kind != None && !at; }
};

// A text of the reply as a BSTR of its own; null for a null text, or when
// there is no memory for it.
BSTR TextOf(const BYTE* text, LONG length)
{
    return text ? SysAllocStringByteLen(reinterpret_cast<const char*>(text), static_cast<UINT>(length)) : nullptr;
}

// The thread's error object as the object's failing call left it: the one it
// set, with its source and description, or none.
void SetErrorObject(const Outcome& outcome)
{
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    if (outcome.errorObject && SUCCEEDED(CreateErrorInfo(&create))) {
        BSTR source = TextOf(outcome.source, outcome.sourceLength);
        BSTR description = TextOf(outcome.description, outcome.descriptionLength);
        if (source) create->SetSource(source);
        if (description) create->SetDescription(description);
        SysFreeString(source);
        SysFreeString(description);
        create.As(&info);
    }
    SetErrorInfo(0, info.Get());
}

// Writes the value the outcome's call wrote into the host's out-parameter.
HRESULT Write(Reader& r, const SAFEARRAY* extras, const Out& out)
{
    VARIANT value;
    VariantInit(&value);
    VARIANT* into = out.kind == Out::Value ? static_cast<VARIANT*>(out.at) : &value;
    if (out.kind == Out::Value) VariantClear(into);
    HRESULT failure = S_OK;
    if (!blocks::GetValue(r, extras, into, failure)) {
        VariantClear(into);
        return E_UNEXPECTED;
    }
    if (FAILED(failure)) return failure;
    switch (out.kind) {
    case Out::Short: *static_cast<SHORT*>(out.at) = V_I2(&value); break;
    case Out::Long: *static_cast<LONG*>(out.at) = V_I4(&value); break;
    case Out::Type: *static_cast<VARTYPE*>(out.at) = static_cast<VARTYPE>(V_I2(&value)); break;
    case Out::Text:
        // Handed over: the BSTR is the host's now.
        *static_cast<BSTR*>(out.at) = V_VT(&value) == VT_BSTR ? V_BSTR(&value) : nullptr;
        VariantInit(&value);
        break;
    default: break;
    }
    VariantClear(&value);
    return S_OK;
}

// The HRESULT of an outcome of the block.
HRESULT OutcomeOf(const Block& block, size_t at)
{
    Reader r = block.reader(at);
    Outcome outcome;
    return blocks::GetOutcome(r, outcome) ? outcome.result : E_UNEXPECTED;
}

// The host's call answered by an outcome of the block: its out-parameter,
// its error object and its HRESULT.
HRESULT Answer(const Block& block, size_t at, const Out& out)
{
    Reader r = block.reader(at);
    Outcome outcome;
    if (!blocks::GetOutcome(r, outcome)) return E_UNEXPECTED;
    const size_t valueAt = r.at();
    if (r.u16() != blocks::kUntouched && out.kind != Out::None) {
        r = block.reader(valueAt);
        const HRESULT written = Write(r, block.extras(), out);
        if (FAILED(written)) {
            SetErrorInfo(0, nullptr);
            return written;
        }
    }
    if (FAILED(outcome.result)) SetErrorObject(outcome);
    return outcome.result;
}

// IRowSource2 and IRowSource on one object, with one identity, as the kit
// object has them. A kit object without a Hooks object answers alike through
// either face but for the legacy moves' flag and the legacy GetColumnType's
// index: the calls the two have alike go through the object's first face.
class Bridge final : public IRowSource2, public IRowSource, public ISupportErrorInfo, public IRunnableObject {
public:
    Bridge(REFCLSID clsid, ComPtr<IUnknown> remote, ComPtr<IRowBlocks> reads, LONG faces, LONG position)
        : m_clsid(clsid),
          m_remote(std::move(remote)),
          m_blocks(std::move(reads)),
          m_faces(faces),
          m_face(faces & blocks::kFaceRowSource2 ? blocks::kFaceRowSource2 : blocks::kFaceRowSource),
          m_moves(m_face),
          m_position(position)
    {
        InterlockedIncrement(&g_alive);
    }
    ~Bridge()
    {
        m_watch.stop();
        if (m_server) CloseHandle(m_server);
        InterlockedDecrement(&g_alive);
    }

    // The server's process, watched, and the section it writes the blocks into.
    // A server in this very process (an object made here) never ends under its
    // host, and hands its replies over as they are.
    void connect(DWORD process)
    {
        if (process == GetCurrentProcessId()) return;
        m_server = OpenProcess(SYNCHRONIZE, FALSE, process);
        if (!m_server) return;
        m_watch.start(m_server);
        m_view.share(m_blocks.Get());
    }

    // IUnknown; the identity is the IRowSource2 face.
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        IUnknown* face = nullptr;
        if (iid == IID_IUnknown || (iid == __uuidof(IRowSource2) && (m_faces & blocks::kFaceRowSource2))) {
            face = static_cast<IRowSource2*>(this);
        } else if (iid == __uuidof(IRowSource) && (m_faces & blocks::kFaceRowSource)) {
            face = static_cast<IRowSource*>(this);
        } else if (iid == IID_ISupportErrorInfo) {
            face = static_cast<ISupportErrorInfo*>(this);
        } else if (iid == IID_IRunnableObject && (m_faces & blocks::kFaceRunnable)) {
            face = static_cast<IRunnableObject*>(this);
        }
        if (!face) return E_NOINTERFACE;
        face->AddRef();
        *object = face;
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
        return single(m_face, Call::GetColumnCount, Index(-1), Out(count));
    }
    HRESULT __stdcall GetRecordCount(LONG* count) override
    {
        return single(m_face, Call::GetRecordCount, Index(-1), Out(count));
    }
    HRESULT __stdcall GetColumnName(LONG index, BSTR* name) override
    {
        return single(m_face, Call::GetColumnName, Index(index), Out(name));
    }
    HRESULT __stdcall GetColumnValue(LONG index, VARIANT* value) override
    {
        return read(Call::GetColumnValue, index, Out(value));
    }
    HRESULT __stdcall IsEOF(VARIANT_BOOL* atEnd) override { return read(Call::IsEOF, -1, Out(atEnd)); }

    // IRowSource2
    HRESULT __stdcall GetColumnType(LONG index, VARTYPE* type) override
    {
        return single(blocks::kFaceRowSource2, Call::GetColumnType, Index(index), Out(type));
    }
    HRESULT __stdcall MoveFirst() override
    {
        return place(blocks::kFaceRowSource2, Call::MoveFirst, Index(-1), Out());
    }
    HRESULT __stdcall MoveNext() override { return next(blocks::kFaceRowSource2, Out()); }
    HRESULT __stdcall GetBookmark(VARIANT* bookmark) override { return read(Call::GetBookmark, -1, Out(bookmark)); }
    HRESULT __stdcall GotoBookmark(VARIANT bookmark) override
    {
        return place(blocks::kFaceRowSource2, Call::GotoBookmark, bookmark, Out());
    }

    // IRowSource
    HRESULT __stdcall MoveNext(VARIANT_BOOL* moved) override { return next(blocks::kFaceRowSource, Out(moved)); }
    HRESULT __stdcall MoveFirst(VARIANT_BOOL* moved) override
    {
        return place(blocks::kFaceRowSource, Call::MoveFirst, Index(-1), Out(moved));
    }
    HRESULT __stdcall GetColumnType(VARIANT index, VARTYPE* type) override
    {
        return single(blocks::kFaceRowSource, Call::GetColumnType, index, Out(type));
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

    // ISupportErrorInfo: the bridge sets or clears the error object at every
    // failure, as the kit object does, for the faces it offers.
    HRESULT __stdcall InterfaceSupportsErrorInfo(REFIID iid) override
    {
        if (iid == __uuidof(IRowSource2)) return m_faces & blocks::kFaceRowSource2 ? S_OK : S_FALSE;
        if (iid == __uuidof(IRowSource)) return m_faces & blocks::kFaceRowSource ? S_OK : S_FALSE;
        return S_FALSE;
    }

    // IRunnableObject, of a runnable object: OleRun's Run is the object's.
    HRESULT __stdcall GetRunningClass(CLSID* clsid) override
    {
        if (!clsid) return E_POINTER;
        *clsid = m_clsid;
        return S_OK;
    }
    HRESULT __stdcall Run(IBindCtx*) override { return single(m_face, Call::Run, Index(-1), Out()); }
    BOOL __stdcall IsRunning() override { return TRUE; }
    HRESULT __stdcall LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT __stdcall SetContainedObject(BOOL) override { return S_OK; }

private:
    static VARIANT Index(LONG index)
    {
        VARIANT argument;
        VariantInit(&argument);
        V_VT(&argument) = VT_I4;
        V_I4(&argument) = index;
        return argument;
    }

    static LONG CallOf(Call call, const Out& out)
    {
        return static_cast<LONG>(call) | (out.null() ? blocks::kNullOut : 0);
    }

    LONG grow()
    {
        const LONG steps = m_steps;
        m_steps = steps < kMostSteps ? steps * 2 : kMostSteps;
        return steps;
    }

    // A Fetch on the bridge's record into `into`. A failure of the call itself
    // (the server's end, above all) is the host call's, with no error object.
    HRESULT fetch(LONG face, LONG call, const VARIANT& argument, LONG steps, Block& into)
    {
        LONG shared = 0;
        SAFEARRAY* bytes = nullptr;
        VARIANT extras;
        VariantInit(&extras);
        HRESULT result = m_blocks->Fetch(face, call, m_position, argument, steps, &shared, &bytes, &extras);
        if (SUCCEEDED(result)) {
            result = into.take(m_view.data(), shared, bytes, extras, face);
        } else {
            if (bytes) SafeArrayDestroy(bytes);
            VariantClear(&extras);
            into.clear();
        }
        if (FAILED(result)) SetErrorInfo(0, nullptr);
        return result;
    }

    // A call that no block answers, made on the server there and then.
    HRESULT single(LONG face, Call call, const VARIANT& argument, const Out& out)
    {
        Block reply;
        const HRESULT fetched = fetch(face, CallOf(call, out), argument, 0, reply);
        if (FAILED(fetched)) return fetched;
        const HRESULT result = Answer(reply, reply.call(), out);
        if (reply.after() != m_position) {
            m_position = reply.after();
            m_step = -1;
        }
        return result;
    }

    // A call that places the object anew, and the block from where it stands.
    HRESULT place(LONG face, Call call, const VARIANT& argument, const Out& out)
    {
        if (out.null()) return single(face, call, argument, out);
        m_steps = kFirstSteps;
        return moveOn(face, call, argument, out);
    }

    // A move made on the server, which gives the block from where it lands.
    HRESULT moveOn(LONG face, Call call, const VARIANT& argument, const Out& out)
    {
        m_moves = face;
        m_step = -1;
        const HRESULT fetched = fetch(face, static_cast<LONG>(call), argument, grow(), m_block);
        if (FAILED(fetched)) return fetched;
        const HRESULT result = Answer(m_block, m_block.call(), out);
        m_position = m_block.after();
        m_step = m_block.steps() > 0 && m_block.record(0) == m_position ? 0 : -1;
        return result;
    }

    // MoveNext: from the block while it lands in the block (or fails). A move
    // that leaves the block is made on the server, which gives the next block
    // with it: a failure to read that block is then the move's, and a host
    // reports it as such (the driver takes a failing IsEOF for the end).
    HRESULT next(LONG face, const Out& out)
    {
        if (out.null()) return single(face, Call::MoveNext, Index(-1), out);
        if (m_watch.ended()) m_step = -1;
        if (m_step >= 0 && m_block.face() == face) {
            const LONG landed = m_block.landed(m_step);
            const LONG step = m_block.find(landed, m_step);
            if (step >= 0 || FAILED(OutcomeOf(m_block, m_block.move(m_step)))) {
                const HRESULT result = Answer(m_block, m_block.move(m_step), out);
                if (SUCCEEDED(result)) {
                    m_position = landed;
                    m_step = step;
                }
                return result;
            }
        }
        return moveOn(face, Call::MoveNext, Index(-1), out);
    }

    // The block of the bridge's record, fetched when it has none.
    HRESULT here()
    {
        if (m_watch.ended()) m_step = -1;
        if (m_step >= 0) return S_OK;
        const HRESULT fetched = fetch(m_moves, blocks::kNoCall, Index(-1), grow(), m_block);
        if (FAILED(fetched)) return fetched;
        if (m_block.steps() == 0 || m_block.record(0) != m_position) {
            m_block.clear();
            SetErrorInfo(0, nullptr);
            return E_UNEXPECTED;
        }
        m_step = 0;
        return S_OK;
    }

    // GetColumnValue, IsEOF and GetBookmark: from the record's block.
    HRESULT read(Call call, LONG column, const Out& out)
    {
        if (out.null()) return single(m_face, call, Index(column), out);
        const HRESULT ready = here();
        if (FAILED(ready)) return ready;
        if (call == Call::GetColumnValue) {
            if (column < 0 || column >= m_block.columns()) return single(m_face, call, Index(column), out);
            return Answer(m_block, m_block.value(m_step, column), out);
        }
        if (call == Call::IsEOF) return Answer(m_block, m_block.eof(m_step), out);
        if (!m_block.bookmark(m_step)) return single(blocks::kFaceRowSource2, call, Index(-1), out);
        return Answer(m_block, m_block.bookmark(m_step), out);
    }

    const CLSID m_clsid;
    const ComPtr<IUnknown> m_remote;  // the object's identity, held for the bridge's life
    const ComPtr<IRowBlocks> m_blocks;
    const LONG m_faces;
    const LONG m_face;   // the face of the calls both have alike
    LONG m_moves;        // the face of the last move, whose blocks follow it
    LONG m_position;     // the record the object stands on
    LONG m_steps = kFirstSteps;
    Block m_block;       // the block in hand, and the step of the record in it (-1: none)
    LONG m_step = -1;
    HANDLE m_server = nullptr;
    Watch m_watch;
    View m_view;
    volatile LONG m_references = 1;
};

class Factory final : public ClassObject {
public:
    explicit Factory(REFCLSID clsid) : m_clsid(clsid) { InterlockedIncrement(&g_alive); }
    ~Factory() { InterlockedDecrement(&g_alive); }

    // The real object comes from the class's local server, never from this
    // module: the context leaves the in-process server out.
    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<IUnknown> remote;
        const HRESULT made = CoCreateInstance(m_clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&remote));
        if (FAILED(made)) return made;
        return Make(m_clsid, remote.Get(), iid, object);
    }
    HRESULT __stdcall LockServer(BOOL lock) override { return LockModule(g_alive, lock); }

private:
    const CLSID m_clsid;
};

}  // namespace

HRESULT Make(REFCLSID clsid, IUnknown* remote, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!remote) return E_INVALIDARG;
    ComPtr<IRowBlocks> reads;
    if (FAILED(remote->QueryInterface(IID_PPV_ARGS(&reads)))) return remote->QueryInterface(iid, object);
    LONG process = 0;
    LONG faces = 0;
    LONG position = 0;
    const HRESULT described = reads->Describe(&process, &faces, &position);
    if (FAILED(described)) return described;
    Bridge* bridge = new (std::nothrow) Bridge(clsid, remote, std::move(reads), faces, position);
    if (bridge) bridge->connect(static_cast<DWORD>(process));
    return Hand(static_cast<IRowSource2*>(bridge), iid, object);
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    return Hand(new (std::nothrow) Factory(clsid), iid, object);
}

HRESULT CanUnloadNow()
{
    return g_alive == 0 ? S_OK : S_FALSE;
}

}  // namespace odokit::bridge
