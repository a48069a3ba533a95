// Registration of the kit's classes under HKEY_CLASSES_ROOT: the place where
// CLSIDFromProgID finds ProgIDs (under Wine it does not look in
// HKEY_CURRENT_USER\Software\Classes).
//
// The rowset interfaces' type library is shared by every kit server: each one
// carries it as its TYPELIB resource, and the registration (TypeLib\{LIBID} and
// the interfaces' Interface\{IID} keys, written by RegisterTypeLib) names one of
// them. So that unregistering or deleting one server never leaves the others
// without proxies, the servers that carry it are listed under
// TypeLib\{LIBID}\<version>\KitServers\<platform of the library> (one value per
// module path):
// - registering a server adds it to the list, and points the library at it
//   only when the file it names no longer holds the library;
// - unregistering one removes it from the list and, when the library names it
//   (or a file that no longer holds the library), hands the library on to a
//   listed server that still holds it, dropping those whose file is gone;
//   only when none is left does it unregister the library.
// A list rather than a count: regsvr32 may run twice on the same server, and
// each server's entry is its own, so no run can make the count wrong.
//
// The kit's library is the win32 one, in 64-bit servers too: the driver that
// reads the objects is a 32-bit process, whose proxies need the win32
// registration, and a 64-bit process builds its stubs from that library as well.
// So 32-bit and 64-bit kit servers share one list and hand the library across.
// A library for the other platform (an author's own win64 registration) has a
// list of its own and shares only the Interface keys.
#include "object/odokit/odokit.h"

#include <objbase.h>
#include <olectl.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cwchar>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace odokit {

namespace {

// One value that registration writes: the key below HKEY_CLASSES_ROOT, the value
// name (empty for the key's default value) and the text.
struct Entry {
    std::wstring key;
    std::wstring name;
    std::wstring text;
};

// The module the kit is linked into, found from an address inside it.
HRESULT ModulePath(std::wstring& path)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModulePath), &module))
        return HRESULT_FROM_WIN32(GetLastError());
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
        if (length < buffer.size()) {
            path.assign(buffer.data(), length);
            return S_OK;
        }
        if (buffer.size() >= 32768) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring Braced(const GUID& guid)
{
    wchar_t braced[40];
    return StringFromGUID2(guid, braced, 40) ? braced : L"";
}

std::wstring ClassKey(const Class& c)
{
    return L"CLSID\\" + Braced(c.clsid);
}

// The server keys a registration writes for each class: the files they name
// (empty for a key it does not write). A DLL names itself under
// InprocServer32, an EXE itself under LocalServer32; a class may have both.
struct ServerFiles {
    std::wstring inProcess;
    std::wstring local;
    bool bridged = false;  // the in-process server is the kit's bridge
};

// The kit's bridge, which an EXE's classes that read in blocks name as their
// in-process server, sits beside the EXE under this name.
constexpr wchar_t kBridgeFile[] = L"odobridge.dll";

// The files of one class: those of the module, and for a local server's class
// that reads in blocks, the bridge beside it. The bridge is a 32-bit DLL for
// the 32-bit driver, which a 64-bit process's classes cannot name in the
// registry view they write.
ServerFiles FilesOf(const ServerFiles& module, const Class& c)
{
#if defined(_WIN64)
    (void)c;
    return module;
#else
    if (module.local.empty() || c.reads != Reads::InBlocks) return module;
    return {module.local.substr(0, module.local.find_last_of(L"\\/") + 1) + kBridgeFile, module.local, true};
#endif
}

// Every value of the class, in the order registration writes them; keys come
// before the keys below them.
HRESULT ClassEntries(const ServerFiles& servers, const Class& c, std::vector<Entry>& entries)
{
    if (!c.progID || !*c.progID) return E_INVALIDARG;
    const std::wstring braced = Braced(c.clsid);
    const std::wstring title = c.title ? c.title : c.progID;
    const std::wstring independent = c.progID;
    const std::wstring versioned = independent + L"." + std::to_wstring(c.version);
    const std::wstring clsidKey = ClassKey(c);
    // The bridge lives in its host's apartment, whichever the server's is.
    const std::wstring threading = c.threadingModel && !servers.bridged ? c.threadingModel : L"Both";
    entries.push_back({clsidKey, L"", title});
    entries.push_back({clsidKey + L"\\ProgID", L"", versioned});
    entries.push_back({clsidKey + L"\\VersionIndependentProgID", L"", independent});
    if (!servers.inProcess.empty()) {
        entries.push_back({clsidKey + L"\\InprocServer32", L"", servers.inProcess});
        entries.push_back({clsidKey + L"\\InprocServer32", L"ThreadingModel", threading});
    }
    // A command line: quoted, so that a path with blanks is one word.
    if (!servers.local.empty()) entries.push_back({clsidKey + L"\\LocalServer32", L"", L"\"" + servers.local + L"\""});
    const Entry progIDs[] = {
        {versioned, L"", title},
        {versioned + L"\\CLSID", L"", braced},
        {independent, L"", title},
        {independent + L"\\CLSID", L"", braced},
        {independent + L"\\CurVer", L"", versioned},
    };
    entries.insert(entries.end(), std::begin(progIDs), std::end(progIDs));
    return S_OK;
}

HRESULT Entries(const ServerFiles& servers, const Class* classes, size_t count, std::vector<Entry>& entries)
{
    for (size_t i = 0; i < count; ++i) {
        const HRESULT listed = ClassEntries(FilesOf(servers, classes[i]), classes[i], entries);
        if (FAILED(listed)) return listed;
    }
    return S_OK;
}

HRESULT Write(const Entry& entry)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr);
    if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
    const DWORD bytes = static_cast<DWORD>((entry.text.size() + 1) * sizeof(wchar_t));
    result = RegSetValueExW(key, entry.name.empty() ? nullptr : entry.name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(entry.text.c_str()), bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

// Removes the entry's value, then its key if nothing else is left in it.
HRESULT Remove(const Entry& entry)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CLASSES_ROOT, entry.key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
    if (result == ERROR_FILE_NOT_FOUND) return S_OK;
    if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
    result = RegDeleteValueW(key, entry.name.empty() ? nullptr : entry.name.c_str());
    DWORD subkeys = 0;
    DWORD values = 0;
    const LONG queried =
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(result);
    if (queried != ERROR_SUCCESS) return HRESULT_FROM_WIN32(queried);
    if (subkeys != 0 || values != 0) return S_OK;
    result = RegDeleteKeyW(HKEY_CLASSES_ROOT, entry.key.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(result);
}

// Deepest keys first, so that a key is empty by the time its own entries go.
HRESULT RemoveAll(const std::vector<Entry>& entries)
{
    HRESULT first = S_OK;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const HRESULT removed = Remove(*entry);
        if (FAILED(removed) && SUCCEEDED(first)) first = removed;
    }
    return first;
}

// A failure the author must read: regsvr32 shows only that the call failed (on
// Windows with the code), so the text also goes to the process's error output
// where it has one, and to the debugger, besides the thread's error object.
HRESULT Report(HRESULT result, const std::wstring& source, const std::wstring& text)
{
    OutputDebugStringW((text + L"\n").c_str());
    detail::WriteText(STD_ERROR_HANDLE, (text + L"\r\n").c_str());
    return Fail(result, source.c_str(), text.c_str());
}

std::wstring FileName(const std::wstring& path)
{
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// Whether two paths name one file: the same spelling, or the same file on the
// same volume however it is spelt (short names, case, another route to it).
bool SameFile(const std::wstring& a, const std::wstring& b)
{
    if (CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::wstring* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const HANDLE file = CreateFileW(paths[i]->c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const BOOL read = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!read) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// The text of a value under HKEY_CLASSES_ROOT (RegGetValue expands a REG_EXPAND_SZ);
// empty when there is none.
std::wstring ReadText(const std::wstring& key, const wchar_t* name)
{
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return L"";
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
        ERROR_SUCCESS)
        return L"";
    return text.data();
}

// A file other than this module that one of a class's server keys names.
struct Holder {
    std::wstring file;
    bool exists;
};

// InprocServer32 holds a path, LocalServer32 a command line whose first word
// (quoted, or up to a blank where the whole line names no file) is the program.
std::wstring ServerFile(const std::wstring& value, bool commandLine)
{
    if (!value.empty() && value[0] == L'"') {
        const size_t end = value.find(L'"', 1);
        return value.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    }
    if (!commandLine || GetFileAttributesW(value.c_str()) != INVALID_FILE_ATTRIBUTES) return value;
    return value.substr(0, value.find(L' '));
}

// Whether the file is one of those the registration writes.
bool Names(const ServerFiles& servers, const std::wstring& file)
{
    for (const std::wstring* own : {&servers.inProcess, &servers.local})
        if (!own->empty() && SameFile(file, *own)) return true;
    return false;
}

std::vector<Holder> OtherHolders(const Class& c, const ServerFiles& servers)
{
    std::vector<Holder> holders;
    for (const bool commandLine : {false, true}) {
        const wchar_t* key = commandLine ? L"\\LocalServer32" : L"\\InprocServer32";
        const std::wstring value = ReadText(ClassKey(c) + key, nullptr);
        if (value.empty()) continue;
        const std::wstring file = ServerFile(value, commandLine);
        if (Names(servers, file)) continue;
        holders.push_back({file, GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES});
    }
    return holders;
}

std::wstring Named(const Class& c)
{
    return L"The class " + Braced(c.clsid) + L" (" + c.progID + L")";
}

// A class whose server key names another file that exists belongs to that
// server: registering this module over it would take the class from it.
HRESULT RefuseTakenClasses(const Class* classes, size_t count, const ServerFiles& servers, const std::wstring& module)
{
    HRESULT result = S_OK;
    for (size_t i = 0; i < count; ++i) {
        for (const Holder& holder : OtherHolders(classes[i], FilesOf(servers, classes[i]))) {
            if (!holder.exists) continue;  // a server deleted without unregistering leaves its class to be taken
            result = Report(SELFREG_E_CLASS, classes[i].progID,
                            Named(classes[i]) + L" is registered to " + holder.file + L"; " + module +
                                L" does not take it over. Unregister that server first, or give the class a "
                                L"CLSID of its own.");
            break;  // one line for the class
        }
    }
    return result;
}

// A class that reads in blocks needs the bridge where its key will name it.
HRESULT RefuseMissingBridge(const Class* classes, size_t count, const ServerFiles& servers)
{
    HRESULT result = S_OK;
    for (size_t i = 0; i < count; ++i) {
        const ServerFiles files = FilesOf(servers, classes[i]);
        if (!files.bridged || GetFileAttributesW(files.inProcess.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        result = Report(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), classes[i].progID,
                        Named(classes[i]) + L" reads in blocks through the kit's bridge, which is not there: copy " +
                            kBridgeFile + L" from the kit beside " + files.local + L".");
    }
    return result;
}

// The type library the module carries, and what it says of itself.
struct Library {
    ComPtr<ITypeLib> library;
    TLIBATTR attributes = {};
};

HRESULT Load(const std::wstring& path, Library& loaded)
{
    HRESULT result = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &loaded.library);
    if (FAILED(result)) return result;
    TLIBATTR* attributes = nullptr;
    result = loaded.library->GetLibAttr(&attributes);
    if (FAILED(result)) return result;
    loaded.attributes = *attributes;
    loaded.library->ReleaseTLibAttr(attributes);
    return S_OK;
}

// Whether the file at `path` holds the same library, in the same version, for
// the same platform.
bool Holds(const std::wstring& path, const TLIBATTR& wanted)
{
    Library found;
    return !path.empty() && SUCCEEDED(Load(path, found)) && IsEqualGUID(found.attributes.guid, wanted.guid) &&
           found.attributes.wMajorVerNum == wanted.wMajorVerNum &&
           found.attributes.wMinorVerNum == wanted.wMinorVerNum && found.attributes.syskind == wanted.syskind;
}

std::wstring VersionKey(const TLIBATTR& attributes)
{
    wchar_t braced[40];
    StringFromGUID2(attributes.guid, braced, 40);
    wchar_t version[16];
    std::swprintf(version, 16, L"%x.%x", attributes.wMajorVerNum, attributes.wMinorVerNum);
    return std::wstring(L"TypeLib\\") + braced + L"\\" + version;
}

const wchar_t* Platform(const TLIBATTR& attributes)
{
    return attributes.syskind == SYS_WIN64 ? L"win64" : L"win32";
}

// The list has a key per platform, as the library's registration has: 32-bit
// and 64-bit servers hand it on only among themselves.
std::wstring ServersKey(const TLIBATTR& attributes)
{
    return VersionKey(attributes) + L"\\KitServers\\" + Platform(attributes);
}

const wchar_t* OtherPlatform(const TLIBATTR& attributes)
{
    return attributes.syskind == SYS_WIN64 ? L"win32" : L"win64";
}

// Where RegisterTypeLib names the file of this version of the library for a platform.
std::wstring PlatformKey(const TLIBATTR& attributes, const wchar_t* platform)
{
    wchar_t locale[16];
    std::swprintf(locale, 16, L"\\%lx\\", static_cast<unsigned long>(attributes.lcid));
    return VersionKey(attributes) + locale + platform;
}

// The file this version of the library is registered at, for a platform (by
// default the library's own).
std::wstring RegisteredPath(const TLIBATTR& attributes, const wchar_t* platform = nullptr)
{
    return ReadText(PlatformKey(attributes, platform ? platform : Platform(attributes)), nullptr);
}

HRESULT RegisterAt(const std::wstring& path)
{
    Library found;
    const HRESULT loaded = Load(path, found);
    if (FAILED(loaded)) return loaded;
    std::wstring file = path;  // RegisterTypeLib takes a writable string and only reads it
    return RegisterTypeLib(found.library.Get(), &file[0], nullptr);
}

// The modules listed as carrying the library.
std::vector<std::wstring> Servers(const TLIBATTR& attributes)
{
    std::vector<std::wstring> servers;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, ServersKey(attributes).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return servers;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr,
                         nullptr) == ERROR_SUCCESS) {
        std::vector<wchar_t> name(longest + 1);
        for (DWORD i = 0;; ++i) {
            DWORD length = static_cast<DWORD>(name.size());
            if (RegEnumValueW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            servers.emplace_back(name.data(), length);
        }
    }
    RegCloseKey(key);
    return servers;
}

// Registration's two steps for the library, which the caller counts.
HRESULT ListServer(const std::wstring& module, const TLIBATTR& attributes)
{
    return Write({ServersKey(attributes), module, L""});
}

HRESULT PointLibrary(const std::wstring& module, const TLIBATTR& attributes)
{
    const std::wstring registered = RegisteredPath(attributes);
    // Registering again where it is registered also writes back any of the
    // interfaces' keys that went missing.
    return RegisterAt(Holds(registered, attributes) ? registered : module);
}

// The rowset interfaces' library in the module's TYPELIB resource 1.
bool OwnLibrary(const std::wstring& module, TLIBATTR& attributes)
{
    Library own;
    if (FAILED(Load(module, own)) || !IsEqualGUID(own.attributes.guid, LIBID_OdoRowSource)) return false;
    attributes = own.attributes;
    return true;
}

// The module no longer carries the library for anyone: see the top of the file.
HRESULT LeaveLibrary(const std::wstring& module)
{
    TLIBATTR attributes;
    if (!OwnLibrary(module, attributes)) return S_OK;  // a module without the library never listed itself
    const std::wstring servers = ServersKey(attributes);
    LONG result = RegDeleteKeyValueW(HKEY_CLASSES_ROOT, servers.c_str(), module.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(result);

    const std::wstring registered = RegisteredPath(attributes);
    if (!registered.empty() && !SameFile(registered, module) && Holds(registered, attributes)) return S_OK;
    std::wstring heir;
    for (const std::wstring& server : Servers(attributes)) {
        if (!Holds(server, attributes)) {
            RegDeleteKeyValueW(HKEY_CLASSES_ROOT, servers.c_str(), server.c_str());
        } else if (heir.empty()) {
            heir = server;
        }
    }
    if (!heir.empty()) return RegisterAt(heir);
    result = RegDeleteKeyW(HKEY_CLASSES_ROOT, servers.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(result);
    // The list's own key goes once no platform is left in it.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, servers.substr(0, servers.find_last_of(L'\\')).c_str());
    if (registered.empty()) return S_OK;
    // UnRegisterTypeLib also deletes the interfaces' Interface\{IID} keys, which
    // the library's registration for the other platform shares (32-bit and 64-bit
    // processes read one set of them): while that one stays, only this
    // platform's entry goes.
    if (!RegisteredPath(attributes, OtherPlatform(attributes)).empty()) {
        result = RegDeleteKeyW(HKEY_CLASSES_ROOT, PlatformKey(attributes, Platform(attributes)).c_str());
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(result);
    }
    return UnRegisterTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum, attributes.lcid,
                             attributes.syskind);
}

}  // namespace

namespace detail {

bool WriteText(DWORD standardHandle, const wchar_t* text)
{
    const HANDLE output = GetStdHandle(standardHandle);
    if (!output || output == INVALID_HANDLE_VALUE) return false;
    const int length = static_cast<int>(std::wcslen(text));
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) return WriteConsoleW(output, text, length, &written, nullptr) != FALSE;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return length == 0;
    std::string utf8(bytes, '\0');
    if (!WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], bytes, nullptr, nullptr)) return false;
    return WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) != FALSE;
}

}  // namespace detail

namespace {

// Registration and removal for the module the kit is linked into, with the
// server keys that name it (and, for a class served by both, the other file).
template <typename Work>
HRESULT ForModule(Work&& work)
{
    try {
        std::wstring module;
        const HRESULT found = ModulePath(module);
        if (FAILED(found)) return found;
        return work(module);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT Register(const ServerFiles& servers, const std::wstring& module, const Class* classes, size_t count,
                 unsigned failAtStep)
{
    std::vector<Entry> entries;
    HRESULT result = Entries(servers, classes, count, entries);
    if (FAILED(result)) return result;
    result = RefuseTakenClasses(classes, count, servers, module);
    if (FAILED(result)) return result;
    result = RefuseMissingBridge(classes, count, servers);
    if (FAILED(result)) return result;
    TLIBATTR attributes;
    if (!OwnLibrary(module, attributes))
        return Report(SELFREG_E_TYPELIB, FileName(module),
                      module + L" holds no type library of the rowset interfaces as its TYPELIB resource "
                               L"1: link the kit's object\\odokit\\odokit.rc into it, as the kit's "
                               L"building.txt shows.");

    // The injected failure stands in for the step it falls on.
    unsigned step = 0;
    auto run = [&](auto&& work) { return ++step == failAtStep ? E_ACCESSDENIED : work(); };
    for (const Entry& entry : entries) {
        result = run([&] { return Write(entry); });
        if (FAILED(result)) break;
    }
    if (SUCCEEDED(result)) result = run([&] { return ListServer(module, attributes); });
    if (SUCCEEDED(result)) result = run([&] { return PointLibrary(module, attributes); });
    if (FAILED(result)) {
        RemoveAll(entries);
        LeaveLibrary(module);
    }
    return result;
}

HRESULT Unregister(const ServerFiles& servers, const std::wstring& module, const Class* classes, size_t count)
{
    std::vector<std::vector<Entry>> entries(count);
    for (size_t i = 0; i < count; ++i) {
        const HRESULT listed = ClassEntries(FilesOf(servers, classes[i]), classes[i], entries[i]);
        if (FAILED(listed)) return listed;
    }
    // A class is removed only when no server key of it names another file
    // (whether that file is still there or not): the keys are this module's.
    HRESULT first = S_OK;
    for (size_t i = 0; i < count; ++i) {
        HRESULT result = S_OK;
        const std::vector<Holder> holders = OtherHolders(classes[i], FilesOf(servers, classes[i]));
        if (!holders.empty()) {
            const Holder& holder = holders.front();
            result = Report(SELFREG_E_CLASS, classes[i].progID,
                            Named(classes[i]) + L" is registered to " + holder.file +
                                (holder.exists ? L"," : L", which does not exist,") + L" not to " + module +
                                L"; its keys stay as they are.");
        } else {
            result = RemoveAll(entries[i]);
        }
        if (FAILED(result) && SUCCEEDED(first)) first = result;
    }
    const HRESULT left = LeaveLibrary(module);
    return FAILED(first) ? first : left;
}

}  // namespace

HRESULT RegisterServer(const Class* classes, size_t count, unsigned failAtStep)
{
    return ForModule([&](const std::wstring& module) {
        return Register({module, L""}, module, classes, count, failAtStep);
    });
}

HRESULT UnregisterServer(const Class* classes, size_t count)
{
    return ForModule([&](const std::wstring& module) { return Unregister({module, L""}, module, classes, count); });
}

HRESULT RegisterLocalServer(const Class* classes, size_t count, unsigned failAtStep)
{
    return ForModule([&](const std::wstring& module) {
        return Register({L"", module}, module, classes, count, failAtStep);
    });
}

HRESULT UnregisterLocalServer(const Class* classes, size_t count)
{
    return ForModule([&](const std::wstring& module) { return Unregister({L"", module}, module, classes, count); });
}

}  // namespace odokit
