// The driver's own heap, as the DLL tests see it through the test build's
// DbProbeHeap. Every test of dll_tests is watched: one that leaves a block alive
// in the driver's heap, or releases one with the wrong form, fails.
#pragma once

namespace dllheap {

// Blocks alive in the driver's heap.
long LiveBlocks();
// The driver's use: its count of users, and whether its localised-string manager exists.
long Users();
bool HasStrings();

}  // namespace dllheap
