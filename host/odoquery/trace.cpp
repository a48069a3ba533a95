/*
 * Points the driver's trace at a temporary file through the process environment and copies what
 * lands there to a sink, cut to the parts that stay the same from run to run. One handle stays
 * open from start to the destructor, and its read position marks how far the trace has been
 * relayed. Bytes pass from the file into m_partial, leave it as whole lines, and go through
 * ShownLine on the way out.
 */
#include "host/odoquery/trace.h"

#include <cwctype>

#include "tracetext/calltext.h"
#include "tracetext/traceswitch.h"

namespace odoquery {
namespace {

// The kinds of handle the driver's lines name, each followed by "@" and eight
// hexadecimal digits, or "@null".
const wchar_t* const kHandleKinds[] = {L"server", L"rowset",  L"binding", L"bookmark", L"dialog", L"logon",
                                       L"current", L"record", L"table",   L"tables",   L"fields", L"text"};

// The length of a handle's address at `at` (just after its "@"), or 0.
size_t AddressLength(const std::wstring& line, size_t at)
{
    // Uppercase digits end the run and fewer than eight count as none, so "@null" gives 0 and
    // stays in the line.
    size_t n = 0;
    while (n < 8 && at + n < line.size() && std::iswxdigit(line[at + n]) && !std::iswupper(line[at + n])) ++n;
    return n == 8 ? n : 0;
}

// The kind must be a whole word, at the start or after "(" or a space: "(rowset" matches,
// "myrowset" does not.
bool EndsWithKind(const std::wstring& text)
{
    for (const wchar_t* kind : kHandleKinds) {
        const std::wstring k = kind;
        if (text.size() < k.size() || text.compare(text.size() - k.size(), k.size(), k) != 0) continue;
        const size_t before = text.size() - k.size();
        if (before == 0 || text[before - 1] == L'(' || text[before - 1] == L' ') return true;
    }
    return false;
}

}  // namespace

std::wstring ShownLine(const std::wstring& line)
{
    std::wstring shown;
    size_t at = LinePrefixLength(line.c_str(), line.size());
    while (at < line.size()) {
        const wchar_t c = line[at];
        // The kind is looked for in the text already copied, so "(rowset@00e4b078, 2)" loses nine
        // characters and becomes "(rowset, 2)".
        if (c == L'@' && EndsWithKind(shown)) {
            const size_t address = AddressLength(line, at + 1);
            if (address > 0) {
                at += 1 + address;
                continue;
            }
        }
        shown += c;
        ++at;
    }
    return shown;
}

Tracer::~Tracer()
{
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

bool Tracer::start(std::wstring& problem)
{
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // With 0 as its number GetTempFileNameW also creates the file, which is why the open below can
    // ask for an existing one and a failed open has to delete it.
    if (length == 0 || length >= MAX_PATH || !GetTempFileNameW(folder, L"odo", 0, path)) {
        problem = L"no file for the driver's trace can be made in the temp folder";
        return false;
    }
    // The driver appends to the file that this handle reads and, on closing, removes.
    m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        DeleteFileW(path);
        problem = L"the file for the driver's trace cannot be read";
        return false;
    }
    SetEnvironmentVariableW(kTraceVariable, path);
    SetEnvironmentVariableW(kTraceValuesVariable, L"1");
    return true;
}

bool Tracer::relay()
{
    if (m_file == INVALID_HANDLE_VALUE) return false;
    char buffer[16384];
    DWORD read = 0;
    bool any = false;
    while (ReadFile(m_file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        m_partial.append(buffer, read);
        any = true;
    }
    std::wstring text;
    size_t start = 0;
    // Only ended lines are decoded, so a UTF-8 character split between two reads is never
    // converted in halves.
    for (size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n', start)) {
        size_t stop = end;
        if (stop > start && m_partial[stop - 1] == '\r') --stop;
        text += ShownLine(FromUtf8(m_partial.substr(start, stop - start))) + L"\n";
        start = end + 1;
    }
    m_partial.erase(0, start);
    if (!text.empty()) m_sink.write(text);
    // True also when the new bytes end no line and nothing was written yet.
    return any;
}

void Tracer::note(const std::wstring& text)
{
    // Relaying first keeps the note behind the trace lines that came before it.
    relay();
    m_sink.write(text + L"\n");
}

}  // namespace odoquery
