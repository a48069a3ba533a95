// Owners for the references, BSTRs and VARIANTs the driver receives or builds:
// each is released on every path out of its scope, exceptions included.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <wrl/client.h>

// Makes `holder` the owner of a reference that `raw` already carries. MinGW-w64's
// ComPtr::Attach adds a reference of its own, unlike the Windows SDK's, so it
// must not be used for this.
template <typename T>
void TakeReference(Microsoft::WRL::ComPtr<T>& holder, T* raw)
{
    *holder.ReleaseAndGetAddressOf() = raw;
}

class ScopedBstr {
public:
    ScopedBstr() = default;
    ~ScopedBstr() { release(); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;

    // For an out-parameter; whatever was held before is freed first.
    BSTR* receive()
    {
        release();
        return &m_text;
    }
    BSTR get() const { return m_text; }
    // Null reads as empty, as the data object's column names do.
    const wchar_t* text() const { return m_text ? m_text : L""; }
    UINT length() const { return SysStringLen(m_text); }

private:
    // A null BSTR needs no call: the column listing receives one name a column
    // into a fresh holder, and each call into OLE Automation is a call across Wine.
    void release()
    {
        if (m_text) SysFreeString(m_text);
        m_text = nullptr;
    }

    BSTR m_text = nullptr;
};

class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&m_value); }
    ~ScopedVariant() { VariantClear(&m_value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() { return &m_value; }
    const VARIANT& value() const { return m_value; }

private:
    VARIANT m_value;
};
