/*
 * Text collects as UTF-16 in a stream's buffer, and flush() drains it by one of two routes, chosen
 * once in the constructor by whether GetConsoleMode accepts the handle. The first failed write
 * sets m_failed and keeps its error; from then on text is dropped and flush() answers false. A
 * followed stream is flushed from inside the follower's write(), so it must still exist at that
 * time.
 */
#include "host/odoquery/console.h"

namespace odoquery {
namespace {

// Counted in UTF-16 units of the buffer, not in the UTF-8 bytes that reach the file.
const size_t kFlushAt = 32 * 1024;

}  // namespace

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    // The first call only measures; a size of 0 means that the conversion failed, and gives an
    // empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

std::wstring FromUtf8(const std::string& bytes)
{
    if (bytes.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], size);
    return text;
}

StdStream::StdStream(DWORD which) : m_handle(GetStdHandle(which))
{
    DWORD mode = 0;
    m_console = m_handle && m_handle != INVALID_HANDLE_VALUE && GetConsoleMode(m_handle, &mode);
}

StdStream::~StdStream()
{
    flush();
}

void StdStream::write(const std::wstring& text)
{
    if (m_follows) m_follows->flush();
    m_buffer += text;
    // The console shows each line as it comes; a file or pipe gets large writes.
    if (m_console || m_follows || m_buffer.size() >= kFlushAt) flush();
}

bool StdStream::flush()
{
    if (m_buffer.empty() || m_failed) {
        // After a failure the text is thrown away, or the buffer would keep growing.
        m_buffer.clear();
        return !m_failed;
    }
    if (!m_handle || m_handle == INVALID_HANDLE_VALUE) {
        m_failed = true;
        m_error = ERROR_INVALID_HANDLE;
    } else if (m_console) {
        const wchar_t* at = m_buffer.data();
        size_t left = m_buffer.size();
        while (left > 0 && !m_failed) {
            DWORD written = 0;
            // A write that takes only a part is continued from there; 20,000 units go out as 8192,
            // 8192 and 3616.
            const DWORD chunk = static_cast<DWORD>(left > 8192 ? 8192 : left);
            if (!WriteConsoleW(m_handle, at, chunk, &written, nullptr) || written == 0) fail();
            at += written;
            left -= written;
        }
    } else {
        const std::string bytes = Utf8(m_buffer);
        const char* at = bytes.data();
        size_t left = bytes.size();
        while (left > 0 && !m_failed) {
            DWORD written = 0;
            if (!WriteFile(m_handle, at, static_cast<DWORD>(left), &written, nullptr) || written == 0) fail();
            at += written;
            left -= written;
        }
    }
    m_buffer.clear();
    return !m_failed;
}

void StdStream::fail()
{
    m_failed = true;
    m_error = GetLastError();
    // A write that takes nothing and says nothing still failed.
    if (m_error == ERROR_SUCCESS) m_error = ERROR_WRITE_FAULT;
}

}  // namespace odoquery
