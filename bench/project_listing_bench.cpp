// Listing and grouping an opened folder without ExifTool, against `ls -l` of the same folder.
//
// Generated folders of 10,000 and 50,000 camera-named files (KORVEL_BENCH_DIR or the temporary
// folder): Sony-style RAW+JPEG pairs with some sidecars, clips with their M01.XML files, GoPro
// chapters and multitrack WAV takes. `project::scan_folder` with ExifTool marked unavailable lists
// the folder (one status read per kept file), groups the files into bundles and matches the
// sidecars; the peer, measured right after each scan on the warm folder, is `ls -l` of the folder
// (which also reads every entry's status) written to /dev/null. Reported: `ratio` (target at most
// 2), `bundles`. KORVEL_BENCH_FILES changes the folders' numbers of files (a comma-separated list;
// the benchmark's test runs it small, so that making the folders on a busy disk stays short).
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/metadata/exiftool.hpp"
#include "engine/project/jobs.hpp"
#include "engine/util/process.hpp"
#include "runs.hpp"

namespace {

namespace fs = std::filesystem;
namespace project = korvel::project;
namespace process = korvel::process;
using Clock = std::chrono::steady_clock;

struct Folder {
  fs::path root;
  size_t files = 0;

  explicit Folder(size_t count) {
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    const fs::path base = dir ? fs::path(dir) : fs::temp_directory_path();
    std::string tmpl = (base / "korvel-listing-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create " + tmpl);
    root = tmpl;
    auto touch = [&](const std::string& name) {
      std::ofstream(root / name).put('x');
      ++files;
    };
    for (size_t i = 0; files < count; ++i) {
      switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
          touch(fmt::format("DSC{:05}.ARW", i));
          touch(fmt::format("DSC{:05}.JPG", i));
          if (i % 4 == 0) touch(fmt::format("DSC{:05}.xmp", i));
          break;
        case 6:
        case 7:
          touch(fmt::format("C{:04}.MP4", i));
          touch(fmt::format("C{:04}M01.XML", i));
          break;
        case 8:
          touch(fmt::format("GX01{:04}.MP4", i % 10000));
          touch(fmt::format("GX02{:04}.MP4", i % 10000));
          break;
        default:
          touch(fmt::format("T{:04}_Tr1.WAV", i));
          touch(fmt::format("T{:04}_Tr2.WAV", i));
          touch(fmt::format("T{:04}_LR.WAV", i));
      }
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Folder& folder(size_t count) {
  static std::map<size_t, std::unique_ptr<Folder>> made;
  auto& f = made[count];
  if (!f) f = std::make_unique<Folder>(count);
  return *f;
}

double ls_once(const fs::path& dir) {
  process::Options o;
  o.in = o.out = o.err = process::Stdio::Null;
  const auto t0 = Clock::now();
  auto child = process::spawn("ls", {"-l", "--", dir.string()}, o);
  if (!child) throw std::runtime_error("cannot start ls: " + child.error().text());
  auto st = child->wait();
  if (!st || !st->success()) throw std::runtime_error("ls failed");
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ScanWithoutExifTool(benchmark::State& state) {
  Folder& f = folder(static_cast<size_t>(state.range(0)));
  korvel::metadata::ExifToolSlot slot;
  slot.mark_failed();
  size_t bundles = 0;
  // Warm both sides once: the folder's entries and inodes are in the page cache.
  (void)project::scan_folder(f.root, slot, nullptr);
  (void)ls_once(f.root);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r = project::scan_folder(f.root, slot, nullptr);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r) throw std::runtime_error("the folder did not open: " + r.error());
    bundles = r->size();
    state.SetIterationTime(s);
    ours += s;
    peer += ls_once(f.root);
  }
  state.counters["ratio"] = ours / peer;
  state.counters["bundles"] = static_cast<double>(bundles);
  state.counters["files"] = static_cast<double>(f.files);
}

// The folders' sizes: 10,000 and 50,000 files, or those of KORVEL_BENCH_FILES.
void sizes(benchmark::internal::Benchmark* b) {
  const char* v = std::getenv("KORVEL_BENCH_FILES");
  if (!v || !*v) {
    b->Arg(10000)->Arg(50000);
    return;
  }
  std::string list(v);
  for (size_t at = 0; at <= list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    b->Arg(std::stol(list.substr(at, comma - at)));
    at = comma + 1;
  }
}

BENCHMARK(BM_ScanWithoutExifTool)
    ->Apply(sizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(korvel::bench::min_time(1.0));

}  // namespace

BENCHMARK_MAIN();
