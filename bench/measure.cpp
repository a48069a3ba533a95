/*
 * Gives the benchmarks their clocks, a summary of repeated samples, readings of the process's
 * memory, handles and heap blocks, and a profile of the calls one module makes through its import
 * table. Raw ticks come from the time-stamp counter and become seconds later, through a factor
 * measured once. For the profile, one macro list is expanded into both the wrappers and the
 * redirect table; attach writes the wrappers into the module's import slots, and from then on
 * those calls add to one global set of totals. The totals, the timing switch and the choice of
 * handle measure are plain globals without locks, so the figures are exact only while one thread
 * uses them.
 */
#include "bench/measure.h"

#include <intrin.h>
#include <objbase.h>
#include <ole2.h>
#include <oleauto.h>
#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

// The first call sleeps for about 100 ms to calibrate, so it should not fall inside a timed
// stretch. If the counter advances 300,000,000 ticks in 0.1 s, the result is about 0.33 ns a tick.
double TickSeconds()
{
    static const double perTick = [] {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        // Both ends read the performance counter first and the time-stamp counter second, so the
        // gap between the two reads largely cancels out.
        const uint64_t first = __rdtsc();
        Sleep(100);
        QueryPerformanceCounter(&end);
        const uint64_t last = __rdtsc();
        const double seconds =
            static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
        return seconds / static_cast<double>(last - first);
    }();
    return perTick;
}

// NtQuerySystemInformation's SystemExtendedHandleInformation (64).
struct HandleEntry {
    // The entries are laid over bytes the system writes, so the order and width of the fields must
    // stay as they are, though only processId is read here.
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
};
struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    // Declared with one element, but it stands for `count` entries laid end to end in the buffer;
    // the loop in ListedHandles indexes beyond the first.
    HandleEntry entries[1];
};
using QuerySystem = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kExtendedHandleInformation = 64;
// The status for a buffer that is too small. The cast keeps the bit pattern as a negative LONG, so
// that it compares equal to the signed status the query returns.
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// Drops to false the first time the list gives no usable count and is not raised again, so that
// later samples do not switch back and forth between two measures that cannot be compared.
bool g_listed = true;

// Fetches the handles of the whole system and counts those that carry this process's id. Gives -1
// when the function cannot be found or the query fails for a reason other than size.
long ListedHandles()
{
    static const QuerySystem query = reinterpret_cast<QuerySystem>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    // Static, so the size it has grown to is kept: later samples seldom need to allocate inside
    // the process they are measuring.
    static std::vector<unsigned char> buffer(1 << 16);
    if (!query) return -1;
    for (;;) {
        ULONG needed = 0;
        const LONG status =
            query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kInfoLengthMismatch) {
            // The table can grow between two queries, hence the margin and the loop. With 65,536
            // bytes and 200,000 needed, the new size is max(131,072, 204,096) = 204,096; if
            // `needed` came back as 0, the buffer would still double.
            buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
            continue;
        }
        if (status != 0) return -1;
        break;
    }
    const HandleTable* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    long mine = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
        if (table->entries[i].processId == self) ++mine;
    }
    return mine;
}

// Turns the pseudo-handle of the process into a real one, closes it at once and uses only its
// number. Handle values are multiples of 4, so 0x1A4 (420) gives 105. Gives -1 when no handle
// could be made.
long FreshHandleValue()
{
    HANDLE handle = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return -1;
    CloseHandle(handle);
    return static_cast<long>(reinterpret_cast<ULONG_PTR>(handle) / 4);
}

// The wrappers and the functions they pass on to. Each keeps the original's
// calling convention; the original is read from the module's own import slot.
bool g_timing = false;
// Only ever added to here, so the cost of one stretch of work is the difference between two copies
// from ImportProfile::totals.
ImportTotals g_totals;

// Counts every call but reads the clock only while timing is on. The result is held in a local so
// that the second reading comes after the call. A wrapped call made from inside another has its
// time counted in both.
template <typename F>
auto Timed(ImportGroup group, F&& call) -> decltype(call())
{
    ++g_totals.calls[group];
    if (!g_timing) return call();
    const uint64_t start = __rdtsc();
    auto result = call();
    g_totals.ticks[group] += __rdtsc() - start;
    return result;
}

// Separate from Timed because a void result cannot be held in a variable while the clock is read.
template <typename F>
void TimedVoid(ImportGroup group, F&& call)
{
    ++g_totals.calls[group];
    if (!g_timing) return call();
    const uint64_t start = __rdtsc();
    call();
    g_totals.ticks[group] += __rdtsc() - start;
}

// One wrapper per import: its original, and a function of the same type that
// passes the call on. `counting` runs before the call with the arguments in scope.
// clang-format off
#define ODO_IMPORT(dll, group, ret, conv, name, params, args, counting)                                                \
    ret(conv* g_##name) params = nullptr;                                                                              \
    ret conv Wrapped_##name params                                                                                     \
    {                                                                                                                  \
        counting;                                                                                                      \
        return Timed(group, [&] { return g_##name args; });                                                            \
    }
// Takes no `ret` argument, so entries for functions returning nothing have one argument fewer and
// must go through XV in the list below.
#define ODO_IMPORT_VOID(dll, group, conv, name, params, args, counting)                                                \
    void(conv* g_##name) params = nullptr;                                                                             \
    void conv Wrapped_##name params                                                                                    \
    {                                                                                                                  \
        counting;                                                                                                      \
        TimedVoid(group, [&] { g_##name args; });                                                                      \
    }

// Expanded twice, into wrappers and into kRedirects, so an entry added here gets both. Types and
// calling convention must match the real function, as the module calls the wrapper in its place. A
// realloc counts as an allocation only when given null: malloc, realloc of that block and free
// make one allocation and one release.
#define ODO_IMPORTS(X, XV)                                                                                             \
    X("msvcrt.dll", kAllocator, void*, __cdecl, malloc, (size_t n), (n), ++g_totals.allocations)                       \
    X("msvcrt.dll", kAllocator, void*, __cdecl, calloc, (size_t n, size_t s), (n, s), ++g_totals.allocations)          \
    X("msvcrt.dll", kAllocator, void*, __cdecl, realloc, (void* p, size_t n), (p, n), if (!p) ++g_totals.allocations)  \
    X("msvcrt.dll", kAllocator, char*, __cdecl, _strdup, (const char* t), (t), ++g_totals.allocations)                 \
    XV("msvcrt.dll", kAllocator, __cdecl, free, (void* p), (p), if (p) ++g_totals.releases)                            \
    X("kernel32.dll", kResources, HRSRC, WINAPI, FindResourceExW, (HMODULE m, LPCWSTR t, LPCWSTR n, WORD l),           \
      (m, t, n, l), (void)0)                                                                                           \
    X("kernel32.dll", kResources, HGLOBAL, WINAPI, LoadResource, (HMODULE m, HRSRC r), (m, r), (void)0)                \
    X("kernel32.dll", kResources, LPVOID, WINAPI, LockResource, (HGLOBAL g), (g), (void)0)                             \
    X("kernel32.dll", kResources, DWORD, WINAPI, SizeofResource, (HMODULE m, HRSRC r), (m, r), (void)0)                \
    X("ole32.dll", kCom, HRESULT, WINAPI, CLSIDFromString, (LPCOLESTR t, LPCLSID c), (t, c), (void)0)                  \
    X("ole32.dll", kCom, HRESULT, WINAPI, CLSIDFromProgID, (LPCOLESTR t, LPCLSID c), (t, c), (void)0)                  \
    X("ole32.dll", kCom, HRESULT, WINAPI, CoCreateInstance, (REFCLSID c, LPUNKNOWN o, DWORD x, REFIID i, LPVOID* p),   \
      (c, o, x, i, p), (void)0)                                                                                        \
    X("ole32.dll", kCom, HRESULT, WINAPI, OleRun, (LPUNKNOWN u), (u), (void)0)                                         \
    X("ole32.dll", kCom, HRESULT, WINAPI, GetErrorInfo, (ULONG r, IErrorInfo** e), (r, e), (void)0)                    \
    XV("oleaut32.dll", kAutomation, WINAPI, SysFreeString, (BSTR b), (b), (void)0)                                     \
    X("oleaut32.dll", kAutomation, UINT, WINAPI, SysStringLen, (BSTR b), (b), (void)0)                                 \
    X("oleaut32.dll", kAutomation, HRESULT, WINAPI, VariantClear, (VARIANTARG* v), (v), (void)0)                       \
    X("oleaut32.dll", kAutomation, HRESULT, WINAPI, VariantCopy, (VARIANTARG* d, VARIANTARG* s), (d, s), (void)0)      \
    XV("oleaut32.dll", kAutomation, WINAPI, VariantInit, (VARIANTARG* v), (v), (void)0)                                \
    X("oleaut32.dll", kAutomation, HRESULT, WINAPI, VarBstrFromCy, (CY c, LCID l, ULONG f, BSTR* b), (c, l, f, b),     \
      (void)0)                                                                                                         \
    X("oleaut32.dll", kAutomation, HRESULT, WINAPI, VarBstrFromDec, (DECIMAL* d, LCID l, ULONG f, BSTR* b),            \
      (d, l, f, b), (void)0)                                                                                           \
    X("kernel32.dll", kLocale, LCID, WINAPI, LocaleNameToLCID, (LPCWSTR n, DWORD f), (n, f), (void)0)                  \
    X("kernel32.dll", kLocale, int, WINAPI, GetLocaleInfoW, (LCID l, LCTYPE t, LPWSTR d, int n), (l, t, d, n),         \
      (void)0)                                                                                                         \
    X("kernel32.dll", kLocale, int, WINAPI, CompareStringOrdinal, (LPCWCH a, int n, LPCWCH b, int m, BOOL i),          \
      (a, n, b, m, i), (void)0)                                                                                        \
    X("msvcrt.dll", kLocale, int, __cdecl, _wcsicmp, (const wchar_t* a, const wchar_t* b), (a, b), (void)0)            \
    X("msvcrt.dll", kLocale, int, __cdecl, _wcsicoll, (const wchar_t* a, const wchar_t* b), (a, b), (void)0)

// clang-format on

ODO_IMPORTS(ODO_IMPORT, ODO_IMPORT_VOID)

struct Redirect {
    const char* dll;
    const char* function;
    void* wrapper;
    // The address of the pointer the wrapper calls through; it stays null until RedirectImport
    // fills it.
    void** original;
};

// `#name` makes the string that is matched against the import table, so the name in the list must
// be spelled exactly as the DLL exports it.
#define ODO_REDIRECT(dll, group, ret, conv, name, params, args, counting)                                              \
    {dll, #name, reinterpret_cast<void*>(Wrapped_##name), reinterpret_cast<void**>(&g_##name)},
#define ODO_REDIRECT_VOID(dll, group, conv, name, params, args, counting)                                              \
    {dll, #name, reinterpret_cast<void*>(Wrapped_##name), reinterpret_cast<void**>(&g_##name)},
const Redirect kRedirects[] = {ODO_IMPORTS(ODO_REDIRECT, ODO_REDIRECT_VOID)};

// Points one import of `module` at the wrapper; true when the module imports it.
bool RedirectImport(HMODULE module, const Redirect& redirect)
{
    // A module handle is the address the image is mapped at; the offsets in its headers are
    // relative to it.
    unsigned char* const base = reinterpret_cast<unsigned char*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress) return false;
    for (const IMAGE_IMPORT_DESCRIPTOR* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         d->Name; ++d) {
        // DLL names are compared without regard to case, function names further down with it.
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), redirect.dll) != 0) continue;
        // Without this table the names cannot be read: the loader has overwritten the other one
        // with addresses.
        if (!d->OriginalFirstThunk) continue;
        // Two parallel arrays: `names` keeps the imported names and `slots` holds the resolved
        // addresses, so both must advance together. A zero entry ends them.
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), redirect.function) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return false;
            *redirect.original = reinterpret_cast<void*>(slots->u1.Function);
            // The original must already be stored when this is written, since the wrapper calls
            // through it from the first call on.
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(redirect.wrapper);
            // Puts the former protection back. VirtualProtect fails without somewhere to write the
            // old value, so the same variable receives it.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

}  // namespace

uint64_t Ticks()
{
    return __rdtsc();
}

// Meant for the difference of two Ticks readings. The first use brings the calibration pause with
// it.
double Seconds(uint64_t ticks)
{
    return static_cast<double>(ticks) * TickSeconds();
}

// The zero point is arbitrary, so only differences between two readings mean anything.
double Now()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

// Takes its own copy, so sorting leaves the caller's order alone. No samples give a summary of
// zeros.
Summary Summarise(std::vector<double> samples)
{
    Summary summary;
    if (samples.empty()) return summary;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    summary.best = samples.front();
    summary.worst = samples.back();
    // Sorted 1, 3, 5 gives samples[1] = 3; sorted 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    summary.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return summary;
}

Memory SampleMemory()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    // The values must follow the order in which Memory declares its fields.
    return {counters.PeakWorkingSetSize, counters.WorkingSetSize,
            counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage};
}

long HandleCount()
{
    if (g_listed) {
        const long listed = ListedHandles();
        // The caller itself runs in this process, so a count of 0 is taken as a list that cannot
        // be used, just like -1.
        if (listed > 0) return listed;
        g_listed = false;
    }
    return FreshHandleValue();
}

const char* HandleMeasure()
{
    // Called for its effect on g_listed, so the answer is right even before the first sample.
    HandleCount();
    return g_listed ? "handles of this process in the system handle list" : "the value of a fresh handle, / 4";
}

long HeapBlocksInUse(SIZE_T* bytes)
{
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    long blocks = 0;
    SIZE_T total = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        // The lock keeps other threads from changing the heap during the walk; a heap that cannot
        // be locked is left out of the count.
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry;
        // A null lpData tells HeapWalk to start at the first entry.
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry)) {
            // The walk also reports regions and free ranges, which are not blocks in use.
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                ++blocks;
                total += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    // Callers that want only the count pass null.
    if (bytes) *bytes = total;
    return blocks;
}

// Indexed by ImportGroup, so the order must follow the enum.
const char* const kImportGroupNames[kImportGroups] = {"allocator", "resources", "COM", "automation", "locale"};

bool ImportProfile::attach(HMODULE module)
{
    // A second redirection would take the first one's wrapper for the original.
    static bool attached = false;
    // A null module is turned away before the flag is set, so it does not use up the one attempt.
    if (!module || attached) return false;
    attached = true;
    // What the module does not import it does not call; the allocator must be there.
    bool allocator = true;
    // Goes through the whole list even after a miss; only a missing malloc or free turns the
    // result false.
    for (const Redirect& redirect : kRedirects) {
        if (!RedirectImport(module, redirect) &&
            (std::strcmp(redirect.function, "malloc") == 0 || std::strcmp(redirect.function, "free") == 0))
            allocator = false;
    }
    return allocator;
}

// The switch is global: it acts on the wrappers whichever ImportProfile object is used, and calls
// are counted either way.
void ImportProfile::time(bool on) const
{
    g_timing = on;
}

ImportTotals ImportProfile::totals() const
{
    return g_totals;
}

}  // namespace bench
