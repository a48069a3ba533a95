// The process's memory while the driver reads a million records: the peak
// working set and PagefileUsage (Wine leaves PrivateUsage 0) after 10,000,
// 100,000 and 1,000,000 records of one scan, on each rowset interface. The
// driver keeps nothing per record, so the figures after a million must be those
// after 10,000, within 1 MiB. The heap blocks in use, over every heap of the
// process, show the same at the grain of single allocations.
#include <windows.h>

#include <cstdio>

#include "bench/measure.h"
#include "bench/host.h"
#include "bench/rows.h"

namespace {

using benchrows::Face;

constexpr LONG kRows = 1000000;
constexpr SIZE_T kTarget = 1024 * 1024;

struct Point {
    long rows;
    bench::Memory memory;
    long blocks;
};

Point Sample(long rows)
{
    Point point;
    point.rows = rows;
    point.blocks = bench::HeapBlocksInUse(nullptr);
    point.memory = bench::SampleMemory();
    return point;
}

long long KiB(SIZE_T bytes)
{
    return static_cast<long long>(bytes / 1024);
}

long long DeltaKiB(SIZE_T later, SIZE_T earlier)
{
    return (static_cast<long long>(later) - static_cast<long long>(earlier)) / 1024;
}

// Prints the samples of one scan and gives the growth from 10,000 records to a
// million; false when the scan failed.
bool RunFace(road::Exports& exports, Face face, long long& peakGrowth, long long& pagefileGrowth)
{
    IUnknown* object = benchrows::NewRows(face, kRows);
    if (!object) return false;
    bool ok;
    Point points[4];
    {
        road::Road rowset(exports);
        ok = bench::OpenRowset(rowset, object, benchrows::kColumns);
        points[0] = Sample(0);
        const long stops[] = {10000, 100000, kRows};
        long read = 0;
        for (int i = 0; ok && i < 3; ++i) {
            const bench::Scanned scanned = bench::DriverScan(rowset, stops[i] - read, i > 0);
            read += scanned.rows;
            ok = scanned.failures == 0 && read == stops[i];
            points[i + 1] = Sample(read);
        }
    }
    object->Release();
    if (!ok) {
        std::printf("%-12s the scan failed\n", benchrows::FaceName(face));
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        std::printf("%-12s %9ld %15lld %15lld %15lld %12ld\n", i == 0 ? benchrows::FaceName(face) : "", points[i].rows,
                    KiB(points[i].memory.peakWorkingSet), KiB(points[i].memory.workingSet),
                    KiB(points[i].memory.pagefile), points[i].blocks);
    }
    peakGrowth = DeltaKiB(points[3].memory.peakWorkingSet, points[1].memory.peakWorkingSet);
    pagefileGrowth = DeltaKiB(points[3].memory.pagefile, points[1].memory.pagefile);
    std::printf(
        "%-12s from 10,000 to 1,000,000 records: peak working set %+lld KiB, PagefileUsage %+lld KiB, heap "
        "blocks %+ld\n",
        "", peakGrowth, pagefileGrowth, points[3].blocks - points[1].blocks);
    return true;
}

}  // namespace

int main()
{
    bench::Session session;
    if (!session.ok()) return 1;
    std::printf("memory: one scan of %ld records x %d columns through the driver, on each interface\n\n",
                static_cast<long>(kRows), benchrows::kColumns);
    std::printf("%-12s %9s %15s %15s %15s %12s\n", "interface", "records", "peak WS KiB", "WS KiB", "Pagefile KiB",
                "heap blocks");
    int status = 0;
    const Face faces[] = {Face::RowSource2, Face::RowSource};
    long long peak[2] = {}, pagefile[2] = {};
    for (int f = 0; f < 2; ++f) {
        if (!RunFace(session.exports(), faces[f], peak[f], pagefile[f])) status = 1;
    }
    if (status == 0) {
        long long worst = 0;
        for (int f = 0; f < 2; ++f) {
            for (long long growth : {peak[f], pagefile[f]}) {
                if (growth > worst) worst = growth;
            }
        }
        std::printf(
            "\nratios: 1M/10k peak working set IRowSource2 %+lld KiB, IRowSource %+lld KiB; PagefileUsage "
            "IRowSource2 %+lld KiB, IRowSource %+lld KiB  (target within %lld KiB: %s)\n",
            peak[0], peak[1], pagefile[0], pagefile[1], KiB(kTarget), worst <= KiB(kTarget) ? "met" : "missed");
    }
    return status;
}
