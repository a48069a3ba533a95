// The record-read loop a report spends its life in, on a million records of
// eleven columns, three ways in one process: straight on the data object, through
// the floor DLL (bench/floor: the least any DLL in between can cost) and through
// the driver's exports as a host calls them, on each rowset interface. Each
// round is one whole scan each way; the three take turns every few thousand
// records, so that a slow stretch of the machine weighs on all three alike. The
// table gives the fastest and the median of the rounds; the ratios are the
// medians of the ratios within each round.
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/floor/floor.h"
#include "bench/measure.h"
#include "bench/host.h"
#include "bench/rows.h"
#include "host/driverapi/driverdll.h"

namespace {

using benchrows::Face;
using benchrows::kColumns;

constexpr LONG kRows = 1000000;
constexpr int kRounds = 9;
constexpr long kSlice = 10000;  // records a way reads before the next takes its turn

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

// One way of reading the whole rowset, taken in slices so that the three ways
// can take turns within a scan. Only the call per slice is virtual; the loops
// inside are each way's own.
class Walk {
public:
    virtual ~Walk() = default;
    // Reads the first record.
    virtual void begin() = 0;
    // Reads the values of at most `records` records, moving on after each.
    virtual void slice(long records) = 0;

    long rows = 0;
    long failures = 0;
    bool done = false;
};

// The host's loop on a DLL's two read exports: the floor's and the driver's have
// the same shapes, so the two loops are one code.
template <typename Rowset, typename Binding, typename Error, typename Bindings>
class ExportWalk final : public Walk {
public:
    using ReadRecord = int32_t(__stdcall*)(Rowset*, uint32_t, const VARIANT*, void*, Error**);
    using ReadValue = int32_t(__stdcall*)(Rowset*, Binding*, void*, void*, VARIANT*, Error**);

    ExportWalk(ReadRecord readRecord, ReadValue readValue, Rowset* rowset, Bindings bindings)
        : m_readRecord(readRecord), m_readValue(readValue), m_rowset(rowset), m_bindings(bindings)
    {
        VariantInit(&m_value);
    }
    void begin() override
    {
        rows = 0;
        m_status = m_readRecord(m_rowset, 1, nullptr, &m_required, &m_error);
        finish();
    }
    void slice(long records) override
    {
        for (long i = 0; i < records && m_status == 0; ++i) {
            for (int c = 0; c < kColumns; ++c) {
                if (m_readValue(m_rowset, m_bindings[c], nullptr, nullptr, &m_value, &m_error) != 0) ++failures;
                VariantClear(&m_value);
            }
            ++rows;
            m_status = m_readRecord(m_rowset, 2, nullptr, &m_required, &m_error);
        }
        finish();
    }

private:
    void finish()
    {
        done = m_status != 0;
        if ((done && m_status != host::DbErrEndOfRowset) || m_error) ++failures;
    }

    ReadRecord m_readRecord;
    ReadValue m_readValue;
    Rowset* m_rowset;
    Bindings m_bindings;
    Error* m_error = nullptr;
    int m_required = 0;
    int32_t m_status = 0;
    VARIANT m_value;
};

// The same calls made by the host itself: what a DLL in between adds is the difference.
class DirectWalk2 final : public Walk {
public:
    explicit DirectWalk2(IRowSource2* rowSource) : m_rows(rowSource) { VariantInit(&m_value); }
    void begin() override
    {
        rows = 0;
        LONG count = 0;
        if (FAILED(m_rows->GetRecordCount(&count)) || FAILED(m_rows->MoveFirst())) ++failures;
        m_end = count == 0 || failures ? VARIANT_TRUE : VARIANT_FALSE;
        done = m_end;
    }
    void slice(long records) override
    {
        for (long i = 0; i < records && !m_end; ++i) {
            for (int c = 0; c < kColumns; ++c) {
                if (FAILED(m_rows->GetColumnValue(c, &m_value))) ++failures;
                VariantClear(&m_value);
            }
            ++rows;
            if (FAILED(m_rows->MoveNext()) || FAILED(m_rows->IsEOF(&m_end))) {
                ++failures;
                m_end = VARIANT_TRUE;
            }
        }
        done = m_end;
    }

private:
    IRowSource2* m_rows;
    VARIANT_BOOL m_end = VARIANT_FALSE;
    VARIANT m_value;
};

class DirectWalk final : public Walk {
public:
    explicit DirectWalk(IRowSource* rowSource) : m_rows(rowSource) { VariantInit(&m_value); }
    void begin() override
    {
        rows = 0;
        LONG count = 0;
        VARIANT_BOOL moved = VARIANT_FALSE;
        if (FAILED(m_rows->GetRecordCount(&count)) || FAILED(m_rows->MoveFirst(&moved)) || !moved) ++failures;
        m_end = count == 0 || failures ? VARIANT_TRUE : VARIANT_FALSE;
        done = m_end;
    }
    void slice(long records) override
    {
        VARIANT_BOOL moved = VARIANT_FALSE;
        for (long i = 0; i < records && !m_end; ++i) {
            for (int c = 0; c < kColumns; ++c) {
                if (FAILED(m_rows->GetColumnValue(c, &m_value))) ++failures;
                VariantClear(&m_value);
            }
            ++rows;
            if (FAILED(m_rows->MoveNext(&moved)) || !moved || FAILED(m_rows->IsEOF(&m_end))) {
                ++failures;
                m_end = VARIANT_TRUE;
            }
        }
        done = m_end;
    }

private:
    IRowSource* m_rows;
    VARIANT_BOOL m_end = VARIANT_FALSE;
    VARIANT m_value;
};

enum Way { kDirect, kFloor, kDriver, kWays };
const char* const kWayNames[kWays] = {"direct", "floor", "driver"};

// One interface's rounds: the seconds of every scan, by way.
struct Rounds {
    std::vector<double> seconds[kWays];
    bool ok = true;
};

// An object of the interface's class and the interface itself, held for a walk.
struct Held {
    IUnknown* object = nullptr;
    IRowSource2* rows2 = nullptr;
    IRowSource* rows = nullptr;

    explicit Held(Face face) : object(benchrows::NewRows(face, kRows))
    {
        if (!object) return;
        if (face == Face::RowSource2) {
            object->QueryInterface(__uuidof(IRowSource2), reinterpret_cast<void**>(&rows2));
        } else {
            object->QueryInterface(__uuidof(IRowSource), reinterpret_cast<void**>(&rows));
        }
    }
    ~Held()
    {
        if (rows2) rows2->Release();
        if (rows) rows->Release();
        if (object) object->Release();
    }
    bool ok() const { return rows2 || rows; }
};

// Every round is one whole scan of each way. The three take turns slice by
// slice, the first of each turn changing, and each way's time is the sum of its
// slices: a slow moment of the machine falls on all three alike.
Rounds RunRounds(road::Exports& exports, const FloorDll& floor, Face face)
{
    const DriverDll& dll = exports.dll();
    Rounds rounds;
    // An object for each way, so that each keeps its own position between slices.
    const Held direct(face), floored(face), driven(face);
    FloorRowset* floorRowset = nullptr;
    int32_t floorIndexes[kColumns];
    const int32_t* floorBindings[kColumns];
    for (int c = 0; c < kColumns; ++c) {
        floorIndexes[c] = c;
        floorBindings[c] = &floorIndexes[c];
    }
    {
        road::Road driverRowset(exports);
        rounds.ok = direct.ok() && floored.ok() && driven.ok() &&
                    floor.FloorAttach(floored.object, &floorRowset) == 0 &&
                    bench::OpenRowset(driverRowset, driven.object, kColumns);
        if (!rounds.ok) std::printf("%s: the objects or rowsets could not be made\n", benchrows::FaceName(face));
        DirectWalk2 direct2(direct.rows2);
        DirectWalk directLegacy(direct.rows);
        ExportWalk floorWalk(floor.DbReadRecord, floor.DbReadVariantColumnValue, floorRowset, floorBindings);
        ExportWalk driverWalk(dll.DbReadRecord, dll.DbReadVariantColumnValue, driverRowset.rowset(),
                              driverRowset.bindings());
        Walk* const walks[kWays] = {direct.rows2 ? static_cast<Walk*>(&direct2) : &directLegacy, &floorWalk,
                                    &driverWalk};
        for (int round = 0; rounds.ok && round < kRounds; ++round) {
            double seconds[kWays] = {};
            for (int way = 0; way < kWays; ++way) {
                const double start = bench::Now();
                walks[way]->begin();
                seconds[way] += bench::Now() - start;
            }
            for (int turn = 0; !(walks[0]->done && walks[1]->done && walks[2]->done); ++turn) {
                for (int k = 0; k < kWays; ++k) {
                    const int way = (turn + k) % kWays;
                    const double start = bench::Now();
                    walks[way]->slice(kSlice);
                    seconds[way] += bench::Now() - start;
                }
            }
            for (int way = 0; way < kWays; ++way) {
                if (walks[way]->rows != kRows || walks[way]->failures != 0) {
                    std::printf("%s %s: %ld rows, %ld failures\n", benchrows::FaceName(face), kWayNames[way],
                                walks[way]->rows, walks[way]->failures);
                    rounds.ok = false;
                }
                rounds.seconds[way].push_back(seconds[way]);
            }
        }
    }
    floor.FloorClose(floorRowset);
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
    bench::Session session;
    if (!session.ok()) return 1;
    FloorDll floor;
    if (!floor.loaded()) {
        std::printf("odo_floor.dll did not load\n");
        return 1;
    }
    int result = 0;
    std::printf("scan: %ld records x %d columns, %d rounds; in each, one whole scan each way, the three taking "
                "turns every %ld records\n\n",
                static_cast<long>(kRows), kColumns, kRounds, kSlice);
    std::printf("%-12s %-7s %8s %9s %7s %13s %9s\n", "interface", "way", "best s", "median s", "spread", "rows/s",
                "ns/row");
    const Face faces[] = {Face::RowSource2, Face::RowSource};
    Rounds all[2];
    for (int f = 0; f < 2; ++f) {
        all[f] = RunRounds(session.exports(), floor, faces[f]);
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
    return result;
}
