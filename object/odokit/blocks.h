// Block reads, the kit's own: IRowBlocks, which a kit object offers besides its
// rowset interfaces, and the one encoding of its replies, written by the
// object's side (Serve, which odokit.cpp calls) and read by the kit's bridge
// (bridge.cpp), the in-process server that reads a local server's object for a
// host. Data objects never implement it; authors need not read this file.
//
// Why: a call through COM's proxy into another process costs about half a
// millisecond under Wine, ten thousand times a call in process, and a host asks
// a data object once a value. The bridge asks once a block of records.
//
// A kit object without a Hooks object behaves by its record alone: what a call
// gives depends on the call, its argument and the record the object stands on
// (the value function and Table's enter, moved and atEnd being functions of
// their arguments). So the bridge keeps the position, and each Fetch names the
// record it is made on. The object makes the call there through the face asked
// for, and then, for up to `steps` records from where the call leaves it, makes
// what a host's reading of a record makes: GetColumnValue of every column,
// IsEOF, GetBookmark (on IRowSource2) and MoveNext, where the next step starts.
// A step ends the block when IsEOF fails or answers true, when MoveNext fails,
// or once the block has grown past kBudget bytes. The object's own position is
// put back after: a Fetch leaves the object as it found it.
//
// Every call is the object's own, so its statuses, out-values and error
// objects are what the host would have had from the object itself; the reply
// carries each of them, and the bridge answers each host call from it.
//
// Where the reply goes: a reply crosses into the host's process at some tens
// of nanoseconds a byte through COM's channel under Wine, about two hundred
// bytes a record, several times what the record costs to read in process. So the bridge makes a section of memory
// and hands it to the object (Share); the object writes each reply that fits
// into it, and COM carries the few bytes of the call and its answer only. A
// reply that does not fit, or an object that was given no section, goes in
// `block`.
//
// A reply: its bytes, little-endian and unaligned, and `extras`:
//   i32 columns            the number of values each step carries (the table's)
//   u8  1 when the call was made, then its outcome and i32 the record it left
//   i32 steps, then per step:
//       i32 record, i32 where its MoveNext landed, and u32 the place (from the
//       reply's start) of the outcome of each column's GetColumnValue, of IsEOF,
//       of GetBookmark (0 on IRowSource, which has none) and of MoveNext,
//       then those outcomes
// An outcome: u8 flags (kFailed: an i32 HRESULT other than S_OK follows;
// kErrorObject: the error object's source and description follow as texts),
// then the value the call wrote into its out-parameter:
//   u16 tag: kUntouched (the call left it as the caller had it), VT_EMPTY and
//   VT_NULL (nothing more), a scalar type (its 8 bytes of the VARIANT's value),
//   VT_DECIMAL (the VARIANT's 16 bytes), VT_BSTR (a text), VT_ARRAY | VT_UI1 of
//   one dimension (i32 lower bound, i32 count, the bytes), or kExtra (i32: the
//   index of the value in `extras`, a SAFEARRAY of VARIANTs carried by COM: any
//   other type).
// A text: i32 byte length, -1 for a null BSTR, and the bytes.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>
#include <oleidl.h>
#include <unknwn.h>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "dataobject/rowsource.h"
#include "object/odokit/odokit.h"

// The C++ mirror of IRowBlocks in dataobject/rowsource.idl (tests/abi holds them together).
struct IRowBlocks : public IUnknown {
    // The server's process (for the bridge to watch), kFace* bits of the
    // interfaces the object offers, and the record it stands on.
    virtual HRESULT __stdcall Describe(LONG* process, LONG* faces, LONG* position) = 0;  // 3
    // A section handle valid in the process `process` (the caller's; handles
    // have 32 significant bits in 32-bit and 64-bit processes alike), which
    // the object duplicates into its own process and keeps mapped while it
    // lives. The caller's handle stays the caller's.
    virtual HRESULT __stdcall Share(LONG process, LONG section, LONG size) = 0;            // 4
    virtual HRESULT __stdcall Fetch(LONG face, LONG call, LONG position, VARIANT argument, LONG steps,
                                    LONG* shared, SAFEARRAY** block, VARIANT* extras) = 0;  // 5
};

__CRT_UUID_DECL(IRowBlocks, 0x290CD4BB, 0x5DE0, 0x4531, 0x8A, 0x51, 0x2B, 0x6F, 0xBF, 0x44, 0xA7, 0x11)

namespace odokit::blocks {

// Describe's faces, and Fetch's face (one of the first two).
constexpr LONG kFaceRowSource2 = 1;
constexpr LONG kFaceRowSource = 2;
constexpr LONG kFaceRunnable = 4;

// Fetch's call: an odokit::Call (the numbers are the protocol's; see below),
// kNoCall for the steps alone, with kNullOut when the host passed a null
// out-pointer. The argument: VT_I4 column index for the column calls,
// the bookmark for GotoBookmark, the host's index VARIANT for the legacy
// GetColumnType.
constexpr LONG kNoCall = -1;
constexpr LONG kNullOut = 0x10000;
static_assert(static_cast<int>(Call::GetColumnCount) == 0 && static_cast<int>(Call::IsEOF) == 9 &&
                  static_cast<int>(Call::Run) == 14,
              "Fetch's call numbers are odokit::Call's as the bridge and its servers were built with");

// Where a block stops growing: values may be large (texts, byte arrays).
constexpr size_t kBudget = 1 << 20;

// An outcome's flags, and a value's tags beyond the VARTYPEs.
constexpr BYTE kFailed = 1;
constexpr BYTE kErrorObject = 2;
constexpr USHORT kUntouched = 0xFFFF;
constexpr USHORT kExtra = 0xFFFE;

// The scalar types, whose value is the 8 bytes after the VARIANT's type and
// reserved words.
inline bool Scalar(VARTYPE type)
{
    switch (type) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BOOL: case VT_ERROR:
        return true;
    default:
        return false;
    }
}

constexpr size_t kValueOffset = 8;  // where a VARIANT's value starts
static_assert(sizeof(VARIANT) == kValueOffset + 8 || sizeof(VARIANT) == kValueOffset + 16, "VARIANT layout");

// The writer of a reply: straight into the section where one is shared, else
// (and once the reply outgrows it) into a buffer of its own, grown twice over
// when it is full. Its growth may throw std::bad_alloc; Serve catches it.
class Writer {
public:
    explicit Writer(BYTE* section = nullptr, size_t size = 0) : m_at(section), m_capacity(section ? size : 0) {}
    ~Writer() { delete[] m_own; }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void u8(BYTE value) { *room(1) = value; }
    void u16(USHORT value) { std::memcpy(room(sizeof value), &value, sizeof value); }
    void i32(LONG value) { std::memcpy(room(sizeof value), &value, sizeof value); }
    void raw(const void* data, size_t size)
    {
        if (size) std::memcpy(room(size), data, size);
    }
    void text(BSTR text)
    {
        if (!text) {
            i32(-1);
            return;
        }
        const UINT bytes = SysStringByteLen(text);
        BYTE* at = room(sizeof(LONG) + bytes);
        const LONG length = static_cast<LONG>(bytes);
        std::memcpy(at, &length, sizeof length);
        std::memcpy(at + sizeof length, text, bytes);
    }
    // `size` bytes to be written later (fill), at the returned place.
    size_t hole(size_t size = sizeof(LONG))
    {
        room(size);
        return m_size - size;
    }
    void fill(size_t at, LONG value) { std::memcpy(m_at + at, &value, sizeof value); }

    BYTE* room(size_t size)
    {
        if (size > m_capacity - m_size) grow(size);
        BYTE* at = m_at + m_size;
        m_size += size;
        return at;
    }

    size_t size() const { return m_size; }
    const BYTE* data() const { return m_at; }
    // Whether the reply stands in the section it was given.
    bool inSection() const { return m_at && !m_own; }

private:
    [[gnu::noinline]] void grow(size_t size)
    {
        size_t capacity = m_capacity < (1 << 16) ? 1 << 16 : 2 * m_capacity;
        if (capacity < m_size + size) capacity = m_size + size;
        BYTE* bigger = new BYTE[capacity];
        if (m_size) std::memcpy(bigger, m_at, m_size);
        delete[] m_own;
        m_own = bigger;
        m_at = bigger;
        m_capacity = capacity;
    }

    BYTE* m_at;
    size_t m_capacity;
    size_t m_size = 0;
    BYTE* m_own = nullptr;
};

// The reader of a reply: every read is checked against the end, and a reply
// that ends early makes the reader !ok() (and every later read answer 0).
class Reader {
public:
    Reader(const BYTE* data, size_t size, size_t at = 0) : m_data(data), m_size(size), m_at(at) {}

    bool ok() const { return m_ok; }
    size_t at() const { return m_at; }
    BYTE u8()
    {
        BYTE value = 0;
        raw(&value, sizeof value);
        return value;
    }
    USHORT u16()
    {
        USHORT value = 0;
        raw(&value, sizeof value);
        return value;
    }
    LONG i32()
    {
        LONG value = 0;
        raw(&value, sizeof value);
        return value;
    }
    // `size` bytes where they stand, or null past the end.
    const BYTE* take(size_t size)
    {
        if (!m_ok || size > m_size - m_at) {
            m_ok = false;
            return nullptr;
        }
        const BYTE* here = m_data + m_at;
        m_at += size;
        return here;
    }
    void raw(void* into, size_t size)
    {
        const BYTE* here = take(size);
        if (here) std::memcpy(into, here, size);
    }
    // A text as it stands in the reply: `length` bytes, or null for a null BSTR.
    const BYTE* text(LONG& length)
    {
        length = i32();
        if (length < 0) return nullptr;
        return take(static_cast<size_t>(length));
    }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_at;
    bool m_ok = true;
};

// The values that the bytes do not carry, in the order kExtra numbers them.
class Extras {
public:
    Extras() = default;
    ~Extras()
    {
        for (VARIANT& value : m_values) VariantClear(&value);
    }
    Extras(const Extras&) = delete;
    Extras& operator=(const Extras&) = delete;

    // A copy of `value` (by-reference values taken as what they refer to); its index.
    LONG add(const VARIANT& value)
    {
        m_values.emplace_back();
        VariantInit(&m_values.back());
        const HRESULT copied = VariantCopyInd(&m_values.back(), const_cast<VARIANT*>(&value));
        if (FAILED(copied)) throw std::bad_alloc();
        return static_cast<LONG>(m_values.size() - 1);
    }
    // Hands the values over as a VARIANT holding a SAFEARRAY of them, or VT_EMPTY for none.
    HRESULT hand(VARIANT* out)
    {
        VariantInit(out);
        if (m_values.empty()) return S_OK;
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(m_values.size()));
        if (!array) return E_OUTOFMEMORY;
        // The array's elements take the values over as they are.
        std::memcpy(array->pvData, m_values.data(), m_values.size() * sizeof(VARIANT));
        m_values.clear();
        V_VT(out) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(out) = array;
        return S_OK;
    }

private:
    std::vector<VARIANT> m_values;
};

// A value, as the tag and what follows it, each kind written at once.
inline void PutValue(Writer& w, const VARIANT& value, Extras& extras)
{
    const VARTYPE type = V_VT(&value);
    if (Scalar(type)) {
        BYTE* at = w.room(sizeof type + 8);
        std::memcpy(at, &type, sizeof type);
        std::memcpy(at + sizeof type, reinterpret_cast<const BYTE*>(&value) + kValueOffset, 8);
    } else if (type == VT_BSTR) {
        w.u16(type);
        w.text(V_BSTR(&value));
    } else if (type == VT_EMPTY || type == VT_NULL) {
        w.u16(type);
    } else if (type == VT_DECIMAL) {
        BYTE* at = w.room(sizeof type + 16);
        std::memcpy(at, &type, sizeof type);
        std::memcpy(at + sizeof type, &value, 16);
    } else if (type == (VT_ARRAY | VT_UI1) && V_ARRAY(&value) && V_ARRAY(&value)->cDims == 1 &&
               V_ARRAY(&value)->cbElements == 1) {
        const SAFEARRAY* array = V_ARRAY(&value);
        const ULONG count = array->rgsabound[0].cElements;
        BYTE* at = w.room(sizeof type + 8 + count);
        const LONG bounds[2] = {array->rgsabound[0].lLbound, static_cast<LONG>(count)};
        std::memcpy(at, &type, sizeof type);
        std::memcpy(at + sizeof type, bounds, sizeof bounds);
        if (count) std::memcpy(at + sizeof type + sizeof bounds, array->pvData, count);
    } else {
        w.u16(kExtra);
        w.i32(extras.add(value));
    }
}

// Reads a value into `out`, which is empty; false when the reply is cut short,
// or names an extra it does not hold. `failure` receives E_OUTOFMEMORY when a
// text or an array could not be made.
inline bool GetValue(Reader& r, const SAFEARRAY* extras, VARIANT* out, HRESULT& failure)
{
    const USHORT tag = r.u16();
    if (tag == VT_EMPTY || tag == VT_NULL) {
        V_VT(out) = tag;
    } else if (Scalar(tag)) {
        r.raw(reinterpret_cast<BYTE*>(out) + kValueOffset, 8);
        V_VT(out) = tag;
    } else if (tag == VT_DECIMAL) {
        r.raw(out, 16);
        V_VT(out) = VT_DECIMAL;
    } else if (tag == VT_BSTR) {
        LONG length = 0;
        const BYTE* text = r.text(length);
        if (!r.ok()) return false;
        V_VT(out) = VT_BSTR;
        V_BSTR(out) = nullptr;
        if (text) {
            V_BSTR(out) = SysAllocStringByteLen(reinterpret_cast<const char*>(text), static_cast<UINT>(length));
            if (!V_BSTR(out)) {
                V_VT(out) = VT_EMPTY;
                failure = E_OUTOFMEMORY;
            }
        }
    } else if (tag == (VT_ARRAY | VT_UI1)) {
        const LONG lower = r.i32();
        const LONG count = r.i32();
        const BYTE* bytes = count >= 0 ? r.take(static_cast<size_t>(count)) : nullptr;
        if (!r.ok() || count < 0) return false;
        SAFEARRAY* array = SafeArrayCreateVectorEx(VT_UI1, lower, static_cast<ULONG>(count), nullptr);
        if (!array) {
            failure = E_OUTOFMEMORY;
            return true;
        }
        if (count) std::memcpy(array->pvData, bytes, static_cast<size_t>(count));
        V_VT(out) = VT_ARRAY | VT_UI1;
        V_ARRAY(out) = array;
    } else if (tag == kExtra) {
        const LONG index = r.i32();
        if (!r.ok() || !extras || index < 0 || static_cast<ULONG>(index) >= extras->rgsabound[0].cElements)
            return false;
        const HRESULT copied = VariantCopy(out, &static_cast<VARIANT*>(extras->pvData)[index]);
        if (FAILED(copied)) failure = copied;
    } else {
        return false;
    }
    return r.ok();
}

// Steps over a value.
inline bool SkipValue(Reader& r)
{
    const USHORT tag = r.u16();
    LONG length = 0;
    if (tag == kUntouched || tag == VT_EMPTY || tag == VT_NULL) {
    } else if (Scalar(tag)) {
        r.take(8);
    } else if (tag == VT_DECIMAL) {
        r.take(16);
    } else if (tag == VT_BSTR) {
        r.text(length);
    } else if (tag == (VT_ARRAY | VT_UI1)) {
        r.i32();
        length = r.i32();
        if (length < 0) return false;
        r.take(static_cast<size_t>(length));
    } else if (tag == kExtra) {
        r.i32();
    } else {
        return false;
    }
    return r.ok();
}

// An outcome as it stands in a reply; the reader is left at its value.
struct Outcome {
    HRESULT result = S_OK;
    bool errorObject = false;
    const BYTE* source = nullptr;  // null for a null text
    LONG sourceLength = 0;
    const BYTE* description = nullptr;
    LONG descriptionLength = 0;
};

inline bool GetOutcome(Reader& r, Outcome& outcome)
{
    const BYTE flags = r.u8();
    outcome.result = flags & kFailed ? r.i32() : S_OK;
    outcome.errorObject = (flags & kErrorObject) != 0;
    if (outcome.errorObject) {
        outcome.source = r.text(outcome.sourceLength);
        outcome.description = r.text(outcome.descriptionLength);
    }
    return r.ok();
}

inline bool SkipOutcome(Reader& r)
{
    Outcome outcome;
    return GetOutcome(r, outcome) && SkipValue(r);
}

// The object's side of a section the bridge shares: mapped for writing while
// the object lives.
class Section {
public:
    Section() = default;
    ~Section() { release(); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    // The section is taken from the caller's process by a duplicate of this
    // process's own, so that whatever a caller hands over, the only handle
    // closed here is one this process made.
    HRESULT take(LONG process, LONG section, LONG size)
    {
        const HANDLE theirs = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(section));
        if (!theirs || size <= 0 || process <= 0) return E_INVALIDARG;
        const HANDLE caller = OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(process));
        if (!caller) return HRESULT_FROM_WIN32(GetLastError());
        HANDLE mine = nullptr;
        const BOOL duplicated = DuplicateHandle(caller, theirs, GetCurrentProcess(), &mine, FILE_MAP_WRITE, FALSE, 0);
        HRESULT result = duplicated ? S_OK : HRESULT_FROM_WIN32(GetLastError());
        CloseHandle(caller);
        void* view = nullptr;
        if (duplicated) {
            view = MapViewOfFile(mine, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
            if (!view) result = HRESULT_FROM_WIN32(GetLastError());
            CloseHandle(mine);  // the view keeps the section
        }
        if (FAILED(result)) return result;
        release();
        m_view = static_cast<BYTE*>(view);
        m_size = static_cast<size_t>(size);
        return S_OK;
    }
    BYTE* view() const { return m_view; }
    size_t size() const { return m_size; }

private:
    void release()
    {
        if (m_view) UnmapViewOfFile(m_view);
        m_view = nullptr;
    }

    BYTE* m_view = nullptr;
    size_t m_size = 0;
};

// The object's side: the object that Serve reads through, its own faces.
struct Served {
    IRowSource2* rows2;
    IRowSource* rows;
    IRunnableObject* runnable;  // null when the object is not runnable
    LONG* position;             // the record it stands on, which the calls move
    SHORT columns;              // the table's column count
    Section* section;           // where replies go that fit
};

namespace detail {

// The HRESULT, and the thread's error object after a failure (which the
// object's failing call set or cleared).
inline void PutOutcome(Writer& w, HRESULT result)
{
    if (result == S_OK) {
        w.u8(0);
        return;
    }
    BYTE flags = kFailed;
    IErrorInfo* info = nullptr;
    if (FAILED(result) && GetErrorInfo(0, &info) == S_OK && info) flags |= kErrorObject;
    w.u8(flags);
    if (flags & kFailed) w.i32(result);
    if (info) {
        BSTR source = nullptr;
        BSTR description = nullptr;
        info->GetSource(&source);
        info->GetDescription(&description);
        info->Release();
        try {
            w.text(source);
            w.text(description);
        } catch (...) {
            SysFreeString(source);
            SysFreeString(description);
            throw;
        }
        SysFreeString(source);
        SysFreeString(description);
    }
}

// An integral out-parameter, written by the object only when the call succeeds.
template <typename T, typename Make>
HRESULT Integral(Writer& w, VARTYPE type, bool nullOut, T& out, Make&& make)
{
    const HRESULT result = make(nullOut ? nullptr : &out);
    PutOutcome(w, result);
    if (SUCCEEDED(result) && !nullOut) {
        w.u16(type);
        LONGLONG bytes = 0;
        std::memcpy(&bytes, &out, sizeof out);
        w.raw(&bytes, 8);
    } else {
        w.u16(kUntouched);
    }
    return result;
}

// The VARIANT a call is given, so that one it leaves alone can be told from one
// it cleared or wrote: no object of the kit's writes this error value.
inline void Mark(VARIANT* value)
{
    // The type, the three reserved words and the error value.
    static const USHORT kMark[4] = {VT_ERROR, 0x6f64, 0x6f6b, 0x6974};
    std::memset(value, 0, sizeof *value);
    std::memcpy(value, kMark, sizeof kMark);
    V_ERROR(value) = static_cast<SCODE>(0x80040FBD);
}

inline bool Marked(const VARIANT& value)
{
    VARIANT mark;
    Mark(&mark);
    return std::memcmp(&value, &mark, sizeof mark) == 0;
}

template <typename Make>
HRESULT OutVariant(Writer& w, Extras& extras, bool nullOut, Make&& make)
{
    VARIANT value;
    Mark(&value);
    const HRESULT result = make(nullOut ? nullptr : &value);
    try {
        PutOutcome(w, result);
        if (nullOut || (FAILED(result) && Marked(value))) {
            w.u16(kUntouched);
        } else {
            PutValue(w, value, extras);
        }
    } catch (...) {
        VariantClear(&value);
        throw;
    }
    VariantClear(&value);
    return result;
}

// GetColumnName's out-pointer starts at this text, which the object never hands out.
inline BSTR NameMark()
{
    static OLECHAR mark[] = L"?";
    return mark;
}

// One call of the object through `face`, its outcome written; `flag` receives
// the VARIANT_BOOL that IsEOF or a legacy move wrote.
inline HRESULT Perform(const Served& o, Writer& w, Extras& extras, LONG face, LONG call, const VARIANT& argument,
                       VARIANT_BOOL& flag)
{
    const bool nullOut = (call & kNullOut) != 0;
    const bool legacy = face == kFaceRowSource;
    const LONG index = V_VT(&argument) == VT_I4 ? V_I4(&argument) : -1;
    switch (static_cast<Call>(call & ~kNullOut)) {
    case Call::GetColumnCount: {
        SHORT count = 0;
        return Integral(w, VT_I2, nullOut, count,
                        [&](SHORT* out) { return legacy ? o.rows->GetColumnCount(out) : o.rows2->GetColumnCount(out); });
    }
    case Call::GetRecordCount: {
        LONG count = 0;
        return Integral(w, VT_I4, nullOut, count,
                        [&](LONG* out) { return legacy ? o.rows->GetRecordCount(out) : o.rows2->GetRecordCount(out); });
    }
    case Call::GetColumnName: {
        BSTR name = NameMark();
        const HRESULT result = legacy ? o.rows->GetColumnName(index, nullOut ? nullptr : &name)
                                      : o.rows2->GetColumnName(index, nullOut ? nullptr : &name);
        const bool written = name != NameMark();
        try {
            PutOutcome(w, result);
            if (written) {
                w.u16(VT_BSTR);
                w.text(name);
            } else {
                w.u16(kUntouched);
            }
        } catch (...) {
            if (written) SysFreeString(name);
            throw;
        }
        if (written) SysFreeString(name);
        return result;
    }
    case Call::GetColumnType: {
        VARTYPE type = VT_EMPTY;
        return Integral(w, VT_I2, nullOut, type, [&](VARTYPE* out) {
            return legacy ? o.rows->GetColumnType(argument, out) : o.rows2->GetColumnType(index, out);
        });
    }
    case Call::GetColumnValue:
        return OutVariant(w, extras, nullOut, [&](VARIANT* out) {
            return legacy ? o.rows->GetColumnValue(index, out) : o.rows2->GetColumnValue(index, out);
        });
    case Call::IsEOF:
        return Integral(w, VT_BOOL, nullOut, flag,
                        [&](VARIANT_BOOL* out) { return legacy ? o.rows->IsEOF(out) : o.rows2->IsEOF(out); });
    case Call::MoveFirst:
    case Call::MoveNext: {
        const bool first = static_cast<Call>(call & ~kNullOut) == Call::MoveFirst;
        HRESULT result;
        if (legacy) {
            result = Integral(w, VT_BOOL, nullOut, flag, [&](VARIANT_BOOL* out) {
                return first ? o.rows->MoveFirst(out) : o.rows->MoveNext(out);
            });
        } else {
            result = first ? o.rows2->MoveFirst() : o.rows2->MoveNext();
            PutOutcome(w, result);
            w.u16(kUntouched);
        }
        return result;
    }
    case Call::GetBookmark:
        return OutVariant(w, extras, nullOut, [&](VARIANT* out) { return o.rows2->GetBookmark(out); });
    case Call::GotoBookmark: {
        const HRESULT result = o.rows2->GotoBookmark(argument);
        PutOutcome(w, result);
        w.u16(kUntouched);
        return result;
    }
    case Call::Run: {
        const HRESULT result = o.runnable ? o.runnable->Run(nullptr) : E_NOINTERFACE;
        PutOutcome(w, result);
        w.u16(kUntouched);
        return result;
    }
    default:
        throw E_INVALIDARG;
    }
}

}  // namespace detail

// IRowBlocks::Fetch for a kit object: see the top of the file.
inline HRESULT Serve(const Served& o, LONG face, LONG call, LONG position, const VARIANT& argument, LONG steps,
                     LONG* shared, SAFEARRAY** block, VARIANT* extras)
{
    if (!shared || !block || !extras) return E_POINTER;
    *shared = 0;
    *block = nullptr;
    VariantInit(extras);
    if ((face != kFaceRowSource2 && face != kFaceRowSource) || steps < 0) return E_INVALIDARG;
    // The object's position is the bridge's to name, and is put back after.
    struct Restore {
        LONG* position;
        LONG saved;
        ~Restore() { *position = saved; }
    } restore{o.position, *o.position};
    *o.position = position;
    try {
        Writer w(o.section ? o.section->view() : nullptr, o.section ? o.section->size() : 0);
        Extras kept;
        w.i32(o.columns);
        VARIANT_BOOL flag = VARIANT_FALSE;
        w.u8(call == kNoCall ? 0 : 1);
        if (call != kNoCall) {
            detail::Perform(o, w, kept, face, call, argument, flag);
            w.i32(*o.position);
        }
        const size_t counted = w.hole();
        const size_t slots = static_cast<size_t>(o.columns) + 3;
        LONG made = 0;
        VARIANT column;
        VariantInit(&column);
        V_VT(&column) = VT_I4;
        const VARIANT none = {};
        while (made < steps) {
            ++made;
            w.i32(*o.position);
            const size_t landed = w.hole();
            const size_t places = w.hole(slots * sizeof(ULONG));
            const auto place = [&](size_t slot) { w.fill(places + slot * sizeof(ULONG), static_cast<LONG>(w.size())); };
            for (LONG c = 0; c < o.columns; ++c) {
                place(static_cast<size_t>(c));
                V_I4(&column) = c;
                detail::Perform(o, w, kept, face, static_cast<LONG>(Call::GetColumnValue), column, flag);
            }
            place(slots - 3);
            VARIANT_BOOL atEnd = VARIANT_FALSE;
            const HRESULT eof = detail::Perform(o, w, kept, face, static_cast<LONG>(Call::IsEOF), none, atEnd);
            w.fill(places + (slots - 2) * sizeof(ULONG), 0);
            if (face == kFaceRowSource2) {
                place(slots - 2);
                detail::Perform(o, w, kept, face, static_cast<LONG>(Call::GetBookmark), none, flag);
            }
            place(slots - 1);
            const HRESULT moved = detail::Perform(o, w, kept, face, static_cast<LONG>(Call::MoveNext), none, flag);
            w.fill(landed, *o.position);
            if (FAILED(eof) || atEnd != VARIANT_FALSE || FAILED(moved) || w.size() >= kBudget) break;
        }
        w.fill(counted, made);

        const size_t put = w.inSection() ? w.size() : 0;
        SAFEARRAY* bytes = nullptr;
        if (!put) {
            bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(w.size()));
            if (!bytes) return E_OUTOFMEMORY;
            std::memcpy(bytes->pvData, w.data(), w.size());
        }
        const HRESULT handed = kept.hand(extras);
        if (FAILED(handed)) {
            if (bytes) SafeArrayDestroy(bytes);
            return handed;
        }
        *shared = static_cast<LONG>(put);
        *block = bytes;
        return S_OK;
    } catch (HRESULT refused) {
        return refused;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace odokit::blocks
