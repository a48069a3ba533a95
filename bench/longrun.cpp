// The long run: 20,000 logon cycles and then 100 scans of 10,000 records, in one
// process, as a server that runs reports for days. It samples the process's
// PagefileUsage (Wine leaves PrivateUsage 0), its handles and the heap blocks in
// use at intervals and prints the samples. After a warm-up, none of them may grow
// beyond a small fixed allowance: a leak of one block, one handle or one object a
// cycle would pass it many times over. It prints PASS or FAIL, and its exit
// status says the same. Not a timed test: nothing here depends on speed.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "bench/measure.h"
#include "bench/host.h"
#include "bench/rows.h"

namespace {

using benchrows::Face;

constexpr int kCycles = 20000;
constexpr int kCycleSample = 1000;
constexpr int kScans = 100;
constexpr int kScanSample = 10;
constexpr LONG kScanRows = 10000;

// What the process may gain after the warm-up. One 16-byte block leaked a cycle
// would be some 300 KiB and 19,000 blocks by the end; one handle a cycle 19,000.
constexpr long long kAllowedKiB = 128;
constexpr long kAllowedHandles = 4;
constexpr long kAllowedBlocks = 32;

struct Sample {
    const char* phase;
    int done;
    SIZE_T pagefile;
    long handles;
    long blocks;
    SIZE_T heapBytes;
};

Sample Take(const char* phase, int done)
{
    Sample sample;
    sample.phase = phase;
    sample.done = done;
    sample.blocks = bench::HeapBlocksInUse(&sample.heapBytes);
    sample.handles = bench::HandleCount();
    sample.pagefile = bench::SampleMemory().pagefile;
    return sample;
}

void Print(const Sample& s)
{
    std::printf("%-8s %6d %14lu %9ld %12ld %12lu\n", s.phase, s.done, static_cast<unsigned long>(s.pagefile / 1024),
                s.handles, s.blocks, static_cast<unsigned long>(s.heapBytes / 1024));
}

// The growth from `base` to `last`, and whether it stays within the allowance.
bool Within(const char* what, const Sample& base, const Sample& last)
{
    const long long kib = (static_cast<long long>(last.pagefile) - static_cast<long long>(base.pagefile)) / 1024;
    const long handles = last.handles - base.handles;
    const long blocks = last.blocks - base.blocks;
    const bool ok = kib <= kAllowedKiB && handles <= kAllowedHandles && blocks <= kAllowedBlocks;
    std::printf("%s, from %s %d to %d: PagefileUsage %+lld KiB, handles %+ld, heap blocks %+ld: %s\n", what, base.phase,
                base.done, last.done, kib, handles, blocks, ok ? "within" : "BEYOND the allowance");
    return ok;
}

}  // namespace

int main()
{
    bench::Session session;
    if (!session.ok()) return 1;
    road::Exports& exports = session.exports();
    benchrows::Served rows2(Face::RowSource2, kScanRows);
    benchrows::Served rows(Face::RowSource, kScanRows);
    if (FAILED(rows2.result()) || FAILED(rows.result())) {
        std::printf("the benchmark's classes could not be served\n");
        return 1;
    }
    const bench::HostLogon logons[2] = {bench::HostLogon(rows2.name()), bench::HostLogon(rows.name())};

    std::printf("long run: %d logon cycles, then %d scans of %ld records x %d columns; the interfaces take turns\n",
                kCycles, kScans, static_cast<long>(kScanRows), benchrows::kColumns);
    std::printf("handles: %s\n\n", bench::HandleMeasure());
    std::printf("%-8s %6s %14s %9s %12s %12s\n", "phase", "done", "Pagefile KiB", "handles", "heap blocks",
                "heap KiB");
    // Room for every sample first: a vector that grew would be the run's own heap growth.
    std::vector<Sample> cycles, scans;
    cycles.reserve(kCycles / kCycleSample + 1);
    scans.reserve(kScans / kScanSample + 1);
    cycles.push_back(Take("cycles", 0));
    Print(cycles.back());
    long failures = 0;
    for (int i = 1; i <= kCycles; ++i) {
        bench::CycleParts parts;
        if (!bench::LogonCycle(exports, logons[i & 1], benchrows::kColumns, parts)) ++failures;
        if (i % kCycleSample == 0) {
            cycles.push_back(Take("cycles", i));
            Print(cycles.back());
        }
    }

    // Each scan is a query of its own on a logged-on connection, with its
    // bindings, read to the end and closed.
    road::Road servers[2] = {road::Road(exports), road::Road(exports)};
    for (int f = 0; f < 2; ++f) {
        if (servers[f].logOn(&logons[f].record, L"en-US") != host::DbSuccess) ++failures;
        servers[f].freePlain();
        servers[f].freeErrors();
    }
    scans.push_back(Take("scans", 0));
    Print(scans.back());
    for (int i = 1; failures == 0 && i <= kScans; ++i) {
        road::Road& server = servers[i & 1];
        const bool open = bench::OpenRowset(server, nullptr, benchrows::kColumns);
        const bench::Scanned scanned = open ? bench::DriverScan(server, kScanRows + 1) : bench::Scanned{};
        server.freeBindings();
        server.closeRowset();
        if (!open || scanned.failures != 0 || scanned.rows != kScanRows || !scanned.atEnd) ++failures;
        if (i % kScanSample == 0) {
            scans.push_back(Take("scans", i));
            Print(scans.back());
        }
    }
    for (road::Road& server : servers) server.logOff();

    std::printf("\nallowance after the warm-up (the first sample interval): %lld KiB, %ld handles, %ld heap blocks\n",
                kAllowedKiB, kAllowedHandles, kAllowedBlocks);
    bool pass = true;
    if (failures) {
        std::printf("%ld cycles or scans failed\n", failures);
        pass = false;
    }
    if (cycles.size() > 2) pass = Within("logon cycles", cycles[1], cycles.back()) && pass;
    if (scans.size() > 2) pass = Within("scans", scans[1], scans.back()) && pass;
    if (cycles.size() <= 2 || scans.size() <= 2) pass = false;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
