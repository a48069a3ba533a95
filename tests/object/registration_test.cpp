// Registration through the prefix's own regsvr32, run as a program of its own,
// and what it leaves under HKEY_CLASSES_ROOT. The tests register and remove the
// test server's classes only: the sample's stay registered for the other tests,
// and so the rowset interfaces' type library, which every kit server carries,
// stays registered through the sample while the tests hand it about.
#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>
#include <olectl.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dataobject/rowsource.h"
#include "object/sample/odosample.h"
#include "tests/object/programs.h"
#include "tests/support/hostside.h"

using Microsoft::WRL::ComPtr;
using kittest::BinFolder;
using kittest::Quoted;
using kittest::Regsvr32;

namespace {

const wchar_t kFirstClassId[] = L"{B3261F01-9C2B-4B91-A1B9-7BE43C7CD871}";
const wchar_t kSecondClassId[] = L"{8ECE0F04-0125-49C1-9FB3-7572227DEE21}";

// Every key the test server's registration may write.
const wchar_t* const kTestKeys[] = {
    L"CLSID\\{B3261F01-9C2B-4B91-A1B9-7BE43C7CD871}",
    L"OdoKitTest.First",
    L"OdoKitTest.First.1",
    L"CLSID\\{8ECE0F04-0125-49C1-9FB3-7572227DEE21}",
    L"OdoKitTest.Second",
    L"OdoKitTest.Second.2",
};

std::string Utf8(const std::wstring& text)
{
    return hostside::Utf8(text.c_str());
}

std::wstring TestServer()
{
    return Quoted(BinFolder() + L"kittestserver.dll");
}

// A key below HKEY_CLASSES_ROOT and everything in it, one line per key and per
// value, in name order; empty when the key does not exist.
void Dump(const std::wstring& path, std::ostringstream& out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    out << Utf8(path) << '\n';
    std::vector<std::wstring> values;
    std::vector<std::wstring> subkeys;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        wchar_t data[1024] = L"";
        DWORD bytes = sizeof data - sizeof data[0];
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) !=
            ERROR_SUCCESS)
            break;
        values.push_back((length ? std::wstring(name) : L"@") + L"=" + (type == REG_SZ ? data : L"<not text>"));
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    std::sort(values.begin(), values.end());
    std::sort(subkeys.begin(), subkeys.end());
    for (const std::wstring& value : values) out << "  " << Utf8(value) << '\n';
    for (const std::wstring& subkey : subkeys) Dump(path + L"\\" + subkey, out);
}

std::string DumpTestKeys()
{
    std::ostringstream out;
    for (const wchar_t* key : kTestKeys) Dump(key, out);
    return out.str();
}

std::string ClassKeys(const std::wstring& clsid, const std::wstring& progID, const std::wstring& version,
                      const std::wstring& title, const std::wstring& threading)
{
    const std::wstring module = BinFolder() + L"kittestserver.dll";
    const std::wstring versioned = progID + L"." + version;
    const std::wstring text = L"CLSID\\" + clsid + L"\n  @=" + title + L"\n" +                              //
                              L"CLSID\\" + clsid + L"\\InprocServer32\n  @=" + module + L"\n" +           //
                              L"  ThreadingModel=" + threading + L"\n" +                                    //
                              L"CLSID\\" + clsid + L"\\ProgID\n  @=" + versioned + L"\n" +                //
                              L"CLSID\\" + clsid + L"\\VersionIndependentProgID\n  @=" + progID + L"\n" + //
                              progID + L"\n  @=" + title + L"\n" +                                          //
                              progID + L"\\CLSID\n  @=" + clsid + L"\n" +                                   //
                              progID + L"\\CurVer\n  @=" + versioned + L"\n" +                              //
                              versioned + L"\n  @=" + title + L"\n" +                                       //
                              versioned + L"\\CLSID\n  @=" + clsid + L"\n";
    return Utf8(text);
}

std::string Registered()
{
    return ClassKeys(kFirstClassId, L"OdoKitTest.First", L"1", L"Kit test, first class", L"Both") +
           ClassKeys(kSecondClassId, L"OdoKitTest.Second", L"2", L"Kit test, second class", L"Apartment");
}

std::wstring ClassIdOf(const wchar_t* progID)
{
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progID, &clsid))) return L"<none>";
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

const wchar_t kLibraryKey[] = L"TypeLib\\{17DDD79B-0922-4383-AE38-4AC5C9F0EFB1}\\1.1";

// The kit servers listed as carrying the type library.
std::vector<std::wstring> LibraryServers()
{
    std::vector<std::wstring> servers;
    HKEY key = nullptr;
    const std::wstring list = std::wstring(kLibraryKey) + L"\\KitServers\\win32";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, list.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return servers;
    wchar_t name[MAX_PATH];
    for (DWORD i = 0;; ++i) {
        DWORD length = MAX_PATH;
        if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        servers.emplace_back(name, length);
    }
    RegCloseKey(key);
    return servers;
}

bool Listed(const std::wstring& module)
{
    const std::vector<std::wstring> servers = LibraryServers();
    return std::find(servers.begin(), servers.end(), module) != servers.end();
}

// The file the registered type library is loaded from, as COM finds it; "<none>"
// when LoadRegTypeLib cannot load it.
std::wstring LibraryFile()
{
    ComPtr<ITypeLib> library;
    if (FAILED(LoadRegTypeLib(LIBID_OdoRowSource, 1, 1, 0, &library))) return L"<none>";
    BSTR path = nullptr;
    if (FAILED(QueryPathOfRegTypeLib(LIBID_OdoRowSource, 1, 1, 0, &path))) return L"<none>";
    const std::wstring file(path, SysStringLen(path));
    SysFreeString(path);
    return file.c_str();
}

// The platforms the library is registered for, in name order: "win32 win64".
std::wstring LibraryPlatforms()
{
    std::wstring platforms;
    for (const wchar_t* platform : {L"win32", L"win64"}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kLibraryKey) + L"\\0\\" + platform).c_str(), 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            continue;
        RegCloseKey(key);
        platforms += (platforms.empty() ? L"" : L" ") + std::wstring(platform);
    }
    return platforms;
}

// What standard marshaling needs of each interface: the type library's proxy
// and stub, and the library to build them from.
std::string MarshalingKeys()
{
    std::ostringstream keys;
    Dump(L"Interface\\{F4ED51D0-E0D5-11D1-92B3-00A0C92765B4}", keys);
    Dump(L"Interface\\{7C5A4C13-A559-11D0-881A-00AA00BA30B7}", keys);
    Dump(L"Interface\\{290CD4BB-5DE0-4531-8A51-2B6FBF44A711}", keys);
    return keys.str();
}

std::string ExpectedMarshalingKeys()
{
    const struct {
        const char* iid;
        const char* name;
    } faces[] = {{"{F4ED51D0-E0D5-11D1-92B3-00A0C92765B4}", "IRowSource2"},
                 {"{7C5A4C13-A559-11D0-881A-00AA00BA30B7}", "IRowSource"},
                 {"{290CD4BB-5DE0-4531-8A51-2B6FBF44A711}", "IRowBlocks"}};
    std::string keys;
    for (const auto& face : faces) {
        const std::string key = std::string("Interface\\") + face.iid;
        keys += key + "\n  @=" + face.name + "\n";
        keys += key + "\\ProxyStubClsid\n  @={00020424-0000-0000-C000-000000000046}\n";
        keys += key + "\\ProxyStubClsid32\n  @={00020424-0000-0000-C000-000000000046}\n";
        keys += key + "\\TypeLib\n  @={17DDD79B-0922-4383-AE38-4AC5C9F0EFB1}\n  Version=1.1\n";
    }
    return keys;
}

// The switch of a local server that removes its registration, run on `exe`.
DWORD UnregisterExe(const std::wstring& exe)
{
    return kittest::Run(Quoted(exe) + L" /UnregServer").code;
}

// A folder of its own below the temporary folder, with a copy of a test server
// in it, as another product would install it; removed with everything in it.
class InstalledCopy {
public:
    explicit InstalledCopy(const std::wstring& file = L"kittestserver.dll")
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"odokit-copy-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_module = m_folder + L"\\" + file;
        m_exe = file.size() > 4 && file.compare(file.size() - 4, 4, L".exe") == 0;
        m_copied = CopyFileW((BinFolder() + file).c_str(), m_module.c_str(), FALSE) != FALSE;
    }
    // A test that stopped half-way leaves nothing registered to the copy either.
    ~InstalledCopy()
    {
        if (GetFileAttributesW(m_module.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (m_exe) {
                UnregisterExe(m_module);
            } else {
                Regsvr32(L"/u " + Quoted(m_module));
            }
        }
        remove();
    }
    InstalledCopy(const InstalledCopy&) = delete;
    InstalledCopy& operator=(const InstalledCopy&) = delete;

    bool copied() const { return m_copied; }
    const std::wstring& module() const { return m_module; }
    // The files go, as an uninstall takes them; whether they could.
    bool remove()
    {
        const bool gone = DeleteFileW(m_module.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
        RemoveDirectoryW(m_folder.c_str());
        return gone;
    }

private:
    std::wstring m_folder;
    std::wstring m_module;
    bool m_exe = false;
    bool m_copied = false;
};

// Makes the library name `module`, as when that server was the first one registered.
HRESULT PointLibraryAt(const std::wstring& module)
{
    ComPtr<ITypeLib> library;
    const HRESULT loaded = LoadTypeLibEx(module.c_str(), REGKIND_NONE, &library);
    if (FAILED(loaded)) return loaded;
    std::wstring path = module;
    return RegisterTypeLib(library.Get(), &path[0], nullptr);
}

// A value as exact text: its type, and its text in the invariant locale (byte
// arrays in hexadecimal).
std::string Exact(const VARIANT& value)
{
    std::string text = "vt " + std::to_string(V_VT(&value));
    if (V_VT(&value) == (VT_ARRAY | VT_UI1)) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(V_ARRAY(&value), &data))) return text + " unreadable";
        char byte[4];
        for (ULONG i = 0; i < V_ARRAY(&value)->rgsabound[0].cElements; ++i) {
            std::snprintf(byte, sizeof byte, " %02x", static_cast<const BYTE*>(data)[i]);
            text += byte;
        }
        SafeArrayUnaccessData(V_ARRAY(&value));
        return text;
    }
    if (V_VT(&value) == VT_EMPTY || V_VT(&value) == VT_NULL) return text;
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeTypeEx(&converted, const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_BSTR)))
        return text + " unconvertible";
    text += " " + Utf8(V_BSTR(&converted));
    VariantClear(&converted);
    return text;
}

HRESULT Next(IRowSource2* rows)
{
    return rows->MoveNext();
}
HRESULT Next(IRowSource* rows)
{
    VARIANT_BOOL moved = VARIANT_FALSE;
    return rows->MoveNext(&moved);
}
HRESULT First(IRowSource2* rows)
{
    return rows->MoveFirst();
}
HRESULT First(IRowSource* rows)
{
    VARIANT_BOOL moved = VARIANT_FALSE;
    return rows->MoveFirst(&moved);
}
HRESULT TypeOf(IRowSource2* rows, LONG column, VARTYPE* type)
{
    return rows->GetColumnType(column, type);
}
HRESULT TypeOf(IRowSource* rows, LONG column, VARTYPE* type)
{
    VARIANT index;
    V_VT(&index) = VT_I2;
    V_I2(&index) = static_cast<SHORT>(column);
    return rows->GetColumnType(index, type);
}
// Bookmarks are IRowSource2's: the record under the bookmark of the second one,
// taken before and followed after the walk.
std::string Bookmarked(IRowSource2* rows, const VARIANT& bookmark)
{
    VARIANT value;
    VariantInit(&value);
    const HRESULT moved = rows->GotoBookmark(bookmark);
    const HRESULT read = rows->GetColumnValue(0, &value);
    const std::string text = "bookmark " + std::to_string(moved) + " " + std::to_string(read) + " " + Exact(value);
    VariantClear(&value);
    return text;
}
std::string Bookmarked(IRowSource*, const VARIANT&)
{
    return "";
}
HRESULT Mark(IRowSource2* rows, VARIANT* bookmark)
{
    return rows->GetBookmark(bookmark);
}
HRESULT Mark(IRowSource*, VARIANT*)
{
    return S_OK;
}

// Everything the object answers, call by call: its columns, then every record
// from the first to the end, every value of each.
template <typename I>
std::string Walk(I* rows)
{
    std::ostringstream out;
    SHORT columns = 0;
    LONG records = 0;
    out << rows->GetColumnCount(&columns) << " " << columns << " columns; ";
    out << rows->GetRecordCount(&records) << " " << records << " records\n";
    for (LONG c = 0; c < columns; ++c) {
        BSTR name = nullptr;
        VARTYPE type = VT_EMPTY;
        out << rows->GetColumnName(c, &name) << " " << Utf8(name ? name : L"") << " ";
        out << TypeOf(rows, c, &type) << " " << type << "\n";
        SysFreeString(name);
    }
    VARIANT bookmark;
    VariantInit(&bookmark);
    out << First(rows) << "\n";
    for (LONG row = 0; row <= records; ++row) {
        VARIANT_BOOL end = VARIANT_FALSE;
        out << rows->IsEOF(&end) << " end " << (end ? 1 : 0) << ":";
        if (end) break;
        if (row == 1) out << " mark " << Mark(rows, &bookmark);
        for (LONG c = 0; c < columns; ++c) {
            VARIANT value;
            VariantInit(&value);
            out << " | " << rows->GetColumnValue(c, &value) << " " << Exact(value);
            VariantClear(&value);
        }
        out << "\n" << Next(rows) << "\n";
    }
    out << Bookmarked(rows, bookmark) << "\n";
    VariantClear(&bookmark);
    return out.str();
}

struct Walks {
    std::string inApartment;
    std::string throughProxy;
    bool proxied = false;
};

// The object is made in the multithreaded apartment and walked there, then
// walked again from this thread's single-threaded apartment. COM answers the
// second walk with a proxy, which it can build only from the registered type
// library; the multithreaded apartment lives until the proxy is gone.
template <typename I>
Walks WalkAcrossApartments(const CLSID& clsid)
{
    Walks walks;
    IStream* stream = nullptr;
    void* original = nullptr;
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            ComPtr<I> rows;
            if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&rows)))) {
                walks.inApartment = Walk(rows.Get());
                original = rows.Get();
                if (FAILED(CoMarshalInterThreadInterfaceInStream(__uuidof(I), rows.Get(), &stream))) stream = nullptr;
            }
            SetEvent(ready);
            WaitForSingleObject(done, INFINITE);
        }
        CoUninitialize();
    });
    WaitForSingleObject(ready, INFINITE);
    if (stream) {
        ComPtr<I> proxy;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, __uuidof(I), &proxy))) {
            walks.proxied = proxy.Get() != original;
            walks.throughProxy = Walk(proxy.Get());
        }
    }
    SetEvent(done);
    worker.join();
    CloseHandle(ready);
    CloseHandle(done);
    return walks;
}

// Both of the sample's interfaces read through proxies exactly as in their own
// apartment: every value type comes back, which a VARIANT* without [out] would
// not do, and the bookmark travels by value.
void ExpectBothInterfacesMarshal()
{
    const Walks orders = WalkAcrossApartments<IRowSource2>(odosample::kOrdersClassId);
    EXPECT_TRUE(orders.proxied);
    EXPECT_NE(std::string::npos, orders.inApartment.find("vt 14 "));  // the decimal Total
    EXPECT_NE(std::string::npos, orders.inApartment.find("bookmark 0 0 vt 3 10002"));
    EXPECT_EQ(orders.inApartment, orders.throughProxy);
    const Walks legacy = WalkAcrossApartments<IRowSource>(odosample::kLegacyOrdersClassId);
    EXPECT_TRUE(legacy.proxied);
    EXPECT_NE(std::string::npos, legacy.inApartment.find("vt 8209 "));  // a byte array
    EXPECT_EQ(legacy.inApartment, legacy.throughProxy);
}

class Registration : public ::testing::Test {
protected:
    // A run before that stopped half-way must not decide this one, even one that
    // left the classes to a copy whose file is gone: registering takes them over.
    void SetUp() override
    {
        Regsvr32(TestServer());
        ASSERT_EQ(0u, Regsvr32(L"/u " + TestServer()));
        ASSERT_EQ("", DumpTestKeys());
    }
    void TearDown() override { Regsvr32(L"/u " + TestServer()); }
};

}  // namespace

TEST_F(Registration, WritesTheConventionalKeysAndRemovesThemAgain)
{
    ASSERT_EQ(0u, Regsvr32(TestServer()));
    EXPECT_EQ(Registered(), DumpTestKeys());
    EXPECT_EQ(kFirstClassId, ClassIdOf(L"OdoKitTest.First"));
    EXPECT_EQ(kFirstClassId, ClassIdOf(L"OdoKitTest.First.1"));
    EXPECT_EQ(kSecondClassId, ClassIdOf(L"OdoKitTest.Second.2"));

    // COM finds the module through the keys and makes the object in this process.
    IRowSource2* rows = nullptr;
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromString(kFirstClassId, &clsid));
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&rows)));
    LONG count = 0;
    EXPECT_EQ(S_OK, rows->GetRecordCount(&count));
    EXPECT_EQ(3, count);
    SHORT columns = 0;
    EXPECT_EQ(S_OK, rows->GetColumnCount(&columns));
    EXPECT_EQ(1, columns);
    rows->Release();

    EXPECT_EQ(0u, Regsvr32(L"/u " + TestServer()));
    EXPECT_EQ("", DumpTestKeys());
    EXPECT_EQ(L"<none>", ClassIdOf(L"OdoKitTest.First"));
    EXPECT_EQ(0u, Regsvr32(L"/u " + TestServer()));  // nothing left to remove is no failure
}

TEST_F(Registration, RemovalLeavesWhatOthersAddedUnderTheKeys)
{
    ASSERT_EQ(0u, Regsvr32(TestServer()));
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + kFirstClassId;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, (clsidKey + L"\\Implemented Categories").c_str(), 0,
                                             nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, (clsidKey + L"\\InprocServer32").c_str(), 0, KEY_WRITE,
                                           &key));
    const wchar_t kOther[] = L"someone else's";
    RegSetValueExW(key, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(kOther), sizeof kOther);
    RegCloseKey(key);

    EXPECT_EQ(0u, Regsvr32(L"/u " + TestServer()));
    EXPECT_EQ(Utf8(clsidKey + L"\n" + clsidKey + L"\\Implemented Categories\n" + clsidKey +
                   L"\\InprocServer32\n  Other=someone else's\n"),
              DumpTestKeys());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKey.c_str());
}

TEST_F(Registration, AClassRegisteredToAnotherServerIsNeitherTakenNorRemoved)
{
    ASSERT_EQ(0u, Regsvr32(TestServer()));
    InstalledCopy copy;  // the same CLSIDs in another file, as when a second server reuses them
    ASSERT_TRUE(copy.copied());
    const std::string original = Utf8(BinFolder() + L"kittestserver.dll");
    const std::string other = Utf8(copy.module());
    const std::string first = "The class {B3261F01-9C2B-4B91-A1B9-7BE43C7CD871} (OdoKitTest.First) is registered to ";
    const std::string second = "The class {8ECE0F04-0125-49C1-9FB3-7572227DEE21} (OdoKitTest.Second) is registered to ";
    const std::string taken = "; " + other +
                              " does not take it over. Unregister that server first, or give the class a CLSID of "
                              "its own.\n";
    const std::string kept = " not to " + other + "; its keys stay as they are.\n";
    struct Case {
        const wchar_t* arguments;
        std::string errors;
    } cases[] = {
        {L"", first + original + taken + second + original + taken},
        {L"/u ", first + original + "," + kept + second + original + "," + kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        std::string errors;
        EXPECT_NE(0u, Regsvr32(c.arguments + Quoted(copy.module()), 0, &errors));
        EXPECT_EQ(c.errors, errors);
        EXPECT_EQ(Registered(), DumpTestKeys());
        EXPECT_FALSE(Listed(copy.module()));
    }

    // A program that registers the server itself gets the text as the error object.
    const HANDLE errorOutput = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    const HMODULE module = LoadLibraryW(copy.module().c_str());
    ASSERT_TRUE(module);
    const auto registerServer = reinterpret_cast<HRESULT(__stdcall*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_TRUE(registerServer);
    EXPECT_EQ(SELFREG_E_CLASS, registerServer());
    SetStdHandle(STD_ERROR_HANDLE, errorOutput);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    BSTR source = nullptr;
    BSTR description = nullptr;
    info->GetSource(&source);
    info->GetDescription(&description);
    EXPECT_EQ("OdoKitTest.Second", Utf8(source));
    EXPECT_EQ(second + original + taken, Utf8(description) + "\n");
    SysFreeString(source);
    SysFreeString(description);
    info->Release();
    FreeLibrary(module);
    EXPECT_EQ(Registered(), DumpTestKeys());
}

TEST_F(Registration, AServerWithoutTheTypeLibraryIsRefused)
{
    std::string errors;
    EXPECT_NE(0u, Regsvr32(Quoted(BinFolder() + L"kitbareserver.dll"), 0, &errors));
    EXPECT_EQ(Utf8(BinFolder()) + "kitbareserver.dll holds no type library of the rowset interfaces as its TYPELIB "
                                  "resource 1: link the kit's object\\odokit\\odokit.rc into it, as the kit's "
                                  "building.txt shows.\n",
              errors);
    EXPECT_EQ("", DumpTestKeys());
    EXPECT_FALSE(Listed(BinFolder() + L"kitbareserver.dll"));
}

TEST_F(Registration, AStepThatFailsLeavesNothingBehind)
{
    const std::wstring module = BinFolder() + L"kittestserver.dll";
    // Ten values for each of the two classes, then the type library's two steps
    // (the server joins its list, the library is registered); step 23 does not exist.
    for (unsigned step = 1; step <= 23; ++step) {
        SCOPED_TRACE(step);
        const DWORD code = Regsvr32(TestServer(), step);
        if (step <= 22) {
            EXPECT_NE(0u, code);
            EXPECT_EQ("", DumpTestKeys());
            EXPECT_FALSE(Listed(module));
        } else {
            EXPECT_EQ(0u, code);
            EXPECT_EQ(Registered(), DumpTestKeys());
            EXPECT_TRUE(Listed(module));
        }
        // Whatever failed, the library is still there for the sample.
        EXPECT_NE(L"<none>", LibraryFile());
        EXPECT_NE(module, LibraryFile());
    }
}

TEST_F(Registration, RegistersTheTypeLibraryAndEachInterfacesMarshalingKeys)
{
    ASSERT_EQ(0u, Regsvr32(TestServer()));
    EXPECT_TRUE(Listed(BinFolder() + L"kittestserver.dll"));
    EXPECT_TRUE(Listed(BinFolder() + L"odosample.dll"));
    EXPECT_NE(L"<none>", LibraryFile());
    EXPECT_EQ(ExpectedMarshalingKeys(), MarshalingKeys());
    ExpectBothInterfacesMarshal();
}

TEST_F(Registration, UnregisteringTheServerTheLibraryNamesHandsItToAnother)
{
    InstalledCopy copy;
    ASSERT_TRUE(copy.copied());
    ASSERT_EQ(0u, Regsvr32(Quoted(copy.module())));
    ASSERT_EQ(S_OK, PointLibraryAt(copy.module()));
    ASSERT_EQ(copy.module(), LibraryFile());

    // The other product is uninstalled: unregistered, then its files deleted.
    EXPECT_EQ(0u, Regsvr32(L"/u " + Quoted(copy.module())));
    ASSERT_TRUE(copy.remove());
    EXPECT_FALSE(Listed(copy.module()));
    // Another server took it over (which one depends on the tests running beside).
    const std::wstring heir = LibraryFile();
    EXPECT_NE(L"<none>", heir);
    EXPECT_NE(copy.module(), heir);
    EXPECT_EQ(ExpectedMarshalingKeys(), MarshalingKeys());
    ExpectBothInterfacesMarshal();
}

TEST_F(Registration, AServerWhoseFileIsGoneIsDroppedWhenTheLibraryIsHandedOn)
{
    InstalledCopy copy;
    ASSERT_TRUE(copy.copied());
    ASSERT_EQ(0u, Regsvr32(Quoted(copy.module())));
    // Deleted without being unregistered: its keys name a file that is gone. They
    // are still not the test server's to remove, but it may take the classes over.
    ASSERT_TRUE(copy.remove());
    ASSERT_TRUE(Listed(copy.module()));
    const std::wstring module = BinFolder() + L"kittestserver.dll";
    std::string errors;
    EXPECT_NE(0u, Regsvr32(L"/u " + TestServer(), 0, &errors));
    EXPECT_NE(std::string::npos, errors.find("(OdoKitTest.First) is registered to " + Utf8(copy.module()) +
                                             ", which does not exist, not to " + Utf8(module) +
                                             "; its keys stay as they are.\n"))
        << errors;
    ASSERT_EQ(0u, Regsvr32(TestServer()));
    EXPECT_EQ(Registered(), DumpTestKeys());
    ASSERT_EQ(S_OK, PointLibraryAt(module));

    EXPECT_EQ(0u, Regsvr32(L"/u " + TestServer()));
    EXPECT_FALSE(Listed(copy.module()));
    EXPECT_FALSE(Listed(module));
    const std::wstring heir = LibraryFile();
    EXPECT_NE(L"<none>", heir);
    EXPECT_NE(module, heir);
    EXPECT_NE(copy.module(), heir);
    EXPECT_EQ(ExpectedMarshalingKeys(), MarshalingKeys());
}

// The local server's registration, by its own switches.
class LocalServerRegistration : public ::testing::Test {
protected:
    static constexpr const wchar_t* kClassKey = L"CLSID\\{54C4CFF9-97FD-4A9A-B3D1-2DC92614847C}";

    static std::wstring Exe() { return BinFolder() + L"kitlocalserver.exe"; }
    static kittest::Ran Switch(const wchar_t* word, unsigned failAtStep = 0)
    {
        return kittest::Run(Quoted(Exe()) + (*word ? L" " : L"") + word, failAtStep);
    }
    static std::string Keys()
    {
        std::ostringstream out;
        for (const wchar_t* key : {kClassKey, L"OdoKitTest.Local", L"OdoKitTest.Local.1"}) Dump(key, out);
        return out.str();
    }
    static std::string Registered()
    {
        const std::wstring clsid = L"{54C4CFF9-97FD-4A9A-B3D1-2DC92614847C}";
        const std::wstring key = std::wstring(kClassKey);
        return Utf8(key + L"\n  @=Kit test, local server\n" +                                  //
                    key + L"\\LocalServer32\n  @=\"" + Exe() + L"\"\n" +                      //
                    key + L"\\ProgID\n  @=OdoKitTest.Local.1\n" +                            //
                    key + L"\\VersionIndependentProgID\n  @=OdoKitTest.Local\n" +            //
                    L"OdoKitTest.Local\n  @=Kit test, local server\n" +                        //
                    L"OdoKitTest.Local\\CLSID\n  @=" + clsid + L"\n" +                         //
                    L"OdoKitTest.Local\\CurVer\n  @=OdoKitTest.Local.1\n" +                    //
                    L"OdoKitTest.Local.1\n  @=Kit test, local server\n" +                      //
                    L"OdoKitTest.Local.1\\CLSID\n  @=" + clsid + L"\n");
    }
    void SetUp() override
    {
        UnregisterExe(Exe());
        ASSERT_EQ("", Keys());
    }
    void TearDown() override { UnregisterExe(Exe()); }
};

TEST_F(LocalServerRegistration, EachSwitchInAnyCaseAndWhatItLeaves)
{
    const std::string usage =
        "kitlocalserver.exe is the COM server of OdoKitTest.Local.\n"
        "\n"
        "  kitlocalserver.exe /RegServer     registers its classes and the rowset interfaces' type library\n"
        "  kitlocalserver.exe /UnregServer   removes them again\n"
        "\n"
        "COM starts it with -Embedding when a program asks for one of its classes.\n";
    struct Case {
        const wchar_t* word;
        DWORD code;
        std::string out;
        std::string err;
        bool registered;
    } cases[] = {
        {L"", 0, usage, "", false},
        {L"/bogus", 2, "", "kitlocalserver.exe: no switch \"/bogus\".\n\n" + usage, false},
        {L"RegServer", 2, "", "kitlocalserver.exe: no switch \"RegServer\".\n\n" + usage, false},
        {L"-REGSERVER", 0, "", "", true},
        {L"-RegServer", 0, "", "", true},  // again: the same keys
        {L"/unregserver", 0, "", "", false},
        {L"/RegServer", 0, "", "", true},
        {L"-UnregServer", 0, "", "", false},
        {L"-UnregServer", 0, "", "", false},  // nothing left to remove is no failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.word));
        const kittest::Ran ran = Switch(c.word);
        EXPECT_EQ(c.code, ran.code);
        EXPECT_EQ(c.out, ran.out);
        EXPECT_EQ(c.err, ran.err);
        EXPECT_EQ(c.registered ? Registered() : "", Keys());
        EXPECT_EQ(c.registered, Listed(Exe()));
        EXPECT_EQ(c.registered ? L"{54C4CFF9-97FD-4A9A-B3D1-2DC92614847C}" : L"<none>", ClassIdOf(L"OdoKitTest.Local"));
    }
}

TEST_F(LocalServerRegistration, AStepThatFailsLeavesNothingBehind)
{
    // Nine values for the class, then the type library's two steps; step 12 does not exist.
    for (unsigned step = 1; step <= 12; ++step) {
        SCOPED_TRACE(step);
        const kittest::Ran ran = Switch(L"/RegServer", step);
        if (step <= 11) {
            EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), ran.code);
            EXPECT_EQ("kitlocalserver.exe: the registration failed (0x80070005).\n", ran.err);
            EXPECT_EQ("", Keys());
            EXPECT_FALSE(Listed(Exe()));
        } else {
            EXPECT_EQ(0u, ran.code);
            EXPECT_EQ(Registered(), Keys());
            EXPECT_TRUE(Listed(Exe()));
        }
        EXPECT_NE(L"<none>", LibraryFile());
    }
}

// The command line in LocalServer32 is quoted; the path in it is what names the
// class's server when another copy comes to register the same class.
TEST_F(LocalServerRegistration, AClassRegisteredToAnotherServerIsNeitherTakenNorRemoved)
{
    ASSERT_EQ(0u, Switch(L"/RegServer").code);
    InstalledCopy copy(L"kitlocalserver.exe");
    ASSERT_TRUE(copy.copied());
    const std::string named = "The class {54C4CFF9-97FD-4A9A-B3D1-2DC92614847C} (OdoKitTest.Local) is registered to " +
                              Utf8(Exe());
    const kittest::Ran taken = kittest::Run(Quoted(copy.module()) + L" /RegServer");
    EXPECT_EQ(static_cast<DWORD>(SELFREG_E_CLASS), taken.code);
    EXPECT_EQ(named + "; " + Utf8(copy.module()) +
                  " does not take it over. Unregister that server first, or give the class a CLSID of its own.\n"
                  "kitlocalserver.exe: the registration failed (0x80040201).\n",
              taken.err);
    const kittest::Ran kept = kittest::Run(Quoted(copy.module()) + L" /UnregServer");
    EXPECT_EQ(static_cast<DWORD>(SELFREG_E_CLASS), kept.code);
    EXPECT_EQ(named + ", not to " + Utf8(copy.module()) +
                  "; its keys stay as they are.\nkitlocalserver.exe: the removal failed (0x80040201).\n",
              kept.err);
    EXPECT_EQ(Registered(), Keys());
    EXPECT_FALSE(Listed(copy.module()));
}

// The sample's own registration, made by the odosample_registered fixture: the
// DLL's classes and the local server's.
TEST(SampleRegistration, EveryClassIsRegisteredAsTheConventionsSay)
{
    const std::wstring dll = L"InprocServer32\n  @=" + BinFolder() + L"odosample.dll\n  ThreadingModel=";
    const std::wstring exe = L"LocalServer32\n  @=\"" + BinFolder() + L"odosample.exe\"\n";
    // A class that reads in blocks: the kit's bridge beside the EXE, then the EXE.
    const std::wstring bridged = L"InprocServer32\n  @=" + BinFolder() + L"odobridge.dll\n  ThreadingModel=Both\n" +
                                 L"CLSID\\{92EF3549-53AB-495E-8FC0-2C8E032BC5E8}\\" + exe;
    struct Case {
        const wchar_t* progID;
        CLSID clsid;
        std::wstring server;  // the server key and its values
    } cases[] = {
        {L"OdoSample.Orders", odosample::kOrdersClassId, dll + L"Both\n"},
        {L"OdoSample.LegacyOrders", odosample::kLegacyOrdersClassId, dll + L"Both\n"},
        {L"OdoSample.BigOrders", odosample::kBigOrdersClassId, dll + L"Both\n"},
        {L"OdoSample.BigLegacyOrders", odosample::kBigLegacyOrdersClassId, dll + L"Both\n"},
        {L"OdoSample.ApartmentOrders", odosample::kApartmentOrdersClassId, dll + L"Apartment\n"},
        {L"OdoSample.RemoteOrders", odosample::kRemoteOrdersClassId, exe},
        {L"OdoSample.RemoteLegacyOrders", odosample::kRemoteLegacyOrdersClassId, exe},
        {L"OdoSample.RemoteBigOrders", odosample::kRemoteBigOrdersClassId, bridged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.progID));
        wchar_t clsid[40];
        StringFromGUID2(c.clsid, clsid, 40);
        const std::wstring versioned = std::wstring(c.progID) + L".1";
        EXPECT_EQ(clsid, ClassIdOf(c.progID));
        EXPECT_EQ(clsid, ClassIdOf(versioned.c_str()));
        // Each class has the server keys of its server.
        const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\";
        std::ostringstream keys;
        Dump(key + L"InprocServer32", keys);
        Dump(key + L"LocalServer32", keys);
        Dump(std::wstring(c.progID) + L"\\CurVer", keys);
        EXPECT_EQ(Utf8(key + c.server + c.progID + L"\\CurVer\n  @=" + versioned + L"\n"), keys.str());
    }
    EXPECT_TRUE(Listed(BinFolder() + L"odosample.exe"));
}

// A local server whose class reads in blocks names the kit's bridge beside it
// as the class's in-process server, with ThreadingModel "Both" whatever the
// class's own; without the bridge there it registers nothing and says why; and
// it removes both keys again.
TEST(BridgeRegistration, TheBridgeBesideTheExeIsTheClasssInProcessServer)
{
    const std::wstring clsid = L"{60CADAE6-8013-4EB8-B5F3-46B455365DD9}";
    const auto keys = [&] {
        std::ostringstream out;
        for (const std::wstring& key : {L"CLSID\\" + clsid, std::wstring(L"OdoKitTest.BlockRegistered"),
                                        std::wstring(L"OdoKitTest.BlockRegistered.1")})
            Dump(key, out);
        return out.str();
    };
    InstalledCopy copy(L"kitbridgeregister.exe");
    ASSERT_TRUE(copy.copied());
    const std::wstring exe = copy.module();
    const std::wstring bridge = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"odobridge.dll";

    const kittest::Ran refused = kittest::Run(Quoted(exe) + L" /RegServer");
    EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), refused.code);
    EXPECT_NE(std::string::npos,
              refused.err.find("The class " + Utf8(clsid) +
                               " (OdoKitTest.BlockRegistered) reads in blocks through the kit's bridge, which is not "
                               "there: copy odobridge.dll from the kit beside " +
                               Utf8(exe) + ".\n"))
        << refused.err;
    EXPECT_EQ("", keys());

    ASSERT_TRUE(CopyFileW((BinFolder() + L"odobridge.dll").c_str(), bridge.c_str(), FALSE));
    EXPECT_EQ(0u, kittest::Run(Quoted(exe) + L" /RegServer").code);
    const std::wstring key = L"CLSID\\" + clsid;
    EXPECT_EQ(Utf8(key + L"\n  @=Kit test, registered to read in blocks\n" +                        //
                   key + L"\\InprocServer32\n  @=" + bridge + L"\n  ThreadingModel=Both\n" +       //
                   key + L"\\LocalServer32\n  @=\"" + exe + L"\"\n" +                             //
                   key + L"\\ProgID\n  @=OdoKitTest.BlockRegistered.1\n" +                        //
                   key + L"\\VersionIndependentProgID\n  @=OdoKitTest.BlockRegistered\n" +        //
                   L"OdoKitTest.BlockRegistered\n  @=Kit test, registered to read in blocks\n" +      //
                   L"OdoKitTest.BlockRegistered\\CLSID\n  @=" + clsid + L"\n" +                       //
                   L"OdoKitTest.BlockRegistered\\CurVer\n  @=OdoKitTest.BlockRegistered.1\n" +        //
                   L"OdoKitTest.BlockRegistered.1\n  @=Kit test, registered to read in blocks\n" +    //
                   L"OdoKitTest.BlockRegistered.1\\CLSID\n  @=" + clsid + L"\n"),
              keys());
    EXPECT_EQ(0u, UnregisterExe(exe));
    EXPECT_EQ("", keys());
    EXPECT_TRUE(DeleteFileW(bridge.c_str()));
}

// The 64-bit prefix (object_remote64_tests), where the 64-bit sample server is
// the one kit server registered.
namespace {

// A process of this prefix whose program is `exe`; 0 when none runs.
DWORD ProcessNamed(const wchar_t* exe)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        if (CompareStringOrdinal(entry.szExeFile, -1, exe, -1, TRUE) == CSTR_EQUAL) found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

}  // namespace

// The 32-bit test reaches the object in a 64-bit process, through the proxies
// that the 64-bit server's own registration gave it: the win32 library it
// carries, the one that 32-bit clients need.
TEST(Remote64, TheObjectIsServedByA64BitProcess)
{
    ComPtr<IRowSource2> rows;
    ASSERT_EQ(S_OK, CoCreateInstance(odosample::kRemote64OrdersClassId, nullptr, CLSCTX_LOCAL_SERVER,
                                     IID_PPV_ARGS(&rows)));
    LONG records = 0;
    EXPECT_EQ(S_OK, rows->GetRecordCount(&records));
    EXPECT_EQ(16, records);
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(S_OK, rows->GetColumnValue(1, &value));
    EXPECT_EQ("vt 8 Alder & Finch", Exact(value));
    VariantClear(&value);

    const DWORD server = ProcessNamed(L"odosample64.exe");
    ASSERT_NE(0u, server);
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
    ASSERT_TRUE(process);
    BOOL serverIs32 = TRUE;
    BOOL selfIs32 = FALSE;
    EXPECT_TRUE(IsWow64Process(process, &serverIs32));
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &selfIs32));
    EXPECT_FALSE(serverIs32);
    EXPECT_TRUE(selfIs32);
    CloseHandle(process);
    EXPECT_EQ(L"win32", LibraryPlatforms());
}

// Another product's registration of the library for the other platform shares
// the interfaces' Interface keys: the last kit server leaving removes its own
// platform's entry and leaves the keys, which UnRegisterTypeLib would delete.
TEST(Remote64, TheLastKitServerLeavesAnotherPlatformsRegistrationItsKeys)
{
    const std::wstring exe = Quoted(BinFolder() + L"odosample64.exe");
    ComPtr<ITypeLib> library64;
    ASSERT_EQ(S_OK, LoadTypeLibEx((BinFolder() + L"..\\tests\\object\\rowsource64.tlb").c_str(), REGKIND_NONE,
                                  &library64));
    std::wstring path64 = BinFolder() + L"..\\tests\\object\\rowsource64.tlb";
    ASSERT_EQ(S_OK, RegisterTypeLib(library64.Get(), &path64[0], nullptr));
    EXPECT_EQ(L"win32 win64", LibraryPlatforms());

    EXPECT_EQ(0u, kittest::Run(exe + L" /UnregServer").code);
    EXPECT_EQ(L"win64", LibraryPlatforms());
    EXPECT_EQ(ExpectedMarshalingKeys(), MarshalingKeys());
    EXPECT_TRUE(LibraryServers().empty());

    // As it was: the other platform's entry removed by hand, and the server
    // registered again.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(kLibraryKey) + L"\\0\\win64").c_str());
    EXPECT_EQ(0u, kittest::Run(exe + L" /RegServer").code);
    EXPECT_EQ(L"win32", LibraryPlatforms());
    EXPECT_EQ(ExpectedMarshalingKeys(), MarshalingKeys());
}
