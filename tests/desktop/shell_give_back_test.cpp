#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shell/give_back.hpp"
#include "support/event_loop.hpp"

using namespace korvel;

namespace {

// The process's resident anonymous memory in MiB, from /proc/self/status.
double anon_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("RssAnon:")) return std::stod(line.substr(8)) / 1024.0;
  ADD_FAILURE() << "no RssAnon in /proc/self/status";
  return 0;
}

constexpr size_t block = 4096;
constexpr size_t mib_per_thread = 24;

}  // namespace

// What a close leaves: two background jobs ran at once (so each had an arena of its own), filled
// their arenas with small blocks, freed them and ended. glibc keeps each arena's freed top (its
// trim threshold raised, as in a session, by a large block's free), and `malloc_trim` alone
// reaches neither; the give-back does.
TEST(GiveBack, TheArenasOfEndedJobsGiveTheirFreeTopsBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator has no glibc arenas";
#endif
  test::core_app();
  // A large block mapped for itself and freed raises glibc's thresholds, as a tab's lists do.
  // (Called through a volatile pointer: the compiler may not leave out a block nothing reads.)
  {
    void* (*volatile alloc)(size_t) = std::malloc;
    void* big = alloc(24u << 20);
    std::memset(big, 1, 24u << 20);
    std::free(big);
  }
  std::mutex mu;
  std::condition_variable cv;
  int filled = 0;
  auto job = [&] {
    std::vector<void*> blocks;
    for (size_t i = 0; i < (mib_per_thread << 20) / block; ++i) {
      blocks.push_back(std::malloc(block));
      std::memset(blocks.back(), 1, block);
    }
    {
      // Both hold their blocks at once: neither takes the other's arena.
      std::unique_lock lock(mu);
      ++filled;
      cv.notify_all();
      cv.wait(lock, [&] { return filled == 2; });
    }
    // The last first: each free joins the arena's top.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  };
  std::thread a(job), b(job);
  a.join();
  b.join();
  const double before = anon_mib();
  shell::give_back_memory();
  EXPECT_TRUE(shell::giving_back_memory());
  test::pump_until([] { return !shell::giving_back_memory(); }, 20'000);
  ASSERT_FALSE(shell::giving_back_memory());
  const double after = anon_mib();
  // Nearly all of the two arenas' 48 MiB is given back.
  EXPECT_GT(before - after, 2 * mib_per_thread * 0.8) << before << " MiB before, " << after;
}
