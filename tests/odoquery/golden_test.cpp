// odoquery against the registered sample and the checker's broken objects: each
// case is a command line, its exit status and the golden text of one stream.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dataobject/rowsource.h"
#include "tests/odoquery/runner.h"
#include "tests/support/scoped.h"

namespace {

using querytest::CompareGolden;
using querytest::CompareText;
using querytest::Odoquery;
using querytest::WithoutBinFolder;
using querytest::WithoutCarriageReturns;
using querytest::WithoutTimes;

enum class Stream { Out, Err };

std::string Narrow(const wchar_t* progID)
{
    std::string name;
    for (const wchar_t* c = progID; *c; ++c) name += static_cast<char>(*c);
    return name;
}

// The CLSID of a registered ProgID, in braces.
std::string ClassIdText(const wchar_t* progID)
{
    CLSID clsid;
    wchar_t text[40] = L"";
    if (SUCCEEDED(CLSIDFromProgID(progID, &clsid))) StringFromGUID2(clsid, text, 40);
    return Narrow(text);
}

// The text with every `from` written as `to`.
std::string Renamed(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct Case {
    const char* golden;
    std::vector<std::wstring> arguments;
    int exit;
    Stream stream;
    bool otherQuiet = true;  // the other stream stays empty
    const wchar_t* outFile = nullptr;  // stdout goes there instead
};

void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const querytest::Run run = Odoquery(c.arguments, c.outFile);
        EXPECT_EQ(c.exit, run.exit) << "stderr:\n" << run.err;
        const std::string& text = c.stream == Stream::Out ? run.out : run.err;
        EXPECT_EQ("", CompareGolden(c.golden, WithoutBinFolder(WithoutTimes(WithoutCarriageReturns(text)))));
        // The other stream stays quiet: no stray text beside the rows or the failure.
        const std::string& other = c.stream == Stream::Out ? run.err : run.out;
        if (c.otherQuiet) {
            EXPECT_EQ("", other);
        }
    }
}

TEST(Output, RowsFieldsAndLimitsOfTheSample)
{
    RunCases({
        {"orders_table.txt", {L"OdoSample.Orders"}, 0, Stream::Out},
        {"orders_csv.txt", {L"--format", L"csv", L"OdoSample.Orders"}, 0, Stream::Out},
        {"orders_json.txt", {L"--format=json", L"OdoSample.Orders"}, 0, Stream::Out},
        {"orders_fields.txt", {L"--fields", L"OdoSample.Orders"}, 0, Stream::Out},
        {"orders_fields_csv.txt", {L"--fields", L"--format", L"csv", L"OdoSample.Orders"}, 0, Stream::Out},
        {"orders_limit.txt", {L"OdoSample.Orders", L"--limit", L"3"}, 0, Stream::Out},
        {"orders_limit0.txt", {L"OdoSample.Orders", L"--limit", L"0", L"--format", L"csv"}, 0, Stream::Out},
        {"legacy_attach.txt", {L"--attach", L"OdoSample.LegacyOrders", L"--limit", L"4"}, 0, Stream::Out},
        {"orders_clsid.txt", {L"{5A42A43C-8F30-4C36-AEAA-27D7E1563E73}", L"--limit", L"2", L"--format", L"json"}, 0,
         Stream::Out},
        {"empty_table.txt", {L"OdoQueryTest.Empty"}, 0, Stream::Out},
    });
}

TEST(Output, CsvEndsEveryLineWithCrLf)
{
    const querytest::Run run = Odoquery({L"--format", L"csv", L"--limit", L"2", L"OdoSample.Orders"});
    ASSERT_EQ(0, run.exit);
    size_t lines = 0;
    for (size_t at = run.out.find('\n'); at != std::string::npos; at = run.out.find('\n', at + 1)) {
        ++lines;
        ASSERT_GT(at, 0u);
        EXPECT_EQ('\r', run.out[at - 1]) << "line " << lines;
    }
    EXPECT_EQ(3u, lines);
    EXPECT_EQ('\n', run.out.back());
}

TEST(Failures, EachKindHasItsExitStatusAndMessage)
{
    RunCases({
        {"fail_progid_en.txt", {L"--lang", L"en-US", L"No.Such.Object"}, 4, Stream::Err},
        {"fail_progid_de.txt", {L"--lang", L"de-DE", L"No.Such.Object"}, 4, Stream::Err},
        {"fail_progid_fr.txt", {L"--lang", L"fr-FR", L"No.Such.Object"}, 4, Stream::Err},
        {"fail_progid_ja.txt", {L"--lang", L"ja-JP", L"No.Such.Object"}, 4, Stream::Err},
        // No Italian ships: the tests' own translation is not beside the driver odoquery loads.
        {"fail_progid_en.txt", {L"--lang", L"it-IT", L"No.Such.Object"}, 4, Stream::Err},
        {"fail_progid_default.txt", {L"No.Such.Object"}, 4, Stream::Err},
        {"fail_attach.txt", {L"--attach", L"No.Such.Object"}, 4, Stream::Err},
        {"fail_read.txt", {L"OdoQueryTest.FailingCall"}, 5, Stream::Err, false},
        {"fail_usage_format.txt", {L"--format", L"xml", L"OdoSample.Orders"}, 2, Stream::Err},
        {"fail_usage_noprogid.txt", {}, 2, Stream::Err},
        {"fail_usage_limit.txt", {L"--limit", L"many", L"OdoSample.Orders"}, 2, Stream::Err},
        {"fail_driver.txt", {L"--driver", L"Z:\\no\\such\\ovdb_odo.dll", L"OdoSample.Orders"}, 3, Stream::Err},
        {"fail_read_value.txt", {L"OdoQueryTest.FailingValue"}, 5, Stream::Err, false},
        // Linux's full device takes no byte: the rows are lost, and stderr says so.
        {"fail_output.txt", {L"OdoSample.Orders"}, 6, Stream::Err, true, L"Z:\\dev\\full"},
        {"fail_output.txt", {L"--check", L"OdoSample.Orders"}, 6, Stream::Err, true, L"Z:\\dev\\full"},
    });
}

TEST(Failures, HelpNamesEveryExitStatus)
{
    for (const wchar_t* form : {L"--help", L"-h", L"/?"}) {
        const querytest::Run run = Odoquery({form});
        EXPECT_EQ(0, run.exit) << form;
        for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "  5  ", "  6  ", "  7  "})
            EXPECT_NE(std::string::npos, run.out.find(code)) << code;
    }
}

// The versions of odoquery and of the driver it loads, from the driver's version
// resource; a driver that does not load is named.
TEST(Failures, VersionNamesTheDriverItWouldLoad)
{
    RunCases({
        {"version.txt", {L"--version"}, 0, Stream::Out},
        {"version_nodriver.txt", {L"--version", L"--driver", L"Z:\\no\\such\\ovdb_odo.dll"}, 3, Stream::Out},
    });
}

TEST(Check, TheCleanSampleAndEachBrokenObject)
{
    RunCases({
        {"check_orders.txt", {L"--check", L"OdoSample.Orders"}, 0, Stream::Out},
        {"check_legacy.txt", {L"--check", L"OdoSample.LegacyOrders"}, 0, Stream::Out},
        {"check_attach.txt", {L"--check", L"--attach", L"OdoSample.Orders"}, 0, Stream::Out},
        {"check_empty.txt", {L"--check", L"OdoQueryTest.Empty"}, 0, Stream::Out},
        {"check_unmapped.txt", {L"--check", L"OdoQueryTest.UnmappedColumn"}, 0, Stream::Out},
        {"check_count.txt", {L"--check", L"OdoQueryTest.CountMismatch"}, 1, Stream::Out},
        {"check_end.txt", {L"--check", L"OdoQueryTest.EndMisbehaves"}, 1, Stream::Out},
        {"check_bookmark.txt", {L"--check", L"OdoQueryTest.BookmarkDrift"}, 1, Stream::Out},
        {"check_names.txt", {L"--check", L"OdoQueryTest.BadNames"}, 1, Stream::Out},
        {"check_type.txt", {L"--check", L"OdoQueryTest.WrongValueType"}, 1, Stream::Out},
        {"check_failing.txt", {L"--check", L"OdoQueryTest.FailingCall"}, 1, Stream::Out},
        {"check_value.txt", {L"--check", L"OdoQueryTest.FailingValue"}, 1, Stream::Out},
        {"check_json.txt", {L"--check", L"--format", L"json", L"OdoQueryTest.FailingValue"}, 1, Stream::Out},
        {"check_million.txt", {L"--check", L"OdoQueryTest.Million"}, 0, Stream::Out},
        // The logon's failure and why, as the report's first lines; the failure on stderr too.
        {"check_progid.txt", {L"--check", L"No.Such.Object"}, 4, Stream::Out, false},
        // The same steps with odoquery's logging class object in COM's way.
        {"check_no_rowset.txt", {L"--check", L"OdoQueryTest.NoRowset"}, 4, Stream::Out, false},
    });
}

// A class registered as regsvr32 registers one, whose server file is gone:
// moved or deleted after the registration.
class MovedClass {
public:
    MovedClass(const wchar_t* progID, const wchar_t* clsid, const wchar_t* serverKey, const wchar_t* file)
        : m_progID(progID), m_classKey(std::wstring(L"CLSID\\") + clsid)
    {
        Write(m_progID + L"\\CLSID", nullptr, clsid);
        Write(m_classKey + L"\\ProgID", nullptr, progID);
        Write(m_classKey + L"\\" + serverKey, nullptr, file);
        if (std::wstring(serverKey) == L"InprocServer32") Write(m_classKey + L"\\" + serverKey, L"ThreadingModel", L"Both");
    }
    ~MovedClass()
    {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, m_classKey.c_str());
        RegDeleteTreeW(HKEY_CLASSES_ROOT, m_progID.c_str());
    }
    MovedClass(const MovedClass&) = delete;
    MovedClass& operator=(const MovedClass&) = delete;

private:
    static void Write(const std::wstring& key, const wchar_t* name, const wchar_t* value)
    {
        HKEY opened = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &opened, nullptr));
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                                static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))));
        RegCloseKey(opened);
    }

    std::wstring m_progID;
    std::wstring m_classKey;
};

// After a failed logon odoquery retraces the driver's steps and says why, one
// row per cause (a ProgID that names no class is fail_progid_*.txt and
// check_progid.txt above).
TEST(Explain, EachCauseOfAFailedLogon)
{
    const MovedClass movedDll(L"OdoQueryTest.MovedDll", L"{85DB7F0F-B1A4-4A15-A75C-34C7EBDAC68C}", L"InprocServer32",
                              L"Z:\\no\\such\\folder\\moved.dll");
    const MovedClass movedExe(L"OdoQueryTest.MovedExe", L"{B8E7286F-030B-4A8D-9989-C686EB06FF54}", L"LocalServer32",
                              L"\"Z:\\no\\such\\folder\\moved.exe\" -Embedding");
    RunCases({
        {"explain_clsid.txt", {L"{5A42A43C-8F30-4C36}"}, 4, Stream::Err},
        {"explain_moved_dll.txt", {L"OdoQueryTest.MovedDll"}, 4, Stream::Err},
        {"explain_moved_exe.txt", {L"OdoQueryTest.MovedExe"}, 4, Stream::Err},
        {"explain_no_rowset.txt", {L"OdoQueryTest.NoRowset"}, 4, Stream::Err},
        {"explain_unlicensed.txt", {L"OdoQueryTest.Unlicensed"}, 4, Stream::Err},
        // odoquery's own creation for --attach, and the same steps after it.
        {"explain_attach.txt", {L"--attach", L"OdoQueryTest.MovedDll"}, 4, Stream::Err},
    });
}

// The registration COM makes proxies of the rowset interfaces from (their
// Interface keys and the type library, whatever its minor version), taken away for as long as it
// lives and put back as it was. Every process of the prefix loses its proxies
// meanwhile: the tests that use it run alone (odoquery_unmarshaled_tests).
class HiddenMarshaling {
public:
    HiddenMarshaling()
    {
        wchar_t iid2[40], iid1[40], library[40];
        StringFromGUID2(__uuidof(IRowSource2), iid2, 40);
        StringFromGUID2(__uuidof(IRowSource), iid1, 40);
        StringFromGUID2(LIBID_OdoRowSource, library, 40);
        m_keys = {std::wstring(L"Interface\\") + iid2, std::wstring(L"Interface\\") + iid1,
                  std::wstring(L"TypeLib\\") + library};  // every version of it
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (!Copy(HKEY_CLASSES_ROOT, m_keys[i], HKEY_CURRENT_USER, Backup(i))) break;
            EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, m_keys[i].c_str()));
            RegDeleteKeyW(HKEY_CLASSES_ROOT, m_keys[i].c_str());
            m_hidden = i + 1;
        }
        EXPECT_EQ(m_keys.size(), m_hidden) << "the registration to hide is not all there";
    }
    ~HiddenMarshaling()
    {
        for (size_t i = 0; i < m_hidden; ++i) Copy(HKEY_CURRENT_USER, Backup(i), HKEY_CLASSES_ROOT, m_keys[i]);
        RegDeleteTreeW(HKEY_CURRENT_USER, kBackup);
        RegDeleteKeyW(HKEY_CURRENT_USER, kBackup);
    }
    HiddenMarshaling(const HiddenMarshaling&) = delete;
    HiddenMarshaling& operator=(const HiddenMarshaling&) = delete;

private:
    static constexpr const wchar_t* kBackup = L"Software\\OdoQueryTest.HiddenMarshaling";
    static std::wstring Backup(size_t i) { return std::wstring(kBackup) + L"\\" + std::to_wstring(i); }
    // The key `from` under `fromRoot`, with all it holds, as `to` under `toRoot`.
    static bool Copy(HKEY fromRoot, const std::wstring& from, HKEY toRoot, const std::wstring& to)
    {
        HKEY source = nullptr;
        HKEY target = nullptr;
        LONG result = RegOpenKeyExW(fromRoot, from.c_str(), 0, KEY_READ, &source);
        if (result == ERROR_SUCCESS)
            result = RegCreateKeyExW(toRoot, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr);
        if (result == ERROR_SUCCESS) result = RegCopyTreeW(source, nullptr, target);
        if (source) RegCloseKey(source);
        if (target) RegCloseKey(target);
        EXPECT_EQ(ERROR_SUCCESS, result) << from;
        return result == ERROR_SUCCESS;
    }

    std::vector<std::wstring> m_keys;
    size_t m_hidden = 0;
};

// An object in another apartment or process reaches the host through COM's
// proxy, which COM cannot make without the interfaces' registration.
TEST(Unmarshaled, AProxyWithoutTheInterfacesRegistration)
{
    const HiddenMarshaling hidden;
    RunCases({
        {"explain_proxy_apartment.txt", {L"--mta", L"OdoSample.ApartmentOrders"}, 4, Stream::Err},
        {"explain_proxy_process.txt", {L"OdoSample.RemoteOrders"}, 4, Stream::Err},
    });
}

// Each violation is named in words an author can act on, whatever else the
// report holds.
TEST(Check, NamesEachViolation)
{
    struct Expectation {
        const wchar_t* progID;
        const char* words;
    } cases[] = {
        {L"OdoQueryTest.CountMismatch", "DbGetNRecords gives 4, but the walk gave 3 row(s)"},
        {L"OdoQueryTest.EndMisbehaves", "a read past the end answers 11 DbErrFailed instead of 500 again"},
        {L"OdoQueryTest.BookmarkDrift", "the bookmark taken on row 2 leads to another row"},
        {L"OdoQueryTest.UnmappedColumn", "\"Serial\" is VT_I8, which has no value type"},
        {L"OdoQueryTest.BadNames", "column 0 has an empty name"},
        {L"OdoQueryTest.BadNames", "columns 1 and 2 are both named \"NAME\""},
        {L"OdoQueryTest.WrongValueType", "\"Amount\" is declared VT_CY, but 1 value(s) are VT_R8 (first on row 2)"},
        {L"OdoQueryTest.FailingCall",
         "IRowSource2::MoveNext() failed with 0x80004005 E_FAIL; error object: source \"OdoQueryTest.FailingCall\", "
         "description \"The third record cannot be read.\""},
        {L"OdoQueryTest.FailingCall", "a failed call ended the walk after row 2 (see calls): the record count is "
                                      "not checked"},
        {L"OdoQueryTest.FailingValue", "a report shows a failed value by its code alone (\"Error Code: 0x80004005\")"},
    };
    for (const Expectation& e : cases) {
        SCOPED_TRACE(e.words);
        const querytest::Run run = Odoquery({L"--check", e.progID});
        EXPECT_NE(std::string::npos, run.out.find(e.words)) << run.out;
    }
}

// The trace of a three-row read, the driver's own: every export in the host's
// order, and under each the calls the driver made on the object.
TEST(Trace, AThreeRowReadShowsTheDriversCallsOnTheObject)
{
    RunCases({
        {"trace_limit3.txt", {L"--trace", L"--limit", L"3", L"--format", L"csv", L"OdoSample.Orders"}, 0,
         Stream::Err, false},
    });
    const querytest::Run run = Odoquery({L"--trace", L"--limit", L"3", L"OdoSample.Orders"});
    const std::string trace = WithoutTimes(WithoutCarriageReturns(run.err));
    const std::vector<std::string> order = {
        "DbLogonServer(logon, language null) -> 0 DbSuccess, server \"OdoSample.Orders\"",
        "    CLSIDFromProgID(\"OdoSample.Orders\") -> S_OK, {5A42A43C-8F30-4C36-AEAA-27D7E1563E73}",
        "    CoCreateInstance({5A42A43C-8F30-4C36-AEAA-27D7E1563E73}, context 7, IUnknown) -> S_OK",
        "DbReadRecord(rowset, 1) -> 0", "    IRowSource2::GetRecordCount() -> S_OK, 16",
        "    IRowSource2::MoveFirst() -> S_OK",
        "DbReadVariantColumnValue(rowset, binding of column 0) -> 0 DbSuccess, VT_I4 10001",
        "    IRowSource2::GetColumnValue(0) -> S_OK, VT_I4 10001",
        "DbReadRecord(rowset, 2) -> 0", "    IRowSource2::MoveNext() -> S_OK", "    IRowSource2::IsEOF() -> S_OK, false",
        "DbCloseRowset(rowset)", "DbLogoffServer(server)", "DbTerminate()",
    };
    size_t at = 0;
    for (const std::string& step : order) {
        const size_t found = trace.find(step, at);
        ASSERT_NE(std::string::npos, found) << "missing, or out of order: " << step << "\n" << trace;
        at = found + step.size();
    }
}

// The driver's one answer for an object it can attach to, in words.
TEST(Trace, SaysWhatCanAttachMeans)
{
    const querytest::Run run = Odoquery({L"--trace", L"--attach", L"--limit", L"1", L"OdoSample.LegacyOrders"});
    EXPECT_EQ(0, run.exit);
    EXPECT_NE(std::string::npos,
              WithoutTimes(run.err).find("DbCanAttachToRowset(VT_UNKNOWN object) -> 0 DbSuccess, can attach: 6 (the "
                                         "object offers a rowset interface) [t]"))
        << run.err;
}

// What --trace prints is the trace the driver writes in any host: the same road
// run with the driver's trace switched on in the environment writes the same
// lines into the file, with their time, process and thread and the handles'
// addresses, which odoquery leaves out.
TEST(Trace, IsTheTraceTheDriverWritesInAnyHost)
{
    const testsupport::TemporaryPath file(L"odoquery_trace_");
    querytest::Run plain;
    {
        const testsupport::ScopedVariable on(L"OVDB_ODO_TRACE", file.path().c_str());
        const testsupport::ScopedVariable values(L"OVDB_ODO_TRACE_VALUES", L"1");
        plain = Odoquery({L"--limit", L"3", L"OdoSample.Orders"});
    }
    const querytest::Run traced = Odoquery({L"--trace", L"--limit", L"3", L"OdoSample.Orders"});
    ASSERT_EQ(0, plain.exit);
    ASSERT_EQ(0, traced.exit);
    EXPECT_EQ(plain.out, traced.out);

    const std::string bytes = querytest::FileBytes(file.path());
    const std::regex prefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} p\d+ t\d+ )");
    const std::regex handle(R"(((?:^|[ (])(?:server|rowset|binding|bookmark|dialog|logon|current|record|table|tables|fields|text))@[0-9a-f]{8})");
    std::string written;
    std::istringstream lines(WithoutCarriageReturns(bytes));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_search(line, prefix)) << line;
        written += std::regex_replace(std::regex_replace(line, prefix, ""), handle, "$1") + "\n";
    }
    ASSERT_NE("", written);
    EXPECT_EQ(WithoutTimes(written), WithoutTimes(WithoutCarriageReturns(traced.err)));
}

// The class's rows, fields, check and trace, read from a host thread of the
// multithreaded apartment or not, are those of OdoSample.Orders (or of
// LegacyOrders), under the class's own name.
void ExpectReadsAsTheOrders(const wchar_t* progID, bool legacy, bool mta)
{
    const std::string name = Narrow(progID);
    const std::string golden = legacy ? "OdoSample.LegacyOrders" : "OdoSample.Orders";
    SCOPED_TRACE(name + (mta ? " from the MTA" : " from an STA"));
    const auto run = [&](std::vector<std::wstring> arguments) {
        if (mta) arguments.insert(arguments.begin(), L"--mta");
        arguments.push_back(progID);
        return Odoquery(arguments);
    };
    const querytest::Run rows = run({});
    EXPECT_EQ(0, rows.exit) << rows.err;
    EXPECT_EQ("", CompareText("rows", querytest::Golden("orders_table.txt"), WithoutCarriageReturns(rows.out)));
    const querytest::Run fields = run({L"--fields"});
    EXPECT_EQ("", CompareText("fields", querytest::Golden("orders_fields.txt"), WithoutCarriageReturns(fields.out)));
    const querytest::Run check = run({L"--check"});
    EXPECT_EQ(0, check.exit) << check.out << check.err;
    EXPECT_EQ("", CompareText("check",
                              Renamed(querytest::Golden(legacy ? "check_legacy.txt" : "check_orders.txt"), golden, name),
                              WithoutCarriageReturns(check.out)));
    if (legacy) return;  // the trace of the legacy interface has no golden text of its own
    const querytest::Run trace = run({L"--trace", L"--limit", L"3", L"--format", L"csv"});
    EXPECT_EQ("", CompareText("trace",
                              Renamed(Renamed(querytest::Golden("trace_limit3.txt"), golden, name),
                                      "{5A42A43C-8F30-4C36-AEAA-27D7E1563E73}", ClassIdText(progID)),
                              WithoutTimes(WithoutCarriageReturns(trace.err))));
}

// Every class of the sample's orders, however the driver reaches it: in its own
// apartment, in another apartment of the process (ApartmentOrders from the
// MTA, FreeOrders from an STA), in a local server's process.
TEST(Reach, EveryOrdersClassReadsAsTheInProcessOneFromEitherApartment)
{
    const struct {
        const wchar_t* progID;
        bool legacy;
    } classes[] = {
        {L"OdoSample.Orders", false},         {L"OdoSample.ApartmentOrders", false},
        {L"OdoQueryTest.FreeOrders", false},  {L"OdoSample.RemoteOrders", false},
        {L"OdoSample.RemoteLegacyOrders", true},
    };
    for (const auto& c : classes) {
        ExpectReadsAsTheOrders(c.progID, c.legacy, false);
        ExpectReadsAsTheOrders(c.progID, c.legacy, true);
    }
}

// The 64-bit local server, in the 64-bit prefix (odoquery_remote64_tests).
TEST(Remote64, TheOrdersOfA64BitServerReadAsTheInProcessOnes)
{
    ExpectReadsAsTheOrders(L"OdoSample.Remote64Orders", false, false);
    ExpectReadsAsTheOrders(L"OdoSample.Remote64Orders", false, true);
}

}  // namespace
