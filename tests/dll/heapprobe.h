// The record of DbProbeHeap, the test build's export that shows the driver's own
// heap and its use: DbProbeHeap(probe) fills `probe`.
#pragma once

#include <cstdint>

struct HeapProbe {
    int32_t liveBlocks;    // blocks from operator new not yet released
    int32_t badReleases;   // releases of the wrong form, or of a block twice
    int32_t userCount;     // DbInitialize calls not yet matched by DbTerminate
    int32_t hasStrings;    // the localised-string manager exists
};

using DbProbeHeapFunction = int32_t(__stdcall*)(HeapProbe* probe);
