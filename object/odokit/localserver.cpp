// The kit's classes served by an EXE of their own (a local server): its command
// line, and the serving itself. odokit.h (RunLocalServer) says what each switch
// does.
//
// A server started by COM lives for as long as it has a use: an object of its
// classes, or a client's LockServer lock. Its class objects count for nothing,
// since COM itself holds them while they are registered; a client that keeps a
// class object between creations locks the server, as COM's rules ask. When the
// last use goes, and none has come again for a moment (kLingerMs), the server
// revokes its class objects, so that COM starts a new server for the next
// client, and exits once no use has come for another moment (kDrainMs). A
// client may be asking for a new object at any of these moments: a creation
// that reaches a class object is served, and it keeps the server running until
// its object is gone. Only one that comes after the last moment is refused, with
// CO_E_SERVER_STOPPING: taking a use and stopping are decided under one lock.
// Wine's COM hands a client the server's registration first and asks the
// server for the class object after: a client whose request falls between the
// two just as the server revokes it gets E_FAIL, where Windows' COM would start
// a new server for it. The linger keeps that moment rare, five seconds after the
// last client, not at its release.
#include "object/odokit/odokit.h"
#include "object/odokit/classobject.h"

#include <objbase.h>
#include <shellapi.h>
#include <wrl/client.h>

#include <new>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace odokit {

namespace {

class Uses {
public:
    Uses() : m_idle(CreateEventW(nullptr, FALSE, FALSE, nullptr)) { InitializeCriticalSection(&m_lock); }
    ~Uses()
    {
        DeleteCriticalSection(&m_lock);
        if (m_idle) CloseHandle(m_idle);
    }
    Uses(const Uses&) = delete;
    Uses& operator=(const Uses&) = delete;

    bool ready() const { return m_idle != nullptr; }
    HANDLE idle() const { return m_idle; }

    // A new use, unless the server has begun to stop.
    bool take()
    {
        EnterCriticalSection(&m_lock);
        const bool taken = !m_stopping;
        if (taken) ++m_count;
        LeaveCriticalSection(&m_lock);
        return taken;
    }
    // An object, born inside a creation that holds a use already.
    void add()
    {
        EnterCriticalSection(&m_lock);
        ++m_count;
        LeaveCriticalSection(&m_lock);
    }
    void give()
    {
        EnterCriticalSection(&m_lock);
        // A client's unlock without a lock must not end another client's object.
        const bool last = m_count > 0 && --m_count == 0;
        LeaveCriticalSection(&m_lock);
        if (last) SetEvent(m_idle);
    }
    bool unused()
    {
        EnterCriticalSection(&m_lock);
        const bool none = m_count == 0;
        LeaveCriticalSection(&m_lock);
        return none;
    }
    // Whether the count is still 0, in which case the server stops, and no use
    // is taken any more.
    bool stopIfUnused()
    {
        EnterCriticalSection(&m_lock);
        if (m_count == 0) m_stopping = true;
        const bool stopping = m_stopping;
        LeaveCriticalSection(&m_lock);
        return stopping;
    }

private:
    CRITICAL_SECTION m_lock;
    LONG m_count = 0;
    bool m_stopping = false;
    HANDLE m_idle;
};

Uses* g_uses = nullptr;

// How long the server lingers after its last use, as local servers commonly do:
// a client that makes its next object at once (a report run again, a host that
// asks twice) finds it still serving instead of starting it anew, and one that
// holds a class object without a lock (Wine's proxies refuse LockServer) has
// that long to use it.
constexpr DWORD kLingerMs = 5000;
// Once its class objects are revoked, COM sends new clients to a new server, but
// a client that found the class object just before may still be on its way
// with its creation: the server keeps serving for that long before it exits.
constexpr DWORD kDrainMs = 500;

void ObjectLife(bool born)
{
    if (born) {
        g_uses->add();
    } else {
        g_uses->give();
    }
}

// The class object COM holds for a class: the kit's own, with each creation
// and each lock counted as a use of the server.
class LocalFactory final : public ClassObject {
public:
    LocalFactory(ComPtr<IClassFactory> kit, Uses& uses) : m_kit(std::move(kit)), m_uses(uses) {}

    HRESULT __stdcall CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!m_uses.take()) return CO_E_SERVER_STOPPING;
        const HRESULT made = m_kit->CreateInstance(outer, iid, object);
        m_uses.give();
        return made;
    }
    HRESULT __stdcall LockServer(BOOL lock) override
    {
        if (!lock) {
            m_uses.give();
            return S_OK;
        }
        return m_uses.take() ? S_OK : CO_E_SERVER_STOPPING;
    }

private:
    ComPtr<IClassFactory> m_kit;
    Uses& m_uses;
};

bool Equal(const wchar_t* a, const wchar_t* b)
{
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// A class whose author's code must stay on one thread puts the whole server in
// a single-threaded apartment.
bool NeedsOneThread(const Class* classes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const wchar_t* model = classes[i].threadingModel;
        if (model && (Equal(model, L"Apartment") || Equal(model, L"Single"))) return true;
    }
    return false;
}

// Registers every class object, suspended, and then lets COM hand them all out
// at once; waits for the uses to end, and revokes them again.
int Serve(const Class* classes, size_t count)
{
    Uses uses;
    if (!uses.ready()) return static_cast<int>(HRESULT_FROM_WIN32(GetLastError()));
    const bool oneThread = NeedsOneThread(classes, count);
    HRESULT result = CoInitializeEx(nullptr, oneThread ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
    if (FAILED(result)) return static_cast<int>(result);
    g_uses = &uses;
    detail::g_objectLife = ObjectLife;

    std::vector<DWORD> cookies;
    for (size_t i = 0; i < count && SUCCEEDED(result); ++i) {
        ComPtr<IClassFactory> kit;
        result = GetClassObject(classes[i], IID_PPV_ARGS(&kit));
        if (FAILED(result)) break;
        LocalFactory* factory = new (std::nothrow) LocalFactory(std::move(kit), uses);
        if (!factory) {
            result = E_OUTOFMEMORY;
            break;
        }
        DWORD cookie = 0;
        result = CoRegisterClassObject(classes[i].clsid, factory, CLSCTX_LOCAL_SERVER,
                                       REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
        factory->Release();  // COM holds it while it is registered
        if (SUCCEEDED(result)) cookies.push_back(cookie);
    }
    if (SUCCEEDED(result)) result = CoResumeClassObjects();

    // The calls come as messages in a single-threaded apartment, and on COM's
    // own threads in the multithreaded one, where the loop only waits.
    const HANDLE idle = uses.idle();
    ULONGLONG stopAt = 0;  // while lingering or draining
    bool registered = true;
    while (SUCCEEDED(result)) {
        DWORD wait = INFINITE;
        if (stopAt) {
            const ULONGLONG now = GetTickCount64();
            wait = now >= stopAt ? 0 : static_cast<DWORD>(stopAt - now);
        }
        const DWORD woken = MsgWaitForMultipleObjects(1, &idle, FALSE, wait, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) {
            stopAt = GetTickCount64() + (registered ? kLingerMs : kDrainMs);
        } else if (woken == WAIT_TIMEOUT) {
            stopAt = 0;
            if (registered && uses.unused()) {
                for (const DWORD cookie : cookies) CoRevokeClassObject(cookie);
                cookies.clear();
                registered = false;
                stopAt = GetTickCount64() + kDrainMs;
            } else if (!registered && uses.stopIfUnused()) {
                break;
            }
        } else if (woken == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        } else {
            result = HRESULT_FROM_WIN32(GetLastError());
        }
    }
    for (const DWORD cookie : cookies) CoRevokeClassObject(cookie);
    CoUninitialize();
    detail::g_objectLife = nullptr;
    g_uses = nullptr;
    return SUCCEEDED(result) ? 0 : static_cast<int>(result);
}

enum class Command { Usage, Register, Unregister, Serve, Unknown };

// COM appends -Embedding to the LocalServer32 command line, after any words of
// its own that the line holds; a user types one switch.
Command CommandOf(const std::vector<std::wstring>& words, std::wstring& unknown)
{
    for (const std::wstring& word : words) {
        if ((word[0] == L'-' || word[0] == L'/') && Equal(word.c_str() + 1, L"Embedding")) return Command::Serve;
    }
    if (words.empty()) return Command::Usage;
    const std::wstring& word = words.front();
    if (words.size() == 1 && (word[0] == L'-' || word[0] == L'/')) {
        if (Equal(word.c_str() + 1, L"RegServer")) return Command::Register;
        if (Equal(word.c_str() + 1, L"UnregServer")) return Command::Unregister;
    }
    unknown = word;
    return Command::Unknown;
}

std::vector<std::wstring> Words()
{
    std::vector<std::wstring> words;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list) return words;
    for (int i = 1; i < count; ++i)
        if (list[i][0]) words.emplace_back(list[i]);
    LocalFree(list);
    return words;
}

std::wstring ProgramName()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring file(path, length < MAX_PATH ? length : 0);
    const std::wstring name = file.substr(file.find_last_of(L"\\/") + 1);
    return name.empty() ? L"the server" : name;
}

// A program of the windows subsystem has no console of its own: typed at a
// command prompt, it writes to the prompt's. Handles it was given stay.
void AttachParentConsole()
{
    if (GetStdHandle(STD_OUTPUT_HANDLE) && GetStdHandle(STD_ERROR_HANDLE)) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    if (!GetStdHandle(STD_OUTPUT_HANDLE)) SetStdHandle(STD_OUTPUT_HANDLE, console);
    if (!GetStdHandle(STD_ERROR_HANDLE)) SetStdHandle(STD_ERROR_HANDLE, console);
}

// Started from a shortcut, with neither a console nor handles: a message box.
void Say(DWORD standardHandle, const std::wstring& text, bool failure)
{
    if (detail::WriteText(standardHandle, text.c_str())) return;
    std::wstring shown = text;
    for (size_t at = shown.find(L"\r\n"); at != std::wstring::npos; at = shown.find(L"\r\n", at + 1))
        shown.erase(at, 1);
    MessageBoxW(nullptr, shown.c_str(), ProgramName().c_str(), failure ? MB_ICONERROR : MB_ICONINFORMATION);
}

std::wstring Usage(const Class* classes, size_t count)
{
    const std::wstring name = ProgramName();
    std::wstring progIDs;
    for (size_t i = 0; i < count; ++i) progIDs += (i ? L", " : L"") + std::wstring(classes[i].progID);
    return name + L" is the COM server of " + progIDs +
           L".\r\n"
           L"\r\n"
           L"  " + name + L" /RegServer     registers its classes and the rowset interfaces' type library\r\n"
           L"  " + name + L" /UnregServer   removes them again\r\n"
           L"\r\n"
           L"COM starts it with -Embedding when a program asks for one of its classes.\r\n";
}

}  // namespace

int RunLocalServer(const Class* classes, size_t count, unsigned failAtStep)
{
    try {
        std::wstring unknown;
        const Command command = CommandOf(Words(), unknown);
        if (command == Command::Serve) return Serve(classes, count);
        AttachParentConsole();
        switch (command) {
        case Command::Register:
        case Command::Unregister: {
            // Registration reads the module's type library through OLE Automation.
            const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (FAILED(initialised)) return static_cast<int>(initialised);
            const bool registering = command == Command::Register;
            const HRESULT result =
                registering ? RegisterLocalServer(classes, count, failAtStep) : UnregisterLocalServer(classes, count);
            CoUninitialize();
            if (FAILED(result)) {
                wchar_t code[16];
                wsprintfW(code, L"0x%08lx", static_cast<unsigned long>(result));
                Say(STD_ERROR_HANDLE,
                    ProgramName() + (registering ? L": the registration failed (" : L": the removal failed (") + code +
                        L").\r\n",
                    true);
            }
            return static_cast<int>(result);
        }
        case Command::Usage:
            Say(STD_OUTPUT_HANDLE, Usage(classes, count), false);
            return 0;
        default:
            Say(STD_ERROR_HANDLE, ProgramName() + L": no switch \"" + unknown + L"\".\r\n\r\n" + Usage(classes, count),
                true);
            return 2;
        }
    } catch (const std::bad_alloc&) {
        return static_cast<int>(E_OUTOFMEMORY);
    } catch (...) {
        return static_cast<int>(E_UNEXPECTED);
    }
}

}  // namespace odokit
