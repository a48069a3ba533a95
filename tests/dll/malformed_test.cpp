// Trees a careless or hostile host can build, through the three exports that
// take trees. None of them may end the host's process: each answers its status,
// leaves nothing behind in the driver's heap or the host's, and never changes the
// host's records. The deep rows run again on a thread with a 64 KiB stack, as a
// host's worker threads may have.
#include <windows.h>
#include <objbase.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/dll/dllheap.h"
#include "tests/support/hostside.h"

using hostside::HostMemory;

namespace {

const wchar_t kProgID[] = L"No.Such.Object.Malformed";

// The driver follows trees no deeper than this; a tree that comes back on itself
// is an endless path and is refused at this depth.
constexpr uint32_t kDeepest = 1000;

host::DbValue* ListOf(HostMemory& m, uint32_t count, host::DbValue** values)
{
    auto* list = m.make<host::DbValueList>();
    list->structSize = sizeof(host::DbValueList);
    list->valueCount = count;
    list->values = values;
    host::DbValue* value = m.none(11);
    value->kind = 3;
    value->value = list;
    return value;
}

// A list whose count promises far more entries than its array of one holds.
host::DbValue* HugeList(HostMemory& m, uint32_t count)
{
    auto* values = static_cast<host::DbValue**>(m.block(sizeof(host::DbValue*)));
    values[0] = m.string(L"the only entry");
    return ListOf(m, count, values);
}

// Attributes whose count promises far more entries than any array holds; the
// one entry is a tab group without children, which a lookup would find first
// but for the count, which it refuses before it reads.
host::PropColl* HugeCollection(HostMemory& m, uint32_t count)
{
    host::PropColl* c = m.collection({m.property(L"PropInfo_TabProperties", nullptr, nullptr, 255, m.none())});
    c->propertyCount = count;
    return c;
}

// Lists nested `depth` deep around one string.
host::DbValue* DeepList(HostMemory& m, uint32_t depth)
{
    host::DbValue* value = m.string(L"at the bottom");
    for (uint32_t i = 0; i < depth; ++i) {
        auto* values = static_cast<host::DbValue**>(m.block(sizeof(host::DbValue*)));
        values[0] = value;
        value = ListOf(m, 1, values);
    }
    return value;
}

// Properties nested `depth` deep through their attributes.
host::DbProperty* DeepProperty(HostMemory& m, uint32_t depth)
{
    host::DbProperty* p = m.property(L"leaf", nullptr, nullptr, 11, m.string(L"at the bottom"));
    for (uint32_t i = 0; i < depth; ++i) p = m.property(L"level", nullptr, nullptr, 255, m.none(), m.collection({p}));
    return p;
}

// The ProgID property naming kProgID.
host::DbProperty* ProgIdProperty(HostMemory& m)
{
    return m.property(hostside::kProgIdName, nullptr, nullptr, 11, m.string(kProgID));
}

// A plain logon: the ProgID, then `extra`.
host::LogonInfo* PlainWith(HostMemory& m, host::DbProperty* extra)
{
    return m.logon(m.collection({ProgIdProperty(m), extra}));
}

host::DbProperty* Holding(HostMemory& m, host::DbValue* value)
{
    return m.property(L"extra", nullptr, nullptr, 255, value);
}

host::DbProperty* WithAttributes(HostMemory& m, host::PropColl* attributes)
{
    return m.property(L"extra", nullptr, nullptr, 255, m.none(), attributes);
}

struct Row {
    const char* name;
    std::function<host::LogonInfo*(HostMemory&)> build;
    int32_t fetchLogonUI;  // the status of each export
    int32_t logonServer;
    int32_t match;
    bool deep;  // also run on a small stack
};

const Row kRows[] = {
    {"sound", [](HostMemory& m) { return PlainWith(m, Holding(m, m.string(L"fine"))); }, 0, 202, 0, false},
    {"list of 0x20000000 values", [](HostMemory& m) { return PlainWith(m, Holding(m, HugeList(m, 0x20000000))); },
     0, 10, 0, false},
    {"list of 0x7FFFFFFF values", [](HostMemory& m) { return PlainWith(m, Holding(m, HugeList(m, 0x7FFFFFFF))); },
     0, 10, 0, false},
    {"list of 0xFFFFFFFF values", [](HostMemory& m) { return PlainWith(m, Holding(m, HugeList(m, 0xFFFFFFFF))); },
     0, 10, 0, false},
    {"attributes of 0x20000000 entries",
     [](HostMemory& m) { return PlainWith(m, WithAttributes(m, HugeCollection(m, 0x20000000))); }, 0, 12, 0, false},
    {"attributes of 0x7FFFFFFF entries",
     [](HostMemory& m) { return PlainWith(m, WithAttributes(m, HugeCollection(m, 0x7FFFFFFF))); }, 0, 12, 0, false},
    {"attributes of 0xFFFFFFFF entries",
     [](HostMemory& m) { return PlainWith(m, WithAttributes(m, HugeCollection(m, 0xFFFFFFFF))); }, 0, 12, 0, false},
    {"values null, count 3", [](HostMemory& m) { return PlainWith(m, Holding(m, ListOf(m, 3, nullptr))); }, 0, 12, 0,
     false},
    {"attributes null, count 2",
     [](HostMemory& m) {
         host::PropColl* attributes = m.collection({});
         attributes->propertyCount = 2;
         return PlainWith(m, WithAttributes(m, attributes));
     },
     0, 12, 0, false},
    {"logon properties null, count 2",
     [](HostMemory& m) {
         host::PropColl* top = m.collection({});
         top->propertyCount = 2;
         return m.logon(top);
     },
     12, 12, 12, false},
    {"a null entry before the ProgID",
     [](HostMemory& m) {
         return m.logon(m.collection({nullptr, ProgIdProperty(m)}));
     },
     12, 12, 12, false},
    {"a null entry in a tab group",
     [](HostMemory& m) {
         host::DbProperty* group = m.property(L"PropInfo_TabProperties", nullptr, nullptr, 255, m.none(),
                                              m.collection({nullptr}));
         return PlainWith(m, WithAttributes(m, m.collection({group})));
     },
     0, 12, 0, false},
    {"a property that holds itself",
     [](HostMemory& m) {
         host::DbProperty* p = WithAttributes(m, m.collection({nullptr}));
         p->attributes->properties[0] = p;
         return PlainWith(m, p);
     },
     0, 12, 0, true},
    {"two properties that hold each other",
     [](HostMemory& m) {
         host::DbProperty* first = WithAttributes(m, m.collection({nullptr}));
         host::DbProperty* second = WithAttributes(m, m.collection({first}));
         first->attributes->properties[0] = second;
         return PlainWith(m, first);
     },
     0, 12, 0, true},
    {"a list that holds itself",
     [](HostMemory& m) {
         auto* values = static_cast<host::DbValue**>(m.block(sizeof(host::DbValue*)));
         host::DbValue* list = ListOf(m, 1, values);
         values[0] = list;
         return PlainWith(m, Holding(m, list));
     },
     0, 12, 0, true},
    {"a list and a range that hold each other",
     [](HostMemory& m) {
         auto* values = static_cast<host::DbValue**>(m.block(sizeof(host::DbValue*)));
         host::DbValue* list = ListOf(m, 1, values);
         values[0] = m.range(4, list, 0, m.int32(1), 0);
         return PlainWith(m, Holding(m, list));
     },
     0, 12, 0, true},
    {"a description that holds itself",
     [](HostMemory& m) {
         host::DbValue* value = m.shortValueInfo(nullptr, 60);
         static_cast<host::ValueInfo*>(value->value)->value = value;
         return PlainWith(m, Holding(m, value));
     },
     0, 12, 0, true},
    {"lists 1,000 deep", [](HostMemory& m) { return PlainWith(m, Holding(m, DeepList(m, kDeepest))); }, 0, 202, 0,
     true},
    {"lists 1,001 deep", [](HostMemory& m) { return PlainWith(m, Holding(m, DeepList(m, kDeepest + 1))); }, 0, 12, 0,
     true},
    {"lists 100,000 deep", [](HostMemory& m) { return PlainWith(m, Holding(m, DeepList(m, 100000))); }, 0, 12, 0,
     true},
    {"collections 1,000 deep", [](HostMemory& m) { return PlainWith(m, DeepProperty(m, kDeepest)); }, 0, 202, 0,
     true},
    {"collections 1,001 deep", [](HostMemory& m) { return PlainWith(m, DeepProperty(m, kDeepest + 1)); }, 0, 12, 0,
     true},
    {"collections 100,000 deep", [](HostMemory& m) { return PlainWith(m, DeepProperty(m, 100000)); }, 0, 12, 0,
     true},
    {"a tab group whose child holds lists 100,000 deep",
     [](HostMemory& m) {
         host::DbProperty* group = m.property(L"PropInfo_TabProperties", nullptr, nullptr, 255, m.none(),
                                              m.collection({Holding(m, DeepList(m, 100000))}));
         return PlainWith(m, WithAttributes(m, m.collection({group})));
     },
     0, 12, 0, true},
    {"a tab group whose child has attributes 100,000 deep, which the flattening leaves behind",
     [](HostMemory& m) {
         host::DbProperty* group =
             m.property(L"PropInfo_TabProperties", nullptr, nullptr, 255, m.none(),
                        m.collection({m.property(hostside::kProgIdName, nullptr, nullptr, 11, m.string(kProgID),
                                                 m.collection({DeepProperty(m, 100000)}))}));
         return PlainWith(m, WithAttributes(m, m.collection({group})));
     },
     0, 202, 0, true},
};

// What the three exports answered for one tree, and what was wrong with their
// outputs; run on whichever thread the test chooses.
struct Outcome {
    int32_t fetchLogonUI = -1;
    int32_t logonServer = -1;
    int32_t match = -1;
    std::string faults;
};

Outcome RunExports(const DriverDll& dll, const host::LogonInfo* logon, const host::LogonInfo* other)
{
    Outcome out;
    host::LogonInfo* dialog = reinterpret_cast<host::LogonInfo*>(1);
    out.fetchLogonUI = dll.DbFetchLogonUIInfo(nullptr, logon, nullptr, L"", &dialog, nullptr);
    if (out.fetchLogonUI != 0 && dialog) out.faults += "DbFetchLogonUIInfo handed out a record with its failure; ";
    if (out.fetchLogonUI == 0) dll.DbFreeLogonInfo(dialog);

    host::LogonInfo* plain = reinterpret_cast<host::LogonInfo*>(1);
    host::ServerHandle* server = reinterpret_cast<host::ServerHandle*>(1);
    host::ErrorInfo* error = nullptr;
    out.logonServer = dll.DbLogonServer(logon, &plain, nullptr, nullptr, L"", &server, &error);
    if (server) out.faults += "DbLogonServer handed out a server; ";
    if (out.logonServer == 202) {
        if (!plain || !error) out.faults += "a failed logon without its plain form and record; ";
    } else if (plain || error) {
        out.faults += "DbLogonServer handed out records with its status; ";
    }
    dll.DbFreeLogonInfo(plain == reinterpret_cast<host::LogonInfo*>(1) ? nullptr : plain);
    dll.DbFreeErrorInfo(error);

    int required = 0;
    int16_t matched = -1;
    out.match = dll.DbMatchLogonInfo(logon, other, nullptr, nullptr, L"", &required, &matched);
    if (matched != (out.match == 0 ? 1 : 0)) out.faults += "DbMatchLogonInfo set " + std::to_string(matched) + "; ";
    return out;
}

std::string Statuses(int32_t a, int32_t b, int32_t c)
{
    return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
}

class Malformed : public hostside::HostTest {};

// Arrays of two entries whose count says more than any array can hold, each
// ending where an inaccessible page begins: a walk that reads an entry past the
// two ends the process. Read where the exports only read (the ProgID search, the
// flattening's walk of collections), such a count answers 12; where a copy of the
// array would be made (value lists), 10, as for any array no allocation holds.

host::PropColl* FencedCollection(HostMemory& m, uint32_t count, host::DbProperty* first, host::DbProperty* second)
{
    auto** entries = static_cast<host::DbProperty**>(m.fenced(2 * sizeof(host::DbProperty*)));
    entries[0] = first;
    entries[1] = second;
    host::PropColl* c = m.collection({});
    c->propertyCount = count;
    c->properties = entries;
    return c;
}

host::DbValue* FencedList(HostMemory& m, uint32_t count)
{
    auto** values = static_cast<host::DbValue**>(m.fenced(2 * sizeof(host::DbValue*)));
    values[0] = m.string(L"first");
    values[1] = m.int32(2);
    return ListOf(m, count, values);
}

// A tab whose attributes are `attributes`.
host::DbProperty* Tab(HostMemory& m, host::PropColl* attributes)
{
    return m.property(L"Connection", nullptr, nullptr, 255, m.none(), attributes);
}

struct Placement {
    const char* name;
    std::function<host::LogonInfo*(HostMemory&, uint32_t count)> build;
    int32_t refused[3];  // DbFetchLogonUIInfo, DbLogonServer, DbMatchLogonInfo
};

const Placement kPlacements[] = {
    // Neither entry is the ProgID, so the search reads on; the fallback name is second.
    {"the logon collection",
     [](HostMemory& m, uint32_t count) {
         return m.logon(FencedCollection(m, count, Holding(m, m.string(L"fine")),
                                         m.property(L"PreQEServerName", nullptr, nullptr, 11, m.string(kProgID))));
     },
     {12, 12, 12}},
    {"a tab's attributes, neither of them the group",
     [](HostMemory& m, uint32_t count) {
         host::PropColl* attributes =
             FencedCollection(m, count, m.property(L"PropInfo_Tab", nullptr, nullptr, 255, m.none()),
                              Holding(m, m.string(L"not a group")));
         return m.logon(m.collection({ProgIdProperty(m), Tab(m, attributes)}));
     },
     {0, 12, 0}},
    {"a group's children",
     [](HostMemory& m, uint32_t count) {
         host::DbProperty* group = m.property(L"PropInfo_TabProperties", nullptr, nullptr, 255, m.none(),
                                              FencedCollection(m, count, Holding(m, m.string(L"child")),
                                                               ProgIdProperty(m)));
         return m.logon(m.collection(
             {ProgIdProperty(m),
              Tab(m, m.collection({m.property(L"PropInfo_Tab", nullptr, nullptr, 255, m.none()), group}))}));
     },
     {0, 12, 0}},
    {"a value list at the top level",
     [](HostMemory& m, uint32_t count) { return PlainWith(m, Holding(m, FencedList(m, count))); }, {0, 10, 0}},
    {"a value list in a group",
     [](HostMemory& m, uint32_t count) {
         host::DbProperty* group = m.property(L"PropInfo_TabProperties", nullptr, nullptr, 255, m.none(),
                                              m.collection({ProgIdProperty(m), Holding(m, FencedList(m, count))}));
         return m.logon(m.collection({ProgIdProperty(m), Tab(m, m.collection({group}))}));
     },
     {0, 10, 0}},
};

TEST_F(Malformed, CountsNoArrayCanHoldAreRefusedBeforeAnEntryIsRead)
{
    for (const Placement& p : kPlacements) {
        // The count of the two entries themselves: the arrays are read whole.
        for (uint32_t count : {2u, 0x20000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << p.name << ", count 0x" << std::hex << count);
            HostMemory memory;
            const host::LogonInfo* logon = p.build(memory, count);
            const host::LogonInfo* other = memory.plainLogon(kProgID);
            memory.seal();
            const long driverBlocks = dllheap::LiveBlocks();
            const Outcome out = RunExports(dll, logon, other);
            EXPECT_EQ(driverBlocks, dllheap::LiveBlocks()) << "blocks left alive in the driver's heap";
            const std::string expected =
                count == 2 ? Statuses(0, 202, 0) : Statuses(p.refused[0], p.refused[1], p.refused[2]);
            EXPECT_EQ(expected, Statuses(out.fetchLogonUI, out.logonServer, out.match))
                << "DbFetchLogonUIInfo, DbLogonServer, DbMatchLogonInfo";
            EXPECT_EQ("", out.faults);
            EXPECT_EQ("", memory.changes()) << "the driver changed the host's tree";
        }
    }
}

TEST_F(Malformed, TreesAnswerTheirStatusAndLeaveNothingBehind)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        HostMemory memory;
        const host::LogonInfo* logon = row.build(memory);
        const host::LogonInfo* other = memory.plainLogon(kProgID);
        memory.seal();
        const long driverBlocks = dllheap::LiveBlocks();
        const Outcome out = RunExports(dll, logon, other);
        EXPECT_EQ(driverBlocks, dllheap::LiveBlocks()) << "blocks left alive in the driver's heap";
        EXPECT_EQ(Statuses(row.fetchLogonUI, row.logonServer, row.match),
                  Statuses(out.fetchLogonUI, out.logonServer, out.match))
            << "DbFetchLogonUIInfo, DbLogonServer, DbMatchLogonInfo";
        EXPECT_EQ("", out.faults);
        EXPECT_EQ("", memory.changes()) << "the driver changed the host's tree";
    }
}

// A host's worker thread may have a small stack. Wine gives every thread at
// least 1 MiB, whatever the reservation asks, so the exports run below a frame
// that has taken all of it but this.
constexpr size_t kStack = 64 * 1024;

// The stack left below the caller, down to the guard pages.
__attribute__((noinline)) size_t StackLeft()
{
    volatile char here = 0;
    char* limit = nullptr;
    __asm__("movl %%fs:8, %0" : "=r"(limit));  // NT_TIB::StackLimit of the current thread
    return static_cast<size_t>(const_cast<char*>(&here) - limit);
}

struct SmallStackRun {
    const DriverDll* dll;
    const host::LogonInfo* logon;
    const host::LogonInfo* other;
    Outcome outcome;
    size_t stack;
};

__attribute__((noinline)) void RunBelow(SmallStackRun& run)
{
    run.stack = StackLeft();
    run.outcome = RunExports(*run.dll, run.logon, run.other);
}

DWORD WINAPI RunOnSmallStack(void* argument)
{
    SmallStackRun& run = *static_cast<SmallStackRun*>(argument);
    // The host initialised COM on its thread before it calls the driver.
    const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    volatile char* taken = static_cast<char*>(_alloca(StackLeft() - kStack));
    taken[0] = 0;
    RunBelow(run);
    if (SUCCEEDED(initialized)) CoUninitialize();
    return 0;
}

TEST_F(Malformed, DeepTreesAreSafeOnASmallStack)
{
    for (const Row& row : kRows) {
        if (!row.deep) continue;
        SCOPED_TRACE(row.name);
        HostMemory memory;
        SmallStackRun run{&dll, row.build(memory), memory.plainLogon(kProgID), {}, 0};
        const long driverBlocks = dllheap::LiveBlocks();
        HANDLE thread = CreateThread(nullptr, 0, RunOnSmallStack, &run, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
        CloseHandle(thread);
        EXPECT_LE(run.stack, kStack);
        EXPECT_GE(run.stack, kStack - 1024) << "the exports had more stack than they were meant to";
        EXPECT_EQ(Statuses(row.fetchLogonUI, row.logonServer, row.match),
                  Statuses(run.outcome.fetchLogonUI, run.outcome.logonServer, run.outcome.match));
        EXPECT_EQ("", run.outcome.faults);
        EXPECT_EQ(driverBlocks, dllheap::LiveBlocks()) << "blocks left alive in the driver's heap";
    }
}

}  // namespace
