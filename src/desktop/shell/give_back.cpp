#include "desktop/shell/give_back.hpp"

#include <QtCore/QTimer>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "desktop/shell/bg.hpp"

namespace korvel::shell {

namespace {
bool pending = false;  // UI thread only: a trim is scheduled or running

// The address sanitizer's allocator is its own: no glibc arena of a thread to reach.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define KORVEL_CUT_ARENAS 1
#endif

#ifdef KORVEL_CUT_ARENAS

// A block freed to cut an arena's top: large enough (64 KiB or more) that glibc looks at the
// arena's top on its free.
constexpr size_t probe_size = 96 * 1024;

// The number of glibc's arenas (the main one included), from `malloc_info`. 0 when it can't be
// read.
int arena_count() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return 0;
  const bool ok = malloc_info(0, out) == 0;
  std::fclose(out);
  int n = 0;
  if (ok && text) {
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++n;
  }
  std::free(text);
  return n;
}

// A block of the calling thread's arena allocated and freed: with the trim threshold low, the
// free gives the arena's free top back.
void cut_own_arena() {
  void* block = std::malloc(probe_size);
  // Written so that the allocation is not left out.
  if (block) static_cast<volatile char*>(block)[0] = 0;
  std::free(block);
}

// `malloc_trim` gives back the free pages inside every arena and the free top of the main heap,
// but not the free top of the other arenas: glibc gives that back only at a free in that arena
// that leaves the top above the trim threshold, which its own adjustment raises up to 64 MiB.
// Each background job runs on a thread of its own, and the arena of a thread that ended waits in
// glibc's list of free arenas with the top the job left (a tab's or transfer's scan: megabytes,
// all of it resident). A new thread takes the arena at the head of that list, so threads are
// started one after another, each kept until the end, each cutting the top of the arena it took,
// until one finds the list empty (glibc made it a new arena: the count grew). Arenas of threads
// that still run are not reached. The thresholds are then fixed at the values glibc's own
// adjustment reaches (32 MiB for a block to be mapped for itself, 64 MiB of free top kept), which
// a large block's free would otherwise have set.
void cut_arena_tops() {
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  cut_own_arena();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::thread> holders;
  const int before = arena_count();
  // glibc's limit on arenas is eight per core; past it no thread takes a free one.
  const unsigned limit = 8 * std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; before > 0 && i < limit; ++i) {
    bool cut = false;
    try {
      holders.emplace_back([&] {
        cut_own_arena();
        std::unique_lock lock(mu);
        cut = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
      });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the arenas reached so far are cut
    }
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return cut; });
    }
    if (arena_count() > before) break;
  }
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (std::thread& t : holders) t.join();
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

#endif

}  // namespace

void give_back_memory() {
  if (pending) return;
  pending = true;
  QTimer::singleShot(0, [] {
    bg::run(
        [] {
#if defined(__GLIBC__)
          malloc_trim(0);
#endif
#ifdef KORVEL_CUT_ARENAS
          cut_arena_tops();
#endif
          return true;
        },
        [](bg::Outcome<bool>) { pending = false; });
  });
}

bool giving_back_memory() {
  return pending;
}

void tune_allocator() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  mallopt(M_MXFAST, 0);
#endif
}

}  // namespace korvel::shell
