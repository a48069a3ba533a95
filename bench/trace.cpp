// What the driver's trace costs the record-read loop: the same records read
// through the driver's exports with the trace off, on without values and on with
// values, a use of the driver each (the switch is read by the first
// DbInitialize), taking turns round by round. The trace file goes to the temp
// folder and is removed after each use.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/host.h"
#include "bench/measure.h"
#include "bench/rows.h"
#include "host/driverapi/driverdll.h"
#include "host/driverapi/hostrecords.h"
#include "host/road/road.h"

namespace {

using benchrows::Face;
using benchrows::kColumns;

constexpr LONG kRows = 5000;
constexpr int kRounds = 5;

enum Way { kOff, kOn, kValues, kWays };
const char* const kWayNames[kWays] = {"off", "on", "values"};

struct Read {
    double seconds = 0;
    long rows = 0;
    long failures = 0;
    unsigned long long bytes = 0;  // of the trace file
};

// One use of the driver under `way`: DbInitialize, an attach to a new object,
// a binding per column, every record with every value, DbTerminate.
Read Use(const DriverDll& dll, Face face, Way way, const std::wstring& file)
{
    SetEnvironmentVariableW(L"OVDB_ODO_TRACE", way == kOff ? nullptr : file.c_str());
    SetEnvironmentVariableW(L"OVDB_ODO_TRACE_VALUES", way == kValues ? L"1" : nullptr);
    Read read;
    IUnknown* object = benchrows::NewRows(face, kRows);
    if (!object) {
        read.failures = 1;
        return read;
    }
    {
        road::Exports exports(dll);
        road::Road road(exports);
        if (road.initialize() != host::DbSuccess || !bench::OpenRowset(road, object, kColumns)) {
            ++read.failures;
        } else {
            const double start = bench::Now();
            const bench::Scanned scanned = bench::DriverScan(road, kRows + 1);
            read.seconds = bench::Now() - start;
            read.rows = scanned.rows;
            read.failures += scanned.failures + (scanned.atEnd ? 0 : 1);
        }
    }  // the road's close: the bindings, the rowset, DbTerminate
    object->Release();

    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
        read.bytes = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    DeleteFileW(file.c_str());
    if (way != kOff && read.bytes == 0) ++read.failures;  // the trace was not on
    return read;
}

}  // namespace

int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int result = 0;
    {
        DriverDll dll;
        if (!dll.loaded()) {
            std::printf("the driver did not load: %s\n", dll.problem());
            CoUninitialize();
            return 1;
        }
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        const std::wstring file =
            std::wstring(folder) + L"ovdb_odo_trace_bench_" + std::to_wstring(GetCurrentProcessId()) + L".log";
        std::printf("trace: %ld records x %d columns through the driver, %d rounds; in each, one use of the driver "
                    "with the trace off, on, and on with values, taking turns\n\n",
                    static_cast<long>(kRows), kColumns, kRounds);
        std::printf("%-12s %-7s %9s %9s %11s %12s %10s\n", "interface", "trace", "best s", "median s", "ns/record",
                    "ns/export", "bytes/rec");
        const double exports = static_cast<double>(kRows) * (kColumns + 1);
        for (const Face face : {Face::RowSource2, Face::RowSource}) {
            std::vector<double> seconds[kWays];
            unsigned long long bytes[kWays] = {};
            for (int round = 0; round < kRounds && result == 0; ++round) {
                for (int k = 0; k < kWays; ++k) {
                    const Way way = static_cast<Way>((round + k) % kWays);
                    const Read read = Use(dll, face, way, file);
                    if (read.failures || read.rows != kRows) {
                        std::printf("%s %s: %ld rows, %ld failures\n", benchrows::FaceName(face), kWayNames[way],
                                    read.rows, read.failures);
                        result = 1;
                    }
                    seconds[way].push_back(read.seconds);
                    bytes[way] = read.bytes;
                }
            }
            if (result) break;
            double off = 0;
            for (int way = 0; way < kWays; ++way) {
                const bench::Summary s = bench::Summarise(seconds[way]);
                if (way == kOff) off = s.median;
                std::printf("%-12s %-7s %9.4f %9.4f %11.0f %12.1f %10.0f\n",
                            way == 0 ? benchrows::FaceName(face) : "", kWayNames[way], s.best, s.median,
                            s.median * 1e9 / kRows, s.median * 1e9 / exports,
                            static_cast<double>(bytes[way]) / kRows);
            }
            std::printf("%-12s on/off %.1f, values/off %.1f; the trace adds %.2f us an export call, %.2f with values\n",
                        "", bench::Summarise(seconds[kOn]).median / off,
                        bench::Summarise(seconds[kValues]).median / off,
                        (bench::Summarise(seconds[kOn]).median - off) * 1e6 / exports,
                        (bench::Summarise(seconds[kValues]).median - off) * 1e6 / exports);
        }
    }
    CoUninitialize();
    return result;
}
