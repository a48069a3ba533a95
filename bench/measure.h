// What the benchmarks measure with: clocks, summaries of repeated runs, the
// process's memory and handles, and the allocations a module makes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace bench {

// The processor's time-stamp counter: a few nanoseconds to read, where
// QueryPerformanceCounter costs a call into Wine of about a tenth of a microsecond.
uint64_t Ticks();
// Ticks as seconds, from a calibration against QueryPerformanceCounter made once.
double Seconds(uint64_t ticks);
// Seconds on QueryPerformanceCounter.
double Now();

// The fastest, median and slowest of repeated measurements.
struct Summary {
    double best = 0;
    double median = 0;
    double worst = 0;
    // The slowest over the fastest, less one: how far the runs lay apart.
    double spread() const { return best > 0 ? worst / best - 1 : 0; }
};
Summary Summarise(std::vector<double> samples);

struct Memory {
    SIZE_T peakWorkingSet;
    SIZE_T workingSet;
    // Wine leaves PrivateUsage 0; PagefileUsage is the process's anonymous
    // resident memory and swap there, the nearest to private bytes.
    SIZE_T pagefile;
};
Memory SampleMemory();

// Handles the process holds, counted in the system's handle table
// (NtQuerySystemInformation, extended handle information): Wine answers 0 to
// GetProcessHandleCount but lists the handles there. When that list cannot be
// had, the value of a freshly made handle stands in: the handle table gives
// the lowest free slot, so it grows with the handles held.
long HandleCount();
// Which of the two HandleCount measured.
const char* HandleMeasure();

// Blocks in use, and their bytes, over every heap of the process (HeapWalk).
long HeapBlocksInUse(SIZE_T* bytes);

// What one module spends in the functions it imports, by group: it points the
// module's import table at wrappers that count each call (and, while timing is
// on, take its time) and pass it on. The module is not changed on disk and
// behaves exactly as before; only its calls out are seen, not its own code.
enum ImportGroup {
    kAllocator,  // malloc, calloc, realloc, _strdup, free of msvcrt.dll
    kResources,  // FindResourceExW, LoadResource, LockResource, SizeofResource
    kCom,  // CLSIDFromString, CLSIDFromProgID, CoCreateInstance, OleRun, GetErrorInfo
    kAutomation,  // the OLE Automation imports (BSTR and VARIANT functions, VarBstrFrom*)
    kLocale,  // LocaleNameToLCID, GetLocaleInfoW, CompareStringOrdinal, _wcsicmp, _wcsicoll
    kImportGroups
};
extern const char* const kImportGroupNames[kImportGroups];

struct ImportTotals {
    unsigned long calls[kImportGroups] = {};
    uint64_t ticks[kImportGroups] = {};
    unsigned long allocations = 0;  // the allocator's calls that made a block
    unsigned long releases = 0;  // frees of a block
};

class ImportProfile {
public:
    // True when the module's imports could be redirected (once per process).
    bool attach(HMODULE module);
    // Timing costs two counter reads a call: on for a profile pass only.
    void time(bool on) const;
    ImportTotals totals() const;
};

}  // namespace bench
