// Seeing the driver's calls on the data object from the host's process. The
// driver creates the object with CoCreateInstance; a class object registered in
// this process for the same CLSID is found before the registry's servers. It
// hands out a logging object that wraps an object of the real class (made
// through the real class object, taken from the registry first; for an object
// in another apartment or process, COM's proxy of it) and reports every call on
// IUnknown, IRowSource2, IRowSource and ISupportErrorInfo.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <objbase.h>
#include <wrl/client.h>

#include <string>
#include <vector>

namespace odoquery {

struct ObjectCall {
    const wchar_t* face;      // "IRowSource2", "IUnknown", "IClassFactory", ...
    const wchar_t* method;    // "GetColumnName"
    std::wstring arguments;   // "3"
    std::wstring results;     // what came back through the out-parameters
    HRESULT result = S_OK;
    std::wstring errorObject; // source and description of the thread's error object after a failure
    double ms = 0;
};

// The thread's error object after a failed call of odoquery's own, taken: its
// source and description, `source "X", description "Y"`; empty when there is
// none, or it has neither.
std::wstring TakeErrorObject();

class ObjectCallListener {
public:
    virtual ~ObjectCallListener() = default;
    virtual void objectCall(const ObjectCall& call) = 0;
};

class Interposer {
public:
    Interposer() = default;
    ~Interposer();
    Interposer(const Interposer&) = delete;
    Interposer& operator=(const Interposer&) = delete;

    // Takes the class object of `classId` that the driver's creation would reach
    // (an in-process server's, else a proxy of a local server's) and serves the
    // logging one in its place. False, with `problem` set, when the class has
    // neither server.
    bool install(REFCLSID classId, std::wstring& problem);
    bool installed() const { return m_cookie != 0; }
    // What COM answered for the class's in-process servers when installing: the
    // logging class object stands in their place for any later question.
    HRESULT inProcessAnswer() const { return m_inProcessAnswer; }
    void listen(ObjectCallListener* listener) { m_listeners.push_back(listener); }

    // An object of the real class, not logged, for odoquery's own questions.
    HRESULT createUnlogged(IUnknown** object);

    class Factory;
    class Wrapper;

private:
    Microsoft::WRL::ComPtr<IClassFactory> m_real;
    HRESULT m_inProcessAnswer = E_UNEXPECTED;
    bool m_locked = false;
    Microsoft::WRL::ComPtr<IUnknown> m_keeper;
    Factory* m_factory = nullptr;
    DWORD m_cookie = 0;
    std::vector<ObjectCallListener*> m_listeners;
};

}  // namespace odoquery
