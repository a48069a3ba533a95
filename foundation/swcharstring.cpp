/*
 * Implements a wide string that owns its heap buffer and reports lack of memory through a flag
 * instead of an exception. Growth goes through reserve or assign, which leave the old text intact
 * when an allocation fails. Appending does not clear the flag, so a chain of += can be checked
 * once at its end with failed(). The capacity leaves out the terminator, for which each block has
 * one extra entry. Number conversions format into a local buffer and return a string built from
 * it.
 */
#include "foundation/swcharstring.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "foundation/newarray.h"

namespace KTLib500 {

namespace {

// Null counts as length 0, which lets the operators and constructors here take a null text as an
// empty one.
uint32_t Length(const wchar_t* text)
{
    return text ? static_cast<uint32_t>(wcslen(text)) : 0;
}

}  // namespace

SString_t<wchar_t>::~SString_t()
{
    delete[] m_data;
}

// Keeps the buffer for reuse and clears the failure flag, which assigning a zero length does not
// do.
void SString_t<wchar_t>::empty()
{
    m_length = 0;
    if (m_data) m_data[0] = L'\0';
    m_failed = false;
}

// Doubles from at least 8, so repeated appends seldom reallocate: from an empty string, a length
// of 20 gives 8, 16, 32 and a block of 33 entries.
bool SString_t<wchar_t>::reserve(uint32_t length)
{
    if (length <= m_capacity && m_data) return true;
    uint32_t capacity = m_capacity < 8 ? 8 : m_capacity;
    while (capacity < length) {
        // Doubling on from here would reach 0x80000000 and then wrap to 0, and the loop would not
        // end. Beyond this size the exact length is taken.
        if (capacity > 0x3FFFFFFF) { capacity = length; break; }
        capacity *= 2;
    }
    wchar_t* data = NewArray<wchar_t>(capacity, 1);
    if (!data) {
        m_failed = true;
        return false;
    }
    if (m_data) wmemcpy(data, m_data, m_length);
    data[m_length] = L'\0';
    delete[] m_data;
    m_data = data;
    m_capacity = capacity;
    return true;
}

// Allocates exactly the length, without room to grow. Success does not clear an earlier failure;
// the assignment operators set the flag themselves before they call this.
bool SString_t<wchar_t>::assign(const wchar_t* text, uint32_t length)
{
    if (length == 0) {
        m_length = 0;
        if (m_data) m_data[0] = L'\0';
        return true;
    }
    if (length > m_capacity || !m_data) {
        // A fresh block: the old text stays intact if the allocation fails.
        wchar_t* data = NewArray<wchar_t>(length, 1);
        if (!data) {
            m_failed = true;
            return false;
        }
        delete[] m_data;
        m_data = data;
        m_capacity = length;
    }
    // The text may be a part of this string, so the move must allow overlap. Such a part is no
    // longer than the capacity, so the block it lies in was not deleted above.
    wmemmove(m_data, text, length);
    m_length = length;
    m_data[length] = L'\0';
    return true;
}

bool SString_t<wchar_t>::append(const wchar_t* text, uint32_t length)
{
    if (length == 0) return true;
    // `text` may point into this string; keep the offset across a reallocation.
    const bool inside = m_data && text >= m_data && text < m_data + m_length + 1;
    const uint32_t offset = inside ? static_cast<uint32_t>(text - m_data) : 0;
    if (!reserve(m_length + length)) return false;
    if (inside) text = m_data + offset;
    wmemmove(m_data + m_length, text, length);
    m_length += length;
    m_data[m_length] = L'\0';
    return true;
}

// Must not be given this same object, since it deletes the buffer before taking the other's. Move
// assignment tests for that first. The source is left empty and usable.
void SString_t<wchar_t>::moveFrom(SString_t& other)
{
    delete[] m_data;
    m_data = other.m_data;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    m_failed = other.m_failed;
    other.m_data = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
    other.m_failed = false;
}

SString_t<wchar_t>& SString_t<wchar_t>::operator+=(const SString_t& other)
{
    if (other.m_failed) m_failed = true;
    // Adding a string to itself works: append sees that the text lies in its own buffer and finds
    // it again after growing.
    append(other.m_data, other.m_length);
    return *this;
}

SString_t<wchar_t>& SString_t<wchar_t>::operator+=(const wchar_t* text)
{
    append(text, Length(text));
    return *this;
}

SString_t<wchar_t>& SString_t<wchar_t>::operator+=(SChar_t<wchar_t> c)
{
    append(&c.ch, 1);
    return *this;
}

bool SString_t<wchar_t>::find(const wchar_t* text, Iterator& at, uint32_t from) const
{
    const uint32_t n = Length(text);
    // The order matters: `from` is checked before the subtraction, which would otherwise wrap. An
    // empty search text is never found, and `at` is left alone on failure.
    if (n == 0 || !m_data || from > m_length || n > m_length - from) return false;
    for (uint32_t i = from; i + n <= m_length; ++i) {
        if (m_data[i] == text[0] && wmemcmp(m_data + i, text, n) == 0) {
            at.pos = i;
            return true;
        }
    }
    return false;
}

bool SString_t<wchar_t>::deleteChars(Iterator at, uint32_t count)
{
    if (at.pos >= m_length) return count == 0;
    if (count > m_length - at.pos) count = m_length - at.pos;
    // The extra entry carries the terminator along. Deleting 3 at position 2 of "abcdef" moves 6 -
    // 2 - 3 + 1 = 2 entries and leaves "abf".
    wmemmove(m_data + at.pos, m_data + at.pos + count, m_length - at.pos - count + 1);
    m_length -= count;
    return true;
}

bool SString_t<wchar_t>::insertChars(Iterator at, const wchar_t* text)
{
    const uint32_t n = Length(text);
    if (n == 0) return true;
    // A position past the end becomes an append.
    if (at.pos > m_length) at.pos = m_length;
    const bool inside = m_data && text >= m_data && text < m_data + m_length + 1;
    if (inside) {
        // Inserting a part of ourselves: work from a copy.
        SWCharString copy(text, n);
        if (copy.failed()) {
            m_failed = true;
            return false;
        }
        // The copy has its own buffer, so this call takes the plain path and goes no deeper.
        return insertChars(at, copy.c_str());
    }
    if (!reserve(m_length + n)) return false;
    // Shifts the tail and its terminator up by n to open the gap. The ranges overlap when the tail
    // is longer than the gap.
    wmemmove(m_data + at.pos + n, m_data + at.pos, m_length - at.pos + 1);
    wmemcpy(m_data + at.pos, text, n);
    m_length += n;
    return true;
}

int SString_t<wchar_t>::compareNoCase(const wchar_t* other) const
{
    return SWCharView(c_str(), m_length).compareNoCase(other);
}

SWCharView::SWCharView(const SWCharString& text) : m_data(text.c_str()), m_length(text.getNChars()) {}

int SWCharView::compareNoCase(const wchar_t* other) const
{
    // Ordinal comparison ignores case without regard to the user's locale, and the explicit length
    // lets it take in embedded nulls on this side.
    const int result = CompareStringOrdinal(c_str(), static_cast<int>(m_length), other ? other : L"",
                                            static_cast<int>(Length(other)), TRUE);
    if (result == CSTR_LESS_THAN) return -1;
    if (result == CSTR_GREATER_THAN) return 1;
    if (result == CSTR_EQUAL) return 0;
    // Reached only when the system call fails and returns none of its three results.
    const int plain = _wcsicmp(c_str(), other ? other : L"");
    return plain < 0 ? -1 : (plain > 0 ? 1 : 0);
}

SWCharString::SWCharString(const wchar_t* text)
{
    assign(text, Length(text));
}

SWCharString::SWCharString(const wchar_t* text, uint32_t length)
{
    // The text need not be terminated, as with string table entries. A null text gives an empty
    // string whatever length is passed.
    assign(text, text ? length : 0);
}

SWCharString::SWCharString(const SWCharString& other) : SString_t<wchar_t>()
{
    assign(other.m_data, other.m_length);
    // A copy of a failed string is failed too, so the loss is not hidden by passing the string on.
    if (other.m_failed) m_failed = true;
}

SWCharString::SWCharString(SWCharString&& other) noexcept : SString_t<wchar_t>()
{
    moveFrom(other);
}

SWCharString& SWCharString::operator=(const SWCharString& other)
{
    if (this != &other) {
        // Set before assign, which can then still raise the flag if this copy itself runs out of
        // memory.
        m_failed = other.m_failed;
        assign(other.m_data, other.m_length);
    }
    return *this;
}

SWCharString& SWCharString::operator=(SWCharString&& other) noexcept
{
    if (this != &other) moveFrom(other);
    return *this;
}

SWCharString& SWCharString::operator=(const wchar_t* text)
{
    m_failed = false;
    assign(text, Length(text));
    return *this;
}

SWCharString operator+(const SWCharString& a, const SWCharString& b)
{
    SWCharString result(a);
    result += b;
    return result;
}

SWCharString operator+(const SWCharString& a, const wchar_t* b)
{
    SWCharString result(a);
    result += b;
    return result;
}

SWCharString operator+(const SWCharString& a, SChar_t<wchar_t> b)
{
    SWCharString result(a);
    result += b;
    return result;
}

namespace {

// Writes the digits backwards from the end of the buffer, so the lowest comes first: 255 in radix
// 16 gives f, then f. A radix outside 2 to 36 is taken as 10.
SWCharString UnsignedText(uint64_t value, int radix, bool negative)
{
    if (radix < 2 || radix > 36) radix = 10;
    // The longest text is 64 binary digits, a sign and the terminator, 66 in all.
    wchar_t buffer[72];
    wchar_t* p = buffer + 71;
    *p = L'\0';
    // The test comes after the first digit so that 0 gives "0" and not an empty text.
    do {
        const unsigned digit = static_cast<unsigned>(value % static_cast<unsigned>(radix));
        *--p = static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + digit - 10);
        value /= static_cast<unsigned>(radix);
    } while (value != 0);
    if (negative) *--p = L'-';
    return SWCharString(p);
}

SWCharString SignedText(int64_t value, int radix)
{
    // The magnitude of the most negative value does not fit the signed type.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Unsigned subtraction gives -42 the magnitude 42, and the most negative value
    // 9223372036854775808, which fits uint64_t.
    return UnsignedText(magnitude, radix, value < 0);
}

}  // namespace

SWCharString SWCharStringConv::ToString(int value, int radix) { return SignedText(value, radix); }
SWCharString SWCharStringConv::ToString(unsigned int value, int radix) { return UnsignedText(value, radix, false); }
SWCharString SWCharStringConv::ToString(long value, int radix) { return SignedText(value, radix); }
SWCharString SWCharStringConv::ToString(unsigned long value, int radix) { return UnsignedText(value, radix, false); }
SWCharString SWCharStringConv::ToString(int64_t value, int radix) { return SignedText(value, radix); }
SWCharString SWCharStringConv::ToString(uint64_t value, int radix) { return UnsignedText(value, radix, false); }

SWCharString SWCharStringConv::ToString(double value, int)
{
    // Style 2 is the shortest text that reads back as the same double: try 1 to 17
    // significant digits and keep the first that round-trips. 17 always does.
    // MinGW's own printf and strtod are used, so that the exponent is written as
    // e+75 rather than the system runtime's e+075 and the reading is exact.
    if (std::isnan(value)) return SWCharString(L"NaN");
    // Infinity is handled apart, because printf would write it as "inf".
    if (std::isinf(value)) return SWCharString(value < 0 ? L"-Infinity" : L"Infinity");
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        __mingw_snprintf(text, sizeof text, "%.*g", digits, value);
        // 0.1 stops at one digit, while the sum of 0.1 and 0.2 needs all 17 and reads
        // 0.30000000000000004.
        if (__mingw_strtod(text, nullptr) == value) break;
    }
    wchar_t wide[40];
    size_t i = 0;
    // Widening one char at a time is enough for the plain characters of a number. The longest
    // results, such as -1.2345678901234567e-308, have 24 characters and fit both buffers.
    for (; text[i] && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = static_cast<wchar_t>(text[i]);
    wide[i] = L'\0';
    return SWCharString(wide);
}

}  // namespace KTLib500
