// A million records read through the driver from a local server: the sample's
// million orders (eleven columns) in this process, the reference; the same
// class in its local server, odosample.exe, read in blocks through the kit's
// bridge, as a host reaches OdoSample.RemoteBigOrders; the bridge over an
// object in this process, whose blocks come without COM or a section (what the
// blocks' making and reading cost alone); and the same server's object through
// COM's plain proxy, a call per value, as a class of LocalServer32 alone is
// reached. The first three read the whole million in every round, taking turns
// every few thousand records, so that a slow stretch of the machine weighs on
// each; their ratios are taken round by round. The proxy costs
// about half a millisecond a call: it reads a few hundred records, and its cost
// per call is carried over to a million.
#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/host.h"
#include "bench/measure.h"
#include "object/odokit/bridge.h"
#include "object/sample/odosample.h"
#include "object/sample/orders.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kColumns = 11;
constexpr int kRounds = 5;
constexpr long kSlice = 10000;
constexpr long kProxyRecords = 300;
constexpr int kScanned = 3;  // the ways that read the whole million

// odosample.exe /RegServer beside the benchmark: the registration the bridge
// needs, as ./odo demo and the tests write it.
bool RegisterServer()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    std::wstring command = L"\"" + std::wstring(path, n) + L"odosample.exe\" /RegServer";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 0;
}

// One way of reading, on a rowset of its own.
struct Way {
    Way(const char* name) : name(name) {}

    const char* name;
    ComPtr<IUnknown> object;
    road::Road* road = nullptr;
    std::vector<double> seconds;
};

// A scan of the whole rowset in slices, each way's slices taken in turn.
bool Round(Way* ways, int count)
{
    double seconds[kScanned] = {};
    bool done[kScanned] = {};
    long rows[kScanned] = {};
    bool ok = true;
    for (bool first = true; std::count(done, done + count, false) > 0; first = false) {
        for (int way = 0; way < count; ++way) {
            if (done[way]) continue;
            const double start = bench::Now();
            const bench::Scanned scanned = bench::DriverScan(*ways[way].road, kSlice, !first);
            seconds[way] += bench::Now() - start;
            rows[way] += scanned.rows;
            done[way] = scanned.atEnd || scanned.rows < kSlice;
            ok = ok && scanned.failures == 0;
        }
    }
    for (int way = 0; way < count; ++way) {
        ways[way].seconds.push_back(seconds[way]);
        if (rows[way] != odosample::kBigOrderCount) {
            std::printf("%s: %ld records\n", ways[way].name, rows[way]);
            ok = false;
        }
    }
    return ok;
}

bool Proxied(IUnknown* object)
{
    ComPtr<IClientSecurity> security;
    return SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&security)));
}

}  // namespace

int main()
{
    bench::Session session;
    if (!session.ok()) return 1;
    if (!RegisterServer()) {
        std::printf("odosample.exe /RegServer failed\n");
        return 1;
    }
    const odokit::Class inProcess = {odosample::kBigOrdersClassId, L"OdoSample.BigOrders", L"in process",
                                     &odosample::kBigOrdersTable};
    Way ways[4] = {{"in process"}, {"bridge"}, {"bridge here"}, {"plain proxy"}};
    ComPtr<IUnknown> local;
    const HRESULT made[4] = {
        odokit::CreateObject(inProcess, IID_PPV_ARGS(&ways[0].object)),
        CoCreateInstance(odosample::kRemoteBigOrdersClassId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                         IID_PPV_ARGS(&ways[1].object)),
        FAILED(odokit::CreateObject(inProcess, IID_PPV_ARGS(&local)))
            ? E_OUTOFMEMORY
            : odokit::bridge::Make(inProcess.clsid, local.Get(), IID_PPV_ARGS(&ways[2].object)),
        CoCreateInstance(odosample::kRemoteBigOrdersClassId, nullptr, CLSCTX_LOCAL_SERVER,
                         IID_PPV_ARGS(&ways[3].object)),
    };
    for (int way = 0; way < 4; ++way) {
        if (FAILED(made[way])) {
            std::printf("%s: the object could not be made (0x%08lx)\n", ways[way].name,
                        static_cast<unsigned long>(made[way]));
            return 1;
        }
    }
    if (Proxied(ways[1].object.Get()) || !GetModuleHandleW(L"odobridge.dll") || ways[2].object.Get() == local.Get() ||
        !Proxied(ways[3].object.Get())) {
        std::printf("a bridge was not made, or the plain proxy is none\n");
        return 1;
    }

    int result = 0;
    {
        road::Road itself(session.exports()), bridged(session.exports()), bridgedHere(session.exports()),
            proxy(session.exports());
        road::Road* const roads[4] = {&itself, &bridged, &bridgedHere, &proxy};
        for (int way = 0; way < 4; ++way) {
            ways[way].road = roads[way];
            if (!bench::OpenRowset(*roads[way], ways[way].object.Get(), kColumns)) {
                std::printf("%s: the rowset could not be opened\n", ways[way].name);
                return 1;
            }
        }
        std::printf("remote: %ld records x %d columns through the driver; %d rounds of a whole scan in this process, "
                    "through the bridge and through a bridge over an object in this process, taking turns every %ld "
                    "records; %ld records through the plain proxy\n\n",
                    static_cast<long>(odosample::kBigOrderCount), kColumns, kRounds, kSlice, kProxyRecords);
        for (int round = 0; round < kRounds && result == 0; ++round)
            if (!Round(ways, kScanned)) result = 1;

        // The proxy: a call a value, one for the move and one for the end, a record.
        const double start = bench::Now();
        const bench::Scanned proxied = bench::DriverScan(proxy, kProxyRecords);
        const double proxySeconds = bench::Now() - start;
        if (proxied.rows != kProxyRecords || proxied.failures != 0) {
            std::printf("plain proxy: %ld records, %ld failures\n", proxied.rows, proxied.failures);
            result = 1;
        }
        if (result != 0) return result;

        std::printf("%-12s %8s %9s %7s %11s %10s\n", "way", "best s", "median s", "spread", "rows/s", "ns/row");
        bench::Summary summaries[kScanned];
        for (int way = 0; way < kScanned; ++way) {
            summaries[way] = bench::Summarise(ways[way].seconds);
            const bench::Summary& s = summaries[way];
            std::printf("%-12s %8.3f %9.3f %6.1f%% %11.0f %10.1f\n", ways[way].name, s.best, s.median,
                        s.spread() * 100, odosample::kBigOrderCount / s.median, s.median * 1e9 / odosample::kBigOrderCount);
        }
        const double perRecord = proxySeconds / kProxyRecords;
        const double perCall = perRecord / (kColumns + 2);
        const double proxyMillion = perRecord * odosample::kBigOrderCount;
        std::printf("%-12s %ld records in %.3f s: %.3f ms a call (a value, the move or the end), %.2f ms a record, "
                    "%.0f rows/s; a million records would take %.0f s (%.1f h)\n\n",
                    "plain proxy", kProxyRecords, proxySeconds, perCall * 1e3, perRecord * 1e3, 1 / perRecord,
                    proxyMillion, proxyMillion / 3600);

        const auto byRound = [&](int way) {
            std::vector<double> ratios;
            for (int round = 0; round < kRounds; ++round)
                ratios.push_back(ways[way].seconds[round] / ways[0].seconds[round]);
            return bench::Summarise(ratios);
        };
        const bench::Summary here = byRound(2);
        std::printf("bridge here/in process by round: median %.2f (lowest %.2f, highest %.2f): the blocks' making and "
                    "reading, with no process between and the copies of a reply without a section\n",
                    here.median, here.best, here.worst);
        const bench::Summary ratio = byRound(1);
        std::printf("bridge/in process by round: median %.2f (lowest %.2f, highest %.2f)  (target at most 5)\n",
                    ratio.median, ratio.best, ratio.worst);
        std::printf("plain proxy/in process, its cost per record carried to a million: %.0f; plain proxy/bridge: %.0f\n",
                    proxyMillion / summaries[0].median, proxyMillion / summaries[1].median);
    }
    return result;
}
