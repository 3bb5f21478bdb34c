// The camera-clock check over 20,000 files of 6 devices, against std::sort of the same 20,000
// times in the same run. Target: the check takes at most 20 times as long as the sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include <fmt/format.h>

#include "engine/ingest/clock/check.hpp"
#include "runs.hpp"

namespace {

using namespace korvel;
using ingest::clock::LocalTime;

// Input for both sides of the comparison: the check reads files and facts, the sort gets times,
// which holds one entry per file so both handle the same count.
struct Source {
  std::vector<camera::SourceFile> files;
  ingest::ClockFacts facts;
  std::vector<LocalTime> times;
};

// The fixed seed repeats the same card on each run. Files go round the six devices, so i = 13 is
// device 1, clip 2; that pair keeps each path, the key of facts, unique.
Source make_source(size_t n) {
  static const char* models[] = {"ILCE-7M4", "FX3",    "HERO11 Black", "Pocket Cinema Camera 6K G2",
                                 "X-T5",     "ZOOM F6"};
  static const MediaKind kinds[] = {MediaKind::Video, MediaKind::Video, MediaKind::Video,
                                    MediaKind::Video, MediaKind::Jpeg,  MediaKind::Audio};
  std::mt19937_64 rng(42);
  const LocalTime day = *ingest::clock::make_time(2024, 7, 1, 7, 0, 0);
  Source s;
  for (size_t i = 0; i < n; ++i) {
    const size_t d = i % 6;
    camera::SourceFile f;
    f.stem = fmt::format("C{:04}_20240701{:06}", i / 6, rng() % 100000);
    f.ext = kinds[d] == MediaKind::Jpeg ? "JPG" : "MP4";
    f.folder = fmt::format("CARD{}/CLIPS", d);
    f.path = fmt::format("/media/card/{}/{}.{}", f.folder, f.stem, f.ext);
    f.kind = kinds[d];
    f.modified = {1719817200 + static_cast<int64_t>(rng() % 50000), 0};
    ingest::ClockInfo info;
    info.model = models[d];
    info.serial = fmt::format("S{}", d);
    const LocalTime t = day + std::chrono::seconds(rng() % 43200);
    // Device 5 has no capture time, so its drawn time stands in for it in times below.
    if (d != 5) info.captured = t;
    if (d == 0 || d == 4) info.zone = 120;
    if (kinds[d] == MediaKind::Video) {
      // Device 1's timecode runs an hour ahead of its capture time: 18:30:00 gives 19:30:00.
      // Captures end before 19:00, so none wraps past midnight.
      const int64_t tc = ingest::clock::seconds_of_day(t) + (d == 1 ? 3600 : 0);
      info.timecode = fmt::format("{:02}:{:02}:{:02}:00", tc / 3600 % 24, tc / 60 % 60, tc % 60);
    }
    // Must come before info is moved into facts; likewise f.path is used as the key before f is
    // moved.
    s.times.push_back(info.captured.value_or(t));
    s.facts.emplace(f.path, std::move(info));
    s.files.push_back(std::move(f));
  }
  return s;
}

void BM_ClockCheckVsSort(benchmark::State& state) {
  // Built once, outside the timed loop, even when the library calls this function repeatedly.
  static const Source source = make_source(20000);
  const auto* zone = date::locate_zone("Europe/Berlin");
  const LocalTime now = *ingest::clock::make_time(2024, 7, 2, 12, 0, 0);
  double check_s = 0, sort_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto devices = ingest::clock::check(source.files, source.facts, now, zone);
    benchmark::DoNotOptimize(devices);
    auto t1 = std::chrono::steady_clock::now();
    // Each round sorts a fresh copy, as sorting in place would leave later rounds sorted input.
    // The copy counts towards the sort's time.
    auto times = source.times;
    std::sort(times.begin(), times.end());
    benchmark::DoNotOptimize(times);
    auto t2 = std::chrono::steady_clock::now();
    check_s += std::chrono::duration<double>(t1 - t0).count();
    sort_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["check_ms"] = check_s * 1000 / state.iterations();
  state.counters["sort_ms"] = sort_s * 1000 / state.iterations();
  state.counters["ratio"] = check_s / sort_s;  // target: at most 20
}
// The reported time spans the whole loop body, check and sort together; the counters separate
// them.
BENCHMARK(BM_ClockCheckVsSort)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(korvel::bench::min_time(0.5));

}  // namespace

BENCHMARK_MAIN();
