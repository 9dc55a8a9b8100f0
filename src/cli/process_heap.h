// Heap set-up of the headless scanner, done first thing in main.
#pragma once

namespace kensora::cli {

// Start-up builds tens of megabytes of word tables and matcher data, and on
// virtual machines every first touch of a 4 KiB page is costly. This keeps large
// blocks in the heap (so they are reused instead of mapped and unmapped), grows
// the heap in large steps, makes every thread allocate from it and asks for
// transparent huge pages on it where the system offers them on request. Failures are ignored: the program only runs as
// without it.
void PrepareProcessHeap();

}  // namespace kensora::cli
