#include "cli/process_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kensora::cli {

void PrepareProcessHeap() {
  constexpr std::size_t kPad = std::size_t{64} << 20;
  constexpr std::size_t kProbe = std::size_t{16} << 20;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  // Blocks below 32 MiB come from the heap; up to 128 MiB of free heap top is kept.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, static_cast<int>(kPad));
  // Every thread allocates from this one heap (small blocks still come from each
  // thread's own cache without a lock): a detection worker's first tables would
  // otherwise fill an arena of its own page by page, without huge pages.
  mallopt(M_ARENA_MAX, 1);
  // One heap block grows the heap (by itself and the pad); advise the whole grown
  // range, which stays with the heap once the block is freed.
  void* probe = std::malloc(kProbe);
  if (probe == nullptr) return;
  const auto from = (reinterpret_cast<std::uintptr_t>(probe) + kHuge - 1) & ~(kHuge - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
  // Only when the block came from the heap itself (right below the break), never a
  // separate mapping.
  if (to > from && to - from <= kProbe + kPad + kHuge) {
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  std::free(probe);
}

}  // namespace kensora::cli
