// The driver's own trace, off unless the user switches it on: one line per export
// call (its arguments, status, what it handed out and its time), under it each
// call the driver made on the data object, and the records it put into the host's
// error chain, appended to a file (tracetext/calltext.h has the forms).
//
// The switch (tracetext/traceswitch.h) is read by the first DbInitialize, under
// the driver lock, and the trace lives until the last DbTerminate. Without
// values, a value or a bookmark shows its VARIANT type alone.
//
// A trace never changes what an export answers: it allocates nothing, throws
// nothing, and a file that cannot be opened or written (a bad path, a full disk)
// ends the trace, with a line to the debugger, and nothing else.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/errorinfo.h"
#include "common/textbuffer.h"
#include "dataobject/objectcalls.h"
#include "driver/guard.h"
#include "tracetext/traceswitch.h"

// Whether the trace is open: the one test every export makes when it starts. Set
// after the file is, so that an export that sees it sees the file too.
inline std::atomic<bool> g_traceOpen{false};

inline bool TraceOpen()
{
    return g_traceOpen.load(std::memory_order_acquire);
}

// Reads the switch and opens the file it names, closing one still open. The
// first DbInitialize calls it, under the driver lock.
void OpenTrace() noexcept;
// The last DbTerminate, under the driver lock.
void CloseTrace() noexcept;
// Whether values are written.
bool TraceValues() noexcept;
// TraceBlock's writer: appends whole lines to the trace file with one write,
// under the trace's own lock; a write that fails ends the trace.
void WriteTrace(const char* bytes, size_t count);

// The parts of an export's line. Arguments are written before the call, from
// what the host passed; outputs after it, each after ", ".
struct NoArguments {
    void operator()(TextBuffer&, bool) const {}
};
struct NoOutputs {
    void operator()(TextBuffer&, int32_t, bool) const {}
};
// "rowset@00a4e8f0", "rowset@null"
void AddHandle(TextBuffer& text, const wchar_t* kind, const void* handle);
// "language "de-DE"", "language null"
void AddLanguage(TextBuffer& text, const wchar_t* language);
// The records an export put at the head of the host's chain since it held
// `before`, a line of the block for each line of their messages.
void AddErrorRecords(TraceBlock& block, const ErrorInfo* head, const ErrorInfo* before) noexcept;

// How an export answers: a status, or (IsThreadSafe) a plain number.
enum class Answer { Status, Number };

// An export's parts, for its traced path.
template <typename Arguments, typename Body, typename Outputs>
struct ExportParts {
    ErrorInfo** const* chain;
    Arguments arguments;
    Body body;
    Outputs outputs;
};

// The parts come in a copy of their own, made on the traced path alone: parts
// that went here by reference or by value would be made, or copied with the
// registers that takes, on the export's own path.
template <Answer answer, typename Parts>
[[gnu::noinline, gnu::cold]] int32_t TracedExport(const wchar_t* name, Parts* parts) noexcept
{
    ErrorInfo** const chain = *parts->chain;
    TraceBlock block(&WriteTrace, TraceValues());
    wchar_t callStorage[kTraceLineLength];
    TextBuffer call(callStorage);
    AddExportHead(call, name);
    parts->arguments(call, block.values());
    block.begin(call);
    const ErrorInfo* const before = chain ? *chain : nullptr;
    const Traced calls(block);
    const LONGLONG start = TraceClock();
    const int32_t status = Guarded([&]() -> int32_t { return parts->body(calls); });
    const double ms = TraceMilliseconds(start);
    wchar_t headStorage[kTraceLineLength];
    TextBuffer head(headStorage);
    head.add(call);
    if constexpr (answer == Answer::Status) {
        AddExportEnd(head, status);
    } else {
        head.add(L") -> ");
        head.addDecimal(status);
    }
    parts->outputs(head, status, block.values());
    AddDuration(head, ms);
    if (chain) AddErrorRecords(block, *chain, before);
    block.finish(head);
    return status;
}

// Every export's body runs through this: with the trace off, it is the guard
// around the body, after one test of a module flag; with the trace on, the body's
// calls on the data object are traced, and its line is written when it returns.
// `body` takes the policy of its calls (dataobject/objectcalls.h); `chain` is the
// host's error chain, null for an export that takes none.
template <Answer answer = Answer::Status, typename Arguments, typename Body, typename Outputs>
int32_t Exported(const wchar_t* name, ErrorInfo** const& chain, Arguments arguments, Body body,
                 Outputs outputs) noexcept
{
    if (__builtin_expect(TraceOpen(), 0)) {
        // The chain's address, not its value: a value read for this path would be
        // read, and kept, on the other too.
        ExportParts<Arguments, Body, Outputs> parts{&chain, arguments, body, outputs};
        return TracedExport<answer>(name, &parts);
    }
    return Guarded([&]() -> int32_t { return body(Untraced()); });
}
