// The driver's own trace, through the test build of the driver: its switch, in
// the environment and in the current user's registry key, read when the driver's
// first user starts; a whole road traced against the data object's own record of
// the calls it received; values only when they are switched on; a file that
// cannot be written, which changes no answer; eight threads tracing at once.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dll/dllheap.h"
#include "tests/dll/hostroad.h"
#include "tests/support/hostside.h"
#include "tests/support/scoped.h"
#include "tests/testobject/testobject.h"

using hostroad::Entry;
using testobject::ClassRegistration;
using testobject::ErrorText;
using testobject::Method;
using testobject::Offer;
using testobject::TestDataObject;
using testsupport::ScopedVariable;
using testsupport::TemporaryPath;

namespace {

const wchar_t kVariable[] = L"OVDB_ODO_TRACE";
const wchar_t kValuesVariable[] = L"OVDB_ODO_TRACE_VALUES";
const wchar_t kKey[] = L"Software\\ovdb_odo";
const wchar_t kStem[] = L"ovdb_odo_trace_";  // of the trace files in the temp folder

// The user's switch for the scope: TraceFile of `type` (none when `file` is
// null) and TraceValues (none when `values` is null); the key goes away after.
class ScopedUserSwitch {
public:
    ScopedUserSwitch(const wchar_t* file, DWORD type, const DWORD* values)
    {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                                 nullptr));
        if (file) {
            RegSetValueExW(key, L"TraceFile", 0, type, reinterpret_cast<const BYTE*>(file),
                           static_cast<DWORD>((wcslen(file) + 1) * sizeof(wchar_t)));
        }
        if (values) RegSetValueExW(key, L"TraceValues", 0, REG_DWORD, reinterpret_cast<const BYTE*>(values), 4);
        RegCloseKey(key);
    }
    ~ScopedUserSwitch() { RegDeleteKeyW(HKEY_CURRENT_USER, kKey); }
    ScopedUserSwitch(const ScopedUserSwitch&) = delete;
    ScopedUserSwitch& operator=(const ScopedUserSwitch&) = delete;
};

struct Line {
    std::string thread;
    std::string text;  // after the time, process and thread
};

// The lines of this process in the file at `path`. Other processes of the tests
// may trace into a user's switch meanwhile; their lines are left out. A line
// without the prefix, or with a line end inside it, fails the test.
std::vector<Line> ReadTrace(const std::wstring& path)
{
    std::vector<Line> lines;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);

    const std::regex kPrefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} p(\d+) t(\d+) (.*)$)");
    const std::string process = std::to_string(GetCurrentProcessId());
    std::istringstream stream(bytes);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.empty() || line.back() != '\r') {
            ADD_FAILURE() << "a line without its CRLF: " << line;
            continue;
        }
        line.pop_back();
        std::smatch match;
        if (!std::regex_match(line, match, kPrefix)) {
            ADD_FAILURE() << "a line without its time, process and thread: " << line;
            continue;
        }
        if (match[1] == process) lines.push_back({match[2], match[3]});
    }
    return lines;
}

std::string Joined(const std::vector<Line>& lines)
{
    std::string text;
    for (const Line& line : lines) text += line.text + '\n';
    return text;
}

// The text of the lines with their times and handles masked, which differ from
// run to run.
std::string Masked(std::string text)
{
    const std::regex kTime(R"(\[\d+\.\d{3} ms\])");
    const std::regex kHandle(R"(@[0-9a-f]{8})");
    return std::regex_replace(std::regex_replace(text, kTime, "[t]"), kHandle, "@h");
}

// One use of the driver: DbInitialize, the whole road on `object`, DbTerminate.
std::string Use(const DriverDll& dll, TestDataObject& object, const std::wstring& progID, Entry entry)
{
    EXPECT_EQ(0, dll.DbInitialize(nullptr, nullptr, nullptr));
    std::string transcript;
    {
        hostroad::DriverSide side(dll, object, progID);
        transcript = hostroad::Walk(side, entry);
    }
    EXPECT_EQ(0, dll.DbTerminate(nullptr, nullptr));
    return transcript;
}

// The data of the road's records and the bookmark's text, as a traced value
// shows them.
const char* const kValueTexts[] = {"\"Ann\"", "\"Bob\"", "\"Zo\xc3\xab\"", "VT_R8 2.5", "VT_R8 -1.25", "\"row "};

class Trace : public ::testing::Test {
public:
    std::string use(Entry entry = Entry::Logon) { return Use(m_dll, m_object, m_registration.progID(), entry); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dll.loaded()) << m_dll.problem();
        ASSERT_EQ(0, dllheap::Users()) << "an earlier test left the driver in use";
        hostroad::Fill(m_object);
        m_registration.serve(m_object.unknown());
    }

    DriverDll m_dll;
    // Declared before the object's users: the object outlives the registration.
    TestDataObject m_object{Offer::Both};
    ClassRegistration m_registration{nullptr};
};

// The switch's cases: the environment, the user's key, both, and neither.
struct SwitchCase {
    const char* name;
    bool environment;                  // OVDB_ODO_TRACE names the first file
    const wchar_t* environmentValues;  // OVDB_ODO_TRACE_VALUES, or unset
    const wchar_t* userFile;           // TraceFile, or none; "second" names the second file
    DWORD userType;
    const DWORD* userValues;           // TraceValues, or none
    int tracedInto;                    // 0: nowhere, 1 or 2: that file
    bool values;
};

// A use of the driver under each switch: where its trace went, and whether
// with values.
void RunSwitchCases(Trace& test, std::initializer_list<SwitchCase> cases)
{
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryPath first(kStem);
        TemporaryPath second(kStem);
        // The expanded form names the second file through a variable of this process.
        const std::wstring folderAndName = second.path();
        const ScopedVariable folder(L"TRACE_TEST_FOLDER", folderAndName.c_str());
        const std::wstring userFile = !c.userFile                            ? std::wstring()
                                      : std::wstring(c.userFile) == L"second" ? second.path()
                                                                              : std::wstring(c.userFile);
        const ScopedVariable variable(kVariable, c.environment ? first.path().c_str() : nullptr);
        const ScopedVariable values(kValuesVariable, c.environmentValues);
        std::optional<ScopedUserSwitch> user;
        if (c.userFile || c.userValues) user.emplace(c.userFile ? userFile.c_str() : nullptr, c.userType, c.userValues);

        const std::string transcript = test.use();
        EXPECT_NE(std::string::npos, transcript.find("DbReadRecord(5) 0")) << transcript;

        EXPECT_EQ(c.tracedInto == 1, first.exists());
        EXPECT_EQ(c.tracedInto == 2, second.exists());
        if (c.tracedInto == 0) continue;
        const std::vector<Line> lines = ReadTrace(c.tracedInto == 1 ? first.path() : second.path());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(0u, lines.front().text.find("DbInitialize() -> 0 DbSuccess [")) << lines.front().text;
        EXPECT_EQ(0u, lines.back().text.find("DbTerminate() -> 0 DbSuccess [")) << lines.back().text;
        const std::string text = Joined(lines);
        for (const char* value : kValueTexts) EXPECT_EQ(c.values, text.find(value) != std::string::npos) << value;
        // Without values a value is its type alone; names, the schema, always show.
        EXPECT_EQ(!c.values, text.find("GetColumnValue(1) -> S_OK, VT_BSTR [") != std::string::npos) << text;
        EXPECT_NE(std::string::npos, text.find("GetColumnName(1) -> S_OK, \"Name\" [")) << text;
    }
}

TEST_F(Trace, TheEnvironmentSwitchesItOnForItsProcess)
{
    RunSwitchCases(*this, {
        {"no switch at all", false, nullptr, nullptr, REG_SZ, nullptr, 0, false},
        {"the environment", true, nullptr, nullptr, REG_SZ, nullptr, 1, false},
        {"the environment with values", true, L"1", nullptr, REG_SZ, nullptr, 1, true},
        {"the environment, values other than 1", true, L"yes", nullptr, REG_SZ, nullptr, 1, false},
        {"values alone in the environment", false, L"1", nullptr, REG_SZ, nullptr, 0, false},
    });
}

// The user's key is every process's of the user: these run alone (a test of
// their own in CTest, not beside the others).
using TraceUserSwitch = Trace;

TEST_F(TraceUserSwitch, TheUsersKeySwitchesItOnWhereTheEnvironmentDoesNot)
{
    const DWORD one = 1;
    const DWORD zero = 0;
    RunSwitchCases(*this, {
        {"the user's key", false, nullptr, L"second", REG_SZ, nullptr, 2, false},
        {"the user's key with values", false, nullptr, L"second", REG_SZ, &one, 2, true},
        {"the user's key, values 0", false, nullptr, L"second", REG_SZ, &zero, 2, false},
        {"the user's key, expanded", false, nullptr, L"%TRACE_TEST_FOLDER%", REG_EXPAND_SZ, nullptr, 2, false},
        {"the user's key without a file", false, nullptr, L"", REG_SZ, &one, 0, false},
        {"both: the environment wins, with its values", true, nullptr, L"second", REG_SZ, &one, 1, false},
    });
}

TEST_F(Trace, ASwitchChangedDuringAUseWaitsForTheNextFirstUser)
{
    TemporaryPath file(kStem);
    ASSERT_EQ(0, m_dll.DbInitialize(nullptr, nullptr, nullptr));
    {
        // Switched on while the driver is in use: a further user is no first user.
        const ScopedVariable on(kVariable, file.path().c_str());
        use();
        EXPECT_FALSE(file.exists());
        ASSERT_EQ(0, m_dll.DbTerminate(nullptr, nullptr));

        // The next first user reads it.
        ASSERT_EQ(0, m_dll.DbInitialize(nullptr, nullptr, nullptr));
    }
    // Switched off meanwhile: the trace lives until the last user ends.
    use();
    ASSERT_EQ(0, m_dll.DbTerminate(nullptr, nullptr));
    const std::string traced = Joined(ReadTrace(file.path()));
    EXPECT_NE(std::string::npos, traced.find("DbLogoffServer(")) << traced;
    const size_t end = traced.rfind("DbTerminate() -> 0");
    ASSERT_NE(std::string::npos, end);
    EXPECT_EQ(traced.size(), traced.find('\n', end) + 1) << "the last user's DbTerminate is the last line";

    // Off for the next first user.
    const size_t before = traced.size();
    use();
    EXPECT_EQ(before, Joined(ReadTrace(file.path())).size());
}

// The object's call log in the trace's terms: "RS2.GetColumnName(1)" for
// "IRowSource2::GetColumnName(1)"; queries under the interface asked for.
std::string CallsOnTheObject(const std::vector<Line>& lines)
{
    const std::regex kCall(R"(^    (IUnknown|IRowSource2|IRowSource|ISupportErrorInfo)::(\w+)\(([^)]*)\) -> )");
    std::string log;
    for (const Line& line : lines) {
        std::smatch match;
        if (!std::regex_search(line.text, match, kCall)) continue;
        const std::string face = match[1] == "IRowSource2"         ? "RS2"
                                 : match[1] == "IRowSource"        ? "RS"
                                 : match[1] == "ISupportErrorInfo" ? "ESI"
                                                                   : "";
        const std::string method = match[2];
        const std::string argument = match[3];
        std::string call;
        if (method == "QueryInterface") {
            if (argument == "IRowSource2") call = "RS2.QueryRowSource2";
            if (argument == "IRowSource") call = "RS.QueryRowSource";
            if (argument == "ISupportErrorInfo") call = "ESI.QuerySupportErrorInfo";
            if (call.empty()) continue;  // IUnknown, which the object does not log
        } else if (method == "GotoBookmark") {
            call = face + '.' + method;  // the bookmark is no index
        } else {
            call = face + '.' + method + (argument.empty() ? "" : '(' + argument + ')');
        }
        log += (log.empty() ? "" : " ") + call;
    }
    return log;
}

TEST_F(Trace, AWholeRoadIsEveryExportWithItsStatusAndEveryCallTheObjectReceived)
{
    for (const Entry entry : {Entry::Logon, Entry::Attach}) {
        SCOPED_TRACE(entry == Entry::Logon ? "logon" : "attach");
        TemporaryPath file(kStem);
        m_object.clearLog();
        std::string transcript;
        {
            const ScopedVariable on(kVariable, file.path().c_str());
            const ScopedVariable values(kValuesVariable, L"1");
            transcript = use(entry);
        }
        const std::vector<Line> lines = ReadTrace(file.path());
        ASSERT_FALSE(lines.empty());
        ASSERT_NE("", m_object.log());
        EXPECT_EQ(m_object.log(), CallsOnTheObject(lines));

        // Every step of the road, in order, is an export line with the status the host saw.
        std::istringstream steps(transcript);
        std::string step;
        size_t at = 0;
        while (std::getline(steps, step)) {
            if (step.rfind("    ", 0) == 0) continue;  // the step's records
            const std::string name = step.substr(0, step.find_first_of("( "));
            const std::string status = step.substr(step.find(' ') + 1, step.find(' ', step.find(' ') + 1) -
                                                                            step.find(' ') - 1);
            while (at < lines.size() && lines[at].text.rfind(name + '(', 0) != 0) ++at;
            ASSERT_LT(at, lines.size()) << "no export line for " << step;
            EXPECT_NE(std::string::npos, lines[at].text.find(") -> " + status + ' ')) << lines[at].text;
            ++at;
        }
        // One thread, the host's.
        for (const Line& line : lines) EXPECT_EQ(lines.front().thread, line.thread);
    }
}

TEST_F(Trace, AFailureShowsTheObjectsTextsAndTheRecordTheHostReceived)
{
    struct Case {
        const char* name;
        Method method;
        unsigned call;
        const char* objectCall;  // the failed call's line, up to its time
        const char* record;      // the record's lines
    } cases[] = {
        {"a move", Method::MoveNext, 2,
         "    IRowSource2::MoveNext() -> 0x80004005 E_FAIL; error object: source \"Ledger\", description \"The "
         "disk\\tis gone.\"",
         "  error 11: Error Code: 0x80004005\n           Source: Ledger\n           Description: The disk\tis gone.\n"},
        // The host is given the code alone; the trace shows why.
        {"a value", Method::GetColumnValue, 2,
         "    IRowSource2::GetColumnValue(1) -> 0x80004005 E_FAIL; error object: source \"Ledger\", description "
         "\"The disk\\tis gone.\"",
         "  error 11: Error Code: 0x80004005\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDataObject object(Offer::Both);
        hostroad::Fill(object);
        object.failOnce(c.method, E_FAIL, ErrorText{L"Ledger", L"The disk\tis gone."}, c.call);
        m_registration.serve(object.unknown());
        TemporaryPath file(kStem);
        {
            const ScopedVariable on(kVariable, file.path().c_str());
            Use(m_dll, object, m_registration.progID(), Entry::Logon);
        }
        m_registration.serve(nullptr);
        const std::string text = Joined(ReadTrace(file.path()));
        const size_t call = text.find(std::string(c.objectCall) + " [");
        ASSERT_NE(std::string::npos, call) << text;
        const size_t record = text.find(c.record, call);
        EXPECT_NE(std::string::npos, record) << text;
        // The record ends the export's block: the next line is another export's.
        const size_t next = record + std::string(c.record).size();
        EXPECT_EQ(0u, text.compare(next, 2, "Db")) << text.substr(next, 80);
    }

    // A logon that fails says why.
    TemporaryPath file(kStem);
    {
        const ScopedVariable on(kVariable, file.path().c_str());
        TestDataObject unused(Offer::Both);
        Use(m_dll, unused, L"No.Such.Object", Entry::Logon);
    }
    const std::string text = Joined(ReadTrace(file.path()));
    EXPECT_NE(std::string::npos, text.find("DbLogonServer(logon@")) << text;
    EXPECT_NE(std::string::npos,
              text.find("    CLSIDFromProgID(\"No.Such.Object\") -> 0x800401f3 CO_E_CLASSSTRING [")) << text;
    EXPECT_NE(std::string::npos, text.find("  error 202: Could not create the data object 'No.Such.Object'.\n"))
        << text;
}

TEST_F(Trace, AWideObjectsLinesGoOutInPartsAndALongValueIsCut)
{
    constexpr int kWide = 400;
    TestDataObject object(Offer::Both);
    std::vector<std::wstring> names;
    std::vector<VARIANT> row;
    for (int c = 0; c < kWide; ++c) {
        // The road binds "Name" by name: the long value is read.
        names.push_back(c == 0 ? L"Name" : L"Column" + std::to_wstring(c));
        object.addColumn(names.back().c_str(), VT_BSTR);
        row.push_back(testobject::Text(std::wstring(c == 0 ? 2000 : 1, L'x').c_str()));
    }
    object.addRow(row);
    m_registration.serve(object.unknown());
    TemporaryPath file(kStem);
    {
        const ScopedVariable on(kVariable, file.path().c_str());
        const ScopedVariable values(kValuesVariable, L"1");
        Use(m_dll, object, m_registration.progID(), Entry::Logon);
    }
    m_registration.serve(nullptr);
    const std::vector<Line> lines = ReadTrace(file.path());

    // The field list's calls are more than one write holds: the parts before the
    // last are headed by the call and "...", the last by the whole line, and the
    // calls run on in order.
    const std::string call = "DbFetchTableFields(server@";
    int parts = 0;
    int whole = 0;
    int next = 0;
    bool inFields = false;
    for (const Line& line : lines) {
        if (line.text.rfind("Db", 0) == 0) inFields = line.text.rfind(call, 0) == 0;
        if (line.text.rfind(call, 0) == 0) {
            EXPECT_EQ(0, whole) << "a part after the whole line";
            const bool last = line.text.find(") -> 0 DbSuccess, 400 field(s) [") != std::string::npos;
            const bool part = line.text.size() > 5 && line.text.compare(line.text.size() - 5, 5, ") ...") == 0;
            EXPECT_TRUE(last || part) << line.text;
            (last ? whole : parts) += 1;
        }
        const std::string name = "GetColumnName(" + std::to_string(next) + ") -> S_OK, \"";
        if (inFields && line.text.find(name) != std::string::npos) ++next;
    }
    EXPECT_GT(parts, 0);
    EXPECT_EQ(1, whole);
    EXPECT_EQ(kWide, next);

    // A value of 2,000 characters is shown by its first 511.
    const std::string text = Joined(lines);
    EXPECT_NE(std::string::npos, text.find("GetColumnValue(0) -> S_OK, VT_BSTR \"" + std::string(511, 'x') +
                                           "\"\xe2\x80\xa6 [")) << text.substr(0, 200);
}

TEST_F(Trace, AFileThatCannotBeWrittenChangesNoAnswer)
{
    const std::string untraced = use();
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    struct Case {
        const char* name;
        std::wstring path;
    } cases[] = {
        {"a folder that does not exist", L"Z:\\no\\such\\folder\\trace.log"},
        {"a folder", folder},
        {"a full disk", L"Z:\\dev\\full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable on(kVariable, c.path.c_str());
        const ScopedVariable values(kValuesVariable, L"1");
        EXPECT_EQ(untraced, use());
    }
}

TEST_F(Trace, EightThreadsTracingAtOnceWriteWholeLinesAndEachItsOwnRoad)
{
    constexpr int kThreads = 8;
    constexpr int kRoads = 20;
    TemporaryPath file(kStem);
    const ScopedVariable on(kVariable, file.path().c_str());
    const ScopedVariable values(kValuesVariable, L"1");

    // The road of one thread alone, as its trace reads with the ProgID masked.
    ASSERT_EQ(0, m_dll.DbInitialize(nullptr, nullptr, nullptr));
    const auto road = [&](TestDataObject& object, ClassRegistration& registration) {
        registration.serve(object.unknown());
        hostroad::DriverSide side(m_dll, object, registration.progID());
        const std::string transcript = hostroad::Walk(side, Entry::Logon);
        registration.serve(nullptr);
        return transcript;
    };
    const auto masked = [](const std::vector<Line>& lines, const std::string& progID) {
        // Each thread's class has a CLSID and a ProgID of its own.
        const std::regex kClassId(R"(\{[0-9A-F-]{36}\})");
        std::string text = std::regex_replace(Masked(Joined(lines)), kClassId, "{CLSID}");
        for (size_t at = text.find(progID); at != std::string::npos; at = text.find(progID, at))
            text.replace(at, progID.size(), "PROGID");
        return text;
    };
    std::string alone;
    {
        TestDataObject object(Offer::Both);
        hostroad::Fill(object);
        ClassRegistration registration(nullptr);
        road(object, registration);
        alone = masked(ReadTrace(file.path()), hostside::Utf8(registration.progID().c_str()));
    }
    // DbInitialize's line is the first user's alone.
    ASSERT_EQ(0u, alone.find("DbInitialize()"));
    alone.erase(0, alone.find('\n') + 1);
    ASSERT_TRUE(DeleteFileW(file.path().c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(0, m_dll.DbTerminate(nullptr, nullptr));

    ASSERT_EQ(0, m_dll.DbInitialize(nullptr, nullptr, nullptr));
    std::vector<std::string> progIDs(kThreads);
    std::vector<std::string> threadIds(kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                CoInitializeEx(nullptr, t % 2 ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
                {
                    TestDataObject object(Offer::Both);
                    hostroad::Fill(object);
                    ClassRegistration registration(nullptr);
                    progIDs[t] = hostside::Utf8(registration.progID().c_str());
                    threadIds[t] = std::to_string(GetCurrentThreadId());
                    for (int r = 0; r < kRoads; ++r) road(object, registration);
                }
                CoUninitialize();
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    ASSERT_EQ(0, m_dll.DbTerminate(nullptr, nullptr));

    // Every line whole (ReadTrace fails a broken one), and each thread's lines its
    // roads, in order, as one thread alone writes them.
    const std::vector<Line> lines = ReadTrace(file.path());
    // An export's lines go out with one write: the lines under an export's line
    // are its thread's.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].text.rfind("  ", 0) == 0) {
            EXPECT_EQ(lines[i - 1].thread, lines[i].thread) << lines[i].text;
        }
    }
    std::string expected;
    for (int r = 0; r < kRoads; ++r) expected += alone;
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        std::vector<Line> own;
        for (const Line& line : lines) {
            if (line.thread == threadIds[t]) own.push_back(line);
        }
        EXPECT_EQ(expected, masked(own, progIDs[t]));
    }
}

}  // namespace
