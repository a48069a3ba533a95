// odoquery trace on [FILE] [--values] | off | status: the driver's trace for the
// current user, in the user's key, and what a host started afterwards writes.
// The key is every process's of the user: these run alone (a test of their own
// in CTest).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/odoquery/runner.h"
#include "tests/support/scoped.h"

using querytest::Odoquery;

namespace {

const wchar_t kKey[] = L"Software\\ovdb_odo";

// What ReadKey found. Every member starts as an absent key would leave it, so a test can tell a
// missing key from a stored setting; hasValues does the same for a TraceValues of zero, which
// `values` alone would not show.
struct Stored {
    bool key = false;
    DWORD fileType = REG_NONE;
    std::wstring file;
    bool hasValues = false;
    DWORD values = 0;
};

Stored ReadKey()
{
    Stored stored;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return stored;
    stored.key = true;
    wchar_t text[1024] = L"";
    // One character less than the buffer is offered (2,048 bytes become 2,046), because the
    // registry may hold a string without its terminator. The zeroed last element then still ends
    // the text.
    DWORD size = sizeof text - sizeof text[0];
    // The type is read along with the text because the tests tell a plain REG_SZ from a
    // REG_EXPAND_SZ. This call does not expand variables, so a stored %TEMP% comes back as
    // written.
    if (RegQueryValueExW(key, L"TraceFile", nullptr, &stored.fileType, reinterpret_cast<BYTE*>(text), &size) ==
        ERROR_SUCCESS)
        stored.file = text;
    DWORD type = REG_NONE;
    // The size goes in as the room and comes out as the length, so after the file name it has to
    // be set again for the DWORD.
    size = sizeof stored.values;
    stored.hasValues = RegQueryValueExW(key, L"TraceValues", nullptr, &type, reinterpret_cast<BYTE*>(&stored.values),
                                        &size) == ERROR_SUCCESS &&
                       type == REG_DWORD;
    RegCloseKey(key);
    return stored;
}

std::string Utf8(const std::wstring& text)
{
    // Three bytes for each UTF-16 unit are enough: a single unit takes at most three, and a
    // surrogate pair takes four for its two units. The string then shrinks to the count the
    // conversion returns, which is 0 for an empty text.
    std::string bytes(text.size() * 3, '\0');
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0],
                                     static_cast<int>(bytes.size()), nullptr, nullptr));
    return bytes;
}

class TraceCommand : public ::testing::Test {
protected:
    // Each test starts without the user's switch, whatever an earlier run left; the refusal test
    // at the end depends on the key being absent here.
    void SetUp() override { ASSERT_EQ(0, Odoquery({L"trace", L"off"}).exit); }
    void TearDown() override { Odoquery({L"trace", L"off"}); }

    // Removed before the switch goes off in SetUp and after it goes off in TearDown.
    const testsupport::TemporaryPath m_trace{L"odoquery_user_trace_"};
    // Stays below m_trace: members are initialised in the order of their declaration, and this one
    // asks m_trace for its path.
    const std::wstring& m_file = m_trace.path();
};

TEST_F(TraceCommand, OnWithAFileAndValuesReachesTheNextHost)
{
    const querytest::Run on = Odoquery({L"trace", L"on", m_file, L"--values"});
    EXPECT_EQ(0, on.exit) << on.err;
    EXPECT_NE(std::string::npos, on.out.find("The driver's trace is on for the current user, with values:")) << on.out;
    EXPECT_NE(std::string::npos, on.out.find("TraceFile " + Utf8(m_file))) << on.out;
    // The fixture's path has been removed and the command writes only the setting, so the trace
    // read further down has to come from the host run.
    EXPECT_NE(std::string::npos, on.out.find("the file does not exist yet")) << on.out;
    const Stored stored = ReadKey();
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), stored.fileType);
    EXPECT_EQ(m_file, stored.file);
    EXPECT_TRUE(stored.hasValues);
    EXPECT_EQ(1u, stored.values);

    // A host started now traces, values and all, with no --trace.
    const querytest::Run host = Odoquery({L"--limit", L"1", L"OdoSample.Orders"});
    EXPECT_EQ(0, host.exit);
    EXPECT_EQ("", host.err);
    const std::string trace = querytest::FileBytes(m_file);
    EXPECT_NE(std::string::npos, trace.find("DbInitialize() -> 0 DbSuccess")) << trace;
    // The value 10001 is what --values asks for; the lines before and after it show that the trace
    // spans the host's run from DbInitialize to DbTerminate.
    EXPECT_NE(std::string::npos, trace.find("IRowSource2::GetColumnValue(0) -> S_OK, VT_I4 10001")) << trace;
    EXPECT_NE(std::string::npos, trace.find("DbTerminate() -> 0 DbSuccess")) << trace;

    const querytest::Run status = Odoquery({L"trace", L"status"});
    EXPECT_EQ(0, status.exit);
    EXPECT_NE(std::string::npos, status.out.find("the file can be written, and holds")) << status.out;
}

TEST_F(TraceCommand, OnWithoutAFileNamesTheTempFolderAndOffRemovesTheKey)
{
    const querytest::Run on = Odoquery({L"trace", L"on"});
    EXPECT_EQ(0, on.exit) << on.err;
    EXPECT_NE(std::string::npos, on.out.find("on for the current user, without values")) << on.out;
    EXPECT_NE(std::string::npos, on.out.find("TraceFile %TEMP%\\ovdb_odo_trace.log\n  which is ")) << on.out;
    const Stored stored = ReadKey();
    // The name is stored with %TEMP% unexpanded, which needs the expandable type; a file given on
    // the command line is stored as REG_SZ, as the test above shows.
    EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), stored.fileType);
    EXPECT_EQ(L"%TEMP%\\ovdb_odo_trace.log", stored.file);
    // Reads 0 both when TraceValues is stored as 0 and when it is not there at all.
    EXPECT_EQ(0u, stored.values);

    const querytest::Run off = Odoquery({L"trace", L"off"});
    EXPECT_EQ(0, off.exit);
    EXPECT_NE(std::string::npos, off.out.find("The driver's trace is off for the current user.")) << off.out;
    EXPECT_FALSE(ReadKey().key) << "the key that held only the switch goes with it";
    // Off twice is off.
    EXPECT_EQ(0, Odoquery({L"trace", L"off"}).exit);

    // A folder that is not there is told.
    const querytest::Run missing = Odoquery({L"trace", L"on", L"Z:\\no\\such\\folder\\trace.log"});
    EXPECT_NE(std::string::npos, missing.out.find("does not exist: the trace stays off")) << missing.out;
}

TEST_F(TraceCommand, TheEnvironmentOfTheHostsStartedHereIsShown)
{
    querytest::Run status;
    {
        // The variable lasts only for this block, so that the runs after it, TearDown's among
        // them, start without it. That is why `status` is declared outside.
        const testsupport::ScopedVariable on(L"OVDB_ODO_TRACE", m_file.c_str());
        status = Odoquery({L"trace", L"status"});
    }
    EXPECT_EQ(0, status.exit);
    EXPECT_NE(std::string::npos, status.out.find("In this environment OVDB_ODO_TRACE names " + Utf8(m_file) +
                                                 ", without values: it decides for the hosts started from here"))
        << status.out;
    // The variable is reported beside the user's setting and does not change it: the key is still
    // off.
    EXPECT_NE(std::string::npos, status.out.find("off for the current user")) << status.out;
}

TEST_F(TraceCommand, AWrongLineIsRefused)
{
    // In order: no verb, an unknown verb, a word too many after off, two files, and an unknown
    // option.
    const std::vector<std::vector<std::wstring>> lines = {
        {L"trace"}, {L"trace", L"maybe"}, {L"trace", L"off", L"now"}, {L"trace", L"on", L"a", L"b"},
        {L"trace", L"on", L"--fast"},
    };
    for (const std::vector<std::wstring>& line : lines) {
        const querytest::Run run = Odoquery(line);
        EXPECT_EQ(2, run.exit);
        EXPECT_NE(std::string::npos, run.err.find("odoquery: trace")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("odoquery trace on [FILE] [--values]")) << run.err;
    }
    // SetUp removed the key, so its absence shows that no refused line stored anything first, not
    // even the two that begin with a valid "on".
    EXPECT_FALSE(ReadKey().key);
}

}  // namespace
