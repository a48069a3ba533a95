#include "dataobject/objectcalls.h"

#include <cstring>

namespace {

const char kLineEnd[] = "\r\n";

}  // namespace

LONGLONG TraceClock() noexcept
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double TraceMilliseconds(LONGLONG start) noexcept
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // The counter may step back by a tick when the thread moves to another
    // processor; a duration is never negative.
    const LONGLONG ticks = TraceClock() - start;
    return ticks > 0 && frequency.QuadPart > 0
               ? static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart)
               : 0.0;
}

void Traced::noteErrorObject(TextBuffer& line) noexcept
{
    wchar_t storage[kTraceLineLength / 2];
    TextBuffer texts(storage);
    if (!AddThreadErrorObject(texts)) return;
    AddErrorObjectNote(line);
    line.add(texts);
}

TraceBlock::TraceBlock(Writer writer, bool values) noexcept : m_writer(writer), m_values(values) {}

void TraceBlock::begin(const TextBuffer& call) noexcept
{
    m_call = &call;
    m_used = 0;
    GetLocalTime(&m_start);
}

size_t TraceBlock::convert(const SYSTEMTIME& time, const wchar_t* indent, const TextBuffer& text, char* out,
                           size_t room) const noexcept
{
    wchar_t storage[kTracePrefixLength + kTraceLineLength];
    TextBuffer line(storage);
    AddLinePrefix(line, time, GetCurrentProcessId(), GetCurrentThreadId());
    line.add(indent);
    line.add(text);
    // A cut line says so.
    if (!line.complete()) {
        line.cut(line.length() > 1 ? line.length() - 1 : 0);
        line.add(L'\u2026');
    }
    const size_t end = sizeof kLineEnd - 1;
    if (room <= end) return 0;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.text(), static_cast<int>(line.length()), out,
                                          static_cast<int>(room - end), nullptr, nullptr);
    if (bytes <= 0 && line.length() > 0) return 0;
    std::memcpy(out + bytes, kLineEnd, end);
    return static_cast<size_t>(bytes) + end;
}

void TraceBlock::addLine(const wchar_t* indent, const TextBuffer& text) noexcept
{
    if (!m_call) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char* const lines = m_bytes + kHeadRoom;
    size_t bytes = convert(now, indent, text, lines + m_used, kLineRoom - m_used);
    if (bytes == 0 && m_used > 0) {
        // The block is full: what it holds goes out now, under the export's call.
        wchar_t storage[kTraceLineLength];
        TextBuffer head(storage);
        head.add(*m_call);
        head.add(L") ...");
        write(head);
        m_used = 0;
        bytes = convert(now, indent, text, lines, kLineRoom);
    }
    m_used += bytes;
}

void TraceBlock::finish(const TextBuffer& head) noexcept
{
    if (!m_call) return;
    write(head);
    m_call = nullptr;
    m_used = 0;
}

void TraceBlock::write(const TextBuffer& head) noexcept
{
    // The head is converted into the room's start and moved up against the lines,
    // so that head and lines go out with one write.
    const size_t bytes = convert(m_start, L"", head, m_bytes, kHeadRoom);
    const size_t at = kHeadRoom - bytes;
    if (bytes > 0 && at > 0) std::memmove(m_bytes + at, m_bytes, bytes);
    m_writer(m_bytes + at, bytes + m_used);
}
