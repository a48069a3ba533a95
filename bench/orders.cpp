// The million orders of the sample through the driver, once over IRowSource2 and
// once over the legacy IRowSource: every record read, then each of its eleven
// values. The objects are made in this process from the sample's own tables, so
// nothing needs registering. It prints the time per record for each interface.
#include <windows.h>

#include <cstdio>

#include "bench/measure.h"
#include "bench/host.h"
#include "object/sample/odosample.h"
#include "object/sample/orders.h"

namespace {

// The fastest of three walks, in seconds; negative when the walk went wrong.
double Walk(road::Exports& exports, const odokit::Class& cls, long& records)
{
    IUnknown* made = nullptr;
    if (FAILED(odokit::CreateObject(cls, IID_PPV_ARGS(&made)))) return -1;
    double best = -1;
    {
        const int columns = cls.table->columnCount;
        road::Road rowset(exports);
        const bool open = bench::OpenRowset(rowset, made, columns);
        for (int pass = 0; open && pass < 3; ++pass) {
            const double start = bench::Now();
            const bench::Scanned scanned = bench::DriverScan(rowset, odosample::kBigOrderCount + 1);
            const double seconds = bench::Now() - start;
            records = scanned.rows;
            if (scanned.failures != 0 || !scanned.atEnd) {
                best = -1;
                break;
            }
            if (best < 0 || seconds < best) best = seconds;
        }
    }
    made->Release();
    return best;
}

}  // namespace

int main()
{
    bench::Session session;
    if (!session.ok()) return 1;
    const odokit::Class classes[] = {
        {odosample::kBigOrdersClassId, L"OdoSample.BigOrders", L"IRowSource2", &odosample::kBigOrdersTable},
        {odosample::kBigLegacyOrdersClassId, L"OdoSample.BigLegacyOrders", L"IRowSource",
         &odosample::kBigLegacyOrdersTable},
    };
    std::printf("the million orders, 11 values a record, best of 3 walks through the driver\n");
    int result = 0;
    for (const odokit::Class& cls : classes) {
        long records = 0;
        const double seconds = Walk(session.exports(), cls, records);
        if (seconds < 0 || records != odosample::kBigOrderCount) {
            std::printf("%-12ls the walk failed\n", cls.title);
            result = 1;
            continue;
        }
        std::printf("%-12ls %.3f s, %.0f ns per record\n", cls.title, seconds, seconds * 1e9 / records);
    }
    return result;
}
