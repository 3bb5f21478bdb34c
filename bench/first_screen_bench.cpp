// A cold folder's first screen in capture order: the time from opening a folder of small camera
// JPEGs until the first screen's rows (KORVEL_BENCH_SCREEN cells, default 48) are known in the
// tab's default order, by capture time, and their pictures have come from the four "thumbs-{}"
// workers with an empty thumbnail cache. The open is the tab's own path: `project::scan_folder`
// with its listing and header capture times, the tab's `Project` ordering from them while it
// loads, and `sheet::ThumbLoader` making the pictures; ExifTool's read of the tags, which goes on
// behind the first screen, is left out (its pool is marked failed).
//
// Each size of KORVEL_BENCH_FILES (default "5000:20000:50000") is a folder of JPEGs whose capture
// times are shuffled against their names; before every measurement the files are dropped from
// the page cache (POSIX_FADV_DONTNEED), so every read goes to the disk. Peers, measured in the same
// iteration, each cold as well: one `exiftool -json -n` over the folder, and `head -c 65536` of
// every file (through `xargs`). Reported: `s_first_screen`, `s_exiftool`, `s_head_64k`, the ratios
// `over_exiftool` and `over_head_64k`, and the load. KORVEL_BENCH_DIR picks the disk.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/app/project.hpp"
#include "engine/media/thumb_entry.hpp"
#include "engine/project/jobs.hpp"
#include "engine/sheet/thumb_loader.hpp"
#include "media_peers.hpp"
#include "runs.hpp"
#include "support/metadata_fixtures.hpp"

namespace {

using namespace korvel;
using bench::Clock;
namespace fs = std::filesystem;

std::vector<size_t> sizes() {
  const char* v = std::getenv("KORVEL_BENCH_FILES");
  std::stringstream in(v && *v ? v : "5000:20000:50000");
  std::vector<size_t> out;
  for (std::string part; std::getline(in, part, ':');) out.push_back(std::stoul(part));
  return out;
}

struct Folder {
  fs::path path;
  std::vector<fs::path> files;
};

// One tagged JPEG, copied with its capture time written into each copy's bytes.
struct Fixture {
  bench::Scratch dir{"korvel-first-screen-bench"};
  std::string jpeg;
  size_t date_at = 0;
  std::map<size_t, Folder> folders;

  Fixture() {
    const fs::path src = dir / "src.JPG";
    test::write_tiny_jpeg(src, 160, 120);
    bench::run_peer("exiftool", {"-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS R5",
                                 "-DateTimeOriginal=2024:05:01 10:00:00", src.string()});
    std::ifstream in(src, std::ios::binary);
    jpeg.assign(std::istreambuf_iterator<char>(in), {});
    date_at = jpeg.find("2024:05:01 10:00:00");
    if (date_at == std::string::npos) throw std::runtime_error("no date in the fixture");
  }

  const Folder& folder(size_t n) {
    auto it = folders.find(n);
    if (it != folders.end()) return it->second;
    Folder f;
    f.path = dir / fmt::format("f{}", n);
    fs::create_directories(f.path);
    std::string bytes = jpeg;
    for (size_t i = 0; i < n; ++i) {
      // Names in order, capture times shuffled by a multiplicative step, one second apart.
      const size_t s = (i * 7919) % n;
      const std::string date = fmt::format("2024:05:{:02} {:02}:{:02}:{:02}", 1 + s / 86400,
                                           s / 3600 % 24, s / 60 % 60, s % 60);
      bytes.replace(date_at, date.size(), date);
      f.files.push_back(f.path / fmt::format("IMG_{:06}.JPG", i));
      std::ofstream(f.files.back(), std::ios::binary) << bytes;
    }
    return folders.emplace(n, std::move(f)).first->second;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void drop_cache(const Folder& f) {
  ::sync();
  for (const auto& p : f.files) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Opened → the first screen's rows in capture order with their pictures.
double first_screen(const Folder& f, size_t screen) {
  auto cache_dir = fs::path(f.path.string() + "-thumbs");
  fs::remove_all(cache_dir);
  auto cache = std::make_shared<media::ThumbCache>(
      cache_dir, media::CacheLimits{uint64_t{4} << 30, 0, std::nullopt});
  auto results = std::make_shared<Channel<sheet::ThumbResult>>();
  sheet::ThumbDeps deps{cache, nullptr, {}};
  deps.exiftool.mark_failed();
  auto loader = sheet::ThumbLoader::create(
      deps, [results](sheet::ThumbResult r) { return results->send(r); });
  if (!loader) throw std::runtime_error(loader.error().text());

  metadata::ExifToolSlot none;
  none.mark_failed();
  std::mutex m;
  std::condition_variable cv;
  app::Project p;
  bool known = false;
  const auto t0 = Clock::now();
  std::thread scan([&] {
    auto r = project::scan_folder(
        f.path, none, nullptr, {}, {},
        [&](const std::vector<project::Bundle>& l) {
          std::lock_guard lock(m);
          p.bundles = l;
        },
        [&](std::vector<std::optional<ingest::clock::LocalTime>> times) {
          std::lock_guard lock(m);
          p.header_times = std::move(times);
          p.recompute_order();
          known = p.order_known();
          cv.notify_all();
        });
    if (!r) throw std::runtime_error(r.error());
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return known; });
  }
  const size_t n = std::min(screen, p.order.size());
  const uint64_t g = loader->next_generation();
  for (size_t i = 0; i < n; ++i) {
    sheet::ThumbJob job;
    job.path = p.bundles[p.order[i]].files.front();
    job.generation = g;
    job.bundle = p.order[i];
    loader->send(std::move(job));
  }
  for (size_t got = 0; got < n; ++got) {
    auto r = results->recv();
    if (!r || !r->image) throw std::runtime_error("a thumbnail failed");
  }
  const double s = bench::seconds_since(t0);
  scan.join();
  // The earliest photo leads the first screen.
  if (n == 0 || p.bundles[p.order[0]].files.front().filename() != "IMG_000000.JPG")
    throw std::runtime_error("the first screen is not in capture order");
  fs::remove_all(cache_dir);
  return s;
}

double exiftool_peer(const Folder& f) {
  drop_cache(f);
  const auto t0 = Clock::now();
  bench::run_peer("exiftool", {"-json", "-n", "-q", f.path.string()});
  return bench::seconds_since(t0);
}

double head_peer(const Folder& f) {
  drop_cache(f);
  const auto t0 = Clock::now();
  bench::run_peer("sh", {"-c", "find \"$1\" -name '*.JPG' -print0 | xargs -0 head -q -c 65536",
                         "sh", f.path.string()});
  return bench::seconds_since(t0);
}

void BM_ColdFirstScreen(benchmark::State& state) {
  auto& fx = fixture();
  const Folder& f = fx.folder(static_cast<size_t>(state.range(0)));
  const size_t screen = bench::env_count("KORVEL_BENCH_SCREEN", 48);
  double ours = 0, exiftool = 0, head = 0;
  for (auto _ : state) {
    drop_cache(f);
    const double s = first_screen(f, screen);
    state.SetIterationTime(s);
    ours += s;
    exiftool += exiftool_peer(f);
    head += head_peer(f);
  }
  const double k = static_cast<double>(state.iterations());
  state.counters["s_first_screen"] = ours / k;
  state.counters["s_exiftool"] = exiftool / k;
  state.counters["s_head_64k"] = head / k;
  state.counters["over_exiftool"] = ours / exiftool;
  state.counters["over_head_64k"] = ours / head;
  state.SetLabel(bench::loadavg());
}

}  // namespace

int main(int argc, char** argv) {
  for (size_t n : sizes())
    benchmark::RegisterBenchmark("BM_ColdFirstScreen", BM_ColdFirstScreen)
        ->Arg(static_cast<int64_t>(n))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(bench::iterations(1));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
