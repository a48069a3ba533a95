/*
 * Drives the driver DLL's exports, and COM directly, in the order a host would, so that benchmarks
 * can time them. A session enters a single-threaded apartment and then initialises the driver; the
 * other functions take a driver that is already loaded. The logon cycle and the direct description
 * add clock ticks to the caller's totals step by step, the second asking the object itself for
 * what the driver would find out. A rowset is opened and its columns bound once, and the scan then
 * reads through those bindings in one go or in slices.
 */
#include "bench/road.h"

#include <objbase.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdio>

namespace road {

Session::Apartment::Apartment() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

Session::Apartment::~Apartment()
{
    // Only a successful CoInitializeEx may be balanced. S_FALSE, for an apartment that was already
    // there, counts as success and needs its uninitialise too.
    if (SUCCEEDED(result)) CoUninitialize();
}

// Each failure prints its reason and returns before m_ok is set, so the destructor calls
// DbTerminate only after DbInitialize has been called.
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
    m_dll.DbInitialize(nullptr, nullptr, nullptr);
    m_ok = true;
}

Session::~Session()
{
    if (m_ok) m_dll.DbTerminate(nullptr, nullptr);
}

// In the order LogonCycle ends its steps.
const char* const kCycleStepNames[kCycleSteps] = {
    "DbLogonServer",   "DbFetchTableList", "DbFetchTableFields", "DbExecuteQuery", "DbCloseRowset",
    "DbFreeLogonInfo", "DbFreeTableList",  "DbFreeFieldList",    "DbLogoffServer",
};

// In the order DirectDescribe ends its steps.
const char* const kDirectStepNames[kDirectSteps] = {
    "create (CLSIDFromString, CoCreateInstance)", "OleRun", "QueryInterface", "count, names, types", "release",
};

namespace {

// Takes the time (and what the driver called out) of the step that has just ended.
class Steps {
public:
    Steps(CycleParts& parts, const bench::ImportProfile* profile) : m_parts(parts), m_profile(profile)
    {
        if (profile) m_totals = profile->totals();
        // Read last, so that fetching the profile's totals is not charged to the first step.
        m_start = bench::Ticks();
    }
    // Adds to the parts rather than setting them, so many cycles can share one CycleParts: a step
    // of 100 ticks and then of 120 leaves 220. The profile's totals only run on, so a step's share
    // is the difference from the totals kept at the end of the step before.
    void ended(CycleStep step)
    {
        const uint64_t now = bench::Ticks();
        m_parts.ticks[step] += now - m_start;
        if (m_profile) {
            const bench::ImportTotals totals = m_profile->totals();
            m_parts.allocations[step] += totals.allocations - m_totals.allocations;
            for (int g = 0; g < bench::kImportGroups; ++g) {
                m_parts.importCalls[step][g] += totals.calls[g] - m_totals.calls[g];
                m_parts.importTicks[step][g] += totals.ticks[g] - m_totals.ticks[g];
            }
            m_totals = totals;
        }
        // The clock is read afresh instead of reusing `now`, which keeps the bookkeeping above out
        // of the next step.
        m_start = bench::Ticks();
    }

private:
    CycleParts& m_parts;
    const bench::ImportProfile* m_profile;
    bench::ImportTotals m_totals;
    uint64_t m_start;
};

}  // namespace

// A failed step skips the remaining fetches and the query, but the closing calls run and are timed
// in either case, with null for whatever was not obtained.
bool LogonCycle(const DriverDll& dll, const HostLogon& logon, int columns, CycleParts& parts,
                const bench::ImportProfile* profile)
{
    host::LogonInfo* plain = nullptr;
    host::ServerHandle* server = nullptr;
    host::ErrorInfo* error = nullptr;
    host::TableInfo** tables = nullptr;
    uint32_t tableCount = 0;
    host::FieldInfo** fields = nullptr;
    uint32_t fieldCount = 0;
    host::RowsetHandle* rowset = nullptr;
    bool ok = true;

    Steps steps(parts, profile);
    ok &= dll.DbLogonServer(&logon.record, &plain, nullptr, nullptr, L"en-US", &server, &error) == 0;
    steps.ended(kLogonServer);
    if (ok) {
        // Exactly one table is required, which also makes tables[0] valid in the next step.
        ok &= dll.DbFetchTableList(server, nullptr, nullptr, nullptr, &tables, &tableCount, nullptr) == 0 &&
              tableCount == 1;
        steps.ended(kFetchTableList);
    }
    if (ok) {
        ok &= dll.DbFetchTableFields(server, tables[0]->name, nullptr, nullptr, nullptr, &fieldCount, &fields,
                                     &error) == 0 &&
              fieldCount == static_cast<uint32_t>(columns);
        steps.ended(kFetchTableFields);
    }
    if (ok) {
        ok &= dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &rowset, nullptr, nullptr) == 0;
        steps.ended(kExecuteQuery);
    }
    // The rowset is closed while its server is still logged on; the logoff comes last.
    dll.DbCloseRowset(rowset, nullptr);
    steps.ended(kCloseRowset);
    dll.DbFreeLogonInfo(plain);
    steps.ended(kFreeLogonInfo);
    dll.DbFreeTableList(&tableCount, tables);
    steps.ended(kFreeTableList);
    dll.DbFreeFieldList(fieldCount, fields);
    steps.ended(kFreeFieldList);
    dll.DbLogoffServer(server, nullptr);
    steps.ended(kLogoffServer);
    // An error record left behind fails the cycle even if every status was 0.
    if (error) ok = false;
    dll.DbFreeErrorInfo(error);
    return ok;
}

// Times the host's own COM calls for creating and describing an object. After creation a failure
// skips the work of the later steps, but the steps are still ended and the references released.
bool DirectDescribe(const wchar_t* name, benchrows::Face face, int columns, DirectParts& parts)
{
    uint64_t start = bench::Ticks();
    // One reading ends a step and starts the next, so no time falls between them.
    const auto ended = [&](DirectStep step) {
        const uint64_t now = bench::Ticks();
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
    // No object was made, so there is nothing to release.
    if (!ok) return false;
    ok = SUCCEEDED(OleRun(object));
    ended(kRun);
    IRowSource2* rows2 = nullptr;
    IRowSource* rows = nullptr;
    if (ok) {
        // At most one of the two pointers is set, and from here a non-null rows2 selects the
        // interface.
        ok = face == benchrows::Face::RowSource2
                 ? SUCCEEDED(object->QueryInterface(__uuidof(IRowSource2), reinterpret_cast<void**>(&rows2)))
                 : SUCCEEDED(object->QueryInterface(__uuidof(IRowSource), reinterpret_cast<void**>(&rows)));
    }
    ended(kQuery);
    if (ok) {
        SHORT count = 0;
        ok = SUCCEEDED(rows2 ? rows2->GetColumnCount(&count) : rows->GetColumnCount(&count)) && count == columns;
        for (SHORT i = 0; ok && i < count; ++i) {
            BSTR columnName = nullptr;
            VARTYPE type = VT_EMPTY;
            if (rows2) {
                ok = SUCCEEDED(rows2->GetColumnName(i, &columnName)) && SUCCEEDED(rows2->GetColumnType(i, &type));
            } else {
                // This interface takes the type's index as a VARIANT. A VT_I2 owns no memory, so
                // it needs no clearing.
                VARIANT index;
                VariantInit(&index);
                V_VT(&index) = VT_I2;
                V_I2(&index) = i;
                ok = SUCCEEDED(rows->GetColumnName(i, &columnName)) && SUCCEEDED(rows->GetColumnType(index, &type));
            }
            // Freed on every pass, also when the type call failed; SysFreeString accepts null.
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

// Stops on the last record counted without moving past it, so an onward call begins with the next
// one. With 25000 records and a limit of 10000, three calls give 10000, 10000 and 5000, the last
// with atEnd. With 20000, the second call ends by its limit, and only a third, of no records,
// reports the end.
Scanned DriverScan(const DriverDll& dll, host::RowsetHandle* rowset, host::FieldBinding* const* bindings, int columns,
                   long limit, bool onward)
{
    Scanned scanned;
    host::ErrorInfo* error = nullptr;
    int required = 0;
    VARIANT value;
    VariantInit(&value);
    // 1 asks for the first record, 2 for the next.
    int32_t status = dll.DbReadRecord(rowset, onward ? 2 : 1, nullptr, &required, &error);
    while (status == 0) {
        for (int c = 0; c < columns; ++c) {
            if (dll.DbReadVariantColumnValue(rowset, bindings[c], nullptr, nullptr, &value, &error) != 0)
                ++scanned.failures;
            // Frees a text value's BSTR and leaves the variant empty for the next column.
            VariantClear(&value);
        }
        if (++scanned.rows == limit) break;
        status = dll.DbReadRecord(rowset, 2, nullptr, &required, &error);
    }
    if (status == host::DbErrEndOfRowset) {
        scanned.atEnd = true;
    } else if (status != 0) {
        ++scanned.failures;
    }
    if (error) ++scanned.failures;
    dll.DbFreeErrorInfo(error);
    return scanned;
}

// With a server the rowset comes from a query and `object` is not used; without one the driver is
// attached to `object`.
DriverRowset::DriverRowset(const DriverDll& dll, IUnknown* object, host::ServerHandle* server, int columns)
    : m_dll(dll), m_columns(columns)
{
    // The bindings have room for the benchmarks' own object's columns.
    if (columns < 0 || columns > benchrows::kColumns) {
        // Leaves the destructor no bindings to free.
        m_columns = 0;
        return;
    }
    host::ErrorInfo* error = nullptr;
    int32_t status;
    if (server) {
        status = dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &m_rowset, nullptr, nullptr);
    } else {
        VARIANT holder;
        VariantInit(&holder);
        V_VT(&holder) = VT_UNKNOWN;
        // For the same reason the holder is never cleared: VariantClear would release a reference
        // that was not taken here.
        V_UNKNOWN(&holder) = object;  // borrowed: the host keeps its reference
        int32_t words[3];
        status = dll.DbAttachToRowset(holder, nullptr, &m_rowset, &words[0], &words[1], &words[2], &error);
    }
    m_ok = status == 0 && m_rowset;
    for (int c = 0; m_ok && c < columns; ++c) {
        // Columns are numbered from 1 here, so c = 0 binds column 1.
        const host::FieldReference reference = {0, 1, c + 1, nullptr, 0, 0};
        m_ok = dll.DbBindToField(m_rowset, &reference, &m_bindings[c], &error) == 0;
    }
    if (error) m_ok = false;
    dll.DbFreeErrorInfo(error);
}

DriverRowset::~DriverRowset()
{
    // The bindings go before the rowset they were made on.
    for (int c = 0; c < m_columns; ++c) m_dll.DbFreeFieldBinding(m_bindings[c]);
    m_dll.DbCloseRowset(m_rowset, nullptr);
}

}  // namespace road
