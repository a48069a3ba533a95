// The logon cycle a server repeats for every report: logon with the plain
// record, table list, field list, query, close, the frees and logoff, through the
// driver's exports; against the same description made straight on the object
// (create, run, query the interface, column count, names and types, release).
// The data object is served from this process and logged on to by its braced
// CLSID. The two alternate cycle by cycle, in rounds; each export's time is shown
// on its own, with the allocations the driver makes in it (counted at the
// driver's imports of the C runtime allocator). A last pass times what the
// driver calls out in each export, to show where its own time goes.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/measure.h"
#include "bench/host.h"
#include "bench/rows.h"
#include "host/driverapi/driverdll.h"

namespace {

using benchrows::Face;

constexpr int kRounds = 9;
constexpr int kCycles = 1000;
constexpr int kWarmUp = 200;
constexpr int kProfileCycles = 1000;

double Micro(uint64_t ticks, double cycles)
{
    return bench::Seconds(ticks) * 1e6 / cycles;
}

// The cost of one allocation and its release in this process, for scale.
double AllocationPairNanoseconds()
{
    constexpr int kPairs = 200000;
    void* volatile keep = nullptr;
    const uint64_t start = bench::Ticks();
    for (int i = 0; i < kPairs; ++i) {
        keep = std::malloc(24 + (i & 7) * 8);
        std::free(keep);
    }
    return bench::Seconds(bench::Ticks() - start) * 1e9 / kPairs;
}

// Where each export's time goes: the driver's calls out, timed one by one, and
// the rest, which is the driver's own code and the data object's calls.
void PrintProfile(road::Exports& exports, const bench::ImportProfile& profile, const bench::HostLogon& logon,
                  int columns)
{
    bench::CycleParts parts;
    profile.time(true);
    bool ok = true;
    for (int i = 0; ok && i < kProfileCycles; ++i) ok = bench::LogonCycle(exports, logon, columns, parts, &profile);
    profile.time(false);
    if (!ok) return;
    std::printf("  where the time goes (a pass of %d cycles, each call out of the driver timed; us a cycle, calls)\n",
                kProfileCycles);
    std::printf("  %-20s %7s", "", "total");
    for (int g = 0; g < bench::kImportGroups; ++g) std::printf(" %16s", bench::kImportGroupNames[g]);
    std::printf(" %14s\n", "own and object");
    for (int s = 0; s < bench::kCycleSteps; ++s) {
        const double total = Micro(parts.ticks[s], kProfileCycles);
        double out = 0;
        std::printf("  %-20s %7.2f", bench::kCycleStepNames[s], total);
        for (int g = 0; g < bench::kImportGroups; ++g) {
            const double spent = Micro(parts.importTicks[s][g], kProfileCycles);
            out += spent;
            std::printf(" %9.2f (%4.0f)", spent, parts.importCalls[s][g] / static_cast<double>(kProfileCycles));
        }
        std::printf(" %14.2f\n", total - out);
    }
}

struct FaceResult {
    bool ok = false;
    double ratio = 0;
};

FaceResult RunFace(road::Exports& exports, const bench::ImportProfile* profile, Face face)
{
    FaceResult result;
    benchrows::Served served(face, 10);
    if (FAILED(served.result())) {
        std::printf("the %s class could not be served\n", benchrows::FaceName(face));
        return result;
    }
    const bench::HostLogon logon(served.name());
    const int columns = benchrows::kColumns;

    bool ok = true;
    for (int i = 0; ok && i < kWarmUp; ++i) {
        bench::CycleParts parts;
        bench::DirectParts direct;
        ok = bench::LogonCycle(exports, logon, columns, parts) && bench::DirectDescribe(served.name(), face, columns, direct);
    }

    std::vector<double> driverSteps[bench::kCycleSteps];
    std::vector<double> directSteps[bench::kDirectSteps];
    std::vector<double> driverTotals, directTotals, ratios;
    unsigned long allocations[bench::kCycleSteps] = {};
    for (int round = 0; ok && round < kRounds; ++round) {
        bench::CycleParts parts;
        bench::DirectParts direct;
        // Cycle by cycle, the two in turn, the first of each pair changing: the
        // machine's slow moments fall on both alike.
        for (int i = 0; ok && i < kCycles; ++i) {
            const bool driverFirst = (i + round) % 2 == 0;
            if (driverFirst) ok = bench::LogonCycle(exports, logon, columns, parts, profile);
            ok = ok && bench::DirectDescribe(served.name(), face, columns, direct);
            if (!driverFirst) ok = ok && bench::LogonCycle(exports, logon, columns, parts, profile);
        }
        double driverTotal = 0, directTotal = 0;
        for (int s = 0; s < bench::kCycleSteps; ++s) {
            driverSteps[s].push_back(Micro(parts.ticks[s], kCycles));
            driverTotal += Micro(parts.ticks[s], kCycles);
            allocations[s] += parts.allocations[s];
        }
        for (int s = 0; s < bench::kDirectSteps; ++s) {
            directSteps[s].push_back(Micro(direct.ticks[s], kCycles));
            directTotal += Micro(direct.ticks[s], kCycles);
        }
        driverTotals.push_back(driverTotal);
        directTotals.push_back(directTotal);
        ratios.push_back(driverTotal / directTotal);
    }
    if (!ok) {
        std::printf("%s: the cycle failed\n", benchrows::FaceName(face));
        return result;
    }
    const double cycles = static_cast<double>(kRounds) * kCycles;

    std::printf("%s, %d columns: %d rounds of %d cycles each way, the two in turn\n", benchrows::FaceName(face),
                columns, kRounds, kCycles);
    std::printf("  %-44s %9s %9s %7s\n", "through the driver", "median us", "best us", profile ? "allocs" : "");
    unsigned long totalAllocations = 0;
    for (int s = 0; s < bench::kCycleSteps; ++s) {
        const bench::Summary step = bench::Summarise(driverSteps[s]);
        totalAllocations += allocations[s];
        std::printf("  %-44s %9.2f %9.2f", bench::kCycleStepNames[s], step.median, step.best);
        if (profile) std::printf(" %7.1f", allocations[s] / cycles);
        std::printf("\n");
    }
    const bench::Summary driverTotal = bench::Summarise(driverTotals);
    std::printf("  %-44s %9.2f %9.2f", "the cycle", driverTotal.median, driverTotal.best);
    if (profile) std::printf(" %7.1f", totalAllocations / cycles);
    std::printf("\n");
    std::printf("  %-44s %9s %9s\n", "straight on the object", "median us", "best us");
    for (int s = 0; s < bench::kDirectSteps; ++s) {
        const bench::Summary step = bench::Summarise(directSteps[s]);
        std::printf("  %-44s %9.2f %9.2f\n", bench::kDirectStepNames[s], step.median, step.best);
    }
    const bench::Summary directTotal = bench::Summarise(directTotals);
    std::printf("  %-44s %9.2f %9.2f\n", "create and describe", directTotal.median, directTotal.best);
    const bench::Summary ratio = bench::Summarise(ratios);
    std::printf("  driver/direct by round: median %.3f, lowest %.3f, highest %.3f; the driver adds %.2f us a cycle\n",
                ratio.median, ratio.best, ratio.worst, driverTotal.median - directTotal.median);
    if (profile) PrintProfile(exports, *profile, logon, columns);
    std::printf("\n");
    result.ok = true;
    result.ratio = ratio.median;
    return result;
}

}  // namespace

int main()
{
    bench::Session session;
    if (!session.ok()) return 1;
    bench::ImportProfile profile;
    const bool profiling = profile.attach(session.dll().module());
    std::printf(
        "logon cycle: logon (plain record, braced CLSID), table list, field list, query, close, frees, "
        "logoff\n");
    if (!profiling) std::printf("(the driver's imports could not be redirected: no allocation counts)\n");
    std::printf("\n");
    int status = 0;
    const Face faces[] = {Face::RowSource2, Face::RowSource};
    FaceResult results[2];
    for (int f = 0; f < 2; ++f) {
        results[f] = RunFace(session.exports(), profiling ? &profile : nullptr, faces[f]);
        if (!results[f].ok) status = 1;
    }
    std::printf("an allocation and its release cost %.0f ns in this process\n", AllocationPairNanoseconds());
    if (status == 0) {
        std::printf("ratios: IRowSource2 driver/direct %.3f; IRowSource driver/direct %.3f  (target <= 1.10)\n",
                    results[0].ratio, results[1].ratio);
    }
    return status;
}
