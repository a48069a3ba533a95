#include "driver/trace.h"

#include "driver/module.h"
#include "tracetext/calltext.h"
#include "tracetext/valuetext.h"

namespace {

// The trace file, for the life of the module.
class TraceFile {
public:
    TraceFile() = default;
    // A module unloaded in use ends its trace too.
    ~TraceFile() { closeFile(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void open() noexcept
    {
        const ScopedLock lock(m_lock);
        closeFile();
        TraceSwitch traceSwitch;
        if (!ReadTraceSwitch(traceSwitch)) return;
        // Appended to by every process that traces into it, each write whole;
        // readers and a user who deletes the file are let in meanwhile.
        m_file = CreateFileW(traceSwitch.file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE) {
            tellDebugger(L"cannot be opened", traceSwitch.file, GetLastError());
            return;
        }
        m_values.store(traceSwitch.values, std::memory_order_relaxed);
        g_traceOpen.store(true, std::memory_order_release);
    }

    void close() noexcept
    {
        const ScopedLock lock(m_lock);
        closeFile();
    }

    // Read by traced exports without the lock; set before the flag that lets them in.
    bool values() const { return m_values.load(std::memory_order_relaxed); }

    void write(const char* bytes, size_t count) noexcept
    {
        const ScopedLock lock(m_lock);
        if (m_file == INVALID_HANDLE_VALUE || count == 0) return;
        DWORD written = 0;
        if (WriteFile(m_file, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count) return;
        const DWORD error = GetLastError();
        closeFile();
        tellDebugger(L"cannot be written", nullptr, error);
    }

private:
    void closeFile() noexcept
    {
        g_traceOpen.store(false, std::memory_order_release);
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        m_values.store(false, std::memory_order_relaxed);
    }

    // The trace has no other place to say that it ended.
    static void tellDebugger(const wchar_t* what, const wchar_t* file, DWORD error) noexcept
    {
        wchar_t storage[TraceSwitch::kPathLength + 128];
        TextBuffer text(storage);
        text.add(L"ovdb_odo: the trace file ");
        if (file) {
            text.add(file);
            text.add(L' ');
        }
        text.add(what);
        text.add(L" (error ");
        text.addUnsigned(error);
        text.add(L"); the trace is off until the driver's next first DbInitialize\n");
        OutputDebugStringW(text.text());
    }

    CriticalSection m_lock;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::atomic<bool> m_values{false};
};

TraceFile g_file;

}  // namespace

void OpenTrace() noexcept
{
    g_file.open();
}

void CloseTrace() noexcept
{
    g_file.close();
}

bool TraceValues() noexcept
{
    return g_file.values();
}

void WriteTrace(const char* bytes, size_t count)
{
    g_file.write(bytes, count);
}

void AddHandle(TextBuffer& text, const wchar_t* kind, const void* handle)
{
    text.add(kind);
    text.add(L'@');
    if (handle) {
        text.addHex(reinterpret_cast<uintptr_t>(handle), 8);
    } else {
        text.add(L"null");
    }
}

void AddLanguage(TextBuffer& text, const wchar_t* language)
{
    text.add(L"language ");
    AddQuoted(text, language);
}

void AddErrorRecords(TraceBlock& block, const ErrorInfo* head, const ErrorInfo* before) noexcept
{
    // An export puts one record, or none; a few more are shown, should one ever
    // put more, and a chain that never reaches `before` ends there.
    int records = 0;
    for (const ErrorInfo* record = head; record && record != before && records < 8; record = record->next, ++records) {
        wchar_t storage[kTraceLineLength];
        TextBuffer line(storage);
        AddErrorRecordHead(line, record->code);
        const wchar_t* message = record->message ? record->message : L"(no message)";
        for (;;) {
            const wchar_t* end = message;
            while (*end && *end != L'\n') ++end;
            const wchar_t* text = message;
            size_t length = static_cast<size_t>(end - message);
            if (length > 0 && text[length - 1] == L'\r') --length;
            line.add(text, length);
            block.addLine(L"", line);
            if (!*end) break;
            message = end + 1;
            line.clear();
            line.add(kErrorMessageIndent);
        }
    }
}
