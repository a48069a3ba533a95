// The IUnknown of a class object: IUnknown and IClassFactory, a thread-safe
// count that starts at the creator's reference, and deletion at the last
// release. The class object says what it makes (CreateInstance) and what a
// lock holds (LockServer); Hand gives the caller its first reference.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace odokit {

class ClassObject : public IClassFactory {
public:
    HRESULT __stdcall QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG __stdcall AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG __stdcall Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    ClassObject() = default;
    virtual ~ClassObject() = default;
    ClassObject(const ClassObject&) = delete;
    ClassObject& operator=(const ClassObject&) = delete;

private:
    volatile LONG m_references = 1;
};

// Hands a new object's (or class object's) first reference over to the
// caller's query; E_OUTOFMEMORY when `made` is null, as a failed new leaves it.
inline HRESULT Hand(IUnknown* made, REFIID iid, void** object)
{
    if (!made) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

// LockServer of a module that counts its objects, class objects and locks in
// `alive`, and may be unloaded only when none is left.
inline HRESULT LockModule(volatile LONG& alive, BOOL lock)
{
    if (lock) {
        InterlockedIncrement(&alive);
    } else {
        InterlockedDecrement(&alive);
    }
    return S_OK;
}

}  // namespace odokit
