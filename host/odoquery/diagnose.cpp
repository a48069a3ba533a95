/*
 * Walks through a COM logon the way the driver does it and turns what each step met into findings.
 * One Steps object passes through the helpers and gathers their sentences, while ExplainLogon
 * carries the class, its two Server records and the created object from step to step. A step that
 * leaves nothing to go on with ends the walk there. The helpers call COM, so the calling thread
 * must have it initialised, and the checks really load or start the servers they ask about.
 */
#include "host/odoquery/diagnose.h"

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <ole2.h>
#include <shellapi.h>
#include <wrl/client.h>

#include "dataobject/rowsource.h"
#include "host/odoquery/names.h"

using Microsoft::WRL::ComPtr;

namespace odoquery {
namespace {

// The driver's creation: in-process server, in-process handler, local server.
const DWORD kDriverContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
// The 7 is kDriverContext added up, 1 + 2 + 4, and written out by hand; a change to the flags must
// be made here too.
const wchar_t kDriverContextText[] =
    L"CoCreateInstance with the driver's context 7 (in-process server, in-process handler, local server)";

// A macro, because the compiler joins only neighbouring literals: kRegisterAny can take it into
// the middle of its text, which it could not do with the array kAsAdministrator.
#define ODOQUERY_AS_ADMINISTRATOR L"(on Windows from a command prompt run as administrator)"
const wchar_t kAsAdministrator[] = ODOQUERY_AS_ADMINISTRATOR;
const wchar_t kRegisterAny[] = L"register the server that makes the class " ODOQUERY_AS_ADMINISTRATOR
                               L": regsvr32 <server>.dll for an in-process server, <server>.exe /RegServer for a "
                               L"local server";
#undef ODOQUERY_AS_ADMINISTRATOR

// Gathers the findings of one retrace in the order the steps report them; take() ends it and is
// called once, on whichever path returns.
class Steps {
public:
    void ok(const std::wstring& text) { m_findings.push_back(Finding{Finding::Ok, L"logon", text}); }
    void problem(const std::wstring& text) { m_findings.push_back(Finding{Finding::Problem, L"logon", text}); }
    // What to do comes after the steps, each once.
    void todo(const std::wstring& text)
    {
        for (const std::wstring& known : m_todo)
            if (known == text) return;
        m_todo.push_back(text);
    }
    // Turns the advice into notes behind the steps and moves the whole list out, which leaves this
    // object empty.
    std::vector<Finding> take()
    {
        for (const std::wstring& text : m_todo) m_findings.push_back(Finding{Finding::Note, L"logon", text});
        m_todo.clear();
        return std::move(m_findings);
    }

private:
    std::vector<Finding> m_findings;
    std::vector<std::wstring> m_todo;
};

std::wstring Braced(REFGUID guid)
{
    // A GUID in braces takes 38 characters, so 40 leave room for the terminating null.
    wchar_t text[40] = L"";
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

bool KeyExists(const std::wstring& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// A text value under HKEY_CLASSES_ROOT (REG_EXPAND_SZ expanded); false when it is not there.
bool ReadText(const std::wstring& key, const wchar_t* name, std::wstring& text)
{
    // With a null buffer this first call reports only the size in bytes. It fails too when the
    // value is there but is not text.
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return false;
    // The byte count includes the terminating null: "a.dll" gives 12 bytes, hence 7 characters
    // here, one more than needed.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, &value[0], &bytes) !=
        ERROR_SUCCESS)
        return false;
    // Cuts the string at its null, so that the spare characters do not spoil later comparisons and
    // joins.
    value.resize(wcsnlen(value.c_str(), value.size()));
    // Only a full success touches text; InProcessServer relies on this to keep threading empty
    // when there is no ThreadingModel.
    text = value;
    return true;
}

bool FileExists(const std::wstring& path)
{
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The part behind the last slash of either kind: C:\kit\rows.dll gives rows.dll, and a bare name
// comes back whole.
std::wstring FileName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A server key of the class, and the file it names.
struct Server {
    bool registered = false;
    std::wstring value;      // the key's default value
    std::wstring file;       // the file it names
    bool exists = false;
    std::wstring threading;  // InprocServer32's ThreadingModel
    // Set later by CheckServer, which must therefore run before CheckInterfaces is given this flag
    // to tell another apartment from another process.
    bool works = false;      // COM gets the class object from it
};

// InprocServer32 holds a path, or a bare file name that LoadLibrary finds on the
// search path.
Server InProcessServer(const std::wstring& classKey)
{
    Server server;
    const std::wstring key = classKey + L"\\InprocServer32";
    // An empty default value counts as no server, the same as a missing key.
    server.registered = ReadText(key, nullptr, server.value) && !server.value.empty();
    if (!server.registered) return server;
    ReadText(key, L"ThreadingModel", server.threading);
    server.file = server.value;
    if (server.value.find_first_of(L"\\/") == std::wstring::npos) {
        wchar_t found[MAX_PATH];
        // SearchPathW answers 0 when it finds nothing, and the size it needs when the buffer is
        // too small; in both cases file keeps the bare name.
        const DWORD length = SearchPathW(nullptr, server.value.c_str(), nullptr, MAX_PATH, found, nullptr);
        if (length > 0 && length < MAX_PATH) server.file = found;
    }
    server.exists = FileExists(server.file);
    return server;
}

// LocalServer32 holds a command line: the program is the whole line when that
// names a file, else its first word as the command line parses it.
Server LocalServer(const std::wstring& classKey)
{
    Server server;
    server.registered = ReadText(classKey + L"\\LocalServer32", nullptr, server.value) && !server.value.empty();
    if (!server.registered) return server;
    server.file = server.value;
    // The whole line is tried first because a path with spaces may stand there unquoted: C:\My
    // Kit\rows.exe would parse to C:\My. With "C:\Kit\rows.exe" /auto the whole line names no
    // file, so the first word, C:\Kit\rows.exe, is taken.
    if (!FileExists(server.file)) {
        int count = 0;
        wchar_t** words = CommandLineToArgvW(server.value.c_str(), &count);
        if (words && count > 0) server.file = words[0];
        // The words share one block that CommandLineToArgvW allocated; file already has its own
        // copy, and LocalFree accepts null.
        LocalFree(words);
    }
    server.exists = FileExists(server.file);
    return server;
}

// What a failed activation or creation means, where its code says it plainly.
const wchar_t* Meaning(HRESULT result)
{
    // HRESULT is signed and the cases built from Win32 codes are unsigned, so all are compared as
    // uint32_t. For example ERROR_MOD_NOT_FOUND is 126, or 0x7E, which gives 0x8007007E, the form
    // in which COM returns a Win32 error.
    switch (static_cast<uint32_t>(result)) {
    case static_cast<uint32_t>(REGDB_E_CLASSNOTREG): return L"COM finds no server of the class for that context";
    case static_cast<uint32_t>(REGDB_E_KEYMISSING): return L"a key of the class's registration that COM needs is missing";
    case static_cast<uint32_t>(CLASS_E_CLASSNOTAVAILABLE):
        return L"the server does not make this class: its DllGetClassObject refuses the CLSID";
    case static_cast<uint32_t>(CO_E_DLLNOTFOUND):
    case 0x80070000u | ERROR_MOD_NOT_FOUND: return L"the DLL, or a DLL that it needs, cannot be loaded";
    case static_cast<uint32_t>(CO_E_ERRORINDLL):
    case 0x80070000u | ERROR_PROC_NOT_FOUND: return L"the file is not a COM server: it exports no DllGetClassObject";
    case 0x80070000u | ERROR_BAD_EXE_FORMAT:
        return L"the file is not a 32-bit Windows module (a 32-bit host cannot load a 64-bit DLL)";
    case 0x80070000u | ERROR_FILE_NOT_FOUND:
    case 0x80070000u | ERROR_PATH_NOT_FOUND: return L"the server's file cannot be found";
    case static_cast<uint32_t>(E_ACCESSDENIED):
        return L"the server cannot be loaded or started: its file cannot be opened, or access to it is refused";
    case static_cast<uint32_t>(CO_E_SERVER_EXEC_FAILURE):
        return L"the local server was started but did not register its class object";
    case static_cast<uint32_t>(CO_E_APPNOTFOUND):
    case static_cast<uint32_t>(CO_E_BAD_PATH): return L"the local server's program cannot be found";
    case 0x80070000u | RPC_S_SERVER_UNAVAILABLE: return L"the local server cannot be reached: it did not start, or it ended";
    case 0x80070000u | RPC_S_CALL_FAILED: return L"the server's process ended or failed during the call";
    case static_cast<uint32_t>(CLASS_E_NOTLICENSED): return L"the server makes its objects only with a licence";
    case static_cast<uint32_t>(E_OUTOFMEMORY): return L"the server ran out of memory";
    // Null makes Answered print the code alone rather than guess.
    default: return nullptr;
    }
}

std::wstring Answered(HRESULT result)
{
    const wchar_t* meaning = Meaning(result);
    return L"answers " + HResultText(result) + (meaning ? L": " + std::wstring(meaning) : std::wstring());
}

// The thread's error object after a failed call of odoquery's, taken.
std::wstring TakenErrorObject()
{
    const std::wstring text = TakeErrorObject();
    return text.empty() ? std::wstring() : L"; error object: " + text;
}

// Fills classId from either form of name. After a false return the reason is already in steps, and
// classId is not to be used.
bool Resolve(const std::wstring& progID, CLSID& classId, Steps& steps)
{
    if (!progID.empty() && progID[0] == L'{') {
        // The driver takes a text that begins with a brace for a CLSID.
        if (SUCCEEDED(IIDFromString(progID.c_str(), &classId))) return true;
        // CLSIDFromString is called only for the error code that the message quotes, so its output
        // goes to a throwaway.
        CLSID ignored;
        steps.problem(Quoted(progID) + L" is not a CLSID (CLSIDFromString " + Answered(CLSIDFromString(progID.c_str(), &ignored)) +
                      L"): a CLSID in braces is 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12, as in "
                      L"{5A42A43C-8F30-4C36-AEAA-27D7E1563E73}");
        return false;
    }
    const HRESULT result = CLSIDFromProgID(progID.c_str(), &classId);
    if (SUCCEEDED(result)) {
        steps.ok(L"the ProgID " + Quoted(progID) + L" names the class " + Braced(classId));
        return true;
    }
    // The error code alone may not tell two cases apart, so the key itself is looked up: either
    // the ProgID has no key at all, or it has one that leads to no class.
    steps.problem(L"the ProgID " + Quoted(progID) + L" names no class (CLSIDFromProgID answers " + HResultText(result) +
                  L"): ProgIDs are looked up under HKEY_CLASSES_ROOT, " +
                  (KeyExists(progID) ? L"and HKEY_CLASSES_ROOT\\" + progID + L" has no CLSID key"
                                     : L"and there is no key HKEY_CLASSES_ROOT\\" + progID));
    steps.todo(kRegisterAny);
    return false;
}

// One server key: the file it names, and whether COM gets the class object from it.
void CheckServer(REFCLSID classId, Server& server, bool inProcess, Interposer* interposer, Steps& steps)
{
    // A missing key is no problem by itself, since one kind of server is enough; ExplainLogon
    // reports the case where both are missing.
    if (!server.registered) return;
    // The sentence begun here is finished by whichever outcome follows, so it must read on into
    // each of them. The command line is shown only where it differs from the program found in it.
    std::wstring text = inProcess ? L"its in-process server (InprocServer32) is " + server.file
                                  : L"its local server (LocalServer32" +
                                        (server.value != server.file ? L": " + server.value : std::wstring()) +
                                        L") is " + server.file;
    if (!server.threading.empty()) text += L" (ThreadingModel " + server.threading + L")";
    if (!server.exists) {
        steps.problem(text + L", which does not exist: the file was moved or deleted after it was registered");
        steps.todo(L"if the server was moved, register it again where it is now " + std::wstring(kAsAdministrator) +
                   L": " +
                   (inProcess ? L"regsvr32 " + FileName(server.file) : FileName(server.file) + L" /RegServer"));
        return;
    }
    // odoquery's own class object stands in for the in-process one: COM's answer
    // is the one it had before.
    ComPtr<IClassFactory> factory;
    // Asking for an in-process server loads its DLL, and asking for a local one may start its
    // program. The factory is released on return; only the HRESULT counts.
    const HRESULT result = inProcess && interposer ? interposer->inProcessAnswer()
                                                   : CoGetClassObject(classId, inProcess ? CLSCTX_INPROC_SERVER
                                                                                         : CLSCTX_LOCAL_SERVER,
                                                                      nullptr, IID_PPV_ARGS(&factory));
    server.works = SUCCEEDED(result);
    if (server.works)
        steps.ok(text + L", which gives its class object");
    else
        steps.problem(text + L", which exists, but COM gets no class object from it: CoGetClassObject " +
                      Answered(result));
}

// The interfaces COM gives a host's proxy of an object in another apartment or
// process from their type library's registration; what of it is missing.
std::wstring MissingMarshaling()
{
    // Stays empty when nothing is missing; otherwise the gaps are joined with semicolons, so that
    // one finding can carry them all.
    std::wstring missing;
    const auto add = [&](const std::wstring& text) { missing += (missing.empty() ? L"" : L"; ") + text; };
    const struct {
        const IID* iid;
        const wchar_t* name;
    } faces[] = {{&__uuidof(IRowSource2), L"IRowSource2"}, {&__uuidof(IRowSource), L"IRowSource"}};
    // Marshaling needs the interface's key and, below it, ProxyStubClsid32, which names the class
    // that makes proxies and stubs; the second is looked for only when the key is there.
    for (const auto& face : faces) {
        const std::wstring key = L"Interface\\" + Braced(*face.iid);
        std::wstring value;
        if (!KeyExists(key))
            add(L"there is no key HKEY_CLASSES_ROOT\\" + key + L" (" + face.name + L")");
        else if (!ReadText(key + L"\\ProxyStubClsid32", nullptr, value))
            add(L"HKEY_CLASSES_ROOT\\" + key + L" (" + face.name + L") has no ProxyStubClsid32");
    }
    ComPtr<ITypeLib> library;
    const HRESULT loaded = LoadRegTypeLib(LIBID_OdoRowSource, 1, 0, LOCALE_NEUTRAL, &library);
    if (FAILED(loaded)) {
        std::wstring text = L"the type library " + Braced(LIBID_OdoRowSource) + L" 1.0 is not registered (LoadRegTypeLib answers " +
                            HResultText(loaded) + L")";
        BSTR path = nullptr;
        // Loading also fails when the library is registered but its file has gone. The registry
        // then still gives the path, and the message names the lost file instead of saying that
        // nothing is registered.
        if (SUCCEEDED(QueryPathOfRegTypeLib(LIBID_OdoRowSource, 1, 0, LOCALE_NEUTRAL, &path)) && path) {
            const std::wstring file(path, SysStringLen(path));
            if (!FileExists(file)) text = L"the type library " + Braced(LIBID_OdoRowSource) + L" 1.0 is registered to " + file + L", which does not exist";
        }
        SysFreeString(path);
        add(text);
    }
    return missing;
}

// The interfaces odoquery asks an object that offers neither rowset interface
// for, to say what it is.
struct Known {
    IID iid;
    const wchar_t* name;
};
const Known kKnown[] = {
    {IID_IDispatch, L"IDispatch"},
    {IID_IPersist, L"IPersist"},
    {IID_IPersistStream, L"IPersistStream"},
    {IID_IPersistStreamInit, L"IPersistStreamInit"},
    {IID_IPersistPropertyBag, L"IPersistPropertyBag"},
    {IID_IPersistFile, L"IPersistFile"},
    {IID_IOleObject, L"IOleObject"},
    {IID_IDataObject, L"IDataObject"},
    {IID_IConnectionPointContainer, L"IConnectionPointContainer"},
    {IID_IProvideClassInfo, L"IProvideClassInfo"},
    {IID_IEnumVARIANT, L"IEnumVARIANT"},
    {IID_IRunnableObject, L"IRunnableObject"},
    {IID_ISupportErrorInfo, L"ISupportErrorInfo"},
    {IID_IClassFactory, L"IClassFactory"},
    // OLE DB's rowset and ADO's recordset, which are rowsets of other kinds.
    {{0x0c733a7c, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}}, L"IRowset (OLE DB)"},
    {{0x00000556, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x6d, 0x2e, 0xa4}}, L"_Recordset (ADO)"},
};

std::wstring Offered(IUnknown* object)
{
    std::wstring offered;
    for (const Known& known : kKnown) {
        // Held as a plain IUnknown, since the answer is never called through, and released at the
        // end of each turn.
        ComPtr<IUnknown> face;
        if (SUCCEEDED(object->QueryInterface(known.iid, reinterpret_cast<void**>(face.GetAddressOf()))))
            offered += (offered.empty() ? L"" : L", ") + std::wstring(known.name);
    }
    return offered;
}

// Judges the created object by the two rowset interfaces, of which one is enough. Failing both,
// the reason is sought in this order: an error other than E_NOINTERFACE, lost registration behind
// a proxy, and last an object of some other kind.
void CheckInterfaces(IUnknown* object, bool proxy, bool inAnotherApartment, Steps& steps)
{
    ComPtr<IRowSource2> source2;
    ComPtr<IRowSource> source1;
    const HRESULT asked2 = object->QueryInterface(IID_PPV_ARGS(&source2));
    const HRESULT asked1 = object->QueryInterface(IID_PPV_ARGS(&source1));
    if (SUCCEEDED(asked2) || SUCCEEDED(asked1)) {
        steps.ok(SUCCEEDED(asked2) && SUCCEEDED(asked1) ? L"the object offers IRowSource2 and IRowSource"
                 : SUCCEEDED(asked2)                    ? L"the object offers IRowSource2"
                                                        : L"the object offers IRowSource");
        steps.todo(L"every step of the logon goes through when odoquery retraces it: the driver's trace "
                   L"(odoquery --trace) shows what the driver met");
        return;
    }
    // A failure other than E_NOINTERFACE points to a call that went wrong rather than an absent
    // interface. The first one found is reported; when both codes are equal it is named
    // IRowSource2, because asked is compared with asked2 by value.
    for (const HRESULT asked : {asked2, asked1}) {
        if (asked == E_NOINTERFACE) continue;
        steps.problem(L"QueryInterface for " + std::wstring(asked == asked2 ? L"IRowSource2" : L"IRowSource") +
                      L" " + Answered(asked));
        return;
    }
    // Used only when the object is a proxy. If the in-process server works, the object is taken to
    // come from it, which leaves another apartment as the place.
    const std::wstring where = inAnotherApartment ? L"in another apartment of this process" : L"in another process";
    // Without a proxy nothing is marshaled, so a gap in the registration could not explain the
    // refusal and is not looked for.
    const std::wstring missing = proxy ? MissingMarshaling() : std::wstring();
    if (!missing.empty()) {
        steps.problem(L"the object lives " + where +
                      L", so the host holds COM's proxy of it; COM makes the proxy's IRowSource2 and IRowSource from "
                      L"their registration (their Interface keys and the interfaces' type library), which is "
                      L"missing: " + missing + L"; the proxy then answers E_NOINTERFACE for both");
        steps.todo(L"register the interfaces' type library: registering any server made with the data-object kit "
                   L"does it (regsvr32 <server>.dll); a server written in another language registers "
                   L"rowsource.tlb (RegisterTypeLib)");
        return;
    }
    const std::wstring offered = Offered(object);
    steps.problem(L"the object offers neither IRowSource2 nor IRowSource, the interfaces the driver reads rows "
                  L"through; " +
                  (offered.empty() ? std::wstring(L"it offers none of the well-known interfaces odoquery asks for")
                                   : L"of the well-known interfaces odoquery asks for, it offers " + offered));
}

}  // namespace

std::vector<Finding> ExplainLogon(const std::wstring& progID, Interposer* interposer)
{
    Steps steps;
    CLSID classId;
    if (!Resolve(progID, classId, steps)) return steps.take();

    const std::wstring classKey = L"CLSID\\" + Braced(classId);
    if (!KeyExists(classKey)) {
        steps.problem(L"the class " + Braced(classId) + L" is not registered: there is no key HKEY_CLASSES_ROOT\\" +
                      classKey);
        steps.todo(kRegisterAny);
        return steps.take();
    }
    Server inProcess = InProcessServer(classKey);
    Server local = LocalServer(classKey);
    if (!inProcess.registered && !local.registered) {
        steps.problem(L"HKEY_CLASSES_ROOT\\" + classKey + L" names no server: it has neither InprocServer32 nor "
                      L"LocalServer32");
        steps.todo(kRegisterAny);
        return steps.take();
    }
    // Both servers are checked, and a problem with one does not stop the walk, because the
    // creation below may still succeed with the other.
    CheckServer(classId, inProcess, true, interposer, steps);
    CheckServer(classId, local, false, interposer, steps);

    // The creation as the driver makes it, with the error object the class factory left.
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> object;
    HRESULT result = interposer ? interposer->createUnlogged(object.GetAddressOf())
                                : CoCreateInstance(classId, nullptr, kDriverContext, IID_IUnknown,
                                                   reinterpret_cast<void**>(object.GetAddressOf()));
    if (FAILED(result)) {
        // The thread's error object was cleared before the creation, so what is quoted here cannot
        // be left over from CheckServer's calls.
        steps.problem(std::wstring(kDriverContextText) + L" " + Answered(result) + TakenErrorObject());
        return steps.take();
    }
    // Only COM's proxies answer for IClientSecurity.
    ComPtr<IClientSecurity> security;
    const bool proxy = SUCCEEDED(object.As(&security));
    steps.ok(std::wstring(kDriverContextText) + L" makes an object" +
             (proxy ? L": COM's proxy of one in another apartment or process" : L""));
    // OleRun answers S_OK for an object without IRunnableObject, so only one that fails to run
    // stops here.
    result = OleRun(object.Get());
    if (FAILED(result)) {
        steps.problem(L"OleRun, which the driver calls next, " + Answered(result) + TakenErrorObject());
        return steps.take();
    }
    CheckInterfaces(object.Get(), proxy, inProcess.works, steps);
    return steps.take();
}

std::wstring ExplanationText(const std::vector<Finding>& findings)
{
    // Without findings the caller gets an empty text, not a heading with nothing under it.
    if (findings.empty()) return std::wstring();
    std::wstring text = L"odoquery retraced the driver's steps:\n";
    for (const Finding& finding : findings) text += FindingLine(finding, false);
    return text;
}

}  // namespace odoquery
