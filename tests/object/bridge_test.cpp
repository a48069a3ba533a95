// The kit's bridge held against the object itself: the same script of calls
// made on a kit object and on a bridge over another object of its class gives
// the same transcript, call by call: every HRESULT, every out-value (and what a
// failing call left of the caller's), and the error object after every failure.
// BridgeInProcess makes both in the test's process; Bridge makes the bridged one
// as a host does, through COM, in the test local server's process
// (kitbridgeserver.exe, and the sample's odosample.exe), and reads it through
// the driver too.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dataobject/rowsource.h"
#include "object/odokit/blocks.h"
#include "object/odokit/bridge.h"
#include "object/odokit/odokit.h"
#include "object/sample/odosample.h"
#include "tests/object/bridgetables.h"
#include "tests/support/allocations.h"
#include "tests/support/hostside.h"

using Microsoft::WRL::ComPtr;

namespace {

std::string Utf8(const wchar_t* text, int length = -1)
{
    if (!text) return "null";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back();
    return out;
}

std::string Hex(unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", value);
    return text;
}

// A BSTR exactly: its byte length and its characters, NULs shown; a long one
// by its start and a sum of all its characters.
std::string Exact(BSTR text)
{
    if (!text) return "null";
    const UINT bytes = SysStringByteLen(text);
    if (bytes > 256) {
        unsigned long sum = 0;
        for (UINT i = 0; i < bytes / 2; ++i) sum = sum * 31 + text[i];
        return std::to_string(bytes) + " \"" + Utf8(text, 16) + "...\" sum " + Hex(sum);
    }
    std::string shown;
    for (UINT i = 0, run = 0; i <= bytes / 2; ++i) {
        if (i < bytes / 2 && text[i]) continue;
        if (i > run) shown += Utf8(text + run, static_cast<int>(i - run));
        if (i < bytes / 2) shown += "\\0";
        run = i + 1;
    }
    if (bytes % 2) shown += "+" + Hex(reinterpret_cast<const BYTE*>(text)[bytes - 1]);
    return std::to_string(bytes) + " \"" + shown + "\"";
}

// A VARIANT exactly: its type and value, arrays with their bounds.
std::string Exact(const VARIANT& value)
{
    std::string text = "vt " + std::to_string(V_VT(&value));
    switch (V_VT(&value)) {
    case VT_EMPTY:
    case VT_NULL: return text;
    case VT_BSTR: return text + " " + Exact(V_BSTR(&value));
    case VT_ERROR: return text + " " + Hex(static_cast<unsigned long>(V_ERROR(&value)));
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_I4: {
        const SAFEARRAY* array = V_ARRAY(&value);
        if (!array) return text + " null";
        text += " from " + std::to_string(array->rgsabound[0].lLbound) + ":";
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
            text += " " + std::to_string(V_VT(&value) == (VT_ARRAY | VT_I4)
                                             ? static_cast<const LONG*>(array->pvData)[i]
                                             : static_cast<const BYTE*>(array->pvData)[i]);
        }
        return text;
    }
    default: {
        VARIANT shown;
        VariantInit(&shown);
        if (FAILED(VariantChangeTypeEx(&shown, const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_BSTR)))
            return text + " ?";
        text += " " + Utf8(V_BSTR(&shown));
        VariantClear(&shown);
        return text;
    }
    }
}

// The thread's error object, taken.
std::string ErrorObject()
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "no error object";
    BSTR source = nullptr;
    BSTR description = nullptr;
    info->GetSource(&source);
    info->GetDescription(&description);
    const std::string text = "error object " + Utf8(source) + ": " + Utf8(description);
    SysFreeString(source);
    SysFreeString(description);
    return text;
}

// Two transcripts alike, or where they part: the first line that differs,
// with the lines before it. (Whole transcripts run to megabytes.)
void ExpectSame(const std::string& expected, const std::string& got)
{
    if (expected == got) return;
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    size_t line = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    size_t context = line;
    for (int lines = 0; context > 0 && lines < 4; ++lines) context = expected.rfind('\n', context - 2) + 1;
    ADD_FAILURE() << "the transcripts part at line " << std::count(expected.begin(), expected.begin() + line, '\n') + 1
                  << ", after\n" << expected.substr(context, line - context) << "expected\n"
                  << expected.substr(line, expected.find('\n', line) - line) << "\ngot\n"
                  << got.substr(line, got.find('\n', line) - line);
}

// What the caller's VARIANT holds before each call: a failing call that leaves
// it shows it.
void Prefill(VARIANT* value)
{
    VariantInit(value);
    V_VT(value) = VT_I4;
    V_I4(value) = -12345;
}

VARIANT Number(LONG number)
{
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_I4;
    V_I4(&value) = number;
    return value;
}

// The calls of a script on one object through one of its faces, each written
// down as it went.
class Caller {
public:
    Caller(IUnknown* object, bool legacy)
    {
        if (legacy) {
            object->QueryInterface(IID_PPV_ARGS(&m_one));
        } else {
            object->QueryInterface(IID_PPV_ARGS(&m_two));
        }
        m_object = object;
    }

    bool ok() const { return m_one || m_two; }
    bool legacy() const { return m_one != nullptr; }
    const std::string& log() const { return m_log; }

    HRESULT count()
    {
        LONG records = -7;
        const HRESULT result = m_one ? m_one->GetRecordCount(&records) : m_two->GetRecordCount(&records);
        return note("GetRecordCount", result, std::to_string(records));
    }
    SHORT columns()
    {
        SHORT columns = -7;
        const HRESULT result = m_one ? m_one->GetColumnCount(&columns) : m_two->GetColumnCount(&columns);
        note("GetColumnCount", result, std::to_string(columns));
        return SUCCEEDED(result) ? columns : 0;
    }
    void name(LONG column)
    {
        BSTR name = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x1234));  // shown when left alone
        const HRESULT result = m_one ? m_one->GetColumnName(column, &name) : m_two->GetColumnName(column, &name);
        const bool left = name == reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x1234));
        note("GetColumnName(" + std::to_string(column) + ")", result, left ? "left" : Exact(name));
        if (!left) SysFreeString(name);
    }
    void type(const VARIANT& index)
    {
        VARTYPE type = 0x7777;
        const HRESULT result = m_one ? m_one->GetColumnType(index, &type)
                                     : m_two->GetColumnType(V_VT(&index) == VT_I4 ? V_I4(&index) : -1, &type);
        note("GetColumnType(" + Exact(index) + ")", result, std::to_string(type));
    }
    void value(LONG column)
    {
        VARIANT value;
        Prefill(&value);
        const HRESULT result = m_one ? m_one->GetColumnValue(column, &value) : m_two->GetColumnValue(column, &value);
        note("GetColumnValue(" + std::to_string(column) + ")", result, Exact(value));
        VariantClear(&value);
    }
    bool eof()
    {
        VARIANT_BOOL end = 0x77;
        const HRESULT result = m_one ? m_one->IsEOF(&end) : m_two->IsEOF(&end);
        note("IsEOF", result, std::to_string(end));
        return FAILED(result) || end != VARIANT_FALSE;
    }
    HRESULT first()
    {
        VARIANT_BOOL moved = 0x77;
        const HRESULT result = m_one ? m_one->MoveFirst(&moved) : m_two->MoveFirst();
        return note("MoveFirst", result, m_one ? std::to_string(moved) : "");
    }
    HRESULT next()
    {
        VARIANT_BOOL moved = 0x77;
        const HRESULT result = m_one ? m_one->MoveNext(&moved) : m_two->MoveNext();
        return note("MoveNext", result, m_one ? std::to_string(moved) : "");
    }
    void bookmark()
    {
        if (!m_two) return;
        VARIANT mark;
        Prefill(&mark);
        const HRESULT result = m_two->GetBookmark(&mark);
        note("GetBookmark", result, Exact(mark));
        VariantClear(&mark);
    }
    void seek(const VARIANT& bookmark)
    {
        if (m_two) note("GotoBookmark(" + Exact(bookmark) + ")", m_two->GotoBookmark(bookmark), "");
    }
    // The calls with a null out-pointer.
    void nulls()
    {
        if (m_one) {
            note("MoveNext(null)", m_one->MoveNext(nullptr), "");
            note("MoveFirst(null)", m_one->MoveFirst(nullptr), "");
            note("GetColumnValue(0, null)", m_one->GetColumnValue(0, nullptr), "");
            note("IsEOF(null)", m_one->IsEOF(nullptr), "");
            note("GetRecordCount(null)", m_one->GetRecordCount(nullptr), "");
            note("Unused3", m_one->Unused3(), "");
        } else {
            note("GetColumnValue(0, null)", m_two->GetColumnValue(0, nullptr), "");
            note("IsEOF(null)", m_two->IsEOF(nullptr), "");
            note("GetBookmark(null)", m_two->GetBookmark(nullptr), "");
            note("GetColumnName(0, null)", m_two->GetColumnName(0, nullptr), "");
            note("GetColumnType(0, null)", m_two->GetColumnType(0, nullptr), "");
        }
    }
    // What the object says of itself through COM's own interfaces.
    void faces()
    {
        const struct {
            const char* name;
            IID iid;
        } asked[] = {{"IRowSource2", __uuidof(IRowSource2)},
                     {"IRowSource", __uuidof(IRowSource)},
                     {"ISupportErrorInfo", IID_ISupportErrorInfo},
                     {"IRunnableObject", IID_IRunnableObject},
                     {"IDispatch", IID_IDispatch}};
        ComPtr<ISupportErrorInfo> support;
        m_object->QueryInterface(IID_PPV_ARGS(&support));
        for (const auto& face : asked) {
            ComPtr<IUnknown> answered;
            note(std::string("QueryInterface(") + face.name + ")", m_object->QueryInterface(face.iid, &answered), "");
            if (support) {
                note(std::string("InterfaceSupportsErrorInfo(") + face.name + ")",
                     support->InterfaceSupportsErrorInfo(face.iid), "");
            }
        }
        ComPtr<IRunnableObject> runnable;
        if (SUCCEEDED(m_object->QueryInterface(IID_PPV_ARGS(&runnable)))) {
            note("Run", runnable->Run(nullptr), "");
            note("OleRun", OleRun(m_object), "");
        }
    }

private:
    HRESULT note(const std::string& call, HRESULT result, const std::string& wrote)
    {
        m_log += call + " -> " + Hex(static_cast<unsigned long>(result));
        if (!wrote.empty()) m_log += " " + wrote;
        if (FAILED(result)) m_log += ", " + ErrorObject();
        m_log += "\n";
        return result;
    }

    IUnknown* m_object = nullptr;
    ComPtr<IRowSource2> m_two;
    ComPtr<IRowSource> m_one;
    std::string m_log;
};

// Everything a host may ask, in an order that reaches every block edge and
// every fault of the test tables: the description, a walk to past the end
// with every value (and a column on either side), the first record again,
// bookmarks anywhere (and ones that name nothing), the null pointers.
std::string Script(IUnknown* object, bool legacy, LONG records)
{
    Caller call(object, legacy);
    if (!call.ok()) return "no such interface";
    call.faces();
    call.count();
    const SHORT columns = call.columns();
    for (LONG c = -1; c <= columns; ++c) {
        call.name(c);
        call.type(Number(c));
    }
    if (legacy) {
        VARIANT index;
        VariantInit(&index);
        V_VT(&index) = VT_BSTR;
        for (const wchar_t* text : {L"1", L"one"}) {
            V_BSTR(&index) = SysAllocString(text);
            call.type(index);
            VariantClear(&index);
        }
    }
    // A new object stands on its first record.
    call.value(0);
    call.eof();
    call.first();
    int ends = 0;
    int refusals = 0;
    for (LONG step = 0; step < records + 8 && ends < 3 && refusals < 2; ++step) {
        for (LONG c = -1; c <= columns; ++c) call.value(c);
        if (call.eof()) ++ends;
        call.bookmark();
        refusals = FAILED(call.next()) ? refusals + 1 : 0;
    }
    call.first();
    call.value(0);
    call.next();
    call.value(0);
    for (LONG record : {0L, 5L, 31L, 32L, 33L, 95L, 96L, records - 1, records, -1L, bridgetest::kRefusedMark}) {
        call.seek(Number(record));
        call.value(0);
        call.eof();
        call.bookmark();
        call.next();
        call.value(0);
        call.value(1);
    }
    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"3");
    call.seek(text);
    VariantClear(&text);
    call.value(0);
    call.nulls();
    call.count();
    return call.log();
}

// An object of the class, made in this process.
ComPtr<IUnknown> Object(const odokit::Class& cls)
{
    ComPtr<IUnknown> object;
    EXPECT_EQ(S_OK, odokit::CreateObject(cls, IID_PPV_ARGS(&object)));
    return object;
}

// A bridge over an object of the class made in this process.
ComPtr<IUnknown> Bridged(const odokit::Class& cls)
{
    const ComPtr<IUnknown> remote = Object(cls);
    ComPtr<IUnknown> bridge;
    if (remote) {
        EXPECT_EQ(S_OK, odokit::bridge::Make(cls.clsid, remote.Get(), IID_PPV_ARGS(&bridge)));
    }
    return bridge;
}

struct Faced {
    bridgetest::Which which;
    bool legacy;
};

// Every test class but the slow one, through each interface it offers.
const Faced kFaced[] = {
    {bridgetest::kOrders, false}, {bridgetest::kLegacyOrders, true}, {bridgetest::kFaults, false},
    {bridgetest::kFaults, true},  {bridgetest::kStuck, true},        {bridgetest::kUncounted, false},
};

}  // namespace

TEST(BridgeInProcess, EveryCallGivesWhatTheObjectItselfGives)
{
    for (const Faced& faced : kFaced) {
        const odokit::Class& cls = bridgetest::kClasses[faced.which];
        SCOPED_TRACE(Utf8(cls.progID) + (faced.legacy ? " through IRowSource" : " through IRowSource2"));
        ExpectSame(Script(Object(cls).Get(), faced.legacy, cls.table->recordCount),
                   Script(Bridged(cls).Get(), faced.legacy, cls.table->recordCount));
    }
}

// The transcripts reach what they must hold the bridge to.
TEST(BridgeInProcess, TheScriptReachesEveryFault)
{
    const std::string faults = Script(Object(bridgetest::kClasses[bridgetest::kFaults]).Get(), false,
                                      bridgetest::kRecords);
    for (const char* seen : {
             "GetColumnValue(1) -> 0x8002000a vt 0, error object OdoKitTest.BlockFaults: The text of record 41 is "
             "too long.\n",
             "GetColumnValue(1) -> 0x8000ffff vt 0, error object OdoKitTest.BlockFaults: The data object's own "
             "code threw an exception.\n",
             "GotoBookmark(vt 3 77) -> 0x80070005, error object OdoKitTest.BlockFaults: Record 78 is not to be "
             "sought.\n",
             "GetColumnValue(2) -> 0x00000000 vt 8195 from 0: 20 21 22\n",
             "GetColumnValue(1) -> 0x00000000 vt 8 6 \"a\\0b\"\n",
             "GetColumnValue(1) -> 0x00000000 vt 8 3145728 \"abcdefghijklmnop...\" sum ",
             "GetRecordCount -> 0x00000000 -1\n",
             "GetColumnValue(3) -> 0x80070057 vt 0, error object OdoKitTest.BlockFaults: There is no column 3; the "
             "columns are 0 to 2.\n",
         }) {
        EXPECT_NE(std::string::npos, faults.find(seen)) << seen;
    }
    const std::string stuck = Script(Object(bridgetest::kClasses[bridgetest::kStuck]).Get(), true,
                                     bridgetest::kRecords);
    EXPECT_NE(std::string::npos,
              stuck.find("MoveNext -> 0x80004005 119, error object OdoKitTest.BlockStuck: The records after 101 are "
                         "locked.\nGetColumnValue(-1)"));
}

// A server whose objects do not read in blocks (here one with a Hooks object,
// which sees every call as the host makes it) has its object handed out itself.
TEST(BridgeInProcess, AnObjectWithoutBlocksIsHandedOutItself)
{
    odokit::Hooks hooks;
    odokit::Table table = *bridgetest::kClasses[bridgetest::kOrders].table;
    table.hooks = &hooks;
    odokit::Class cls = bridgetest::kClasses[bridgetest::kOrders];
    cls.table = &table;
    const ComPtr<IUnknown> object = Object(cls);
    ComPtr<IUnknown> handed;
    ASSERT_EQ(S_OK, odokit::bridge::Make(cls.clsid, object.Get(), IID_PPV_ARGS(&handed)));
    EXPECT_EQ(object.Get(), handed.Get());
}

// Out of memory on either side of a block, at any allocation: a run answers
// every call as the object does, or a call answers E_OUTOFMEMORY, and nothing
// is left allocated.
TEST(BridgeInProcess, AnAllocationThatFailsIsTheCallsOutOfMemoryAndLeavesNothing)
{
    const odokit::Class& cls = bridgetest::kClasses[bridgetest::kFaults];
    HRESULT results[64];
    size_t made = 0;
    const auto calls = [&](IUnknown* object) {
        made = 0;
        ComPtr<IRowSource2> rows;
        results[made++] = object ? object->QueryInterface(IID_PPV_ARGS(&rows)) : E_OUTOFMEMORY;
        if (!rows) return;
        results[made++] = rows->MoveFirst();
        for (int i = 0; i < 40 && made < 60; ++i) {
            VARIANT value;
            VariantInit(&value);
            results[made++] = rows->GetColumnValue(i % 3, &value);
            VariantClear(&value);
            if (i % 3 == 2) results[made++] = rows->MoveNext();
        }
        results[made++] = rows->GotoBookmark(Number(100));
    };
    {
        const ComPtr<IUnknown> object = Object(cls);
        calls(object.Get());
    }
    const std::vector<HRESULT> reference(results, results + made);
    testsupport::ForEachAllocationFailure(
        [&] {
            ComPtr<IUnknown> remote;
            ComPtr<IUnknown> bridge;
            if (SUCCEEDED(odokit::CreateObject(cls, IID_PPV_ARGS(&remote))))
                odokit::bridge::Make(cls.clsid, remote.Get(), IID_PPV_ARGS(&bridge));
            calls(bridge.Get());
        },
        [&](unsigned failed) {
            SCOPED_TRACE(failed);
            const std::vector<HRESULT> got(results, results + made);
            // The record that throws is in the first block: its exception's own
            // allocation failing gives the same E_UNEXPECTED.
            if (failed == 0 || got == reference) {
                EXPECT_EQ(reference, got);
            } else {
                EXPECT_NE(got.end(), std::find(got.begin(), got.end(), E_OUTOFMEMORY));
            }
        });
}

// ---- through COM and the driver, with the bridge that COM loads

namespace {

using hostside::DriverErrors;

// The objects that keep the local servers running while the suite runs: each
// starts in about a second under Wine, and ends two seconds after its last object.
ComPtr<IUnknown> g_kept[2];

// A class of this process for the object itself, under a CLSID of its own,
// which the driver reaches by that CLSID in braces.
class Twin {
public:
    explicit Twin(const odokit::Class& cls) : m_class(cls)
    {
        m_class.clsid.Data1 ^= 0xFFFFFFFF;
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, odokit::GetClassObject(m_class, IID_PPV_ARGS(&factory)));
        EXPECT_EQ(S_OK, CoRegisterClassObject(m_class.clsid, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                              &m_cookie));
    }
    ~Twin() { CoRevokeClassObject(m_cookie); }
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;

    std::wstring logon() const
    {
        wchar_t braced[40];
        StringFromGUID2(m_class.clsid, braced, 40);
        return braced;
    }

private:
    odokit::Class m_class;
    DWORD m_cookie = 0;
};

class Bridge : public hostside::HostTest {
protected:
    static void SetUpTestSuite()
    {
        CoCreateInstance(bridgetest::kClasses[bridgetest::kOrders].clsid, nullptr, CLSCTX_LOCAL_SERVER,
                         IID_PPV_ARGS(&g_kept[0]));
        CoCreateInstance(odosample::kRemoteBigOrdersClassId, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&g_kept[1]));
    }
    static void TearDownTestSuite()
    {
        for (ComPtr<IUnknown>& kept : g_kept) kept.Reset();
    }

    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE(g_kept[0] && g_kept[1]) << "the local servers did not start";
    }
    // Once the driver has let everything go, the bridge holds nothing either.
    void TearDown() override
    {
        HostTest::TearDown();
        const HMODULE bridge = GetModuleHandleW(L"odobridge.dll");
        ASSERT_NE(nullptr, bridge);
        const auto canUnload = reinterpret_cast<HRESULT(__stdcall*)()>(GetProcAddress(bridge, "DllCanUnloadNow"));
        ASSERT_NE(nullptr, canUnload);
        EXPECT_EQ(S_OK, canUnload());
    }

    // A host's whole read of a class through the driver, export by export with
    // its status, values and error chain: the field list, the count, a walk to
    // past the end with every field, the first record again, and the records
    // under bookmarks taken on the way and under bookmarks that name nothing.
    // `walked` records at most; the walk goes on to the end from `from`.
    std::string drive(const std::wstring& logon, LONG walked, LONG from = -1)
    {
        std::string log;
        const auto note = [&](const std::string& call, int32_t status, const DriverErrors& errors,
                              const std::string& gave = "") {
            log += call + " -> " + std::to_string(status) + (gave.empty() ? "" : " " + gave) + "\n";
            if (errors.head) log += hostside::DumpChain(errors.head);
        };
        host::ServerHandle* server = logOn(logon);
        if (!server) return "no logon";
        uint32_t count = 0;
        host::FieldInfo** fields = nullptr;
        host::RowsetHandle* rowset = nullptr;
        std::vector<host::FieldBinding*> bindings;
        {
            DriverErrors errors(dll);
            const int32_t status =
                dll.DbFetchTableFields(server, logon.c_str(), nullptr, nullptr, nullptr, &count, &fields, errors.out());
            note("DbFetchTableFields", status, errors, hostside::DumpFields(count, fields));
        }
        dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            DriverErrors errors(dll);
            const host::FieldReference reference = {0, 2, 0, fields[i]->name, 0, 0};
            host::FieldBinding* binding = nullptr;
            note("DbBindToField", dll.DbBindToField(rowset, &reference, &binding, errors.out()), errors);
            bindings.push_back(binding);
        }
        const auto records = [&] {
            DriverErrors errors(dll);
            int32_t records = -7;
            note("DbGetNRecords", dll.DbGetNRecords(rowset, nullptr, &records, errors.out()), errors,
                 std::to_string(records));
        };
        const auto values = [&] {
            for (host::FieldBinding* binding : bindings) {
                DriverErrors errors(dll);
                VARIANT value;
                VariantInit(&value);
                const int32_t status =
                    dll.DbReadVariantColumnValue(rowset, binding, nullptr, nullptr, &value, errors.out());
                note("  value", status, errors, Exact(value));
                VariantClear(&value);
            }
        };
        const auto read = [&](uint32_t kind, const VARIANT* bookmark) {
            DriverErrors errors(dll);
            int required = 0;
            const int32_t status = dll.DbReadRecord(rowset, kind, bookmark, &required, errors.out());
            note("DbReadRecord(" + std::to_string(kind) + (bookmark ? " " + Exact(*bookmark) : "") + ")", status,
                 errors);
            return status;
        };
        std::vector<VARIANT*> marks;
        records();
        int32_t status = read(1, nullptr);
        if (from > 0) {
            VARIANT onward = Number(from);
            status = read(5, &onward);
        }
        for (LONG walk = 0; status == 0 && walk < walked; ++walk) {
            values();
            if (walk % 37 == 3) {
                DriverErrors errors(dll);
                VARIANT* mark = nullptr;
                note("DbGetBookmark", dll.DbGetBookmark(rowset, &mark, errors.out()), errors);
                if (mark) marks.push_back(mark);
            }
            status = read(2, nullptr);
        }
        read(2, nullptr);
        read(1, nullptr);
        values();
        records();
        for (VARIANT* mark : marks) {
            if (read(5, mark) == 0) values();
            dll.DbFreeBookmark(mark);
        }
        for (LONG record : {-1L, bridgetest::kRefusedMark, 1000000L}) {
            VARIANT foreign = Number(record);
            read(5, &foreign);
        }
        for (host::FieldBinding* binding : bindings) dll.DbFreeFieldBinding(binding);
        dll.DbCloseRowset(rowset, nullptr);
        dll.DbFreeFieldList(count, fields);
        dll.DbLogoffServer(server, nullptr);
        return log;
    }
};

}  // namespace

// Every call of the script through COM's own creation, which loads the bridge
// and makes the object in the server's process: what the object itself gives,
// error texts included, which the bridge carries where COM does not.
TEST_F(Bridge, EveryCallThroughCOMGivesWhatTheObjectItselfGives)
{
    for (const Faced& faced : kFaced) {
        const odokit::Class& cls = bridgetest::kClasses[faced.which];
        SCOPED_TRACE(Utf8(cls.progID) + (faced.legacy ? " through IRowSource" : " through IRowSource2"));
        ComPtr<IUnknown> bridged;
        ASSERT_EQ(S_OK, CoCreateInstance(cls.clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                         IID_PPV_ARGS(&bridged)));
        // The bridge, not COM's proxy: it has no client security of its own.
        ComPtr<IClientSecurity> proxied;
        EXPECT_EQ(E_NOINTERFACE, bridged.As(&proxied));
        ExpectSame(Script(Object(cls).Get(), faced.legacy, cls.table->recordCount),
                   Script(bridged.Get(), faced.legacy, cls.table->recordCount));
    }
    // A class of LocalServer32 alone, as authors in other languages register
    // theirs, is COM's proxy of the object itself.
    ComPtr<IUnknown> plain;
    ASSERT_EQ(S_OK, CoCreateInstance(odosample::kRemoteOrdersClassId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                     IID_PPV_ARGS(&plain)));
    ComPtr<IClientSecurity> proxied;
    EXPECT_EQ(S_OK, plain.As(&proxied));
}

// A host's read through the driver, logged on by ProgID, against the object
// itself in the host's process: the same statuses, values and messages at the
// same exports, the error texts of a failing move, a refused count and a
// refused bookmark among them.
TEST_F(Bridge, ThroughTheDriverTheSameStatusesAndMessagesAtTheSameCalls)
{
    for (const bridgetest::Which which : {bridgetest::kOrders, bridgetest::kLegacyOrders, bridgetest::kFaults,
                                          bridgetest::kStuck, bridgetest::kUncounted}) {
        const odokit::Class& cls = bridgetest::kClasses[which];
        SCOPED_TRACE(Utf8(cls.progID));
        const Twin itself(cls);
        const std::string expected = drive(itself.logon(), cls.table->recordCount + 2);
        ExpectSame(expected, drive(cls.progID, cls.table->recordCount + 2));
        if (which == bridgetest::kStuck) {
            EXPECT_NE(std::string::npos, expected.find("DbReadRecord(2) -> 11\n11 \"Error Code: 0x80004005\n"
                                                       "Source: OdoKitTest.BlockStuck\n"
                                                       "Description: The records after 101 are locked.\"\n"));
        }
        if (which == bridgetest::kUncounted) {
            EXPECT_NE(std::string::npos, expected.find("DbGetNRecords -> 11 -7\n11 \"Error Code: 0x80070005\n"
                                                       "Source: OdoKitTest.BlockCounts\n"
                                                       "Description: The records are not to be counted.\"\n"));
        }
    }
}

// The sample's million orders in its local server, through the bridge: the
// records of the first blocks, those at the end (reached through a bookmark)
// and the end itself, as the sample's own in-process class gives them. (The
// kit's refusals name the class that refuses.)
TEST_F(Bridge, TheSamplesMillionOrdersInTheServerReadAsInProcess)
{
    const auto remote = [&](LONG walked, LONG from) {
        std::string log = drive(L"OdoSample.RemoteBigOrders", walked, from);
        const std::string name = "OdoSample.RemoteBigOrders";
        for (size_t at = log.find(name); at != std::string::npos; at = log.find(name, at))
            log.replace(at, name.size(), "OdoSample.BigOrders");
        return log;
    };
    ExpectSame(drive(L"OdoSample.BigOrders", 2100), remote(2100, -1));
    ExpectSame(drive(L"OdoSample.BigOrders", 20, odosample::kBigOrderCount - 12),
               remote(20, odosample::kBigOrderCount - 12));
}

// The blocks' way between the processes, as the bridge uses it: a section
// shared with the server takes the replies that fit, which COM then carries
// no more (a bridge that silently lost it would read at a fraction of its
// speed); a reply larger than the section comes in `block` all the same; a
// section that cannot be mapped is refused.
TEST(BridgeSection, TheRepliesThatFitComeThroughTheSectionAndTheRestThroughCom)
{
    ComPtr<IRowBlocks> blocks;
    ASSERT_EQ(S_OK, CoCreateInstance(bridgetest::kClasses[bridgetest::kFaults].clsid, nullptr, CLSCTX_LOCAL_SERVER,
                                     IID_PPV_ARGS(&blocks)));
    LONG process = 0, faces = 0, position = 0;
    ASSERT_EQ(S_OK, blocks->Describe(&process, &faces, &position));
    ASSERT_NE(static_cast<LONG>(GetCurrentProcessId()), process);
    constexpr LONG kSize = 1 << 20;
    const HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, nullptr);
    ASSERT_TRUE(section);
    const auto view = static_cast<const BYTE*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, kSize));
    ASSERT_TRUE(view);
    const LONG here = static_cast<LONG>(GetCurrentProcessId());
    const auto hand = [&](LONG size) {
        return blocks->Share(here, static_cast<LONG>(reinterpret_cast<LONG_PTR>(section)), size);
    };
    // The server takes the section by a duplicate of its own: a handle that
    // names nothing in this process is refused, and the caller's stays open.
    EXPECT_EQ(E_INVALIDARG, blocks->Share(here, 0, kSize));
    EXPECT_NE(S_OK, blocks->Share(here, 0x7FFC, kSize));
    EXPECT_NE(S_OK, blocks->Share(0, static_cast<LONG>(reinterpret_cast<LONG_PTR>(section)), kSize));
    EXPECT_NE(S_OK, hand(2 * kSize));  // larger than the section
    EXPECT_EQ(S_OK, hand(kSize));
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(section, &flags));

    struct Case {
        LONG position;
        LONG steps;
        bool inSection;
    };
    for (const Case& c : {Case{0, 10, true}, Case{bridgetest::kHugeRow, 1, false}, Case{3, 4, true}}) {
        SCOPED_TRACE(c.position);
        LONG shared = -1;
        SAFEARRAY* block = nullptr;
        VARIANT extras;
        VariantInit(&extras);
        VARIANT none;
        VariantInit(&none);
        ASSERT_EQ(S_OK, blocks->Fetch(odokit::blocks::kFaceRowSource2, odokit::blocks::kNoCall, c.position, none,
                                      c.steps, &shared, &block, &extras));
        LONG columns = 0;
        LONG steps = 0;
        LONG first = -1;
        const BYTE* reply = c.inSection ? view : block ? static_cast<const BYTE*>(block->pvData) : nullptr;
        ASSERT_TRUE(reply);
        std::memcpy(&columns, reply, sizeof columns);
        std::memcpy(&steps, reply + 5, sizeof steps);  // after the columns and the flag of no call
        std::memcpy(&first, reply + 9, sizeof first);
        EXPECT_EQ(bridgetest::kClasses[bridgetest::kFaults].table->columnCount, columns);
        EXPECT_EQ(c.steps, steps);
        EXPECT_EQ(c.position, first);
        if (c.inSection) {
            EXPECT_GT(shared, 0);
            EXPECT_EQ(nullptr, block);
        } else {
            EXPECT_EQ(0, shared);
            ASSERT_NE(nullptr, block);
            EXPECT_GT(block->rgsabound[0].cElements, static_cast<ULONG>(kSize));
        }
        if (block) SafeArrayDestroy(block);
        VariantClear(&extras);
    }
    blocks.Reset();
    UnmapViewOfFile(view);
    CloseHandle(section);
}
