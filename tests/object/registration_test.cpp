// Registration through the prefix's own regsvr32, run as a program of its own,
// and what it leaves under HKEY_CLASSES_ROOT. The tests register and remove the
// test server's classes only: the sample's stay registered for the other tests.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dataobject/rowsource.h"
#include "object/sample/odosample.h"
#include "tests/support/hostside.h"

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

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::string Utf8(const std::wstring& text)
{
    return hostside::Utf8(text.c_str());
}

// regsvr32 in a process of its own, as a user runs it; its exit code.
DWORD Regsvr32(const std::wstring& arguments, unsigned failAtStep = 0)
{
    std::wstring command = L"regsvr32.exe /s " + arguments;
    if (failAtStep) SetEnvironmentVariableW(L"ODOKIT_FAIL_STEP", std::to_wstring(failAtStep).c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"ODOKIT_FAIL_STEP", nullptr);
    if (!started) return 0xFFFFFFFF;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::wstring TestServer()
{
    return L"\"" + BinFolder() + L"kittestserver.dll\"";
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

class Registration : public ::testing::Test {
protected:
    // A run before that stopped half-way must not decide this one.
    void SetUp() override
    {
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

TEST_F(Registration, AStepThatFailsLeavesNothingBehind)
{
    // Ten values for each of the two classes; step 21 does not exist.
    for (unsigned step = 1; step <= 21; ++step) {
        SCOPED_TRACE(step);
        const DWORD code = Regsvr32(TestServer(), step);
        if (step <= 20) {
            EXPECT_NE(0u, code);
            EXPECT_EQ("", DumpTestKeys());
        } else {
            EXPECT_EQ(0u, code);
            EXPECT_EQ(Registered(), DumpTestKeys());
        }
    }
}

// The sample's own registration, made by the odosample_registered fixture.
TEST(SampleRegistration, EveryClassIsRegisteredAsTheConventionsSay)
{
    struct Case {
        const wchar_t* progID;
        CLSID clsid;
    } cases[] = {
        {L"OdoSample.Orders", odosample::kOrdersClassId},
        {L"OdoSample.LegacyOrders", odosample::kLegacyOrdersClassId},
        {L"OdoSample.BigOrders", odosample::kBigOrdersClassId},
        {L"OdoSample.BigLegacyOrders", odosample::kBigLegacyOrdersClassId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.progID));
        wchar_t clsid[40];
        StringFromGUID2(c.clsid, clsid, 40);
        const std::wstring versioned = std::wstring(c.progID) + L".1";
        EXPECT_EQ(clsid, ClassIdOf(c.progID));
        EXPECT_EQ(clsid, ClassIdOf(versioned.c_str()));
        std::ostringstream keys;
        Dump(std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32", keys);
        Dump(std::wstring(c.progID) + L"\\CurVer", keys);
        EXPECT_EQ(Utf8(std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32\n  @=" + BinFolder() +
                       L"odosample.dll\n  ThreadingModel=Both\n" + c.progID + L"\\CurVer\n  @=" + versioned + L"\n"),
                  keys.str());
    }
}
