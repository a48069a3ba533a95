// Standard output and standard error: UTF-8 bytes when redirected, WriteConsoleW
// when the handle is a console, so that any text reads right in both.
#pragma once

#include <windows.h>

#include <string>

namespace odoquery {

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const std::wstring& text) = 0;
};

class StdStream : public Sink {
public:
    // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
    explicit StdStream(DWORD which);
    ~StdStream() override;
    StdStream(const StdStream&) = delete;
    StdStream& operator=(const StdStream&) = delete;

    void write(const std::wstring& text) override;
    // Writes what is buffered; false once any write has failed.
    bool flush();
    bool isConsole() const { return m_console; }
    // Keeps this stream in step with `other`: what `other` holds is written first,
    // and this stream's text goes out at once (the trace beside the rows).
    void follow(StdStream& other) { m_follows = &other; }
    bool failed() const { return m_failed; }
    // The Win32 error of the write that failed.
    DWORD error() const { return m_error; }

private:
    void fail();

    HANDLE m_handle;
    bool m_console = false;
    bool m_failed = false;
    DWORD m_error = ERROR_SUCCESS;
    StdStream* m_follows = nullptr;
    std::wstring m_buffer;
};

// The text as UTF-8, and back.
std::string Utf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& bytes);

}  // namespace odoquery
