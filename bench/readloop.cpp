// The record-read loop as a host runs it, through the built driver: read the
// next record, then each bound column's value. It prints the time per record
// and per call, the same loop made directly on the data object for comparison,
// and the process's private memory before and after, which must not grow.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>

#include "host/kit/driverdll.h"
#include "host/kit/hostrecords.h"
#include "object/sample/samplerows.h"

namespace {

// Sizes the data object and also divides the times, so the figures per record hold only if each
// pass reads exactly this many.
constexpr LONG kRecords = 1000000;
constexpr int kColumns = 7;

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Uses PagefileUsage where PrivateUsage reads 0. Both samples in main come from here, so they
// compare like with like.
SIZE_T ProcessBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

// The same walk straight on the data object: what the driver adds is the difference.
double DirectLoop(IRowSource2* rows, unsigned long long& values)
{
    const double start = Now();
    rows->MoveFirst();
    VARIANT_BOOL end = VARIANT_FALSE;
    VARIANT value;
    VariantInit(&value);
    // Reads a record before asking for the end, so the object must hold at least one.
    do {
        for (int c = 0; c < kColumns; ++c) {
            // Columns count from 0 here, while the field references given to the driver in main
            // count from 1.
            rows->GetColumnValue(c, &value);
            // Releases whatever the value holds before the next one is read into the same variant.
            VariantClear(&value);
            ++values;
        }
        rows->MoveNext();
        rows->IsEOF(&end);
    } while (!end);
    return Now() - start;
}

}  // namespace

// Loads the driver, attaches a rowset to a data object made in this process, binds the columns,
// times both walks in turn and prints the comparison. A failure during setup ends the run with
// status 1.
int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    DriverDll dll;
    if (!dll.loaded()) {
        std::printf("%s\n", dll.problem());
        return 1;
    }
    dll.DbInitialize(nullptr, nullptr, nullptr);

    IRowSource2* rows = samples::NewSampleRows(kRecords);
    if (!rows) return 1;
    VARIANT object;
    VariantInit(&object);
    V_VT(&object) = VT_UNKNOWN;
    // The variant borrows the pointer: no reference is added and the variant is never cleared, so
    // the Release at the end gives back the one that came from NewSampleRows.
    V_UNKNOWN(&object) = static_cast<IRowSource2*>(rows);
    host::RowsetHandle* rowset = nullptr;
    host::ErrorInfo* error = nullptr;
    int32_t words[3];
    if (dll.DbAttachToRowset(object, nullptr, &rowset, &words[0], &words[1], &words[2], &error) != 0) return 1;
    host::FieldBinding* bindings[kColumns];
    for (int c = 0; c < kColumns; ++c) {
        const host::FieldReference reference = {0, 1, c + 1, nullptr, 0, 0};
        dll.DbBindToField(rowset, &reference, &bindings[c], &error);
    }

    // Passes of each walk taken in turn; the fastest of each counts, as the
    // least disturbed by the rest of the machine.
    constexpr int kPasses = 5;
    // Sampled after attaching and binding, so the growth printed covers the passes and not the
    // setup.
    const SIZE_T before = ProcessBytes();
    // Larger than any real pass, so the first pass always replaces it.
    double seconds = 1e30;
    double direct = 1e30;
    unsigned long long values = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        int required = 0;
        // Starts again each pass, so it ends as the count of one pass, which is what the fastest
        // time is divided by: 7,000,000 for a million records of 7 columns.
        values = 0;
        VARIANT v;
        VariantInit(&v);
        const double start = Now();
        // Any status other than 0 ends the pass, whether it means the end of the records or an
        // error.
        for (int32_t status = dll.DbReadRecord(rowset, 1, nullptr, &required, &error); status == 0;
             status = dll.DbReadRecord(rowset, 2, nullptr, &required, &error)) {
            for (int c = 0; c < kColumns; ++c) {
                dll.DbReadVariantColumnValue(rowset, bindings[c], nullptr, nullptr, &v, &error);
                VariantClear(&v);
                ++values;
            }
        }
        const double through = Now() - start;
        if (through < seconds) seconds = through;
        unsigned long long directValues = 0;
        // Walks the very object the rowset is attached to, so both times are for the same data.
        const double straight = DirectLoop(rows, directValues);
        if (straight < direct) direct = straight;
    }
    const SIZE_T after = ProcessBytes();

    const double records = static_cast<double>(kRecords);
    std::printf("records                  %ld, %d columns each, best of %d passes\n", static_cast<long>(kRecords),
                kColumns, kPasses);
    std::printf("through the driver       %.3f s, %.0f ns per record, %.1f ns per value read\n", seconds,
                seconds * 1e9 / records, seconds * 1e9 / static_cast<double>(values));
    std::printf("direct on the object     %.3f s, %.0f ns per record\n", direct, direct * 1e9 / records);
    // A record costs kColumns + 1 = 8 export calls, one to read it and seven for its values. With
    // 0.8 s through the driver and 0.2 s direct, the share is 600 ns a record and 75 ns a call.
    std::printf("driver's share           %.0f ns per record (%.1f ns per export call)\n",
                (seconds - direct) * 1e9 / records, (seconds - direct) * 1e9 / (records * (kColumns + 1)));
    // Signed before the subtraction, so memory that shrank prints as a negative figure instead of
    // wrapping round.
    std::printf("process memory           %lu KiB before the passes, %lu KiB after (%+ld KiB)\n",
                static_cast<unsigned long>(before / 1024), static_cast<unsigned long>(after / 1024),
                static_cast<long>((static_cast<long long>(after) - static_cast<long long>(before)) / 1024));
    std::printf("errors reported          %s\n", error ? "some" : "none");

    // Bindings go before the rowset they were made on, and the rowset before the data object it
    // reads. COM is closed last, once the object and the driver are done with.
    for (host::FieldBinding* binding : bindings) dll.DbFreeFieldBinding(binding);
    dll.DbCloseRowset(rowset, nullptr);
    dll.DbFreeErrorInfo(error);
    rows->Release();
    dll.DbTerminate(nullptr, nullptr);
    CoUninitialize();
    return 0;
}
