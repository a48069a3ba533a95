/*
 * Does the same work two ways, through the driver's exports and straight on the data object, and
 * collects ticks per step so the two can be compared. A Session has to be up first, since it
 * enters COM and initialises the driver. LogonCycle and DirectDescribe add to the caller's parts
 * without resetting them, so one struct can gather many cycles. For scans, OpenRowset leaves a
 * bound rowset on the road, and DriverScan reads it in one go or in slices.
 */
#include "bench/host.h"

#include <objbase.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>

namespace bench {

Session::Apartment::Apartment() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

Session::Apartment::~Apartment()
{
    // S_FALSE, for a thread that had already entered COM, is a success too and needs its own
    // CoUninitialize; a failed call must not be balanced.
    if (SUCCEEDED(result)) CoUninitialize();
}

// The members are built before this body runs, so it checks how they fared and leaves m_ok false
// at the first problem.
Session::Session()
{
    if (FAILED(m_apartment.result)) {
        std::printf("COM could not be initialised (0x%08lx)\n", static_cast<unsigned long>(m_apartment.result));
        return;
    }
    if (!m_dll.loaded()) {
        std::printf("%s\n", m_dll.problem());
        return;
    }
    m_exports.initialize();
    m_ok = true;
}

Session::~Session()
{
    // Pairs with the initialize that preceded m_ok. The members go after this body, in reverse
    // order, so the apartment is left last.
    if (m_ok) m_exports.terminate();
}

const char* const kCycleStepNames[kCycleSteps] = {
    "DbLogonServer",   "DbFetchTableList", "DbFetchTableFields", "DbExecuteQuery", "DbCloseRowset",
    "DbFreeLogonInfo", "DbFreeTableList",  "DbFreeFieldList",    "DbLogoffServer",
};

const char* const kDirectStepNames[kDirectSteps] = {
    "create (CLSIDFromString, CoCreateInstance)", "OleRun", "QueryInterface", "count, names, types", "release",
};

namespace {

// Takes the time (and what the driver called out) of the step that has just ended.
class Steps {
public:
    Steps(CycleParts& parts, const ImportProfile* profile) : m_parts(parts), m_profile(profile)
    {
        if (profile) m_totals = profile->totals();
        m_start = Ticks();
    }
    void ended(CycleStep step)
    {
        const uint64_t now = Ticks();
        m_parts.ticks[step] += now - m_start;
        if (m_profile) {
            // The totals are running sums, so a step's share is the difference from the last
            // snapshot: 120 allocations before and 127 after add 7.
            const ImportTotals totals = m_profile->totals();
            m_parts.allocations[step] += totals.allocations - m_totals.allocations;
            for (int g = 0; g < kImportGroups; ++g) {
                m_parts.importCalls[step][g] += totals.calls[g] - m_totals.calls[g];
                m_parts.importTicks[step][g] += totals.ticks[g] - m_totals.ticks[g];
            }
            m_totals = totals;
        }
        // The clock is read again so that the bookkeeping above is charged to no step.
        m_start = Ticks();
    }

private:
    CycleParts& m_parts;
    const ImportProfile* m_profile;
    ImportTotals m_totals;
    uint64_t m_start;
};

}  // namespace

bool LogonCycle(road::Exports& exports, const HostLogon& logon, int columns, CycleParts& parts,
                const ImportProfile* profile)
{
    road::Road cycle(exports);
    bool ok = true;

    Steps steps(parts, profile);
    ok &= cycle.logOn(&logon.record, L"en-US") == host::DbSuccess;
    steps.ended(kLogonServer);
    if (ok) {
        ok &= cycle.fetchTables() == host::DbSuccess && cycle.tableCount() == 1;
        steps.ended(kFetchTableList);
    }
    if (ok) {
        ok &= cycle.fetchTableFields(cycle.tables()[0]->name) == host::DbSuccess &&
              cycle.fieldCount() == static_cast<uint32_t>(columns);
        steps.ended(kFetchTableFields);
    }
    if (ok) {
        ok &= cycle.query() == host::DbSuccess;
        steps.ended(kExecuteQuery);
    }
    // From here on the steps run even after a failure, so that whatever the cycle obtained is
    // given back.
    cycle.closeRowset();
    steps.ended(kCloseRowset);
    cycle.freePlain();
    steps.ended(kFreeLogonInfo);
    cycle.freeTables();
    steps.ended(kFreeTableList);
    cycle.freeFields();
    steps.ended(kFreeFieldList);
    cycle.logOff();
    steps.ended(kLogoffServer);
    return ok && !cycle.errors();
}

bool DirectDescribe(const wchar_t* name, benchrows::Face face, int columns, DirectParts& parts)
{
    uint64_t start = Ticks();
    // One clock reading ends a step and starts the next, so no time falls between them.
    const auto ended = [&](DirectStep step) {
        const uint64_t now = Ticks();
        parts.ticks[step] += now - start;
        start = now;
    };
    CLSID classId;
    IUnknown* object = nullptr;
    bool ok =
        SUCCEEDED(CLSIDFromString(name, &classId)) &&
        SUCCEEDED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                   IID_IUnknown, reinterpret_cast<void**>(&object)));
    ended(kCreate);
    if (!ok) return false;
    ok = SUCCEEDED(OleRun(object));
    ended(kRun);
    IRowSource2* rows2 = nullptr;
    IRowSource* rows = nullptr;
    if (ok) {
        ok = face == benchrows::Face::RowSource2
                 ? SUCCEEDED(object->QueryInterface(__uuidof(IRowSource2), reinterpret_cast<void**>(&rows2)))
                 : SUCCEEDED(object->QueryInterface(__uuidof(IRowSource), reinterpret_cast<void**>(&rows)));
    }
    ended(kQuery);
    if (ok) {
        SHORT count = 0;
        // ok implies that the pointer for the chosen face is set. After a failed OleRun or query
        // this block is skipped, and object is still released below.
        ok = SUCCEEDED(rows2 ? rows2->GetColumnCount(&count) : rows->GetColumnCount(&count)) && count == columns;
        for (SHORT i = 0; ok && i < count; ++i) {
            BSTR columnName = nullptr;
            VARTYPE type = VT_EMPTY;
            if (rows2) {
                ok = SUCCEEDED(rows2->GetColumnName(i, &columnName)) && SUCCEEDED(rows2->GetColumnType(i, &type));
            } else {
                // IRowSource takes the column of GetColumnType as a VARIANT, here a VT_I2, while
                // its GetColumnName takes the plain number.
                VARIANT index;
                VariantInit(&index);
                V_VT(&index) = VT_I2;
                V_I2(&index) = i;
                ok = SUCCEEDED(rows->GetColumnName(i, &columnName)) && SUCCEEDED(rows->GetColumnType(index, &type));
            }
            SysFreeString(columnName);
        }
    }
    ended(kDescribe);
    if (rows2) rows2->Release();
    if (rows) rows->Release();
    object->Release();
    ended(kRelease);
    return ok;
}

bool OpenRowset(road::Road& road, IUnknown* object, int columns)
{
    int32_t status;
    if (object) {
        VARIANT holder;
        VariantInit(&holder);
        V_VT(&holder) = VT_UNKNOWN;
        V_UNKNOWN(&holder) = object;  // borrowed: the host keeps its reference
        int32_t words[3];
        status = road.attach(holder, words);
    } else {
        status = road.query();
    }
    bool ok = status == host::DbSuccess && road.rowset();
    // Columns are bound from 1: three columns give 1, 2 and 3. The first failure stops the loop.
    for (int c = 0; ok && c < columns; ++c) ok = road.bind(road::ByNumber(c + 1)) == host::DbSuccess;
    ok = ok && !road.errors();
    road.freeErrors();
    return ok;
}

Scanned DriverScan(road::Road& road, long limit, bool onward)
{
    Scanned scanned;
    VARIANT value;
    VariantInit(&value);
    int32_t status = road.read(onward ? 2 : 1);
    while (status == host::DbSuccess) {
        for (size_t c = 0; c < road.bindingCount(); ++c) {
            // A failed value is counted and the scan goes on; clearing after each value leaves the
            // one VARIANT empty for the next.
            if (road.value(c, &value) != host::DbSuccess) ++scanned.failures;
            VariantClear(&value);
        }
        // The limit is tested before the next read, so no record beyond it is passed over and an
        // onward scan can continue from here. With ten records and a limit of ten, the scan stops
        // with atEnd still false.
        if (++scanned.rows == limit) break;
        status = road.read(2);
    }
    if (status == host::DbErrEndOfRowset) {
        scanned.atEnd = true;
    } else if (status != host::DbSuccess) {
        ++scanned.failures;
    }
    if (road.errors()) ++scanned.failures;
    road.freeErrors();
    return scanned;
}

}  // namespace bench
