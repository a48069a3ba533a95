// The record-read loop a report spends its life in, on a million records of
// eleven columns, three ways in one process: straight on the data object, through
// the floor DLL (bench/floor: the least any DLL in between can cost) and through
// the driver's exports as a host calls them. Each round runs the three in an
// order that rotates from round to round, on each rowset interface; the table
// gives the fastest and the median of the rounds, and the ratios are the medians
// of the ratios within each round, so that a slow stretch of the machine weighs on
// all three alike.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/floor/floor.h"
#include "bench/measure.h"
#include "bench/road.h"
#include "bench/rows.h"
#include "host/kit/driverdll.h"

namespace {

using benchrows::Face;
using benchrows::kColumns;

constexpr LONG kRows = 1000000;
constexpr int kRounds = 9;

// The floor DLL, from the benchmark's own folder as the driver is.
class FloorDll {
public:
    FloorDll()
    {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        while (n > 0 && path[n - 1] != L'\\') --n;
        if (n == 0 || n + 14 > MAX_PATH) return;
        lstrcpyW(path + n, L"odo_floor.dll");
        m_module = LoadLibraryW(path);
        if (!m_module) return;
        bool all = true;
#define FLOOR_RESOLVE(name, args)                                                                                      \
    name = reinterpret_cast<decltype(name)>(reinterpret_cast<void*>(GetProcAddress(m_module, #name)));                 \
    all = all && name;
        FLOOR_EXPORTS(FLOOR_RESOLVE)
#undef FLOOR_RESOLVE
        m_loaded = all;
    }
    ~FloorDll()
    {
        if (m_module) FreeLibrary(m_module);
    }
    FloorDll(const FloorDll&) = delete;
    FloorDll& operator=(const FloorDll&) = delete;
    bool loaded() const
    {
        return m_loaded;
    }

#define FLOOR_DECLARE(name, args) int32_t(__stdcall* name) args = nullptr;
    FLOOR_EXPORTS(FLOOR_DECLARE)
#undef FLOOR_DECLARE

private:
    HMODULE m_module = nullptr;
    bool m_loaded = false;
};

struct Scanned {
    long rows = 0;
    long failures = 0;
};

// The host's loop on a DLL's two read exports: the floor's and the driver's have
// the same shapes, so the two loops are one code.
template <typename Rowset, typename Binding, typename Error, typename Bindings>
Scanned ExportScan(int32_t(__stdcall* readRecord)(Rowset*, uint32_t, const VARIANT*, void*, Error**),
                   int32_t(__stdcall* readValue)(Rowset*, Binding*, void*, void*, VARIANT*, Error**), Rowset* rowset,
                   Bindings bindings)
{
    Scanned scanned;
    Error* error = nullptr;
    int required = 0;
    VARIANT value;
    VariantInit(&value);
    int32_t status = readRecord(rowset, 1, nullptr, &required, &error);
    while (status == 0) {
        for (int c = 0; c < kColumns; ++c) {
            if (readValue(rowset, bindings[c], nullptr, nullptr, &value, &error) != 0) ++scanned.failures;
            VariantClear(&value);
        }
        ++scanned.rows;
        status = readRecord(rowset, 2, nullptr, &required, &error);
    }
    if (status != 500 || error) ++scanned.failures;
    return scanned;
}

// The same calls made by the host itself: what a DLL in between adds is the difference.
Scanned DirectScan(IRowSource2* rows)
{
    Scanned scanned;
    LONG count = 0;
    if (FAILED(rows->GetRecordCount(&count)) || FAILED(rows->MoveFirst())) return {0, 1};
    if (count == 0) return scanned;
    VARIANT value;
    VariantInit(&value);
    VARIANT_BOOL end = VARIANT_FALSE;
    while (!end) {
        for (int c = 0; c < kColumns; ++c) {
            if (FAILED(rows->GetColumnValue(c, &value))) ++scanned.failures;
            VariantClear(&value);
        }
        ++scanned.rows;
        if (FAILED(rows->MoveNext()) || FAILED(rows->IsEOF(&end))) {
            ++scanned.failures;
            break;
        }
    }
    return scanned;
}

Scanned DirectScan(IRowSource* rows)
{
    Scanned scanned;
    LONG count = 0;
    VARIANT_BOOL moved = VARIANT_FALSE;
    if (FAILED(rows->GetRecordCount(&count))) return {0, 1};
    if (count == 0) return scanned;
    if (FAILED(rows->MoveFirst(&moved)) || !moved) return {0, 1};
    VARIANT value;
    VariantInit(&value);
    VARIANT_BOOL end = VARIANT_FALSE;
    while (!end) {
        for (int c = 0; c < kColumns; ++c) {
            if (FAILED(rows->GetColumnValue(c, &value))) ++scanned.failures;
            VariantClear(&value);
        }
        ++scanned.rows;
        if (FAILED(rows->MoveNext(&moved)) || !moved || FAILED(rows->IsEOF(&end))) {
            ++scanned.failures;
            break;
        }
    }
    return scanned;
}

enum Way { kDirect, kFloor, kDriver, kWays };
const char* const kWayNames[kWays] = {"direct", "floor", "driver"};

// One interface's rounds: the seconds of every scan, by way.
struct Rounds {
    std::vector<double> seconds[kWays];
    bool ok = true;
};

Rounds RunRounds(const DriverDll& dll, const FloorDll& floor, Face face)
{
    Rounds rounds;
    IUnknown* object = benchrows::NewRows(face, kRows);
    if (!object) {
        rounds.ok = false;
        return rounds;
    }
    IRowSource2* rows2 = nullptr;
    IRowSource* rows = nullptr;
    if (face == Face::RowSource2) {
        object->QueryInterface(__uuidof(IRowSource2), reinterpret_cast<void**>(&rows2));
    } else {
        object->QueryInterface(__uuidof(IRowSource), reinterpret_cast<void**>(&rows));
    }
    FloorRowset* floorRowset = nullptr;
    int32_t floorIndexes[kColumns];
    const int32_t* floorBindings[kColumns];
    for (int c = 0; c < kColumns; ++c) {
        floorIndexes[c] = c;
        floorBindings[c] = &floorIndexes[c];
    }
    {
        road::DriverRowset driverRowset(dll, object, nullptr, kColumns);
        rounds.ok = (rows2 || rows) && floor.FloorAttach(object, &floorRowset) == 0 && driverRowset.ok();
        for (int round = 0; rounds.ok && round < kRounds; ++round) {
            for (int k = 0; k < kWays; ++k) {
                const Way way = static_cast<Way>((round + k) % kWays);
                Scanned scanned;
                const double start = bench::Now();
                switch (way) {
                case kDirect: scanned = rows2 ? DirectScan(rows2) : DirectScan(rows); break;
                case kFloor:
                    scanned =
                        ExportScan(floor.DbReadRecord, floor.DbReadVariantColumnValue, floorRowset, floorBindings);
                    break;
                default:
                    scanned = ExportScan(dll.DbReadRecord, dll.DbReadVariantColumnValue, driverRowset.handle(),
                                         driverRowset.bindings());
                    break;
                }
                const double seconds = bench::Now() - start;
                if (scanned.rows != kRows || scanned.failures != 0) {
                    std::printf("%s %s: %ld rows, %ld failures\n", benchrows::FaceName(face), kWayNames[way],
                                scanned.rows, scanned.failures);
                    rounds.ok = false;
                }
                rounds.seconds[way].push_back(seconds);
            }
        }
    }
    floor.FloorClose(floorRowset);
    if (rows2) rows2->Release();
    if (rows) rows->Release();
    object->Release();
    return rounds;
}

// The median of the round-by-round ratios of two ways.
bench::Summary RatioOf(const Rounds& rounds, Way over, Way under)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < rounds.seconds[over].size() && i < rounds.seconds[under].size(); ++i)
        ratios.push_back(rounds.seconds[over][i] / rounds.seconds[under][i]);
    return bench::Summarise(ratios);
}

}  // namespace

int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int result = 0;
    {
        DriverDll dll;
        FloorDll floor;
        if (!dll.loaded() || !floor.loaded()) {
            std::printf("%s\n", dll.loaded() ? "odo_floor.dll did not load" : dll.problem());
            CoUninitialize();
            return 1;
        }
        dll.DbInitialize(nullptr, nullptr, nullptr);
        std::printf(
            "scan: %ld records x %d columns, %d rounds; in each round direct, floor and driver in rotating order\n\n",
            static_cast<long>(kRows), kColumns, kRounds);
        std::printf("%-12s %-7s %8s %9s %7s %13s %9s\n", "interface", "way", "best s", "median s", "spread", "rows/s",
                    "ns/row");
        const Face faces[] = {Face::RowSource2, Face::RowSource};
        Rounds all[2];
        for (int f = 0; f < 2; ++f) {
            all[f] = RunRounds(dll, floor, faces[f]);
            if (!all[f].ok) {
                result = 1;
                continue;
            }
            for (int way = 0; way < kWays; ++way) {
                const bench::Summary s = bench::Summarise(all[f].seconds[way]);
                std::printf("%-12s %-7s %8.3f %9.3f %6.1f%% %13.0f %9.1f\n",
                            way == 0 ? benchrows::FaceName(faces[f]) : "", kWayNames[way], s.best, s.median,
                            s.spread() * 100, kRows / s.median, s.median * 1e9 / kRows);
            }
        }
        std::printf("\n");
        for (int f = 0; f < 2 && result == 0; ++f) {
            const bench::Summary driverDirect = RatioOf(all[f], kDriver, kDirect);
            const bench::Summary floorDirect = RatioOf(all[f], kFloor, kDirect);
            const bench::Summary driverFloor = RatioOf(all[f], kDriver, kFloor);
            const double extra =
                (bench::Summarise(all[f].seconds[kDriver]).median - bench::Summarise(all[f].seconds[kFloor]).median) *
                1e9 / kRows;
            std::printf(
                "%-12s round ratios (median, lowest-highest): driver/direct %.3f (%.3f-%.3f), floor/direct "
                "%.3f (%.3f-%.3f), driver/floor %.3f (%.3f-%.3f); driver over floor %.1f ns a record, "
                "%.2f ns an export call\n",
                benchrows::FaceName(faces[f]), driverDirect.median, driverDirect.best, driverDirect.worst,
                floorDirect.median, floorDirect.best, floorDirect.worst, driverFloor.median, driverFloor.best,
                driverFloor.worst, extra, extra / (kColumns + 1));
        }
        if (result == 0) {
            std::printf("ratios:");
            for (int f = 0; f < 2; ++f) {
                std::printf("%s %s driver/direct %.3f floor/direct %.3f driver/floor %.3f", f ? ";" : "",
                            benchrows::FaceName(faces[f]), RatioOf(all[f], kDriver, kDirect).median,
                            RatioOf(all[f], kFloor, kDirect).median, RatioOf(all[f], kDriver, kFloor).median);
            }
            std::printf("  (target driver/floor <= 1.01)\n");
        }
        dll.DbTerminate(nullptr, nullptr);
    }
    CoUninitialize();
    return result;
}
