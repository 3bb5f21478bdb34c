// A folder tab's visible order (`Project::recompute_order`) on 100,000 bundles, per sort key and
// reversed, against one frame of 16 ms.
//
// The bundles are camera-like: names DSC00000… with some in lower case, sizes and ratings spread
// out, capture times one second apart with every seventh missing (so ties fall to the names), a
// few selected. The filters let everything through, so every bundle is sorted. Reported: `frames`
// (the time in 16 ms frames; target at most 3), `bundles`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "desktop/app/project.hpp"
#include "runs.hpp"

namespace {

using korvel::app::Project;
using korvel::app::SortKey;

Project& project_of(size_t count) {
  static Project p = [count] {
    Project q;
    q.loading = false;
    q.bundles.resize(count);
    const auto start = korvel::ingest::clock::LocalTime(std::chrono::seconds(1'714'500'000));
    for (size_t i = 0; i < count; ++i) {
      auto& b = q.bundles[i];
      // Scan order is not name order: the names are shuffled by a multiplicative step.
      const size_t n = (i * 7919) % count;
      b.stem = fmt::format("{}{:05}", n % 3 ? "DSC" : "dsc", n);
      b.files = {fmt::format("/shoot/{}.ARW", b.stem)};
      b.size = 20'000'000 + (n * 104729) % 30'000'000;
      b.rating = static_cast<uint8_t>(n % 6);
      b.selected = n % 11 == 0;
      if (n % 7 != 0) b.captured = start + std::chrono::seconds(n / 2);
    }
    return q;
  }();
  return p;
}

void BM_RecomputeOrder(benchmark::State& state) {
  Project& p = project_of(100'000);
  p.sort_key = static_cast<SortKey>(state.range(0));
  p.reverse = state.range(1) != 0;
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    p.recompute_order();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    total += s;
    ++n;
  }
  if (p.order.size() != p.bundles.size()) state.SkipWithError("not every bundle was ordered");
  state.counters["frames"] = total / static_cast<double>(n) / 0.016;
  state.counters["bundles"] = static_cast<double>(p.order.size());
}

BENCHMARK(BM_RecomputeOrder)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"key", "reverse"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(korvel::bench::min_time(1.0));

}  // namespace

BENCHMARK_MAIN();
