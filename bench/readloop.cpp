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

#include "samples/samplerows.h"

namespace {

struct FieldReference {
    int32_t reserved0;
    int32_t kind;
    int32_t fieldNumber;
    const wchar_t* fieldName;
    int32_t reserved16;
    uint32_t occurrence;
};

using AttachFn = int32_t(__stdcall*)(VARIANT, void*, void**, int32_t*, int32_t*, int32_t*, void**);
using CloseFn = int32_t(__stdcall*)(void*, void*);
using BindFn = int32_t(__stdcall*)(void*, const FieldReference*, void**, void**);
using FreeBindingFn = int32_t(__stdcall*)(void*);
using ReadFn = int32_t(__stdcall*)(void*, uint32_t, const VARIANT*, void*, void**);
using ValueFn = int32_t(__stdcall*)(void*, const void*, void*, void*, VARIANT*, void**);
using LifeFn = int32_t(__stdcall*)(void*, void*, void*);
using EndFn = int32_t(__stdcall*)(void*, void*);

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

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

template <typename T>
T Resolve(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The same walk straight on the data object: what the driver adds is the difference.
double DirectLoop(IRowSource2* rows, unsigned long long& values)
{
    const double start = Now();
    rows->MoveFirst();
    VARIANT_BOOL end = VARIANT_FALSE;
    VARIANT value;
    VariantInit(&value);
    do {
        for (int c = 0; c < kColumns; ++c) {
            rows->GetColumnValue(c, &value);
            VariantClear(&value);
            ++values;
        }
        rows->MoveNext();
        rows->IsEOF(&end);
    } while (!end);
    return Now() - start;
}

}  // namespace

int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    lstrcpynW(path + n, L"ovdb_odo.dll", MAX_PATH - static_cast<int>(n));
    HMODULE driver = LoadLibraryW(path);
    if (!driver) {
        std::printf("ovdb_odo.dll did not load\n");
        return 1;
    }
    auto initialize = Resolve<LifeFn>(driver, "DbInitialize");
    auto terminate = Resolve<EndFn>(driver, "DbTerminate");
    auto attach = Resolve<AttachFn>(driver, "DbAttachToRowset");
    auto close = Resolve<CloseFn>(driver, "DbCloseRowset");
    auto bind = Resolve<BindFn>(driver, "DbBindToField");
    auto freeBinding = Resolve<FreeBindingFn>(driver, "DbFreeFieldBinding");
    auto read = Resolve<ReadFn>(driver, "DbReadRecord");
    auto value = Resolve<ValueFn>(driver, "DbReadVariantColumnValue");
    initialize(nullptr, nullptr, nullptr);

    samples::SampleRows* rows = new samples::SampleRows(kRecords);
    VARIANT object;
    VariantInit(&object);
    V_VT(&object) = VT_UNKNOWN;
    V_UNKNOWN(&object) = static_cast<IRowSource2*>(rows);
    void* rowset = nullptr;
    void* error = nullptr;
    int32_t words[3];
    if (attach(object, nullptr, &rowset, &words[0], &words[1], &words[2], &error) != 0) return 1;
    void* bindings[kColumns];
    for (int c = 0; c < kColumns; ++c) {
        const FieldReference reference = {0, 1, c + 1, nullptr, 0, 0};
        bind(rowset, &reference, &bindings[c], &error);
    }

    // One warm-up pass, then the measured one.
    unsigned long long values = 0;
    SIZE_T before = 0;
    double seconds = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) before = PrivateBytes();
        int required = 0;
        values = 0;
        VARIANT v;
        VariantInit(&v);
        const double start = Now();
        for (int32_t status = read(rowset, 1, nullptr, &required, &error); status == 0;
             status = read(rowset, 2, nullptr, &required, &error)) {
            for (int c = 0; c < kColumns; ++c) {
                value(rowset, bindings[c], nullptr, nullptr, &v, &error);
                VariantClear(&v);
                ++values;
            }
        }
        seconds = Now() - start;
    }
    const SIZE_T after = PrivateBytes();

    unsigned long long directValues = 0;
    const double direct = DirectLoop(rows, directValues);

    const double records = static_cast<double>(kRecords);
    std::printf("records                  %ld, %d columns each\n", static_cast<long>(kRecords), kColumns);
    std::printf("through the driver       %.3f s, %.0f ns per record, %.1f ns per value read\n", seconds,
                seconds * 1e9 / records, seconds * 1e9 / static_cast<double>(values));
    std::printf("direct on the object     %.3f s, %.0f ns per record\n", direct, direct * 1e9 / records);
    std::printf("driver's share           %.0f ns per record (%.1f ns per export call)\n",
                (seconds - direct) * 1e9 / records, (seconds - direct) * 1e9 / (records * (kColumns + 1)));
    std::printf("process memory           %lu KiB before the measured pass, %lu KiB after (%+ld KiB)\n",
                static_cast<unsigned long>(before / 1024), static_cast<unsigned long>(after / 1024),
                static_cast<long>((static_cast<long long>(after) - static_cast<long long>(before)) / 1024));
    std::printf("errors reported          %s\n", error ? "some" : "none");

    for (void* binding : bindings) freeBinding(binding);
    close(rowset, nullptr);
    rows->Release();
    terminate(nullptr, nullptr);
    FreeLibrary(driver);
    CoUninitialize();
    return 0;
}
