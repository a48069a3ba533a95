// Text written into an array that the caller owns. The trace builds its lines
// inside an export, where an allocation that fails must not change the export's
// answer and nothing may throw: this never allocates and never throws. What does
// not fit is counted and left out, so that a caller can tell a cut text from a
// whole one, or size a second array from the first attempt.
#pragma once

#include <cstddef>
#include <cstdint>

class TextBuffer {
public:
    // `capacity` counts the terminator; the text is always terminated.
    TextBuffer(wchar_t* storage, size_t capacity) noexcept : m_text(storage), m_capacity(capacity) { clear(); }
    template <size_t N>
    explicit TextBuffer(wchar_t (&storage)[N]) noexcept : TextBuffer(storage, N)
    {
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void clear() noexcept
    {
        m_length = 0;
        m_wanted = 0;
        if (m_capacity > 0) m_text[0] = L'\0';
    }

    void add(wchar_t c) noexcept
    {
        if (m_length == m_wanted && m_length + 1 < m_capacity) {
            m_text[m_length++] = c;
            m_text[m_length] = L'\0';
        }
        ++m_wanted;
    }
    // Null adds nothing.
    void add(const wchar_t* text) noexcept
    {
        if (text) {
            for (; *text; ++text) add(*text);
        }
    }
    void add(const wchar_t* text, size_t length) noexcept
    {
        if (text) {
            for (size_t i = 0; i < length; ++i) add(text[i]);
        }
    }
    // The other's text, and what it could not hold counted as wanted here too.
    void add(const TextBuffer& other) noexcept
    {
        add(other.text(), other.length());
        m_wanted += other.wanted() - other.length();
    }
    void addDecimal(long long n) noexcept
    {
        if (n < 0) {
            add(L'-');
            addUnsigned(0ull - static_cast<unsigned long long>(n));
        } else {
            addUnsigned(static_cast<unsigned long long>(n));
        }
    }
    // At least `digits` digits, with leading zeros: "2024-03-04", "09:05".
    void addUnsigned(unsigned long long n, int digits = 1) noexcept { addDigits(n, 10, digits); }
    // Lower-case hexadecimal, at least `digits` digits.
    void addHex(unsigned long long n, int digits) noexcept { addDigits(n, 16, digits); }

    // Back to the first `length` characters, when that many are written.
    void cut(size_t length) noexcept
    {
        if (length > m_length) return;
        m_length = m_wanted = length;
        if (m_capacity > 0) m_text[m_length] = L'\0';
    }

    const wchar_t* text() const noexcept { return m_text; }
    // What is written, and what was asked to be written.
    size_t length() const noexcept { return m_length; }
    size_t wanted() const noexcept { return m_wanted; }
    bool complete() const noexcept { return m_length == m_wanted; }

private:
    void addDigits(unsigned long long n, unsigned base, int digits) noexcept
    {
        static const wchar_t kDigits[] = L"0123456789abcdef";
        wchar_t text[64];  // a 64-bit number, or the padding, whichever is longer, up to 64
        int count = 0;
        do {
            text[count++] = kDigits[n % base];
            n /= base;
        } while ((n || count < digits) && count < 64);
        while (count) add(text[--count]);
    }

    wchar_t* m_text;
    size_t m_capacity;
    size_t m_length = 0;
    size_t m_wanted = 0;
};
