// The driver's wide string and number-to-text services.
//
// SWCharString never throws. Memory comes from the nothrow allocator; when an
// allocation fails, the operation leaves the text as it was (a constructor leaves
// it empty) and the string remembers the loss: failed() is then true, and any string
// built from it is failed too. Callers that hand text to the host check failed()
// where a lost text would change a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

namespace KTLib500 {

class SWCharString;

// A terminated text that someone else keeps: the host's argument, a text in a
// block of the driver's, a string. Reading one allocates nothing; the text must
// outlive the view, so no view is made of a temporary string.
class SWCharView {
public:
    SWCharView() = default;
    // Null gives an empty text.
    SWCharView(const wchar_t* text) : m_data(text), m_length(text ? static_cast<uint32_t>(wcslen(text)) : 0) {}
    // `length` characters, with the terminator after them.
    SWCharView(const wchar_t* text, uint32_t length) : m_data(text), m_length(text ? length : 0) {}
    SWCharView(const SWCharString& text);
    SWCharView(const SWCharString&&) = delete;

    bool isEmpty() const { return m_length == 0; }
    uint32_t getNChars() const { return m_length; }
    operator const wchar_t*() const { return c_str(); }
    const wchar_t* c_str() const { return m_data ? m_data : L""; }

    // 0 when equal ignoring case (the system's ordinal case folding), else -1 or 1.
    int compareNoCase(const wchar_t* other) const;

private:
    const wchar_t* m_data = nullptr;
    uint32_t m_length = 0;
};

template <typename C>
struct SChar_t {
    C ch;
    explicit SChar_t(C c) : ch(c) {}
};

// A position in a string, as found by find() and taken by deleteChars() and insertChars().
struct SStringIterator {
    uint32_t pos = 0;
};

template <typename C>
class SString_t;

template <>
class SString_t<wchar_t> {
public:
    using Iterator = SStringIterator;

    SString_t() = default;
    ~SString_t();

    bool isEmpty() const { return m_length == 0; }
    void empty();
    uint32_t getNChars() const { return m_length; }
    operator const wchar_t*() const { return m_data ? m_data : L""; }
    const wchar_t* c_str() const { return m_data ? m_data : L""; }

    // True when an allocation failed while this text was built.
    bool failed() const { return m_failed; }

    SString_t& operator+=(const SString_t& other);
    SString_t& operator+=(const wchar_t* text);
    SString_t& operator+=(SChar_t<wchar_t> c);

    // Finds the first occurrence of `text` at or after `from`; case-sensitive.
    bool find(const wchar_t* text, Iterator& at, uint32_t from = 0) const;
    bool deleteChars(Iterator at, uint32_t count);
    bool insertChars(Iterator at, const wchar_t* text);

    // 0 when equal ignoring case (the system's ordinal case folding), else -1 or 1.
    int compareNoCase(const wchar_t* other) const;

protected:
    SString_t(const SString_t&) = delete;
    SString_t& operator=(const SString_t&) = delete;

    bool assign(const wchar_t* text, uint32_t length);
    bool append(const wchar_t* text, uint32_t length);
    bool reserve(uint32_t length);
    void moveFrom(SString_t& other);

    wchar_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;  // characters, terminator not counted
    bool m_failed = false;
};

class SWCharString : public SString_t<wchar_t> {
public:
    SWCharString() = default;
    SWCharString(const wchar_t* text);  // null gives an empty string
    SWCharString(const wchar_t* text, uint32_t length);
    SWCharString(const SWCharString& other);
    SWCharString(SWCharString&& other) noexcept;
    SWCharString& operator=(const SWCharString& other);
    SWCharString& operator=(SWCharString&& other) noexcept;
    SWCharString& operator=(const wchar_t* text);

    using SString_t<wchar_t>::operator+=;
};

SWCharString operator+(const SWCharString& a, const SWCharString& b);
SWCharString operator+(const SWCharString& a, const wchar_t* b);
SWCharString operator+(const SWCharString& a, SChar_t<wchar_t> b);

struct SWCharStringConv {
    static SWCharString ToString(int value, int radix);
    static SWCharString ToString(unsigned int value, int radix);
    static SWCharString ToString(long value, int radix);
    static SWCharString ToString(unsigned long value, int radix);
    static SWCharString ToString(int64_t value, int radix);
    static SWCharString ToString(uint64_t value, int radix);
    // The driver always passes 2: the shortest text that reads back as the same double.
    static SWCharString ToString(double value, int style);
};

}  // namespace KTLib500
