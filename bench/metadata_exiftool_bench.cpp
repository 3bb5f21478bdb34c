// The ExifTool pool against one plain bulk ExifTool run, in one run.
//
// 1,000 small generated JPEGs (KORVEL_BENCH_FILES) with XMP fields are read with the catalogue's
// tags through the pool (warm, batches of 200) by 1 and by 3 concurrent callers, each share of the
// files read by its own caller. The peer, measured right after each pool read: one
// `exiftool -json -n -<tags> <all files>` process on the same files. Reported: pool time / peer
// time (`ratio`; target with 3 callers at most 1.2) and, for `-ver`, the per-command latency
// (`ms_per_command`; target under 20 warm).
//
// `BM_ColdFolder`: a contact-sheet tab's cold open of a folder of 3,000 such JPEGs
// (KORVEL_BENCH_FOLDER_FILES) with an empty sort cache (`project::scan_folder`: listing, bundles,
// the folder's tags through the pool, the sort cache written), against one
// `exiftool -json -n -<the same tags> <the folder's files>` process measured right after it.
// `ratio` target at most 0.6; `warm_ratio`: the same open with the sort cache filled;
// `first_screen_ratio`: the time from the start of the cold open until its listing is handed over
// (the rows a tab sorted by name shows before the read) / the same `exiftool` run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/metadata/exiftool.hpp"
#include "engine/metadata/iptc.hpp"
#include "engine/project/jobs.hpp"
#include "engine/project/metadata.hpp"
#include "runs.hpp"
#include "support/child_process.hpp"
#include "support/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using Clock = std::chrono::steady_clock;

struct Fixture {
  test::TempDir dir;
  std::vector<fs::path> files;
  std::vector<std::string> tags;
  std::shared_ptr<metadata::ExifTool> pool;

  Fixture() {
    const char* n = std::getenv("KORVEL_BENCH_FILES");
    const size_t count = n ? std::stoul(n) : 1000;
    const fs::path first = dir / "IMG_0000.JPG";
    test::write_tiny_jpeg(first, 64, 48);
    auto start = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
    if (!start) throw std::runtime_error(start.error().text());
    pool = *start;
    if (!pool->write(first, {{"XMP-dc:Creator", "Bench"}, {"XMP-dc:Subject", "One"}}, false))
      throw std::runtime_error("cannot write the first JPEG");
    files.push_back(first);
    for (size_t i = 1; i < count; ++i) {
      files.push_back(dir / ("IMG_" + std::to_string(10000 + i).substr(1) + ".JPG"));
      fs::copy_file(first, files.back());
    }
    for (const auto& f : metadata::iptc::fields()) tags.emplace_back(f.tag);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double bulk_seconds(const std::vector<std::string>& tags, const std::vector<fs::path>& files) {
  std::vector<std::string> argv{"exiftool", "-q", "-json", "-n"};
  for (const auto& t : tags) argv.push_back("-" + t);
  for (const auto& p : files) argv.push_back(p.string());
  const auto t0 = Clock::now();
  auto r = test::run_capture(argv);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (r.status != 0) throw std::runtime_error("bulk exiftool failed");
  return s;
}

void BM_PoolRead(benchmark::State& state) {
  auto& f = fixture();
  const size_t callers = static_cast<size_t>(state.range(0));
  double pool_total = 0, bulk_total = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (size_t c = 0; c < callers; ++c) {
      threads.emplace_back([&, c] {
        std::vector<fs::path> share;
        for (size_t i = c; i < f.files.size(); i += callers) share.push_back(f.files[i]);
        auto r = f.pool->read(share, f.tags);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r->size());
      });
    }
    for (auto& t : threads) t.join();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    pool_total += s;
    bulk_total += bulk_seconds(f.tags, f.files);
  }
  state.counters["ratio"] = pool_total / bulk_total;
  state.counters["files"] = static_cast<double>(f.files.size());
}
BENCHMARK(BM_PoolRead)
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(5));

void BM_ColdFolder(benchmark::State& state) {
  auto& f = fixture();
  const char* n = std::getenv("KORVEL_BENCH_FOLDER_FILES");
  const size_t count = n ? std::stoul(n) : 3000;
  test::TempDir folder;
  std::vector<fs::path> files;
  for (size_t i = 0; i < count; ++i) {
    files.push_back(folder / ("DSC_" + std::to_string(100000 + i).substr(1) + ".JPG"));
    fs::copy_file(f.files.front(), files.back());
  }
  metadata::ExifToolSlot slot;
  slot.set(f.pool);
  double cold_total = 0, warm_total = 0, bulk_total = 0, first_total = 0;
  for (auto _ : state) {
    test::TempDir cache_dir;
    auto cache = std::make_shared<media::SortCache>(cache_dir / "sort", 0);
    auto t0 = Clock::now();
    Clock::time_point listed;
    auto cold = project::scan_folder(folder.path(), slot, cache, {}, {},
                                     [&](const std::vector<project::Bundle>& l) {
                                       if (l.size() != count) std::abort();
                                       listed = Clock::now();
                                     });
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    first_total += std::chrono::duration<double>(listed - t0).count();
    t0 = Clock::now();
    auto warm = project::scan_folder(folder.path(), slot, cache);
    warm_total += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!cold || cold->size() != count || !warm || !cache->count()) std::abort();
    state.SetIterationTime(s);
    cold_total += s;
    bulk_total += bulk_seconds(project::metadata_tags(), files);
  }
  state.counters["ratio"] = cold_total / bulk_total;
  state.counters["warm_ratio"] = warm_total / bulk_total;
  state.counters["first_screen_ratio"] = first_total / bulk_total;
  state.counters["s_first_screen"] = first_total / static_cast<double>(state.iterations());
  state.counters["s_cold"] = cold_total / static_cast<double>(state.iterations());
  state.counters["s_exiftool"] = bulk_total / static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(count);
}
BENCHMARK(BM_ColdFolder)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(3));

void BM_Version(benchmark::State& state) {
  auto& f = fixture();
  (void)f.pool->version();  // warm
  const auto t0 = Clock::now();
  size_t n = 0;
  for (auto _ : state) {
    auto v = f.pool->version();
    if (!v) std::abort();
    ++n;
  }
  state.counters["ms_per_command"] =
      std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / double(n);
}
BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->MinTime(korvel::bench::min_time(0.5));

}  // namespace

BENCHMARK_MAIN();
