// The band pool: every band of every caller's work is done exactly once, with callers running at
// once on one pool, and a caller finishes its work on its own when the workers are all taken.
#include "engine/util/band_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace korvel {
namespace {

TEST(BandPool, EveryBandOfConcurrentCallersIsDoneOnce) {
  constexpr unsigned callers = 4, rounds = 50, bands = 8;
  BandPool pool(3, "bands");
  // Each caller writes only its own counters; the pool's hand-over is what makes them visible.
  std::vector<std::vector<unsigned>> hits(callers, std::vector<unsigned>(bands * rounds, 0));
  std::latch start(callers);
  std::vector<std::thread> threads;
  for (unsigned c = 0; c < callers; ++c) {
    threads.emplace_back([&, c] {
      start.arrive_and_wait();
      for (unsigned r = 0; r < rounds; ++r) {
        pool.run(bands, [&](unsigned band) { ++hits[c][r * bands + band]; });
      }
    });
  }
  for (auto& t : threads) t.join();
  for (unsigned c = 0; c < callers; ++c) {
    for (unsigned i = 0; i < bands * rounds; ++i) ASSERT_EQ(hits[c][i], 1u) << c << " " << i;
  }
  EXPECT_EQ(pool.workers(), 3u);
}

TEST(BandPool, ACallerFinishesWhileTheWorkersAreHeld) {
  BandPool pool(1, "bands");
  // Both bands of the first caller wait until released: its thread and the only worker are held.
  std::latch held(2), release(1);
  std::thread holder([&] {
    pool.run(2, [&](unsigned) {
      held.count_down();
      release.wait();
    });
  });
  held.wait();
  std::atomic<unsigned> done{0};
  pool.run(5, [&](unsigned) { ++done; });
  EXPECT_EQ(done.load(), 5u);
  release.count_down();
  holder.join();
}

}  // namespace
}  // namespace korvel
