// The host's side of what the benchmarks do through the driver, on the host's
// road (host/road), and the same work done straight on the data object.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "bench/measure.h"
#include "bench/rows.h"
#include "host/driverapi/driverdll.h"
#include "host/driverapi/hostrecords.h"
#include "host/road/road.h"

namespace bench {

// What every benchmark through the driver runs in: COM on this thread, in a
// single-threaded apartment, and the driver loaded from the benchmark's own
// folder and initialised. When it goes, DbTerminate and CoUninitialize; objects
// made after it (served classes, roads) are gone by then.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False, with the reason printed, when COM or the driver could not be had.
    bool ok() const { return m_ok; }
    const DriverDll& dll() const { return m_dll; }
    road::Exports& exports() { return m_exports; }

private:
    struct Apartment {
        Apartment();
        ~Apartment();
        HRESULT result;
    };
    Apartment m_apartment;  // before the driver: it is loaded and freed inside the apartment
    DriverDll m_dll;
    road::Exports m_exports{m_dll};
    bool m_ok = false;
};

// The plain logon record as a host keeps it: one property, the ProgID (here a
// braced CLSID), in the host's own memory.
struct HostLogon {
    wchar_t name[32] = L"Data Object ProgID";
    wchar_t progID[64] = L"";
    host::DbValue value = {16, 1, host::stringValue, progID};
    host::DbProperty property = {32, name, nullptr, nullptr, host::stringValue, &value, 0, nullptr};
    host::DbProperty* entries[1] = {&property};
    host::PropColl properties = {12, 1, entries};
    host::LogonInfo record = {24, &properties, nullptr, 0, 0, 0, nullptr};

    explicit HostLogon(const wchar_t* text) { lstrcpynW(progID, text, 64); }
};

// The exports of one logon cycle, in the order the host calls them.
enum CycleStep {
    kLogonServer,
    kFetchTableList,
    kFetchTableFields,
    kExecuteQuery,
    kCloseRowset,
    kFreeLogonInfo,
    kFreeTableList,
    kFreeFieldList,
    kLogoffServer,
    kCycleSteps
};
extern const char* const kCycleStepNames[kCycleSteps];

// Where cycles spent their time, step by step, and, with a profile, what the
// driver called out in each step.
struct CycleParts {
    uint64_t ticks[kCycleSteps] = {};
    unsigned long allocations[kCycleSteps] = {};
    unsigned long importCalls[kCycleSteps][kImportGroups] = {};
    uint64_t importTicks[kCycleSteps][kImportGroups] = {};
};

// One logon cycle: logon with the plain record, table list, field list of the
// table, query, close, the frees, logoff. Adds each step's time (and, with a
// profile, what the driver called out in it) to `parts`. False when any step
// failed or reported an error record, or the lists were not one table and
// `columns` fields.
bool LogonCycle(road::Exports& exports, const HostLogon& logon, int columns, CycleParts& parts,
                const ImportProfile* profile = nullptr);

// The same description made straight on the object, as a host without the
// driver would: create (CLSIDFromString, CoCreateInstance with the driver's
// context), OleRun, the interface query, the column count, names and types,
// release.
enum DirectStep { kCreate, kRun, kQuery, kDescribe, kRelease, kDirectSteps };
extern const char* const kDirectStepNames[kDirectSteps];
struct DirectParts {
    uint64_t ticks[kDirectSteps] = {};
};
bool DirectDescribe(const wchar_t* name, benchrows::Face face, int columns, DirectParts& parts);

// A rowset on the road with every one of `columns` columns bound by number: the
// attach to `object`, or, when it is null, the query of the road's logon. False
// when a step failed or reported an error record.
bool OpenRowset(road::Road& road, IUnknown* object, int columns);

// What a scan read.
struct Scanned {
    long rows = 0;
    long failures = 0;  // reads or values that did not answer 0 (the end aside)
    bool atEnd = false;
};

// Reads at most `limit` records of the road's rowset, every bound column of
// each, the host clearing each value: DbReadRecord with kind 1 (or 2 when
// `onward`), then DbReadVariantColumnValue per binding, then kind 2 until 500.
Scanned DriverScan(road::Road& road, long limit, bool onward = false);

}  // namespace bench
