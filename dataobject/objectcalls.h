// The calls the driver makes on a data object, and the functions of COM's that
// lead to one, go through a policy that each export chooses once, when it
// starts: Untraced makes a call as it is; Traced times it and writes its line
// into the export's trace block. The operations of this layer take the policy as
// their last argument (Untraced when none is given), so that with the trace off
// the record-read loop is the same code as without a trace at all.
//
// A call is made as calls(name, arguments, call, results): `call` makes it;
// `arguments` and `results` are the parts of its line, callables of
// (TextBuffer&, bool values) from the namespace shown; results are written only
// after a success.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <type_traits>

#include "common/textbuffer.h"
#include "dataobject/rowsource.h"
#include "tracetext/calltext.h"
#include "tracetext/names.h"
#include "tracetext/valuetext.h"

struct CallName {
    const wchar_t* face;  // the interface the call goes through; null for a function of COM's
    const wchar_t* method;
};

// The interfaces as the trace names them.
inline constexpr wchar_t kUnknownFace[] = L"IUnknown";
inline constexpr wchar_t kRowSource2Face[] = L"IRowSource2";
inline constexpr wchar_t kRowSourceFace[] = L"IRowSource";
inline constexpr wchar_t kSupportErrorInfoFace[] = L"ISupportErrorInfo";
// The name of the interface that a pointer of `iid` is.
inline const wchar_t* FaceName(REFIID iid)
{
    if (iid == __uuidof(IRowSource2)) return kRowSource2Face;
    if (iid == __uuidof(IRowSource)) return kRowSourceFace;
    return kUnknownFace;
}

// The characters of one line of the trace, and of the time, process and thread
// before it; longer lines are cut.
constexpr size_t kTraceLineLength = 1024;
constexpr size_t kTracePrefixLength = 64;

struct Untraced {
    template <typename Arguments, typename Call, typename Results>
    HRESULT operator()(const CallName&, const Arguments&, Call call, const Results&) const
    {
        return call();
    }
};

// The lines of one export, written out whole with one write, so that lines of
// other threads never come between them: the export's own line first (known
// only when it returns), then the lines of its calls on the object, then those of
// the records it put into the host's error chain. It allocates nothing: an export
// whose lines outgrow it is written in parts, each but the last headed by the
// export's call and "...". Every line starts with its time, process and thread.
class TraceBlock {
public:
    // The trace's sink: writes `count` bytes of whole lines, or drops them.
    using Writer = void (*)(const char* bytes, size_t count);

    TraceBlock(Writer writer, bool values) noexcept;
    TraceBlock(const TraceBlock&) = delete;
    TraceBlock& operator=(const TraceBlock&) = delete;

    // Whether values (column values, bookmarks) are written, or their type alone.
    bool values() const { return m_values; }
    // The export's name and arguments ("DbReadRecord(rowset@00a4e8f0, 2"), kept
    // by reference until finish; its time is now.
    void begin(const TextBuffer& call) noexcept;
    // A line under the export's: `indent`, then `text`.
    void addLine(const wchar_t* indent, const TextBuffer& text) noexcept;
    // Writes the block with `head`, the export's whole line, first.
    void finish(const TextBuffer& head) noexcept;

private:
    // The head goes right before the lines, into room kept for it: UTF-8 takes
    // up to three bytes a character of UTF-16.
    static constexpr size_t kHeadRoom = 3 * (kTracePrefixLength + kTraceLineLength) + 2;
    // Room for the lines of most exports; the field list of a wide object goes
    // out in parts. The block lives on the traced export's stack, which a host's
    // worker thread may keep small.
    static constexpr size_t kLineRoom = 4096;

    // Converts prefix, indent and text into UTF-8 at `out`; the bytes, or 0 when
    // they take more than `room`.
    size_t convert(const SYSTEMTIME& time, const wchar_t* indent, const TextBuffer& text, char* out,
                   size_t room) const noexcept;
    void write(const TextBuffer& head) noexcept;

    Writer m_writer;
    bool m_values;
    const TextBuffer* m_call = nullptr;
    SYSTEMTIME m_start{};
    size_t m_used = 0;
    char m_bytes[kHeadRoom + kLineRoom];
};

// The performance counter, and milliseconds since a reading of it.
LONGLONG TraceClock() noexcept;
double TraceMilliseconds(LONGLONG start) noexcept;

// The parts of a line.
namespace shown {

struct Nothing {
    void operator()(TextBuffer&, bool) const {}
};

inline auto Number(long long n)
{
    return [n](TextBuffer& text, bool) { text.addDecimal(n); };
}
// An out-parameter's number, read when the line is written.
template <typename T>
auto Count(const T& n)
{
    return [&n](TextBuffer& text, bool) { text.addDecimal(n); };
}
inline auto Flag(const VARIANT_BOOL& flag)
{
    return [&flag](TextBuffer& text, bool) { text.add(flag ? L"true" : L"false"); };
}
inline auto Type(const VARTYPE& type)
{
    return [&type](TextBuffer& text, bool) { AddVarType(text, type); };
}
inline auto Interface(REFIID iid)
{
    return [&iid](TextBuffer& text, bool) { AddInterface(text, iid); };
}
inline auto Guid(const GUID& guid)
{
    return [&guid](TextBuffer& text, bool) { AddGuid(text, guid); };
}
inline auto Text(const wchar_t* characters)
{
    return [characters](TextBuffer& text, bool) { AddQuoted(text, characters); };
}
// A column's name: the object's schema, not people's data, and always shown.
inline auto Name(const BSTR& name)
{
    return [&name](TextBuffer& text, bool) { AddQuoted(text, name ? name : L"", SysStringLen(name)); };
}
// A value or a bookmark: its type alone unless values are written.
inline auto Value(const VARIANT& value)
{
    return [&value](TextBuffer& text, bool values) { AddValueDescription(text, value, values); };
}
// A VARIANT that only carries an index.
inline auto Index(const VARIANT& index)
{
    return [&index](TextBuffer& text, bool) { AddValueDescription(text, index, true); };
}

}  // namespace shown

class Traced {
public:
    explicit Traced(TraceBlock& block) : m_block(block) {}

    template <typename Arguments, typename Call, typename Results>
    HRESULT operator()(const CallName& name, const Arguments& arguments, Call call, const Results& results) const
    {
        const LONGLONG start = TraceClock();
        const HRESULT result = call();
        const double ms = TraceMilliseconds(start);
        wchar_t storage[kTraceLineLength];
        TextBuffer line(storage);
        AddCallHead(line, name.face, name.method);
        arguments(line, m_block.values());
        AddCallEnd(line, result);
        if constexpr (!std::is_same_v<Results, shown::Nothing>) {
            if (SUCCEEDED(result)) {
                line.add(L", ");
                results(line, m_block.values());
            }
        }
        // A refused query sets no error object; one on the thread then is older.
        if (FAILED(result) && std::wcscmp(name.method, L"QueryInterface") != 0) noteErrorObject(line);
        AddDuration(line, ms);
        m_block.addLine(kObjectCallIndent, line);
        return result;
    }

private:
    // What the object left on the thread, read and put back for the driver's own
    // reading, which follows. The host's answer does not change: a value failure,
    // reported by its code alone, still shows here why it failed.
    static void noteErrorObject(TextBuffer& line) noexcept;

    TraceBlock& m_block;
};

// The query of `object` for I, as a call through `face`: `result` receives the
// pointer, or null.
template <typename I, typename Calls>
HRESULT QueryFor(IUnknown* object, Microsoft::WRL::ComPtr<I>& result, const Calls& calls,
                 const wchar_t* face = kUnknownFace)
{
    return calls({face, L"QueryInterface"}, shown::Interface(__uuidof(I)),
                 [&] { return object->QueryInterface(IID_PPV_ARGS(&result)); }, shown::Nothing());
}
