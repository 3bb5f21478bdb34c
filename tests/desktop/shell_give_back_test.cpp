// The allocator's thresholds as the process holds them: what a worker thread frees goes back to
// the system at the free, even after the thread freed a block large enough for glibc to raise its
// own thresholds.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "desktop/shell/give_back.hpp"

using namespace korvel;

namespace {

// A block of `n` bytes, written so that it is resident; kept from the optimiser.
void* written(size_t n) {
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  std::memset(p, 1, n);
  asm volatile("" : : "r"(p) : "memory");
  return p;
}

// Bytes the allocator holds: in its arenas, and in blocks mapped for themselves.
struct Held {
  ptrdiff_t arenas;
  ptrdiff_t mapped;
};

Held held() {
  const struct mallinfo2 m = mallinfo2();
  return {static_cast<ptrdiff_t>(m.arena), static_cast<ptrdiff_t>(m.hblkhd)};
}

TEST(HoldAllocatorThresholds, AWorkersFreedBlocksGoBackAtTheFreeAfterALargeOne) {
  shell::hold_allocator_thresholds();
  constexpr ptrdiff_t mib = 1024 * 1024;
  ptrdiff_t big_mapped = 0, big_left = 0, small_grown = 0, small_left = 0;
  // The gtest thread allocates nothing meanwhile: the totals move only with the worker.
  std::thread([&] {
    // 16 MiB freed: glibc would now place blocks of up to 16 MiB in the arena and keep 32 MiB
    // of its free top.
    std::free(written(16 * mib));
    const Held base = held();
    void* big = written(2 * mib);
    big_mapped = held().mapped - base.mapped;
    std::free(big);
    big_left = held().mapped - base.mapped;
    std::vector<void*> blocks;
    blocks.reserve(80);  // below the blocks, so that their frees reach the arena's top
    for (int i = 0; i < 80; ++i) blocks.push_back(written(100'000));
    small_grown = held().arenas - base.arenas;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    small_left = held().arenas - base.arenas;
  }).join();
  // A 2 MiB block is mapped for itself and unmapped when it is freed.
  EXPECT_GE(big_mapped, 2 * mib);
  EXPECT_EQ(big_left, 0);
  // 8 MB of smaller blocks freed top-down: the arena keeps at most a threshold's worth.
  EXPECT_GE(small_grown, 7 * mib);
  EXPECT_LT(small_left, 2 * mib);
}

}  // namespace
