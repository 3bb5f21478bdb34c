// Opening a folder as a contact-sheet tab, cold and warm, against one plain ExifTool run.
//
// A generated folder of 2,000 JPEG photos (KORVEL_BENCH_FILES; made from one FFmpeg frame tagged
// by ExifTool, in KORVEL_BENCH_DIR or the temporary folder) is opened with `project::scan_folder`
// on a running ExifTool pool:
// - cold: the sort cache is emptied before every opening, so every primary file goes to ExifTool;
// - warm: the folder is unchanged since the last opening, so the tags come from the sort cache.
// The peer, measured right after each cold opening, is a single `exiftool -json -n` over the same
// files (its own start-up included). Reported: `warm_over_cold` (target at most 0.05) and
// `cold_over_exiftool`.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/media/sort_cache.hpp"
#include "engine/metadata/exiftool.hpp"
#include "engine/project/jobs.hpp"
#include "engine/util/process.hpp"
#include "runs.hpp"

namespace {

namespace fs = std::filesystem;
namespace project = korvel::project;
namespace metadata = korvel::metadata;
namespace process = korvel::process;
using Clock = std::chrono::steady_clock;

void run_quiet(const std::string& program, const std::vector<std::string>& args) {
  process::Options o;
  o.in = o.out = o.err = process::Stdio::Null;
  auto child = process::spawn(program, args, o);
  if (!child) throw std::runtime_error("cannot start " + program + ": " + child.error().text());
  auto st = child->wait();
  if (!st || !st->success()) throw std::runtime_error(program + " failed");
}

struct Setup {
  fs::path root;
  fs::path folder;
  std::vector<fs::path> files;
  metadata::ExifToolSlot slot;
  std::shared_ptr<korvel::media::SortCache> cache;
  double cold_seconds = 0;  // mean of the cold openings, for the warm ratio

  Setup() {
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    const fs::path base = dir ? fs::path(dir) : fs::temp_directory_path();
    std::string tmpl = (base / "korvel-project-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create " + tmpl);
    root = tmpl;
    folder = root / "DCIM";
    fs::create_directories(folder);
    const fs::path seed = root / "seed.jpg";
    run_quiet("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=64x48", "-frames:v",
                         "1", seed.string()});
    run_quiet("exiftool", {"-q", "-overwrite_original", "-Make=SONY", "-Model=ILCE-7M3",
                           "-DateTimeOriginal=2024:05:01 10:20:30", "-ISO=400", "-FNumber=2.8",
                           "-ExposureTime=0.02", "-Rating=2", "--", seed.string()});
    const char* n = std::getenv("KORVEL_BENCH_FILES");
    const size_t count = n ? std::stoul(n) : 2000;
    for (size_t i = 0; i < count; ++i) {
      files.push_back(folder / fmt::format("DSC{:05}.JPG", i));
      fs::copy_file(seed, files.back());
    }
    auto pool = metadata::ExifTool::start(metadata::ExifCmd{"exiftool", {}});
    if (!pool) throw std::runtime_error(pool.error().text());
    slot.set(*pool);
    cache = std::make_shared<korvel::media::SortCache>(root / "cache" / "sort", 0);
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  double open() {
    const auto t0 = Clock::now();
    auto r = project::scan_folder(folder, slot, cache);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r || r->size() != files.size()) throw std::runtime_error("the folder did not open");
    return s;
  }

  double exiftool_once() {
    std::vector<std::string> args{"-json", "-n", "--"};
    for (const auto& f : files) args.push_back(f.string());
    const auto t0 = Clock::now();
    run_quiet("exiftool", args);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_OpenCold(benchmark::State& state) {
  Setup& s = setup();
  double cold = 0, peer = 0;
  int64_t n = 0;
  for (auto _ : state) {
    s.cache->empty();
    const double t = s.open();
    state.SetIterationTime(t);
    cold += t;
    peer += s.exiftool_once();
    ++n;
  }
  s.cold_seconds = cold / static_cast<double>(n);
  state.counters["cold_over_exiftool"] = cold / peer;
  state.counters["files"] = static_cast<double>(s.files.size());
}

void BM_OpenWarm(benchmark::State& state) {
  Setup& s = setup();
  s.open();  // the cache holds the folder now
  double warm = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const double t = s.open();
    state.SetIterationTime(t);
    warm += t;
    ++n;
  }
  if (s.cold_seconds > 0)
    state.counters["warm_over_cold"] = warm / static_cast<double>(n) / s.cold_seconds;
}

BENCHMARK(BM_OpenCold)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(korvel::bench::iterations(3));
BENCHMARK(BM_OpenWarm)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(korvel::bench::min_time(2.0));

}  // namespace

BENCHMARK_MAIN();
